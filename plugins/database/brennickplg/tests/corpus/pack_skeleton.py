#!/usr/bin/env python3
"""Writes the expected skeleton file of the recorder tests, twonames.skl.

A skeleton file is a QDataStream (version 18, little-endian) of QVariant
items; each item is its type id (u32), a null flag (u8) and the value:

    int      type 2:  i32
    double   type 6:  IEEE 754 binary64
    QString  type 10: u32 byte length, then the UTF-16 code units

The bytes are packed here with Python's struct module from the layout
above, not by the code under test.

    pack_skeleton.py     (writes twonames.skl beside this script)
"""
import pathlib
import struct


def int_item(value):
    return struct.pack('<IBi', 2, 0, value)


def double_item(value):
    return struct.pack('<IBd', 6, 0, value)


def text_item(text):
    units = text.encode('utf-16-le')
    return struct.pack('<IBI', 10, 0, len(units)) + units


# Two recorded names in name order: "Line.Empty" marked "tressel" and without
# a row, "Line.Speed" with the property "no property" and the newest row
# 1.5, 7, "ab".
items = [
    int_item(2),
    text_item('Line.Empty'), int_item(1), text_item('tressel'), int_item(0),
    text_item('Line.Speed'), int_item(1), text_item('no property'),
    int_item(3), double_item(1.5), int_item(7), text_item('ab'),
]

here = pathlib.Path(__file__).resolve().parent
(here / 'twonames.skl').write_bytes(b''.join(items))
