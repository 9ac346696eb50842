#!/usr/bin/python3
"""A Modbus server for the tests of the Modbus plugins, built on pymodbus.

Modbus TCP on --host/--port, or Modbus RTU on the serial line --serial.
Every table (coils "co", discrete inputs "di", holding registers "hr", input
registers "ir") holds --size entries from address 0; a request beyond them is
answered with exception 02.

Standard output, one line per event:
  request <table> <address> <count>               a request as it arrives
  wrote <table> <address> <values...>              what a write stored
  value <table> <address> <values...>              answer to "get"
  ready                                            the serial line is open
Standard input, one command per line:
  set <table> <address> <values...>                store values
  get <table> <address> <count>                    print values
--set "<table> <address> <values...>" stores values before serving.
"""
import argparse
import asyncio
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.server import StartAsyncSerialServer, StartAsyncTcpServer
from pymodbus.transaction import ModbusSocketFramer

TABLES = {"c": "co", "d": "di", "h": "hr", "i": "ir"}
KEYS = {v: k for k, v in TABLES.items()}


class LoggingContext(ModbusSlaveContext):
    """A slave context that reports every request and every stored write."""

    def validate(self, fc_as_hex, address, count=1):
        print(f"request {TABLES[self.decode(fc_as_hex)]} {address} {count}", flush=True)
        return super().validate(fc_as_hex, address, count)

    def setValues(self, fc_as_hex, address, values):
        shown = " ".join(str(int(v)) for v in values)
        print(f"wrote {TABLES[self.decode(fc_as_hex)]} {address} {shown}", flush=True)
        super().setValues(fc_as_hex, address, values)

    def store_values(self, table, address, values):
        self.store[KEYS[table]].setValues(address, values)

    def fetch_values(self, table, address, count):
        return self.store[KEYS[table]].getValues(address, count)


def make_context(size):
    blocks = {key: ModbusSequentialDataBlock(0, [0] * size) for key in ("di", "co", "hr", "ir")}
    return LoggingContext(zero_mode=True, **blocks)


def apply(context, words):
    table, address = words[0], int(words[1])
    values = [int(v) for v in words[2:]]
    if table in ("co", "di"):
        values = [bool(v) for v in values]
    context.store_values(table, address, values)


async def read_commands(context):
    loop = asyncio.get_running_loop()
    while True:
        line = await loop.run_in_executor(None, sys.stdin.readline)
        if not line:
            return
        words = line.split()
        try:
            if words and words[0] == "set":
                apply(context, words[1:])
            elif words and words[0] == "get":
                values = context.fetch_values(words[1], int(words[2]), int(words[3]))
                shown = " ".join(str(int(v)) for v in values)
                print(f"value {words[1]} {words[2]} {shown}", flush=True)
        except (IndexError, KeyError, ValueError) as exc:
            print(f"bad command {line.strip()}: {exc}", file=sys.stderr, flush=True)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int)
    parser.add_argument("--serial")
    parser.add_argument("--baud", type=int, default=9600)
    parser.add_argument("--unit", type=int, help="serve this unit only; requests to others go unanswered")
    parser.add_argument("--size", type=int, default=200)
    parser.add_argument("--set", action="append", default=[])
    args = parser.parse_args()

    context = make_context(args.size)
    for words in args.set:
        apply(context, words.split())
    if args.unit is None:
        server_context = ModbusServerContext(slaves=context, single=True)
    else:
        server_context = ModbusServerContext(slaves={args.unit: context}, single=False)

    asyncio.create_task(read_commands(context))
    if args.serial:
        server = await StartAsyncSerialServer(
            context=server_context, framer=ModbusRtuFramer, port=args.serial, baudrate=args.baud,
            bytesize=8, parity="N", stopbits=1, defer_start=True)
    else:
        server = await StartAsyncTcpServer(
            context=server_context, framer=ModbusSocketFramer, address=(args.host, args.port),
            allow_reuse_address=True, defer_start=True)
    if args.serial:
        await server.start()
        print("ready", flush=True)
    await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
