#!/usr/bin/env python3
"""Writes a Visual FoxPro (30h) table with every binary type, for benchmarks of -x.

Fields: NAME C 20, ID I 4, PRICE Y 8, RATE B 8, STAMP T 8, QTY I 4, BORN D 8, PAID L 1.
About one record in twenty is deleted. The same arguments always give the same bytes.

Usage: make_vfp_table.py RECORDS OUT.DBF
"""
import random
import struct
import sys

FIELDS = [("NAME", "C", 20), ("ID", "I", 4), ("PRICE", "Y", 8), ("RATE", "B", 8),
          ("STAMP", "T", 8), ("QTY", "I", 4), ("BORN", "D", 8), ("PAID", "L", 1)]
BACKLINK = 263


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    count, path = int(sys.argv[1]), sys.argv[2]
    record_length = 1 + sum(width for _, _, width in FIELDS)
    header_length = 32 + 32 * len(FIELDS) + 1 + BACKLINK
    header = struct.pack("<BBBBIHH16xBB2x", 0x30, 124, 5, 17, count, header_length,
                         record_length, 0, 3)
    offset = 1
    for name, kind, width in FIELDS:
        header += struct.pack("<11scIBB14x", name.encode(), kind.encode(), offset, width, 0)
        offset += width
    header += b"\x0d" + b"\x00" * BACKLINK
    rng = random.Random(7)
    with open(path, "wb") as out:
        out.write(header)
        chunk = []
        for i in range(count):
            r = rng.getrandbits(32)
            chunk.append(b"".join([
                b"*" if r % 20 == 0 else b" ",
                ("ITEM %d" % i).encode().ljust(20),
                struct.pack("<i", i - 500000),
                struct.pack("<q", (r % 100000000) - 1000000),
                struct.pack("<d", (r % 1000003) / 7.0),
                struct.pack("<ii", 2440588 + r % 20000, (r * 7919) % 86400000),
                struct.pack("<i", r % 1000),
                b"%04d%02d%02d" % (1940 + r % 80, 1 + (r >> 4) % 12, 1 + (r >> 8) % 28),
                b"T" if r & 32 else b"F",
            ]))
            if len(chunk) == 10000:
                out.write(b"".join(chunk))
                chunk = []
        out.write(b"".join(chunk) + b"\x1a")


if __name__ == "__main__":
    main()
