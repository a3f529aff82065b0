#!/usr/bin/env python3
"""Tables of every flavour holding every field type at its edges, laid out byte by byte from the
table format notes (not from the reader's code), converted to jsonl, csv and sqlite and described by
info --json; each value read back with Python's json, csv and sqlite3 modules and compared with
what was written.

    edge_tables.py KORVELIN"""
import base64, csv, io, json, os, shutil, sqlite3, struct, subprocess, sys, tempfile
from datetime import date

KORVELIN = sys.argv[1]
OUT = tempfile.mkdtemp(prefix='korvelin-edges-')
failures = []


class N(str):
    """A JSON number with exactly this text (N and F keep their stored digits)."""


class B64(str):
    """Bytes, written as base64 (a BLOB in SQLite)."""


class NumText(str):
    """A stored number that is no JSON number: a string in JSON; SQLite may read it as a number."""


def b64(data):
    return B64(base64.b64encode(data).decode())


# ---- field encodings ----

def julian(y, m, d):
    return date(y, m, d).toordinal() + 1721425


def vfp_time(y, m, d, ms):
    return struct.pack('<ii', julian(y, m, d), ms)


def db7_int(v):  # big-endian, sign bit inverted
    return struct.pack('>I', (v & 0xFFFFFFFF) ^ 0x80000000)


def db7_double(v):  # big-endian; sign bit set when >= 0, all bits inverted when negative
    bits = struct.unpack('>Q', struct.pack('>d', v))[0]
    bits = bits | (1 << 63) if bits >> 63 == 0 else ~bits & (2 ** 64 - 1)
    return struct.pack('>Q', bits)


def db7_ts(y, m, d, ms):  # milliseconds from 0001-01-01 as day 1, a big-endian double
    return struct.pack('>d', float((julian(y, m, d) - 1721425) * 86400000 + ms))


def le32(v):
    return struct.pack('<I', v)


def le64(v):
    return struct.pack('<q', v)


def num(text, width):
    return text.rjust(width).encode()


def txt(text, width, codec='cp1252'):
    data = text.encode(codec) if isinstance(text, str) else text
    return data.ljust(width, b' ')


def ptr10(block):
    return b'%10d' % block if block else b' ' * 10


# ---- memo files ----

class Fpt:
    def __init__(self, block):
        self.block, self.data = block, bytearray((512 + block - 1) // block * block)

    def add(self, content, kind=1):
        content = content.encode('cp1252') if isinstance(content, str) else content
        at = len(self.data) // self.block
        stored = struct.pack('>II', kind, len(content)) + content
        self.data += stored + b'\0' * (-len(stored) % self.block)
        return at

    def write(self, path):
        struct.pack_into('>I', self.data, 0, len(self.data) // self.block)
        struct.pack_into('>H', self.data, 6, self.block)
        open(path, 'wb').write(self.data)


class Dbt4:
    def __init__(self, block):
        self.block, self.data = block, bytearray(block)

    def add(self, content):
        content = content.encode('cp1252') if isinstance(content, str) else content
        at = len(self.data) // self.block
        stored = b'\xff\xff\x08\x00' + le32(len(content) + 8) + content  # length with the header
        self.data += stored + b'\x1f' * (-len(stored) % self.block)
        return at

    def write(self, path):
        struct.pack_into('<I', self.data, 0, len(self.data) // self.block)
        struct.pack_into('<H', self.data, 20, self.block)
        open(path, 'wb').write(self.data)


class Dbt3:
    def __init__(self):
        self.data = bytearray(512)

    def add(self, content):
        content = content.encode('cp1252') if isinstance(content, str) else content
        at = len(self.data) // 512
        self.data += content + b'\x1a\x1a' + b'\0' * (-(len(content) + 2) % 512)
        return at

    def write(self, path):
        struct.pack_into('<I', self.data, 0, len(self.data) // 512)
        self.data[16] = 3
        open(path, 'wb').write(self.data)


# ---- tables ----

def null_flags(fields, varlength=(), nulls=()):
    """_NullFlags: each V and Q field a varlength bit, then each nullable field (02h) a null bit."""
    bits, n = {}, 0
    for name, kind, _, _, flags in fields:
        if kind in 'VQ':
            bits[(name, 'var')], n = n, n + 1
        if flags & 2:
            bits[(name, 'null')], n = n, n + 1
    value = sum(1 << bits[(f, 'var')] for f in varlength) + sum(1 << bits[(f, 'null')] for f in nulls)
    return value.to_bytes((n + 7) // 8 or 1, 'little')


def write_table(name, version, fields, records, lang=0x03, terminator=b'\r', spare=b'',
                backlink=b'', flags18=0, encrypted=0, transaction=0, props=b'', driver=b'',
                memo=None, memo_name=None):
    """fields: (name, type, width, decimals, VFP flags); records: (deleted, or the flag byte
    itself; the bytes of each field)."""
    record_length = 1 + sum(f[2] for f in fields)
    if version == 0x02:
        out = bytearray(521)
        struct.pack_into('<BHBBBH', out, 0, 2, len(records), 5, 17, 98, record_length)
        at, address = 8, 1
        for fname, kind, width, decimals, _ in fields:
            out[at:at + len(fname)] = fname.encode()
            struct.pack_into('<BBHB', out, at + 11, ord(kind), width, address, decimals)
            at, address = at + 16, address + width
        out[at] = 0x0D
    else:
        dbase7 = version in (0x04, 0x8C)
        vfp = version in (0x30, 0x31, 0x32)
        size = 48 if dbase7 else 32
        header_length = ((68 if dbase7 else 32) + size * len(fields) + len(terminator) + len(props)
                         + len(spare) + (263 if vfp else 0))
        out = bytearray(32)
        struct.pack_into('<BBBBIHH', out, 0, version, 124, 5, 17, len(records), header_length,
                         record_length)
        out[14], out[15], out[28], out[29] = transaction, encrypted, 2 if memo else 0, lang
        if dbase7:
            out += driver.ljust(32, b'\0') + b'\0' * 4
        offset = 1
        for fname, kind, width, decimals, flags in fields:
            d = bytearray(size)
            d[0:len(fname)] = fname.encode('latin1')
            if kind == 'C' and width > 255:  # long character fields: width + 256 x decimals
                width, decimals = width & 255, width >> 8
            if dbase7:
                d[32:35] = bytes([ord(kind), width, decimals])
            else:
                d[11], d[16], d[17] = ord(kind), width, decimals
                if vfp:
                    struct.pack_into('<I', d, 12, offset)
                    d[18] = flags
                    if flags & 0x0C:
                        struct.pack_into('<IB', d, 19, 100, 1)
                d[18] |= flags18
            out += d
            offset += width + 256 * decimals if kind == 'C' else width
        out += terminator + props + spare + (backlink.ljust(263, b'\0') if vfp else b'')
        assert len(out) == header_length
    for deleted, values in records:
        flag = deleted if isinstance(deleted, bytes) else b'*' if deleted else b' '
        record = flag + b''.join(values)
        assert len(record) == record_length, (name, record)
        out += record
    path = os.path.join(OUT, name + '.dbf')
    open(path, 'wb').write(out + b'\x1a')
    if memo:
        memo.write(os.path.join(OUT, memo_name or name + ('.fpt' if isinstance(memo, Fpt) else '.dbt')))
    return path


# ---- checks ----

def run(args):
    return subprocess.run([KORVELIN] + args, capture_output=True)


def fail(table, what):
    failures.append('%s: %s' % (table, what))


def same_json(got, want):
    if want is None or isinstance(want, bool):
        return got is want
    if isinstance(want, (N, int, float)):
        return isinstance(got, N) and (float(got) == want if isinstance(want, float) else got == str(want))
    return type(got) is str and got == want


def csv_text(want):
    if want is None:
        return ''
    if isinstance(want, bool):
        return 'true' if want else 'false'
    return str(want)


def same_sqlite(got, want):
    if want is None:
        return got is None
    if isinstance(want, bool):
        return got == int(want) and type(got) is int
    if isinstance(want, B64):
        return isinstance(got, bytes) and b64(got) == want
    if isinstance(want, NumText):
        try:
            return got == want or isinstance(got, (int, float)) and float(want) == got
        except ValueError:
            return False
    if isinstance(want, (N, int, float)):
        if isinstance(got, str):  # a stored text that is no number stays text
            return got == want
        return isinstance(got, (int, float)) and float(got) == float(want)
    return isinstance(got, str) and got == want


def check(table, path, expect, info=None, extra=(), columns=None):
    """expect: per record, field name -> value as JSON gives it; info: dotted key -> value;
    columns: the SQL type of each column, as one string."""
    extra = list(extra)
    p = run(['convert', '-f', 'jsonl', '-o', '-'] + extra + [path])
    if p.returncode:
        return fail(table, 'jsonl: exit %d: %s' % (p.returncode, p.stderr.decode()))
    got = [json.loads(line, parse_float=N, parse_int=N) for line in p.stdout.decode().split('\n') if line]
    if len(got) != len(expect):
        fail(table, 'jsonl: %d records, expected %d' % (len(got), len(expect)))
    for i, (g, e) in enumerate(zip(got, expect), 1):
        if list(g) != list(e):
            fail(table, 'jsonl record %d: keys %s, expected %s' % (i, list(g), list(e)))
        for k, v in e.items():
            if not same_json(g.get(k, '<missing>'), v):
                fail(table, 'jsonl record %d %s: %r, expected %r' % (i, k, g.get(k, '<missing>'), v))
    p = run(['convert', '-f', 'csv', '-o', '-'] + extra + [path])
    rows = list(csv.reader(io.StringIO(p.stdout.decode(), newline='')))
    if p.returncode or not rows:
        return fail(table, 'csv: exit %d: %s' % (p.returncode, p.stderr.decode()))
    for i, (row, e) in enumerate(zip(rows[1:], expect), 1):
        cells = dict(zip(rows[0], row))
        for k, v in e.items():
            c = cells.get(k, '<missing>')
            if not (c == csv_text(v) or isinstance(v, float) and c and float(c) == v):
                fail(table, 'csv record %d %s: %r, expected %r' % (i, k, c, csv_text(v)))
    database = os.path.join(OUT, table + '.sqlite')
    p = run(['convert', '-f', 'sqlite', '-o', database, '--table', 't'] + extra + [path])
    if p.returncode:
        return fail(table, 'sqlite: exit %d: %s' % (p.returncode, p.stderr.decode()))
    with sqlite3.connect(database) as db:
        declared = ' '.join(row[2] for row in db.execute('PRAGMA table_info(t)'))
        if columns and declared != columns:
            fail(table, 'sqlite columns: %s, expected %s' % (declared, columns))
        cursor = db.execute('SELECT * FROM t')
        names = [d[0] for d in cursor.description]
        for i, (row, e) in enumerate(zip(cursor.fetchall(), expect), 1):
            cells = dict(zip(names, row))
            for k, v in e.items():
                if not same_sqlite(cells.get(k, '<missing>'), v):
                    fail(table, 'sqlite record %d %s: %r, expected %r' % (i, k, cells.get(k), v))
    if info:
        p = run(['info', '--json', path])
        if p.returncode:
            return fail(table, 'info: exit %d: %s' % (p.returncode, p.stderr.decode()))
        described = json.loads(p.stdout)
        for key, v in info.items():
            value = described
            for part in key.split('.'):
                value = value[int(part)] if isinstance(value, list) else value.get(part, '<missing>')
            if value != v:
                fail(table, 'info %s: %r, expected %r' % (key, value, v))


def check_error(table, path, number, message):
    """The table fails (exit status 1) with error `number` naming `message`."""
    p = run(['convert', '-f', 'jsonl', '-o', '-', path])
    error = 'error %d (' % number
    text = p.stderr.decode()
    if p.returncode != 1 or error not in text or message not in text:
        fail(table, 'exit %d, expected 1 with %r naming %r: %s' % (p.returncode, error, message, text))


# ---- the tables ----

def vfp_every_type(block):
    """Visual FoxPro 32h, every type, nulls and varchar lengths; memo blocks of `block` bytes."""
    memo = Fpt(block)
    text = memo.add('Memo text\r\nline two')
    picture = memo.add(b'\x89PNG\r\n\x1a\n\x00\x01', kind=0)  # type 0 in an M field: binary
    blob = memo.add(b'\x00\x01\x02\xff')
    general = memo.add(b'OLE\x00obj', kind=2)
    long_text = memo.add('x' * 700 + 'END')
    empty = memo.add('')
    # CBIN is marked "no code-page translation": text stored as typed, read in the table's page.
    fields = [('CHR', 'C', 12, 0, 0), ('CBIN', 'C', 4, 0, 0x04), ('VAR', 'V', 10, 0, 0x02),
              ('VBIN', 'Q', 6, 0, 0x06), ('CUR', 'Y', 8, 4, 0x02), ('TIME', 'T', 8, 0, 0x02),
              ('DBL', 'B', 8, 3, 0x02), ('INT', 'I', 4, 0, 0x02), ('AUTO', 'I', 4, 0, 0x0C),
              ('NUM', 'N', 10, 2, 0x02), ('FLT', 'F', 12, 3, 0), ('DAT', 'D', 8, 0, 0x02),
              ('LOG', 'L', 1, 0, 0x02), ('MEM', 'M', 4, 0, 0x02), ('PIC', 'M', 4, 0, 0),
              ('BLB', 'W', 4, 0, 0x06), ('GEN', 'G', 4, 0, 0), ('_NullFlags', '0', 2, 0, 0x05)]
    nulls = ('VAR', 'VBIN', 'CUR', 'TIME', 'DBL', 'INT', 'NUM', 'DAT', 'LOG', 'MEM', 'BLB')
    records = [
        (False, [txt('  lead', 12), b'\x00\x01AB', b'ab'.ljust(9, b'\0') + b'\x02', b'\x00\xff\x10\0\0\x03',
                 le64(-12345678), vfp_time(1, 1, 1, 45296789), struct.pack('<d', -0.1),
                 struct.pack('<i', -2 ** 31), le32(101), num('-1.50', 10), num('1.5e+003', 12),
                 b'17520914', b'T', le32(text), le32(picture), le32(blob), le32(general),
                 null_flags(fields, varlength=('VAR', 'VBIN'))]),
        (False, [txt('', 12), b'    ', b' ' * 10, b'\0' * 6, le64(0), b'\0' * 8, b'\0' * 8, b'\0' * 4,
                 le32(102), b' ' * 10, b' ' * 12, b' ' * 8, b' ', le32(0), le32(0), le32(0), le32(0),
                 null_flags(fields, nulls=nulls)]),
        (False, [txt('x' * 12, 12), b'\xff\xfe\xfd\xfc', b'0123456789', b'abcdef', le64(2 ** 63 - 1),
                 vfp_time(9999, 12, 31, 86399000), struct.pack('<d', 1e300), struct.pack('<i', 2 ** 31 - 1),
                 le32(103), b'*' * 10, num('.5', 12), b'00000000', b'?', le32(long_text), le32(empty),
                 le32(0), le32(0), null_flags(fields)]),
    ]
    expect = [
        {'CHR': '  lead', 'CBIN': '\x00\x01AB', 'VAR': 'ab', 'VBIN': b64(b'\x00\xff\x10'),
         'CUR': N('-1234.5678'), 'TIME': '0001-01-01T12:34:57', 'DBL': -0.1, 'INT': -2 ** 31, 'AUTO': 101,
         'NUM': N('-1.50'), 'FLT': N('1.5e+003'), 'DAT': '1752-09-14', 'LOG': True,
         'MEM': 'Memo text\r\nline two', 'PIC': b64(b'\x89PNG\r\n\x1a\n\x00\x01'),
         'BLB': b64(b'\x00\x01\x02\xff'), 'GEN': b64(b'OLE\x00obj')},
        {'CHR': '', 'CBIN': '', 'VAR': None, 'VBIN': None, 'CUR': None, 'TIME': None, 'DBL': None,
         'INT': None, 'AUTO': 102, 'NUM': None, 'FLT': None, 'DAT': None, 'LOG': None, 'MEM': None,
         'PIC': '', 'BLB': None, 'GEN': None},
        {'CHR': 'x' * 12, 'CBIN': 'ÿþýü', 'VAR': '0123456789', 'VBIN': b64(b'abcdef'),
         'CUR': N('922337203685477.5807'), 'TIME': '9999-12-31T23:59:59', 'DBL': 1e300, 'INT': 2 ** 31 - 1,
         'AUTO': 103, 'NUM': NumText('**********'), 'FLT': NumText('.5'), 'DAT': None, 'LOG': None,
         'MEM': 'x' * 700 + 'END', 'PIC': '', 'BLB': None, 'GEN': None},
    ]
    name = 'vfp_block%d' % block
    path = write_table(name, 0x32, fields, records, memo=memo)
    check(name, path, expect, {
        'version': 0x32, 'memo.kind': 'fpt', 'memo.block_size': block, 'memo.missing': False,
        'record_length': 1 + sum(f[2] for f in fields), 'header_length': 32 + 32 * len(fields) + 1 + 263,
        'records_in_header': 3, 'records_in_file': 3, 'fields.1.binary': False, 'fields.1.untranslated': True,
        'fields.2.nullable': True,
        'fields.8.autoincrement': True, 'fields.4.offset': 33, 'fields.4.decimals': 4},
          columns='TEXT TEXT TEXT BLOB REAL TEXT REAL INTEGER INTEGER REAL REAL TEXT INTEGER TEXT TEXT BLOB BLOB')


def dbase7():
    memo = Dbt4(1024)
    text = memo.add('Привет, мир'.encode('cp866'))
    binary = memo.add(b'\x00\x01\x02')
    fields = [('NAME', 'C', 10, 0, 0), ('INT', 'I', 4, 0, 0), ('AUTO', '+', 4, 0, 0), ('DBL', 'O', 8, 0, 0),
              ('TS', '@', 8, 0, 0), ('NUM', 'N', 8, 2, 0), ('DAT', 'D', 8, 0, 0), ('LOG', 'L', 1, 0, 0),
              ('MEM', 'M', 10, 0, 0), ('BIN', 'B', 10, 0, 0)]
    records = [
        (False, [txt('Жук', 10, 'cp866'), db7_int(-1), db7_int(1), db7_double(-199.99),
                 db7_ts(1970, 1, 1, 1234), num('-0.50', 8), b'20240229', b'y', ptr10(text), ptr10(binary)]),
        (False, [txt('', 10), db7_int(2 ** 31 - 1), db7_int(2), db7_double(0.0), db7_ts(1800, 1, 1, 3661000),
                 b' ' * 8, b' ' * 8, b' ', b' ' * 10, b' ' * 10]),
        (True, [txt('gone', 10), db7_int(-2 ** 31 + 1), db7_int(3), db7_double(1e-300), b'\0' * 8,
                num('1', 8), b'19000101', b'N', b' ' * 10, b' ' * 10]),
    ]
    expect = [
        {'NAME': 'Жук', 'INT': -1, 'AUTO': 1, 'DBL': -199.99, 'TS': '1970-01-01T00:00:01.234',
         'NUM': N('-0.50'), 'DAT': '2024-02-29', 'LOG': True, 'MEM': 'Привет, мир', 'BIN': b64(b'\x00\x01\x02')},
        {'NAME': '', 'INT': 2 ** 31 - 1, 'AUTO': 2, 'DBL': 0.0, 'TS': '1800-01-01T01:01:01', 'NUM': None,
         'DAT': None, 'LOG': None, 'MEM': '', 'BIN': None},
    ]
    path = write_table('dbase7', 0x8C, fields, records, lang=0, driver=b'DB866RU0', memo=memo)
    check('dbase7', path, expect, {
        'version': 0x8C, 'memo.kind': 'dbt4', 'memo.block_size': 1024, 'code_page.name': 'cp866',
        'driver_name': 'DB866RU0', 'fields.2.type': '+', 'fields.3.offset': 19, 'records_in_header': 3,
        'header_length': 68 + 48 * 10 + 1},
          columns='TEXT INTEGER INTEGER REAL TEXT REAL TEXT INTEGER TEXT BLOB')
    # Deleted records kept: a first column says which.
    check('dbase7 deleted', path, [dict({'_deleted': False}, **e) for e in expect] + [
        {'_deleted': True, 'NAME': 'gone', 'INT': -2 ** 31 + 1, 'AUTO': 3, 'DBL': 1e-300, 'TS': None,
         'NUM': N('1'), 'DAT': '1900-01-01', 'LOG': False, 'MEM': '', 'BIN': None}], extra=['--deleted', 'keep'])
    # A field-properties block after the descriptors; names of 31 characters.
    props = b'\x00' * 40 + b'props' * 20
    long_name = 'a_rather_long_field_name_of_31c'
    fields = [(long_name, 'C', 4, 0, 0), ('n', 'N', 3, 0, 0), ('when', '@', 8, 0, 0)]
    path = write_table('dbase7_props', 0x04, fields, [(False, [b'abcd', b' 42', db7_ts(1600, 5, 6, 25689010)]),
                                                      (False, [b'wxyz', b'-42', b'\0' * 8])],
                       lang=0, props=props, driver=b'DBWINWE0')
    check('dbase7_props', path, [{long_name: 'abcd', 'n': 42, 'when': '1600-05-06T07:08:09.010'},
                                 {long_name: 'wxyz', 'n': -42, 'when': None}],
          {'code_page.name': 'windows-1252', 'fields.2.offset': 8, 'header_length': 68 + 144 + 1 + len(props)})


def dbase4(block):
    memo = Dbt4(block)
    first = memo.add('First memo\r\n')
    long_memo = memo.add('y' * (block * 2 + 3))
    graphic = memo.add(b'\x00OLE\xff')
    fields = [('MEM', 'M', 10, 0, 0), ('FLT', 'F', 20, 10, 0), ('NUM', 'N', 5, 0, 0), ('G', 'G', 10, 0, 0)]
    records = [(False, [ptr10(first), num('-1.2345678901', 20), num('00042', 5), ptr10(graphic)]),
               (False, [ptr10(long_memo), num('1.23132635370e+010', 20), num('-', 5), b' ' * 10])]
    expect = [{'MEM': 'First memo\r\n', 'FLT': N('-1.2345678901'), 'NUM': NumText('00042'), 'G': b64(b'\x00OLE\xff')},
              {'MEM': 'y' * (block * 2 + 3), 'FLT': N('1.23132635370e+010'), 'NUM': NumText('-'), 'G': None}]
    name = 'dbase4_block%d' % block
    path = write_table(name, 0x8B, fields, records, lang=0x02, transaction=1, memo=memo)
    check(name, path, expect, {'memo.kind': 'dbt4', 'memo.block_size': block, 'code_page.name': 'cp850',
                               'incomplete_transaction': True, 'encrypted': False})


def dbase3_and_2():
    memo = Dbt3()
    a = memo.add('one\x1atwo')
    b = memo.add('x' * 600)
    path = write_table('dbase3', 0x83, [('MEM', 'M', 10, 0, 0), ('TXT', 'C', 20, 0, 0)],
                       [(False, [ptr10(a), txt('Café', 20, 'cp437')]), (False, [ptr10(b), txt('a,"b"\r\nc', 20)])],
                       lang=0x01, memo=memo, memo_name='DBASE3.DBT')
    check('dbase3', path, [{'MEM': 'one\x1atwo', 'TXT': 'Café'}, {'MEM': 'x' * 600, 'TXT': 'a,"b"\r\nc'}],
          {'memo.kind': 'dbt3', 'code_page.name': 'cp437'})
    path = write_table('dbase2', 0x02, [('NAME', 'C', 6, 0, 0), ('QTY', 'N', 5, 1, 0), ('OK', 'L', 1, 0, 0)],
                       [(False, [b'Widget', b' 12.5', b'T']), (False, [b'gizmo ', b'    .', b'?']),
                        (True, [b'gone  ', b'  1.0', b'F'])])
    check('dbase2', path, [{'NAME': 'Widget', 'QTY': N('12.5'), 'OK': True}, {'NAME': 'gizmo', 'QTY': NumText('.'), 'OK': None}],
          {'version': 2, 'record_length': 13, 'header_length': 521, 'records_in_header': 3, 'fields.1.decimals': 1})


def headers():
    """Header variants real tables show: 0Ah terminator, a spare byte, flags in byte 18 of a 03h
    table, a name with bytes after its NUL, a live record flagged 00h, a VFP backlink, long C."""
    fields = [('PROCODE\0g\x15r', 'C', 5, 0, 0), ('AMT', 'N', 6, 2, 0)]
    records = [(False, [b'abc  ', b' 12.50']), (False, [b'xyz  ', b' -1.00']), (True, [b'del  ', b'  0.00'])]
    records[1] = (b'\0', records[1][1])  # only 2Ah marks a deleted record
    expect = [{'PROCODE': 'abc', 'AMT': N('12.50')}, {'PROCODE': 'xyz', 'AMT': N('-1.00')}]
    for name, options in [('terminator_0a', {'terminator': b'\n'}), ('spare_byte', {'spare': b'\0'}),
                          ('flags_in_03', {'flags18': 0x46})]:
        path = write_table(name, 0x03, fields, records, **options)
        check(name, path, expect, {'fields.0.name': 'PROCODE', 'fields.0.binary': False, 'records_in_file': 3})
    path = write_table('backlink', 0x30, [('A', 'C', 3, 0, 0x02), ('B', 'I', 4, 0, 0x02)],
                       [(False, [b'abc', struct.pack('<i', -5)])], backlink=b'..\\data\\shop.dbc')
    check('backlink', path, [{'A': 'abc', 'B': -5}], {'fields.0.nullable': False, 'header_length': 32 + 64 + 1 + 263})
    memo = Fpt(512)
    note = memo.add('fox memo')
    path = write_table('foxpro_long_c', 0xF5, [('NOTE', 'C', 300, 0, 0), ('MEM', 'M', 10, 0, 0), ('P', 'P', 10, 0, 0)],
                       [(False, [txt('n' * 299 + 'Z', 300), ptr10(note), b'%010d' % memo.add(b'\1pic', 0)])],
                       memo=memo, memo_name='FOXPRO_LONG_C.FPT')
    check('foxpro_long_c', path, [{'NOTE': 'n' * 299 + 'Z', 'MEM': 'fox memo', 'P': b64(b'\1pic')}],
          {'fields.0.width': 300, 'record_length': 321, 'memo.block_size': 512})
    path = write_table('clipper_long_c', 0x03, [('LONG', 'C', 1000, 0, 0), ('N', 'N', 3, 0, 0)],
                       [(False, [b'w' * 999 + b'Z', b' 42'])])
    check('clipper_long_c', path, [{'LONG': 'w' * 999 + 'Z', 'N': 42}], {'fields.0.width': 1000})


def values():
    """Values at the edges of their types."""
    path = write_table('vfp_edges', 0x30, [('T', 'T', 8, 0, 0), ('Y', 'Y', 8, 0, 0), ('B', 'B', 8, 2, 0),
                                           ('L', 'L', 1, 0, 0), ('D', 'D', 8, 0, 0)], [
        (False, [struct.pack('<ii', 0, 2), le64(104121241), struct.pack('<d', float('nan')), b'Y', b'20231341']),
        (False, [b' ' * 8, le64(-1), struct.pack('<d', float('-inf')), b'n', b'19991231']),
        (False, [vfp_time(2000, 2, 29, 43200000), le64(-2 ** 63), struct.pack('<d', -0.0), b'x', b'00000000'])])
    check('vfp_edges', path, [
        {'T': None, 'Y': N('10412.1241'), 'B': None, 'L': True, 'D': '20231341'},
        {'T': None, 'Y': N('-0.0001'), 'B': None, 'L': False, 'D': '1999-12-31'},
        {'T': '2000-02-29T12:00:00', 'Y': N('-922337203685477.5808'), 'B': N('-0'), 'L': None, 'D': None}])
    fields = [('V', 'V', 5, 0, 0x02), ('Q', 'Q', 4, 0, 0x02), ('W', 'V', 3, 0, 0), ('_NullFlags', '0', 1, 0, 0x05)]
    path = write_table('varchar_nulls', 0x32, fields, [
        (False, [b'ab\0\0\x02', b'\1\2\3\4', b'\0\0\0', null_flags(fields, ('V', 'W'), ('V',))]),
        (False, [b'ab\0\0\x02', b'\1\2\3\4', b'xy\x02', null_flags(fields, ('V', 'W'), ('Q',))]),
        (False, [b'abcde', b'\1\2\3\4', b'xyz', null_flags(fields)])])
    check('varchar_nulls', path, [{'V': None, 'Q': b64(b'\1\2\3\4'), 'W': ''}, {'V': 'ab', 'Q': None, 'W': 'xy'},
                                  {'V': 'abcde', 'Q': b64(b'\1\2\3\4'), 'W': 'xyz'}],
          {'fields.0.nullable': True, 'fields.2.nullable': False})
    path = write_table('numbers', 0x03, [('BIG', 'N', 20, 0, 0), ('SMALL', 'N', 4, 0, 0), ('DEC', 'N', 7, 3, 0),
                                         ('PAD', 'N', 6, 0, 0)], [
        (False, [b'12345678901234567890', b'  -0', b'  1.500', b'12\0\0\0\0']),
        (False, [b'        999999999999', b' 1.5', b'      .', b'\0' * 6]),
        (False, [b' ' * 20, b'    ', b'-  .   ', b'  -7\0\0'])])
    check('numbers', path, [{'BIG': N('12345678901234567890'), 'SMALL': N('-0'), 'DEC': N('1.500'), 'PAD': 12},
                            {'BIG': N('999999999999'), 'SMALL': N('1.5'), 'DEC': NumText('.'), 'PAD': None},
                            {'BIG': None, 'SMALL': None, 'DEC': NumText('-  .'), 'PAD': -7}])


CODE_PAGES = [
    (0x01, 'cp437', 'Ça va? ½ ß'), (0x02, 'cp850', 'Ñandú ø Å'), (0x03, 'cp1252', 'Œuvre € naïve'),
    (0x04, 'mac_roman', 'Olé ƒ'), (0x08, 'cp865', 'Ærø'), (0x13, 'cp932', '日本語ﾃｽﾄ'), (0x1B, 'cp437', 'Ç½'),
    (0x1F, 'cp852', 'Příliš'), (0x26, 'cp866', 'Ёлка'), (0x4D, 'gbk', '汉字'), (0x4E, 'cp949', '한국어'),
    (0x4F, 'cp950', '繁體'), (0x57, 'cp1252', 'Olé'), (0x64, 'cp852', 'Příliš žluťoučký'),
    (0x65, 'cp866', 'Съешь же ещё'), (0x66, 'cp865', 'Ærø'), (0x67, 'cp861', 'Íslenska þ'),
    (0x6A, 'cp737', 'Ελληνικά'), (0x6B, 'cp857', 'Türkçe ğ'), (0x6C, 'cp863', 'Québec'),
    (0x7A, 'gbk', '中文字'), (0x7C, 'cp874', 'ภาษาไทย'), (0x7D, 'cp1255', 'שלום'), (0x7E, 'cp1256', 'عربي'),
    (0x96, 'mac_cyrillic', 'Кириллица'), (0x98, 'mac_greek', 'Ελληνικά'), (0xC8, 'cp1250', 'Zażółć gęślą'),
    (0xC9, 'cp1251', 'Съешь же ещё'), (0xCA, 'cp1254', 'Türkçe ğ'), (0xCB, 'cp1253', 'Ελληνικά')]


def code_pages():
    for lang, codec, text in CODE_PAGES:
        name = 'page_%02x' % lang
        path = write_table(name, 0x03, [('TXT', 'C', 30, 0, 0)], [(False, [txt(text, 30, codec)])], lang=lang)
        check(name, path, [{'TXT': text}])
    # Text cut inside a double-byte character: U+FFFD, not a failure.
    path = write_table('cut_932', 0x03, [('T', 'C', 5, 0, 0)], [(False, [b'ab' + '日本'.encode('cp932')[:3]])], lang=0x13)
    check('cut_932', path, [{'T': 'ab日\ufffd'}])
    # A .cpg file beside the table wins over byte 29.
    for i, (cpg, codec, text) in enumerate([('UTF-8\n', 'utf-8', 'Lomé'), ('ANSI 1251', 'cp1251', 'Привет'),
                                            ('88591', 'latin1', 'Olé'), ('ISO 8859-5', 'iso8859_5', 'Ёж')]):
        name = 'cpg_%d' % i
        path = write_table(name, 0x03, [('TXT', 'C', 12, 0, 0)], [(False, [txt(text, 12, codec)])], lang=0x01)
        open(os.path.join(OUT, name + '.cpg'), 'w').write(cpg)
        check(name, path, [{'TXT': text}], {'code_page.source': '.cpg file'})


def memo_errors():
    memo = Fpt(64)
    memo.add('ok')
    damaged = memo.add('long text')
    struct.pack_into('>I', memo.data, damaged * 64 + 4, 100000)
    for name, block, message in [('memo_beyond', 1000, 'memo block 1000 is beyond the end'),
                                 ('memo_in_header', 3, 'memo block 3 is inside the memo header'),
                                 ('memo_damaged', damaged, 'memo block %d of ' % damaged)]:
        path = write_table(name, 0x30, [('M', 'M', 4, 0, 0), ('C', 'C', 2, 0, 0)], [(False, [le32(block), b'hi'])],
                           memo=memo)
        check_error(name, path, 230, message)
        check(name + ' blank', path, [{'M': '', 'C': 'hi'}], extra=['--memo', 'blank'])
    dbt = Dbt4(512)
    block = dbt.add('signature')
    dbt.data[block * 512] = 0
    path = write_table('dbt4_signature', 0x8B, [('M', 'M', 10, 0, 0)], [(False, [ptr10(block)])], memo=dbt)
    check_error('dbt4_signature', path, 230, 'is damaged')
    path = write_table('memo_missing', 0x83, [('M', 'M', 10, 0, 0)], [(False, [ptr10(1)])])
    check_error('memo_missing', path, 230, 'no memo file (.DBT)')


try:
    for block in (1, 64, 512):
        vfp_every_type(block)
    for block in (64, 512, 1024):
        dbase4(block)
    dbase7()
    dbase3_and_2()
    headers()
    values()
    code_pages()
    memo_errors()
finally:
    shutil.rmtree(OUT, ignore_errors=True)
for f in failures:
    print('FAIL', f)
print('%d failures' % len(failures))
sys.exit(1 if failures else 0)
