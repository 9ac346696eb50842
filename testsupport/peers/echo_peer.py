#!/usr/bin/python3
"""A TCP line peer for the device-test kit's own test and a pattern for others.

Serves HOST:PORT; answers every line it receives with "echo <line>" and logs
it on standard output as "request <line>". A line on standard input,
"prefix <text>", changes what it answers with ("<text> <line>").
"""
import argparse
import asyncio
import sys

state = {"prefix": "echo"}


async def serve_client(reader, writer):
    while True:
        line = await reader.readline()
        if not line:
            break
        text = line.decode("utf-8", "replace").rstrip("\r\n")
        print("request " + text, flush=True)
        writer.write((state["prefix"] + " " + text + "\n").encode())
        await writer.drain()
    writer.close()


async def read_commands():
    loop = asyncio.get_running_loop()
    while True:
        line = await loop.run_in_executor(None, sys.stdin.readline)
        if not line:
            return
        words = line.split(maxsplit=1)
        if len(words) == 2 and words[0] == "prefix":
            state["prefix"] = words[1].strip()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    args = parser.parse_args()
    server = await asyncio.start_server(serve_client, args.host, args.port)
    asyncio.create_task(read_commands())
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
