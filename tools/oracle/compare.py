#!/usr/bin/env python3
"""Decodes tables with korvelin (convert -f jsonl, info --json) and with other readers, and lists
every value they disagree on: table, field, reader, how many records, the first difference.

The other readers are installed outside the repository and used only here:
    apt-get install python3-dbf
    npm install --prefix /tmp/oracle dbffile node-dbf dbf-reader
    NODE_PATH=/tmp/oracle/node_modules tools/oracle/compare.py build/src/korvelin TABLE...

Differences are leads, not verdicts: each reader has faults of its own (see the table format
notes), so every one is judged against the notes and the bytes of the file."""
import base64, collections, datetime, json, os, subprocess, sys
from decimal import Decimal, InvalidOperation

HERE = os.path.dirname(os.path.abspath(__file__))
READERS = os.environ.get('READERS', 'dbffile,python3-dbf,node-dbf,dbf-reader').split(',')
# The small readers decode text and numbers only (and text as Latin-1).
PLAIN = {'node-dbf', 'dbf-reader'}
# Page names as python3-dbf and iconv-lite take them, where they differ from korvelin's.
CODECS = {'windows-1250': 'cp1250', 'windows-1251': 'cp1251', 'windows-1252': 'cp1252',
          'shift_jis': 'cp932', 'gbk': 'cp936', 'koi8-r': 'koi8_r', 'iso-8859-1': 'latin1'}


def run(command):
    p = subprocess.run(command, capture_output=True)
    return p.returncode, p.stdout.decode('utf-8', 'replace'), p.stderr.decode('utf-8', 'replace')


def json_lines(text):
    return [json.loads(line) for line in text.split('\n') if line.startswith('{')]


def korvelin(program, table):
    code, out, err = run([program, 'info', '--json', table])
    info = json.loads(out) if code == 0 else None
    code, out, err = run([program, 'convert', '-f', 'jsonl', '-o', '-', '--memo', 'blank', table])
    return info, (json_lines(out) if code == 0 else None), code, err.strip()


def other(reader, table, page):
    codec = CODECS.get(page, page)
    if reader == 'python3-dbf':
        code, out, err = run(['/usr/bin/python3', os.path.join(HERE, 'dump_pydbf.py'), table] + ([codec] if codec else []))
        out = out.split('\n@@dump\n', 1)[-1]
    else:
        code, out, err = run(['node', os.path.join(HERE, 'dump_peer.js'), reader, table, codec or 'latin1'])
    lines = json_lines(out) or [{'error': err.strip()[-300:]}]
    if 'error' in lines[0]:
        return None, lines[0]['error']
    return [{k.upper(): v for k, v in line.items()} for line in lines[1:]], None


def decimal_of(v):
    try:
        return Decimal(repr(v) if isinstance(v, float) else str(v).strip())
    except InvalidOperation:
        return str(v)


def whole_second(iso):
    try:
        t = datetime.datetime.fromisoformat(iso.rstrip('Z'))
    except ValueError:
        return iso
    return (t + datetime.timedelta(microseconds=500000)).replace(microsecond=0).isoformat()


def same(kind, binary, ours, theirs):
    """Whether korvelin's value and the other reader's mean the same."""
    if isinstance(theirs, str) and theirs.startswith('b64:') and isinstance(ours, str):
        data = base64.b64decode(theirs[4:])
        mine = base64.b64decode(ours) if binary else ours.encode('utf-8')
        return mine.rstrip(b' \0') == data.rstrip(b' \0')
    if kind in 'CV':
        return (ours or '').rstrip(' \0') == (theirs or '').rstrip(' \0')
    if kind in 'NFIY+BO':
        a, b = (None if v is None else decimal_of(v) for v in (ours, theirs))
        if isinstance(a, Decimal) and isinstance(b, Decimal):
            return a == b or abs(a - b) <= abs(a) * Decimal('1e-15')
        return a == b
    if kind == 'D':
        return ours == (theirs[:10] if isinstance(theirs, str) else theirs)
    if kind in 'T@':
        if ours is None or theirs is None or theirs.startswith('-'):
            return ours == theirs
        # VFP date-times are kept to the second; readers keep the 1 ms short of one often stored.
        return ours[:19] == (whole_second(theirs) if kind == 'T' else theirs)[:19]
    if kind in 'MGPWQ' and {ours, theirs} <= {None, ''}:
        return True
    return ours == theirs


def compare(program, table, report):
    name = os.path.basename(table)
    info, records, code, err = korvelin(program, table)
    if info is None or records is None:
        report.append((name, '*', 'korvelin', 1, 'exit %d: %s' % (code, err[:300])))
        return
    fields = [f for f in info['fields'] if not f['system']]
    counts = collections.Counter(f['name'].upper() for f in fields)
    for reader in READERS:
        theirs, error = other(reader, table, info['code_page']['name'])
        if error:
            report.append((name, '*', reader, 1, 'refused: ' + error[:200]))
            continue
        if len(theirs) != len(records):
            report.append((name, '*', reader, 1, 'records: korvelin %d, %s %d' % (len(records), reader, len(theirs))))
        differences = collections.OrderedDict()
        for i, (mine, other_record) in enumerate(zip(records, theirs), 1):
            for f, value in zip(fields, mine.values()):
                key = f['name'].upper()
                if counts[key] > 1:  # fields of one name: a dict keeps one of them
                    continue
                if reader in PLAIN and (f['type'] not in 'CNF' or not str(value).isascii()):
                    continue
                if key not in other_record:
                    differences.setdefault(f['name'], [0, 'not read'])[0] += 1
                elif not same(f['type'], f['binary'], value, other_record[key]):
                    differences.setdefault(f['name'], [0, 'record %d (%s): korvelin %r, %s %r' % (
                        i, f['type'], value, reader, other_record[key])])[0] += 1
        for field, (n, first) in differences.items():
            report.append((name, field, reader, n, first[:400]))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    report = []
    for table in sys.argv[2:]:
        compare(sys.argv[1], table, report)
    for line in report:
        print('%s\t%s\t%s\t%d\t%s' % line)


main()
