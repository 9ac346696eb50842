#!/usr/bin/env python3
"""Packs the expected program files of the corpus.

Each case folder holds an "expected.pack" that describes the program file
the linker must write, one field a line:

    u8 N | i16 N | i32 N | f32 X | f64 X     little-endian numbers
    str TEXT                                 the bytes of TEXT (Latin-1), as written after "str "
    op KIND VALUE                            an integer operand: int32 kind, int32 value, four zero bytes
    dop VALUE                                a floating operand: int32 104, double value
    # ...                                    a comment

and this script writes "expected.hex" beside it. The linker's own code is
not used, so the two sides are made apart.

    pack.py [CASE_FOLDER ...]     (default: every folder beside this script)
"""
import pathlib
import struct
import sys


def pack(text):
    out = bytearray()
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.strip()
        if not line or line.startswith('#'):
            continue
        kind, _, rest = raw.strip().partition(' ')
        if kind == 'u8':
            out += struct.pack('<B', int(rest) & 0xff)
        elif kind == 'i16':
            out += struct.pack('<h', int(rest))
        elif kind == 'i32':
            out += struct.pack('<i', int(rest))
        elif kind == 'f32':
            out += struct.pack('<f', float(rest))
        elif kind == 'f64':
            out += struct.pack('<d', float(rest))
        elif kind == 'str':
            out += raw.split('str ', 1)[1].encode('latin-1')
        elif kind == 'op':
            k, v = rest.split()
            out += struct.pack('<iii', int(k), int(v), 0)
        elif kind == 'dop':
            out += struct.pack('<id', 104, float(rest))
        else:
            sys.exit('line %d: unknown field %r' % (number, kind))
    return bytes(out)


def main(args):
    here = pathlib.Path(__file__).resolve().parent
    folders = [pathlib.Path(a) for a in args] or sorted(p for p in here.iterdir() if (p / 'expected.pack').exists())
    for folder in folders:
        data = pack((folder / 'expected.pack').read_text(encoding='latin-1'))
        lines = [data[i:i + 16].hex(' ') for i in range(0, len(data), 16)]
        (folder / 'expected.hex').write_text('\n'.join(lines) + '\n')
        print('%s: %d bytes' % (folder.name, len(data)))


if __name__ == '__main__':
    main(sys.argv[1:])
