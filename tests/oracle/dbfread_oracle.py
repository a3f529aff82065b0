#!/usr/bin/env python3
"""Every readable table of the corpora converted by the real program to csv, tsv, jsonl, sqlite,
a pgsql script (loaded with psql), straight into PostgreSQL and to xlsx, each value read back
with that format's own reader and compared with dbfread's decoding of the table, an independent
reader: a fault of the table reader shows here, where the tests that compare the outputs with
the program's own reader cannot see it. The column names and PostgreSQL's column types are
compared too. Where dbfread cannot decode a type, those fields are left out, and the log says
which and why.

    dbfread_oracle.py KORVELIN CORPUS_DIR PG_SOCKET_DIR

Exits 77 (skipped) when python3-dbfread is not installed."""
import base64, codecs, csv, datetime, glob, json, math, os, re, sqlite3, struct, subprocess, sys
import shutil, tempfile
from decimal import Decimal
from types import SimpleNamespace

try:
    import dbfread
    from dbfread.codepages import guess_encoding
    from dbfread.field_parser import FieldParser
    from dbfread.memo import BinaryMemo, DB3MemoFile, DB4MemoFile, VFPMemoFile
except ImportError:
    print('dbfread_oracle: skipped, python3-dbfread is not installed')
    sys.exit(77)
try:
    import openpyxl
except ImportError:
    openpyxl = None
csv.field_size_limit(sys.maxsize)  # memos

KORVELIN, CORPUS, PG_DIR = sys.argv[1:4]
OUT = tempfile.mkdtemp(prefix='korvelin-oracle-')
PG_DB = 'dbfread_oracle'  # a database of its own in the cluster the other tests share
PG_URI = 'postgresql:///%s?host=%s&user=postgres' % (PG_DB, PG_DIR)
VFP = (0x30, 0x31, 0x32)


class Num(str):
    """An N or F value: its stored text without blanks."""


class JsonNumber(str):
    """A number of a JSON line: its text."""


class BadDate(str):
    """A D value that is neither blank nor a date: its stored text."""


class LeftOut:
    """A value dbfread cannot decode; the reason says why."""

    def __init__(self, reason):
        self.reason = reason


NUMBER = re.compile(r'-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?$')  # a JSON number
DECIMAL = re.compile(r'[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$')


class Damaged(BinaryMemo):
    """A memo pointer into the memo file's header: damaged, not followed (blank under
    --memo blank)."""


# dbfread's memo files, where their block rules part from the files' bytes (formats.md, 3).

class Db3Memos(DB3MemoFile):
    """dbfread ends a dBASE III memo at the first 1Ah; the memos end at 1Ah 1Ah."""

    def __getitem__(self, index):
        if index <= 0:
            return None
        self._seek(index * 512)
        data = b''
        while True:
            block = self._read(512)
            data += block
            end = data.find(b'\x1a\x1a')
            if end >= 0 or not block:
                return data[:end] if end >= 0 else data


class Db4Memos(DB4MemoFile):
    """dbfread reads 8 bytes too many (the stored length counts the block's 8-byte header) and
    then cuts at 1Fh; the block size is at byte 20 of the header."""

    def __getitem__(self, index):
        if index <= 0:
            return None
        self._seek(20)
        block_size = struct.unpack('<H', self._read(2))[0] or 512
        self._seek(index * block_size)
        signature, length = struct.unpack('<4sI', self._read(8))
        if signature != b'\xff\xff\x08\x00':  # dbfread reads on; no block starts here
            return Damaged()
        return self._read(max(length - 8, 0))


class FptMemos(VFPMemoFile):
    """dbfread follows a pointer into the 512-byte header as if it were a memo."""

    def __getitem__(self, index):
        if 0 < index * self.header.blocksize < 512:
            return Damaged()
        return VFPMemoFile.__getitem__(self, index)


def memo_file(table):
    if not table.memofilename:
        return None
    if table.memofilename.lower().endswith('.fpt'):
        return FptMemos(table.memofilename)
    return Db3Memos(table.memofilename) if table.header.dbversion == 0x83 else \
        Db4Memos(table.memofilename)


DBASE_II, DBASE_7 = (0x02,), (0x04, 0x8C)


class Table(dbfread.DBF):
    """dbfread's table, which knows the dBASE III header and its 32-byte descriptors only,
    taught the dBASE II header (records from 521, 16-byte descriptors) and dBASE 7's 48-byte
    descriptors from 68 (formats.md, 1). The values stay dbfread's to decode."""

    # per layout: descriptor size, name length, offsets of type, width and decimals
    LAYOUTS = {DBASE_II: (16, 11, 11, 12, 15), DBASE_7: (48, 32, 32, 33, 34)}

    def _read_header(self, infile):
        head = infile.read(8)
        if head[0] in DBASE_II:
            count, length = struct.unpack('<H', head[1:3])[0], struct.unpack('<H', head[6:8])[0]
            self.header = SimpleNamespace(dbversion=head[0], numrecords=count, headerlen=521,
                                          recordlen=length, month=head[3], day=head[4],
                                          year=head[5])
            return
        infile.seek(0)
        dbfread.DBF._read_header(self, infile)
        if self.header.dbversion in DBASE_7:
            infile.seek(68)

    def _read_field_headers(self, infile):
        layout = next((v for k, v in self.LAYOUTS.items() if self.header.dbversion in k), None)
        if not layout:
            return dbfread.DBF._read_field_headers(self, infile)
        size, name_length, type_at, width_at, decimals_at = layout
        while True:
            d = infile.read(size)
            if len(d) < size or d[0] == 0x0D:
                break
            name = self._decode_text(d[:name_length].split(b'\0')[0])
            self.fields.append(SimpleNamespace(name=name, type=chr(d[type_at]),
                                               length=d[width_at], decimal_count=d[decimals_at],
                                               reserved1=0))
            self.field_names.append(name)


class ExactParser(FieldParser):
    """dbfread's parser, with numbers kept exact and the types it misreads left out."""

    def __init__(self, table, memofile=None):
        FieldParser.__init__(self, table, memofile)
        if self.dbversion in DBASE_7:
            # dbfread reads dBASE 7's big-endian, sign-flipped I, + and O and its timestamps
            # (@) with the Visual FoxPro encodings.
            for letter in 'I+O@':
                self._lookup[letter] = lambda field, data: LeftOut(
                    'dbfread reads dBASE 7 I, +, O and @ as Visual FoxPro stores them')

    def parse(self, field, data):
        value = FieldParser.parse(self, field, data)
        if field.type == 'M' and (value is None or isinstance(value, Damaged)):
            return ''  # no block, or a damaged one under --memo blank: an empty memo
        return None if isinstance(value, Damaged) else value

    def parseN(self, field, data):
        text = data.strip(b' \0').decode('ascii', 'replace')
        return Num(text) if text else None

    parseF = parseN

    def parseD(self, field, data):
        try:
            return FieldParser.parseD(self, field, data)
        except ValueError:  # dbfread raises for the whole table; we keep the stored text
            return BadDate(data.decode('ascii', 'replace'))

    def parseL(self, field, data):
        try:
            return FieldParser.parseL(self, field, data)
        except ValueError:  # any other letter: unknown, null (as ? and blank are)
            return None

    def parseT(self, field, data):
        value = FieldParser.parseT(self, field, data)
        # VFP keeps date-times to the second; its files often store 1 ms short of one.
        if value is not None:
            value = (value + datetime.timedelta(microseconds=500000)).replace(microsecond=0)
        return value

    def parseQ(self, field, data):
        return LeftOut('dbfread has no parser for VFP varbinary (Q)')

    def parseW(self, field, data):
        return LeftOut('dbfread has no parser for VFP blobs (W)')


def python_codec(page):
    """Python's codec of the code page the program tells (by its number first: the program's
    shift_jis and big5 are Windows' pages 932 and 950), if Python has one."""
    for candidate in ('cp%d' % page['number'], page['name']):
        try:
            return codecs.lookup(candidate).name
        except LookupError:
            pass
    return None


# ---- the oracle's records ----

def null_bits(fields):
    """Per field index, the positions of its varlength and null bits in _NullFlags."""
    varlength, null, bit = {}, {}, 0
    for i, f in enumerate(fields):
        if f.type == '0':
            continue
        if f.type in 'VQ':
            varlength[i], bit = bit, bit + 1
        if f.reserved1 & 0x02:
            null[i], bit = bit, bit + 1
    return varlength, null


def oracle_records(path, info):
    """(deleted, values) for each record, decoded by dbfread; values in field order, without
    _NullFlags, LeftOut where dbfread cannot tell."""
    codec = python_codec(info['code_page'])
    table = Table(path, encoding=codec or 'latin-1', load=False, parserclass=ExactParser,
                  ignore_missing_memofile=True, char_decode_errors='replace')
    fields = table.fields
    offsets, at = [], 1
    for f in fields:
        offsets.append(at)
        at += f.length
    version = table.header.dbversion
    flags_at = [i for i, f in enumerate(fields) if f.type == '0']
    varlength, null = null_bits(fields) if version in VFP and flags_at else ({}, {})
    text_out = None if codec else LeftOut('Python has no codec for %s' % info['code_page']['name'])
    # The records the header counts and the file holds, in stored order, deleted ones too
    # (dbfread's own loop gives them apart, passes over a flag byte that is neither blank nor *
    # and stops at 1Ah).
    size = os.path.getsize(path)
    count = min(table.header.numrecords, (size - table.header.headerlen) // table.header.recordlen)
    records = []
    memo = memo_file(table)
    with open(path, 'rb') as infile:
        parser = ExactParser(table, memo)
        for n in range(count):
            infile.seek(table.header.headerlen + n * table.header.recordlen)
            raw = infile.read(table.header.recordlen)
            bits = 0
            if flags_at:
                i = flags_at[0]
                bits = int.from_bytes(raw[offsets[i]:offsets[i] + fields[i].length], 'little')
            values = []
            for i, f in enumerate(fields):
                if f.type == '0':
                    continue
                data = raw[offsets[i]:offsets[i] + f.length]
                if i in null and bits >> null[i] & 1:
                    values.append(None)
                    continue
                if i in varlength and bits >> varlength[i] & 1:
                    data = data[:data[-1]]  # dbfread reads V as C, length byte and all
                value = parser.parse(f, data)
                if text_out and isinstance(value, str) and not isinstance(value, (Num, BadDate)):
                    value = text_out
                values.append(value)
            records.append((raw[0] == 0x2A, values))
    if memo:
        memo._close()
    return [f for f in fields if f.type != '0'], records


# ---- the formats: how each is written and read back ----

def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


SALVAGE = set()  # tables cut short: the records before the cut are compared


def convert(table, fmt, output, extra=(), deleted='keep'):
    # --memo blank: a memo file missing or damaged leaves those memos blank, as the oracle
    # does; --short-names: the stored names dbfread reads, not a container's long ones.
    salvage = ['--salvage'] if table in SALVAGE else []
    r = run([KORVELIN, 'convert', '-q', '--deleted', deleted, '--memo', 'blank', '--short-names',
             '-f', fmt, '-o', output, *salvage, *extra, table])
    if r.returncode != 0 and not salvage:
        raise RuntimeError('korvelin convert -f %s failed: %s' % (fmt, r.stderr.strip()))


def read_csv(table, stem):
    convert(table, 'csv', stem + '.csv')
    with open(stem + '.csv', newline='', encoding='utf-8') as f:
        return list(csv.reader(f))


TSV_ESCAPES = {'t': '\t', 'r': '\r', 'n': '\n', '\\': '\\'}


def read_tsv(table, stem):
    convert(table, 'tsv', stem + '.tsv')
    with open(stem + '.tsv', newline='', encoding='utf-8') as f:
        lines = f.read().split('\r\n')[1:-1]
    unescape = lambda cell: re.sub(r'\\(.)', lambda m: TSV_ESCAPES[m.group(1)], cell)
    return [[unescape(cell) for cell in line.split('\t')] for line in lines]


def read_jsonl(table, stem, deleted='keep'):
    convert(table, 'jsonl', stem + '.jsonl', deleted=deleted)
    with open(stem + '.jsonl', encoding='utf-8') as f:
        return [list(json.loads(line, parse_float=JsonNumber, parse_int=JsonNumber).values())
                for line in f]


def read_sqlite(table, stem):
    convert(table, 'sqlite', stem + '.sqlite', ['--table', 't'])
    with sqlite3.connect(stem + '.sqlite') as db:
        return [list(row) for row in db.execute('SELECT * FROM t ORDER BY rowid')]


def psql(*args, db=PG_DB):
    r = run(['psql', '-X', '-q', '-h', PG_DIR, '-U', 'postgres', '-d', db,
             '-v', 'ON_ERROR_STOP=1', *args])
    if r.returncode != 0:
        raise RuntimeError('psql failed: %s' % r.stderr.strip())
    return r.stdout


def read_back(name):
    """The SQL table's rows in the order they were loaded, as PostgreSQL's JSON gives them."""
    out = psql('-At', '-c', 'SELECT row_to_json(t) FROM "%s" t ORDER BY ctid' % name)
    return [list(json.loads(line, parse_float=Decimal).values()) for line in out.splitlines()]


def read_pgsql(table, stem):
    convert(table, 'pgsql', stem + '.sql', ['--table', 'script', '--replace'])
    psql('-f', stem + '.sql')
    return read_back('script')


def sql_type(version, field):
    """The column type a field loads into PostgreSQL as: exact, never a float for N and F."""
    t = field.type
    if t in 'CV':  # binary-flagged text too
        return 'character varying(%d)' % field.length
    if t in 'NF':
        return 'bigint' if field.decimal_count == 0 and field.length <= 18 else 'numeric'
    if t == 'B' and version in VFP or t == 'O':
        return 'double precision'
    return {'I': 'integer', '+': 'integer', 'Y': 'numeric(19,4)', 'D': 'date', 'L': 'boolean',
            'T': 'timestamp without time zone', '@': 'timestamp without time zone',
            'M': 'text'}.get(t, 'bytea')  # G, P, Q, W, a dBASE B: binary


def sql_types(name):
    return psql('-At', '-c', 'SELECT format_type(atttypid, atttypmod) FROM pg_attribute '
                'WHERE attrelid = \'"%s"\'::regclass AND attnum > 0 ORDER BY attnum'
                % name).splitlines()


def read_direct(table, stem):
    convert(table, 'pgsql', PG_URI, ['--table', 'direct', '--replace'])
    return read_back('direct')


def read_xlsx(table, stem):
    convert(table, 'xlsx', stem + '.xlsx')
    book = openpyxl.load_workbook(stem + '.xlsx', read_only=True)
    # Each sheet starts with the header row; long tables go on over further sheets.
    # openpyxl leaves the escapes of control characters (_x000D_) in the text.
    unescape = lambda v: re.sub('_x([0-9A-F]{4})_', lambda m: chr(int(m.group(1), 16)), v) \
        if isinstance(v, str) else v
    return [[unescape(v) for v in row] for sheet in book.worksheets
            for row in sheet.iter_rows(min_row=2, values_only=True)]


# Every format with the deleted records kept (a column _deleted first); one without them.
SKIPPED = ' without the deleted'
READERS = {'csv': read_csv, 'tsv': read_tsv, 'jsonl': read_jsonl, 'sqlite': read_sqlite,
           'pgsql': read_pgsql, 'direct': read_direct,
           'jsonl' + SKIPPED: lambda table, stem: read_jsonl(table, stem, 'skip')}
if openpyxl:
    READERS['xlsx'] = read_xlsx
TEXT_ONLY = ('csv', 'tsv')  # every value a string, null and "" alike
PG = ('pgsql', 'direct')


# ---- one value in one format ----

def number_agrees(fmt, want, got):
    if not DECIMAL.match(want):  # '*****', '.': no number
        return got is None if fmt in PG else type(got) is str and got == want
    if fmt in TEXT_ONLY:
        return got == want
    if fmt == 'jsonl':  # the stored digits; a string of them where JSON has no such number
        return type(got) is (JsonNumber if NUMBER.match(want) else str) and got == want
    if isinstance(got, float):
        return got == float(want)
    if isinstance(got, str):  # kept as exact text where the column would round
        return got == want
    return isinstance(got, (int, Decimal)) and not isinstance(got, bool) and \
        Decimal(got) == Decimal(want)


def exact_agrees(fmt, want, got):
    """I, +, Y (exact), a VFP B (a double)."""
    if fmt == 'xlsx' and isinstance(want, Decimal) and len(want.as_tuple().digits) > 15:
        fmt = 'csv'  # exact text where a number cell would round
    if fmt in TEXT_ONLY + ('jsonl',):
        if fmt == 'jsonl' and not isinstance(got, JsonNumber):
            return False
        if isinstance(want, Decimal):  # currency: exact, with four decimals
            return got == str(want.quantize(Decimal('0.0001')))
        return float(got) == want if isinstance(want, float) else got == str(want)
    if isinstance(got, float) or isinstance(want, float):
        return isinstance(got, (int, float, Decimal)) and float(got) == float(want)
    return isinstance(got, (int, Decimal)) and not isinstance(got, bool) and \
        Decimal(got) == Decimal(want)


def binary_agrees(fmt, want, got):
    if fmt == 'xlsx':
        return got is None  # binary values are empty cells
    if fmt == 'sqlite':
        return got == bytes(want)
    if fmt in PG:
        return got == '\\x' + bytes(want).hex()
    return got == base64.b64encode(want).decode()


def cell_text(text):
    """Text as far as a cell holds it: 32,767 UTF-16 units, NUL, U+FFFE and U+FFFF taking
    seven (written _x0000_), the rest cut off with a warning."""
    units = 0
    for at, c in enumerate(text):
        units += 7 if c in '\0\ufffe\uffff' else 2 if ord(c) > 0xFFFF else 1
        if units > 32767:
            return text[:at]
    return text


def agrees(fmt, want, got):
    if isinstance(want, float) and not math.isfinite(want):
        want = None  # a double that is no number: null in every format
    if want is None or want == '':
        return got in (None, '') if fmt in TEXT_ONLY or fmt == 'xlsx' else got == want
    if isinstance(want, Num):
        return number_agrees(fmt, want, got)
    if isinstance(want, BadDate):
        return got is None if fmt in PG or fmt == 'xlsx' else got == want
    if isinstance(want, bool):
        if fmt in TEXT_ONLY:
            return got == ('true' if want else 'false')
        return got == int(want) if fmt == 'sqlite' else got is want
    if isinstance(want, bytes):  # a binary memo, G, P, a dBASE B
        return binary_agrees(fmt, want, got)
    if isinstance(want, str):
        if fmt in PG:
            want = want.replace('\0', '')  # PostgreSQL text holds no NUL: left out, warned
        elif fmt == 'xlsx':
            want = cell_text(want)
        return got == want
    if isinstance(want, datetime.datetime):
        if fmt in TEXT_ONLY + ('jsonl', 'sqlite'):  # .mmm only when there are milliseconds
            return got == want.isoformat(
                timespec='milliseconds' if want.microsecond else 'seconds')
        if isinstance(got, str):
            got = datetime.datetime.fromisoformat(got)
        elif isinstance(got, datetime.datetime):  # a spreadsheet's day fraction
            got = (got + datetime.timedelta(microseconds=500)).replace(
                microsecond=got.microsecond // 1000 * 1000)
        return got == want
    if isinstance(want, datetime.date):
        if isinstance(got, datetime.datetime):
            return got == datetime.datetime.combine(want, datetime.time())
        return got == want.isoformat()
    if isinstance(want, (int, Decimal, float)):
        return exact_agrees(fmt, want, got)
    raise TypeError('no rule for %r' % (want,))


# ---- the run ----

def difference(got, want):
    """The two values, or where two long ones part."""
    if isinstance(got, (str, bytes)) and isinstance(want, (str, bytes)) and \
            type(got) is type(want) and max(len(got), len(want)) > 60:
        at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
        return '%d and %d long, from %d: %r, dbfread %r' % (
            len(got), len(want), at, got[at:at + 30], want[at:at + 30])
    return '%r, dbfread %r' % (got, want)


def column_names(names):
    """Field names as columns: a name that came before gets _2, _3, ..."""
    seen, columns = {}, []
    for name in names:
        seen[name.lower()] = seen.get(name.lower(), 0) + 1
        columns.append(name if seen[name.lower()] == 1 else '%s_%d' % (name, seen[name.lower()]))
    return columns


def tables():
    for pattern in ('*.dbf', 'flavours/*.[dD][bB][fF]'):
        yield from sorted(glob.glob(os.path.join(CORPUS, pattern)))


# Kinds of value, the narrower first, for the tally the log shows.
KINDS = ((Num, 'number'), (BadDate, 'invalid date'), (str, 'text'), (bool, 'logical'),
         (int, 'integer'), (Decimal, 'currency'), (float, 'double'),
         (datetime.datetime, 'date-time'), (datetime.date, 'date'), (bytes, 'binary'),
         (type(None), 'null'))


def compare_table(path, index, totals, kinds, differences):
    name = os.path.basename(path)
    r = run([KORVELIN, 'info', '--json', path])
    if r.returncode != 0:
        print('%s: left out, the program refuses it (%s)' % (name, r.stderr.strip()))
        return
    info = json.loads(r.stdout)
    if info['records_in_file'] < info['records_in_header']:
        SALVAGE.add(path)
    page = info['code_page']
    if page['source'] == 'language driver':  # dbfread's table of the driver byte agrees
        try:
            theirs = codecs.lookup(guess_encoding(info['language_driver'])).name
        except LookupError:  # a byte dbfread does not know (Mazovia, Kamenicky)
            theirs = None
        if theirs and python_codec(page) != theirs:
            differences.append('%s: code page %s from language driver %02Xh, dbfread %s'
                               % (name, page['name'], info['language_driver'], theirs))
    try:
        fields, records = oracle_records(path, info)
        names = [f.name for f in fields]
    except Exception as e:  # a flavour dbfread cannot read
        print('%s: left out, dbfread cannot read it (%s: %s)' % (name, type(e).__name__, e))
        return
    left_out = {}
    for _, values in records:
        for i, v in enumerate(values):
            if isinstance(v, LeftOut):
                left_out.setdefault(names[i], v.reason)
    pg_types = [f['pgsql_type'] for f in info['fields'] if f['type'] != '0']
    stem = os.path.join(OUT, '%02d' % index)
    compared = 0
    for fmt, reader in READERS.items():
        try:
            rows = reader(path, stem)
        except Exception as e:
            differences.append('%s %s: %s' % (name, fmt, e))
            continue
        if fmt == 'csv':  # the column names, once
            header, rows = rows[0], rows[1:]
            if header != ['_deleted'] + column_names(names):
                differences.append('%s csv: columns %s, dbfread %s' % (name, header, names))
        skipped = fmt.endswith(SKIPPED)
        chosen = [(d, v) for d, v in records if not (skipped and d)]
        if len(rows) != len(chosen):
            differences.append('%s %s: %d records, dbfread %d' % (name, fmt, len(rows), len(chosen)))
            continue
        for n, ((deleted, values), row) in enumerate(zip(chosen, rows), 1):
            cells = list(zip(values, row[0 if skipped else 1:], names))
            if not skipped:
                cells.insert(0, (deleted, row[0], '_deleted'))
            if len(row) != len(values) + 1 - skipped:
                differences.append('%s %s record %d: %d columns, dbfread %d fields'
                                   % (name, fmt, n, len(row), len(values)))
                break
            for column, (want, got, field) in enumerate(cells, 0 if skipped else -1):
                if isinstance(want, LeftOut):
                    continue
                if fmt in PG and column >= 0 and pg_types[column] == 'bigint' and \
                        isinstance(want, Num) and not re.fullmatch('-?[0-9]+', want):
                    want = None  # 1.5 in a bigint column: null, warned
                compared += 1
                totals[fmt] = totals.get(fmt, 0) + 1
                if fmt == 'csv':
                    kind = next(k for cls, k in KINDS if isinstance(want, cls))
                    kinds[kind] = kinds.get(kind, 0) + 1
                try:
                    same = agrees(fmt.replace(SKIPPED, ''), want, got)
                except (ValueError, TypeError, ArithmeticError):  # e.g. no number where one is due
                    same = False
                if not same:
                    differences.append('%s %s record %d field %s: %s'
                                       % (name, fmt, n, field, difference(got, want)))
    want = ['boolean'] + [sql_type(info['version'], f) for f in fields]
    for sql_table in ('script', 'direct'):
        if sql_types(sql_table) != want:
            differences.append('%s %s: column types %s, expected %s'
                               % (name, sql_table, sql_types(sql_table), want))
    print('%s (%s, %s): %d records (%d deleted), %d fields, %d values compared in %d formats%s' % (
        name, page['name'], page['source'], len(records), sum(d for d, _ in records), len(names),
        compared, len(READERS),
        ''.join('; %s left out: %s' % kv for kv in left_out.items())))
    totals['tables'] = totals.get('tables', 0) + 1


def main():
    if not openpyxl:
        print('dbfread_oracle: xlsx not compared, python3-openpyxl is not installed')
    psql('-c', 'DROP DATABASE IF EXISTS %s' % PG_DB, db='postgres')
    psql('-c', 'CREATE DATABASE %s' % PG_DB, db='postgres')
    totals, kinds, differences = {}, {}, []
    try:
        for index, path in enumerate(tables()):
            compare_table(path, index, totals, kinds, differences)
    finally:
        shutil.rmtree(OUT)
    print('values compared: %s' % ', '.join('%s %d' % kv for kv in totals.items()))
    print('values of each format by kind: %s' % ', '.join('%s %d' % kv for kv in kinds.items()))
    for d in differences:
        print('DIFFERENCE: ' + d)
    if not totals.get('tables'):
        print('FAIL: no table compared')
        return 1
    return 1 if differences else 0


if __name__ == '__main__':
    sys.exit(main())
