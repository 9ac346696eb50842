#!/usr/bin/python3
"""A valve controller endpoint that floods its clients with position records.

Listens on 127.0.0.1:PORT and keeps the links it accepts; reads commands on
standard input:

    flood SECONDS   sends position records of D05 and D06 (each record another
                    value) to every open link for SECONDS (at most 30), then
                    the last records [D05:POSITION:0777] and [D06:POSITION:0888]
    quit            ends

Prints one log line per event: "connection N", "flooded BYTES".
What the clients send is read and dropped.
"""
import argparse
import socket
import sys
import threading
import time

links = []
lock = threading.Lock()


def drain(conn):
    while True:
        try:
            if not conn.recv(65536):
                return
        except socket.timeout:
            continue
        except OSError:
            return


def accept(server):
    count = 0
    while True:
        conn, _ = server.accept()
        # A client that stops reading ends its flood instead of holding it.
        conn.settimeout(5.0)
        count += 1
        with lock:
            links.append(conn)
        print("connection %d" % count, flush=True)
        threading.Thread(target=drain, args=(conn,), daemon=True).start()


def block():
    records = []
    for i in range(2000):
        records.append("[D05:POSITION:%04d]\r\n" % (100 + i % 50))
        records.append("[D06:POSITION:%04d]\r\n" % (200 + i % 50))
    return "".join(records).encode("ascii")


def flood(seconds):
    data = block()
    end = time.monotonic() + min(seconds, 30.0)
    sent = 0
    with lock:
        current = list(links)
    alive = list(current)
    while alive and time.monotonic() < end:
        for conn in list(alive):
            try:
                conn.sendall(data)
                sent += len(data)
            except OSError:
                alive.remove(conn)
    last = b"[D05:POSITION:0777]\r\n[D06:POSITION:0888]\r\n"
    for conn in alive:
        try:
            conn.sendall(last)
        except OSError:
            pass
    print("flooded %d" % sent, flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    args = parser.parse_args()
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", args.port))
    server.listen(8)
    threading.Thread(target=accept, args=(server,), daemon=True).start()
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "flood" and len(words) == 2:
            flood(float(words[1]))
        elif words[0] == "quit":
            break


if __name__ == "__main__":
    main()
