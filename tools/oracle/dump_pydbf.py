#!/usr/bin/python3
"""Dumps a table as python3-dbf decodes it, as JSON lines (as dump_peer.js does).

    dump_pydbf.py TABLE [CODEC]"""
import base64, datetime, decimal, json, sys, warnings

warnings.simplefilter('ignore')
import dbf


def plain(v):
    if v is None or isinstance(v, (bool, int, float, str)):
        return v
    if isinstance(v, (datetime.date, datetime.time)):
        return v.isoformat()
    if isinstance(v, decimal.Decimal):
        return str(v)
    if isinstance(v, bytes):
        return 'b64:' + base64.b64encode(v).decode()
    if type(v).__name__ == 'Logical':
        return None if v is dbf.Unknown else bool(v)
    if type(v).__name__ in ('Date', 'DateTime', 'Time'):
        return v.isoformat() if v else None
    return str(v)


lines = []
try:
    table = dbf.Table(sys.argv[1], **({'codepage': sys.argv[2]} if len(sys.argv) > 2 else {}))
    table.open(dbf.READ_ONLY)
    lines.append({'fields': [[n.upper(), str(table.field_info(n).field_type)] for n in table.field_names]})
    for record in table:
        if dbf.is_deleted(record):
            continue
        values = {}
        for n in table.field_names:
            try:
                values[n.upper()] = plain(record[n])
            except Exception as e:  # a value it cannot decode
                values[n.upper()] = 'ERROR: %s' % e
        lines.append(values)
except Exception as e:
    lines = [{'error': '%s: %s' % (type(e).__name__, e)}]
# python3-dbf prints notes of its own on standard output: the dump goes after a marker.
print('\n@@dump')
print('\n'.join(json.dumps(l, ensure_ascii=False) for l in lines))
