#!/usr/bin/env python3
"""Writes the sample tables in samples/: small dBASE tables of both layouts, with every field
type, a deleted record, a memo field and an empty table, for trying KORVELIN at once."""
import struct
from pathlib import Path

OUT = Path(__file__).resolve().parent.parent / "samples"


def table_03(path, fields, records, version=0x03, update=(126, 12, 20)):
    record_length = 1 + sum(w for _, _, w, _ in fields)
    header_length = 32 + 32 * len(fields) + 1
    head = struct.pack("<BBBBIHH20x", version, *update, len(records), header_length, record_length)
    descriptors = b"".join(
        struct.pack("<11sc4xBB14x", name.encode(), kind.encode(), width, decimals)
        for name, kind, width, decimals in fields)
    body = b"".join(flag.encode() + "".join(values).encode("cp437") for flag, values in records)
    path.write_bytes(head + descriptors + b"\r" + body + b"\x1a")


def table_02(path, fields, records):
    record_length = 1 + sum(w for _, _, w, _ in fields)
    head = struct.pack("<BHBBBH", 0x02, len(records), 7, 4, 88, record_length)
    descriptors = b"".join(
        struct.pack("<11scBHB", name.encode(), kind.encode(), width, 0, decimals)
        for name, kind, width, decimals in fields)
    header = (head + descriptors + b"\r").ljust(521, b"\0")
    body = b"".join(flag.encode() + "".join(values).encode("cp437") for flag, values in records)
    path.write_bytes(header + body + b"\x1a")


def pad(text, width, right=False):
    return text.rjust(width) if right else text.ljust(width)


customer_fields = [("CUSTNO", "N", 5, 0), ("NAME", "C", 20, 0), ("CITY", "C", 14, 0),
                   ("SINCE", "D", 8, 0), ("ACTIVE", "L", 1, 0), ("BALANCE", "N", 9, 2)]
customers = [
    (" ", [pad("1001", 5, True), pad("Avery & Sons", 20), pad("Springfield", 14), "19870312", "T",
           pad("1250.00", 9, True)]),
    (" ", [pad("1002", 5, True), pad("Bergström Imports", 20), pad("Malmö", 14), "19890630", "T",
           pad("-42.50", 9, True)]),
    ("*", [pad("1003", 5, True), pad("Closed Account Ltd", 20), pad("Leeds", 14), "19850101", "F",
           pad("0.00", 9, True)]),
    (" ", [pad("1004", 5, True), pad("Delgado Hardware", 20), pad("Sevilla", 14), "        ", "Y",
           pad("", 9, True)]),
    (" ", [pad("1005", 5, True), pad("Eastside Diner", 20), pad("Portland", 14), "19910215", "N",
           pad("310.75", 9, True)]),
]
orders_fields = [("ORDERNO", "N", 6, 0), ("CUSTNO", "N", 5, 0), ("ORDERED", "D", 8, 0),
                 ("AMOUNT", "N", 8, 2), ("NOTES", "M", 10, 0)]
orders = [
    (" ", [pad(str(5000 + i), 6, True), pad(str(1001 + i % 5), 5, True),
           "1990%02d%02d" % (1 + i % 12, 1 + i % 28), pad("%.2f" % (19.5 * (i + 1)), 8, True),
           pad(str(i + 1) if i % 3 == 0 else "", 10, True)])
    for i in range(24)
]
parts_fields = [("PARTNO", "C", 6, 0), ("DESCRIPT", "C", 18, 0), ("ONHAND", "N", 4, 0)]
parts = [(" ", [pad(p, 6), pad(d, 18), pad(str(q), 4, True)]) for p, d, q in [
    ("A-100", "Hex bolt M6", 420), ("A-101", "Hex nut M6", 950), ("B-220", "Washer 6mm", 1200),
    ("C-013", "Hinge, brass", 37)]]

OUT.mkdir(exist_ok=True)
table_03(OUT / "CUSTOMER.DBF", customer_fields, customers)
table_03(OUT / "ORDERS.DBF", orders_fields, orders, version=0x83)
table_02(OUT / "PARTS.DBF", parts_fields, parts)
table_03(OUT / "EMPTY.DBF", customer_fields, [])
