#!/usr/bin/python3
"""A one-shot Modbus TCP client for the tests of the Modbus server plugin,
built on pymodbus. Prints one line and ends:

  read ADDRESS COUNT                     "registers <values...>"
  floats ADDRESS COUNT BYTEORDER WORDORDER
                                         "floats <values...>", decoded by
                                         pymodbus ("big" or "little" each)
  write ADDRESS VALUES...                "written"

A Modbus exception prints "exception <code>" (exit status 2); no connection or
no answer prints "failed <reason>" (exit status 3).
"""
import argparse
import sys

from pymodbus.client import ModbusTcpClient
from pymodbus.constants import Endian
from pymodbus.exceptions import ModbusException
from pymodbus.payload import BinaryPayloadDecoder
from pymodbus.pdu import ExceptionResponse

ORDERS = {"big": Endian.Big, "little": Endian.Little}


def answer(result):
    if isinstance(result, ExceptionResponse):
        print(f"exception {result.exception_code}", flush=True)
        sys.exit(2)
    if result is None or result.isError():
        print(f"failed {result}", flush=True)
        sys.exit(3)
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--source", help="local address to connect from")
    parser.add_argument("--unit", type=int, default=1)
    parser.add_argument("command")
    parser.add_argument("args", nargs="*")
    args = parser.parse_args()

    source = (args.source, 0) if args.source else None
    client = ModbusTcpClient(args.host, port=args.port, source_address=source, timeout=3, retries=0)
    if not client.connect():
        print("failed no connection", flush=True)
        sys.exit(3)
    try:
        run(client, args)
    except (ModbusException, OSError) as exc:
        # A server that closes the connection shows here.
        print(f"failed {exc}", flush=True)
        sys.exit(3)
    finally:
        client.close()


def run(client, args):
    if args.command == "read":
        result = answer(client.read_holding_registers(int(args.args[0]), int(args.args[1]), slave=args.unit))
        print("registers " + " ".join(str(v) for v in result.registers), flush=True)
    elif args.command == "floats":
        address, count = int(args.args[0]), int(args.args[1])
        result = answer(client.read_holding_registers(address, 2 * count, slave=args.unit))
        decoder = BinaryPayloadDecoder.fromRegisters(
            result.registers, byteorder=ORDERS[args.args[2]], wordorder=ORDERS[args.args[3]])
        print("floats " + " ".join(repr(decoder.decode_32bit_float()) for _ in range(count)), flush=True)
    elif args.command == "write":
        values = [int(v) & 0xFFFF for v in args.args[1:]]
        answer(client.write_registers(int(args.args[0]), values, slave=args.unit))
        print("written", flush=True)


if __name__ == "__main__":
    main()
