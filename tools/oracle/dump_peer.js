// Dumps a table as another reader decodes it, as JSON lines: first {"fields": ...}, then one
// object per live record, or {"error": ...}. Readers: dbffile, node-dbf, dbf-reader (npm).
//   node dump_peer.js READER TABLE [ENCODING]
const fs = require('fs');
const [reader, path, encoding] = process.argv.slice(2);
const lines = [];
const out = (o) => lines.push(JSON.stringify(o, (k, v) =>
  typeof v === 'bigint' ? v.toString() : v instanceof Date ? (isNaN(v) ? 'Invalid' : v.toISOString()) : v));
const done = () => process.stdout.write(lines.join('\n') + '\n');

async function main() {
  if (reader === 'dbffile') {
    const { DBFFile } = require('dbffile');
    const t = await DBFFile.open(path, { readMode: 'loose', encoding: encoding || 'latin1' });
    out({ fields: t.fields.map(f => [f.name, f.type, f.size, f.decimalPlaces]) });
    for (const r of await t.readRecords(1e9)) out(r);
    done();
  } else if (reader === 'node-dbf') {
    const Parser = require('node-dbf').default;
    const p = new Parser(path, { encoding: 'latin1' });
    p.on('header', (h) => out({ fields: h.fields.map(f => [f.name, f.type, f.length, f.decimalPlaces]) }));
    p.on('record', (r) => {
      if (r['@deleted']) return;
      delete r['@sequenceNumber'];
      delete r['@deleted'];
      out(r);
    });
    p.on('end', done);
    p.parse();
  } else {
    const { Dbf } = require('dbf-reader');
    const t = Dbf.read(fs.readFileSync(path));
    out({ fields: t.columns.map(c => [c.name, c.type]) });
    for (const r of t.rows) out(r);
    done();
  }
}
main().catch((e) => { out({ error: String(e.message || e) }); done(); });
