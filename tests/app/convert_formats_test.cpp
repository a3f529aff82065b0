// The new formats end to end through the batch command, on the real tables of every flavour:
// CSV read back by Python's csv module, JSON lines by its json module and the database by its
// sqlite3 module, each value compared with the script's own decoding of the record bytes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/batch_command.h"
#include "dbf/table_encoding.h"
#include "dbf/table_reader.h"
#include "support/dbf_builder.h"
#include "support/temp_dir.h"

namespace korvelin::app {
namespace {

namespace fs = std::filesystem;

// Writes two digits a byte, high half first, so "ID" becomes "4944". Field names go into the
// manifest this way because a raw name could hold a tab or bytes that are not UTF-8.
std::string Hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    // A plain char may be signed: byte 8Eh would then be negative and index before the digits. As
    // unsigned it gives 8 and then e.
    const auto b = static_cast<unsigned char>(c);
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  // "-" keeps the column filled for an empty name. It is no hex digit, so the script can turn it
  // back into an empty name without confusion.
  return hex.empty() ? "-" : hex;
}

// The real tables; `cutShort`: only those whose file holds fewer records than the header
// counts (else only the others).
std::vector<std::string> CorpusTables(bool cutShort = false) {
  std::vector<std::string> tables;
  for (const auto& entry : fs::directory_iterator(fs::path(KORVELIN_CORPUS_DIR) / "flavours")) {
    std::string extension = entry.path().extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".dbf") continue;
    dbf::TableReader reader(host::SystemHostIo());
    dbf::ReaderOptions options;
    options.rules.allTypes = true;
    // Open returns something true on failure, so a table that cannot be read belongs to neither
    // list.
    if (reader.Open(entry.path().string(), options)) continue;
    // With 10 records in the header and 7 in the file the comparison is true, so the table is
    // listed for cutShort only; with 10 and 10 it is listed for the default.
    if ((reader.RecordsPresent() < reader.Header().recordCount) == cutShort) {
      tables.push_back(entry.path().string());
    }
  }
  // Directory order is unspecified. Sorting makes the runs repeatable, and makes tables[0] the
  // same table each time.
  std::sort(tables.begin(), tables.end());
  return tables;
}

// What the check script needs of each table: where its outputs are, the page its text is in,
// and its layout (the script decodes the values from the record bytes itself).
void WriteManifest(const std::vector<std::string>& tables, const fs::path& path) {
  // A failed ASSERT leaves just this function, which is why it returns void. The caller goes on to
  // run the script with the lines written so far. The stream closes on return, so the manifest is
  // complete on disk before the script reads it.
  std::ofstream out(path);
  for (const std::string& table : tables) {
    dbf::TableReader reader(host::SystemHostIo());
    dbf::ReaderOptions options;
    // The same options as in CorpusTables, so that a table accepted there opens here too.
    options.rules.allTypes = true;
    ASSERT_FALSE(reader.Open(table, options)) << table;
    const dbf::TableHeader& h = reader.Header();
    const auto page =
        dbf::ChooseTableEncoding(host::SystemHostIo(), table, reader, std::nullopt).choice.page;
    const std::string name = fs::path(table).filename().string();
    // The script picks these nine columns by position, 0 to 8, so a change of order here needs the
    // same change there. Every field line that follows belongs to the latest table line.
    out << "table\t" << table << "\t" << fs::path(table).stem().string() << "\t"
        << OutputName(name, "csv") << "\t" << OutputName(name, "jsonl") << "\t" << page.Name()
        << "\t" << h.headerLength << "\t" << h.recordLength << "\t" << h.recordCount << "\n";
    for (const dbf::FieldInfo& f : h.fields) {
      // Flags are streamed as 1 or 0, and the script tests for "1". The seventh column is also set
      // for a system field, so its value is left unchecked like that of a nullable one. The braces
      // make decimals print as a number even if its type is a character-sized one. The script does
      // not read that column.
      out << "field\t" << Hex(f.name) << "\t" << f.type << "\t" << f.offset << "\t" << f.width
          << "\t" << int{f.decimals} << "\t" << (f.nullable || f.system) << "\t" << f.binary << "\t"
          << f.system << "\n";
    }
    reader.Close();
  }
}

// For each table the script slices the records out of the file by header and record length, and
// first checks the column names and record counts of all three outputs. Then expected() gives each
// value as a pair: an N field "   12.50" is the text 12.50 in CSV and the number 12.5 in JSON and
// the database, while ".5" is no JSON number and stays text. It returns None for nullable and
// binary fields, for other types, and for text in a page Python has no codec for; these are
// skipped. A failed assert ends Python with a non-zero status.
constexpr std::string_view CheckScript = R"PY(
import base64, csv, datetime, json, math, re, sqlite3, sys

out, manifest = sys.argv[1], sys.argv[2]
csv.field_size_limit(1 << 30)  # memos of images, as base64
tables = []
for line in open(manifest, encoding="utf-8"):
    cols = line.rstrip("\n").split("\t")
    if cols[0] == "table":
        tables.append(dict(path=cols[1], stem=cols[2], csv=cols[3], jsonl=cols[4], page=cols[5],
                           header=int(cols[6]), length=int(cols[7]), count=int(cols[8]),
                           fields=[]))
    else:
        name = b"" if cols[1] == "-" else bytes.fromhex(cols[1])
        tables[-1]["fields"].append(dict(name=name, type=cols[2], offset=int(cols[3]),
                                         width=int(cols[4]), nullable=cols[6] == "1",
                                         binary=cols[7] == "1", system=cols[8] == "1"))

PY_PAGES = {"utf-8": "utf-8", "iso-8859-1": "latin-1"}
def codec(page):
    name = PY_PAGES.get(page, page.replace("windows-", "cp").replace("mac-", "mac_"))
    try:
        "".encode(name)
        return name
    except LookupError:
        return None

JSON_NUMBER = re.compile(r"-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?$")

def expected(field, raw, enc):
    """The value by the documented rules, as (csv text, JSON value), or None: not checked."""
    t = field["type"]
    if field["nullable"] or field["binary"]:
        return None
    if t == "C":
        if enc is None:
            return None
        text = raw.rstrip(b" ")
        s = text.decode("ascii") if max(text, default=0) < 0x80 else text.decode(enc, "replace")
        return s, s
    if t in "NF":
        s = raw.decode("latin-1").strip(" ")
        if s == "":
            return "", None
        return s, (float(s) if JSON_NUMBER.match(s) else s)
    if t == "D":
        s = raw.decode("latin-1")
        if s.strip(" ") == "" or s.strip(" 0") == "":
            return "", None
        try:
            d = datetime.date(int(s[0:4]), int(s[4:6]), int(s[6:8]))
            return d.isoformat(), d.isoformat()
        except ValueError:
            return s.strip(" "), s.strip(" ")
    if t == "L":
        c = raw.decode("latin-1")
        if c in "TtYy":
            return "true", True
        if c in "FfNn":
            return "false", False
        return "", None
    return None

checked = 0
for t in tables:
    names = [f for f in t["fields"] if not f["system"]]
    enc = codec(t["page"])
    shown = []
    for f in names:  # a repeated name (in any case) becomes NAME_2, NAME_3 ...
        name = f["name"].decode(enc or "latin-1", "replace")
        n, unique = 2, name
        while unique.lower() in [s.lower() for s in shown]:
            unique, n = f"{name}_{n}", n + 1
        shown.append(unique)
    data = open(t["path"], "rb").read()
    records = [data[t["header"] + i * t["length"]: t["header"] + (i + 1) * t["length"]]
               for i in range(t["count"])]
    rows = list(csv.reader(open(f"{out}/{t['csv']}", newline="", encoding="utf-8")))
    lines = [json.loads(l) for l in open(f"{out}/{t['jsonl']}", encoding="utf-8")]
    db = sqlite3.connect(f"{out}/all.sqlite")
    db.text_factory = lambda b: b.decode("utf-8")
    sql = db.execute('SELECT * FROM "%s" ORDER BY rowid' % t["stem"].replace('"', '""')).fetchall()
    columns = [d[1] for d in db.execute('PRAGMA table_info("%s")' % t["stem"].replace('"', '""'))]
    where = t["path"]
    assert rows[0] == ["_deleted"] + shown, (where, rows[0], shown)
    assert columns == rows[0], (where, columns)
    assert len(rows) == len(records) + 1 and len(lines) == len(records) == len(sql), \
        (where, len(rows), len(lines), len(sql), len(records))
    for r, record in enumerate(records):
        row, line, got = rows[r + 1], lines[r], sql[r]
        deleted = record[0] == 0x2A
        assert list(line) == rows[0], (where, list(line))
        assert row[0] == ("true" if deleted else "false") and line["_deleted"] is deleted
        assert got[0] == int(deleted), (where, got[0])
        for k, f in enumerate(names):
            raw = record[f["offset"]: f["offset"] + f["width"]]
            value = expected(f, raw, enc)
            if value is None:
                continue
            text, js = value
            at = f"{where} record {r + 1} field {shown[k]}"
            assert row[k + 1] == text, (at, row[k + 1], text)
            j, s = line[shown[k]], got[k + 1]
            if isinstance(js, float):
                assert isinstance(j, (int, float)) and math.isclose(j, js), (at, j, js)
                assert isinstance(s, (int, float)) and math.isclose(s, js), (at, s, js)
            elif js is None:
                assert j is None and s is None, (at, j, s)
            elif isinstance(js, bool):
                assert j is js and s == int(js), (at, j, s)
            else:
                assert j == js and s == js, (at, j, s, js)
            checked += 1
print(f"{len(tables)} tables, {checked} values checked")
assert checked > 1000
)PY";

// The three conversions come first, since the script compares all their outputs for a table in one
// pass.
TEST(ConvertFormats, EveryFlavourReadsBackWithStandardParsers) {
  testing::TempDir dir;
  const std::vector<std::string> tables = CorpusTables();
  // Guards against a nearly empty corpus, with which the comparison would prove little.
  ASSERT_GT(tables.size(), 30u);
  std::ostringstream messages;
  for (const char* format : {"csv", "jsonl"}) {
    // Deleted records are kept because the script expects one output row for each record of the
    // file, and "_deleted" as the first column. Memo values are not compared.
    std::vector<std::string> args = {"-f",     format,  "--deleted", "keep",
                                     "--memo", "blank", "-o",        dir.Path().string()};
    args.insert(args.end(), tables.begin(), tables.end());
    EXPECT_EQ(RunConvertCommand(args, messages, false), 0) << format << ": " << messages.str();
  }
  // Here -o names one file rather than a directory: every table goes into all.sqlite, the name the
  // script opens, and is looked up there by the stem of its file name.
  std::vector<std::string> args = {
      "-f",     "sqlite", "--deleted", "keep",
      "--memo", "blank",  "-o",        (dir.Path() / "all.sqlite").string()};
  args.insert(args.end(), tables.begin(), tables.end());
  EXPECT_EQ(RunConvertCommand(args, messages, false), 0) << messages.str();

  WriteManifest(tables, dir.Path() / "manifest.tsv");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // script before Python is started.
  std::ofstream(dir.Path() / "check.py") << CheckScript;
  const std::string command = "python3 " + (dir.Path() / "check.py").string() + " " +
                              dir.Path().string() + " " + (dir.Path() / "manifest.tsv").string();
  // Zero means that Python ran and every assert held, including the last one, which wants more
  // than 1000 values checked so that skipped values cannot make an empty pass.
  EXPECT_EQ(std::system(command.c_str()), 0);
}

// A table cut short keeps nothing of itself in the new formats, not even in a database that
// holds other tables, and says how far it got.
TEST(ConvertFormats, ATableCutShortLeavesNoOutput) {
  testing::TempDir dir;
  const std::vector<std::string> tables = CorpusTables(true);
  ASSERT_FALSE(tables.empty());
  for (const char* format : {"csv", "jsonl", "sqlite"}) {
    std::ostringstream messages;
    const fs::path output = dir.Path() / (std::string("out.") + format);
    const std::vector<std::string> args = {"-f",      format, "--memo",       "blank",
                                           tables[0], "-o",   output.string()};
    EXPECT_EQ(RunConvertCommand(args, messages, false), FailedExit) << messages.str();
    EXPECT_NE(messages.str().find("error 213 ("), std::string::npos) << messages.str();
    EXPECT_NE(messages.str().find(" of "), std::string::npos);
    EXPECT_NE(messages.str().find(" records written, none kept"), std::string::npos)
        << messages.str();
    EXPECT_TRUE(fs::is_empty(dir.Path())) << format;
  }
}

// Googletest makes a new fixture for each test, so files and messages do not carry over from one
// test to another. Within a test the files stay, and later runs can build on them.
struct ConvertFixture : ::testing::Test {
  int Run(const std::vector<std::string>& args) {
    // Emptied first, so that messages holds the text of the latest run alone. A test that needs it
    // after another Run must copy it.
    messages.str("");
    return RunConvertCommand(args, messages, false);
  }
  std::string Table(const std::string& name, const testing::DbfBuilder& b) {
    b.WriteTo(dir.Path() / name);
    return (dir.Path() / name).string();
  }
  // Runs the sqlite3 command-line tool, so the database is read by something other than the
  // converter. The query stands in double quotes for the shell and must not contain any itself.
  // Columns come back joined by "|", rows end in a newline, and a null is an empty string. A
  // statement without results gives an empty text.
  std::string Sql(const fs::path& database, const std::string& query) {
    const std::string command = "sqlite3 -separator '|' " + database.string() + " \"" + query +
                                "\" > " + (dir.Path() / "query.txt").string();
    EXPECT_EQ(std::system(command.c_str()), 0) << query;
    return dir.ReadFile("query.txt");
  }

  testing::TempDir dir;
  std::ostringstream messages;
};

// Both records have a purpose: the field _DELETED has the name of the deletion flag's column in
// another case, and BOB is a deleted record whose date, month 13 and day 41, does not exist.
testing::DbfBuilder People() {
  testing::DbfBuilder b;
  b.AddField("NAME", 'C', 6).AddField("_DELETED", 'L', 1).AddField("BORN", 'D', 8);
  b.AddRecord({"ANN", "T", "19650304"}).AddRecord({"BOB", "F", "20231341"}, true);
  return b;
}

TEST_F(ConvertFixture, UsageErrorsNameTheOptionAndWhatItAccepts) {
  const std::string table = Table("people.dbf", People());
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-f", "xml", table},
       "option --format accepts prn, csv, tsv, jsonl, sqlite, xlsx or pgsql, not 'xml'"},
      // A value typed with control bytes is shown escaped.
      {{"--trim", "\x1b[31mall", table}, "not '\\x1b[31mall'"},
      {{"-f", "csv", "--fields", "name,nope", table}, "the table has no field 'nope'"},
      {{"-f", "sqlite", "-o", "-", table}, "a database cannot go to standard output"},
      {{"--eol", "lf", table}, "option --eol is for --format csv or tsv"},
      {{"--encoding", "cp850", table},
       "option --encoding is for --format csv, tsv, jsonl, sqlite, xlsx or pgsql"},
      {{"-f", "csv", "--encoding", "klingon", table}, "option --encoding accepts "},
      {{"-f", "sqlite", "--table", "t", table, table}, "option --table names the table of one"},
      {{"-f", "csv", "-o", "postgresql:///db", table}, "loads into a server, which takes"},
      // Never echoed: neither the password nor the URI holding it.
      {{"-o", "postgres://ann:s3cret@db.example/shop", table}, "holds a password"},
      {{"-o", "postgresql:///shop?password=s3cret", table}, "put it in ~/.pgpass or PGPASSWORD"},
      // Names PostgreSQL would cut to one.
      {{"-o", "postgresql:///shop", Table(std::string(63, 'n') + "1.dbf", People()),
        Table(std::string(63, 'n') + "2.dbf", People())},
       "would both be the SQL table"},
  };
  for (const auto& [args, text] : cases) {
    EXPECT_EQ(Run(args), UsageExit) << args[1];
    EXPECT_NE(messages.str().find(text), std::string::npos) << messages.str();
  }
  EXPECT_EQ(messages.str().find("s3cret"), std::string::npos) << messages.str();
  // The three tables, and no output.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 3);
}

TEST_F(ConvertFixture, DeletedRecordsFlaggedWithoutClashingWithAField) {
  const std::string table = Table("People.Dbf", People());
  // Without -o the output goes beside the table, and its extension follows the case of the
  // table's: Dbf gives Csv.
  EXPECT_EQ(Run({"-f", "csv", "--deleted", "keep", "--eol", "lf", table}), 0);
  EXPECT_EQ(dir.ReadFile("People.Csv"),
            "_deleted_,NAME,_DELETED,BORN\nfalse,ANN,true,1965-03-04\ntrue,BOB,false,20231341\n");
  // Copied now because the next Run clears the messages.
  const std::string warnings = messages.str();
  EXPECT_NE(warnings.find("the deletion flag's column is _deleted_"), std::string::npos);
  EXPECT_NE(warnings.find("1 date is not a valid date and written as stored (first: record 2, "
                          "field BORN, '20231341')"),
            std::string::npos)
      << warnings;
  // Excluding the field, whose name matches in any case, removes the clash, so the flag's column
  // is plain _deleted again.
  EXPECT_EQ(Run({"-f", "jsonl", "--deleted", "only", "--exclude", "_deleted", table}), 0);
  EXPECT_EQ(dir.ReadFile("People.Jsonl"),
            "{\"_deleted\":true,\"NAME\":\"BOB\",\"BORN\":\"20231341\"}\n");
  // prn: deleted records skipped, a first line of names.
  EXPECT_EQ(Run({"--deleted", "skip", "--header", "--fields", "born,name", table}), 0);
  // The columns follow the order of --fields. BORN is padded to the 10 characters of a printed
  // date and NAME to its 6, with one blank before, between and after them.
  EXPECT_EQ(dir.ReadFile("People.Prn"), " BORN       NAME   \r\n 03/04/1965 ANN    \r\n");
}

TEST_F(ConvertFixture, OneDatabaseTakesEveryTableAndLeavesItsOthersAlone) {
  const std::string people = Table("people.dbf", People());
  testing::DbfBuilder b;
  b.AddField("QTY", 'N', 5).AddField("PRICE", 'N', 8, 2).AddField("OK", 'L', 1);
  // The second record has blank numbers and a "?" for the logical field, all of which must become
  // nulls.
  b.AddRecord({"    7", "   12.50", "T"}).AddRecord({"", "", "?"});
  const std::string orders = Table("orders.dbf", b);
  const fs::path database = dir.Path() / "shop.sqlite";
  // Creates the database beforehand with a table of its own, to show that the conversion adds to
  // an existing file.
  Sql(database, "CREATE TABLE other (x); INSERT INTO other VALUES (42)");
  EXPECT_EQ(Run({"-f", "sqlite", people, orders, "-o", database.string()}), 0) << messages.str();
  EXPECT_EQ(Sql(database, "SELECT name FROM sqlite_master ORDER BY name"),
            "orders\nother\npeople\n");
  // N 5 without decimals is stored as an integer and N 8.2 as a real. In the second row typeof
  // says null and the values print as nothing, hence the adjoining bars.
  EXPECT_EQ(Sql(database, "SELECT typeof(QTY), QTY, typeof(PRICE), PRICE, OK FROM orders"),
            "integer|7|real|12.5|1\nnull||null||\n");
  // BOB is absent because this run did not ask for deleted records.
  EXPECT_EQ(Sql(database, "SELECT NAME, BORN FROM people"), "ANN|1965-03-04\n");
  // Again, into a table of another name: the first ones stay as they were.
  EXPECT_EQ(Run({"-f", "sqlite", "--table", "staff", "--deleted", "keep", people, "-o",
                 database.string()}),
            0);
  // One row in people shows that the second run did not add to it; the sum of 1 in staff is BOB's
  // flag.
  EXPECT_EQ(Sql(database,
                "SELECT count(*) FROM people; SELECT sum(_deleted_) FROM staff; "
                "SELECT x FROM other"),
            "1\n1\n42\n");
}

// Some writers pad a number with NULs rather than blanks ("12" then seven NULs): the padding is
// no part of the number in any format.
TEST_F(ConvertFixture, NumbersPaddedWithNulsAreTheirDigits) {
  testing::DbfBuilder b;
  b.AddField("ID", 'N', 9).AddField("KM", 'N', 8, 2);
  // The record is 18 bytes: a blank deletion flag, 9 for ID and 8 for KM. The lengths are passed
  // explicitly because a string built from a bare literal would end at its first NUL.
  b.AddRawRecord(std::string(" 12", 3) + std::string(7, '\0') + std::string(" 1.5\0\0\0\0", 8));
  // Both fields hold nothing but NULs, which must read as no value, not as zero.
  b.AddRawRecord(" " + std::string(17, '\0'));
  const std::string table = Table("pad.dbf", b);
  EXPECT_EQ(Run({"-f", "jsonl", table}), 0) << messages.str();
  EXPECT_EQ(dir.ReadFile("pad.jsonl"), "{\"ID\":12,\"KM\":1.5}\n{\"ID\":null,\"KM\":null}\n");
  EXPECT_EQ(Run({"-f", "csv", "--eol", "lf", table}), 0) << messages.str();
  EXPECT_EQ(dir.ReadFile("pad.csv"), "ID,KM\n12,1.5\n,\n");
  const fs::path database = dir.Path() / "pad.sqlite";
  // With no -o the database is named after the table, pad.sqlite, and so is the table inside it.
  EXPECT_EQ(Run({"-f", "sqlite", table}), 0) << messages.str();
  EXPECT_EQ(Sql(database, "SELECT typeof(ID), ID, typeof(KM), KM FROM pad"),
            "integer|12|real|1.5\nnull||null|\n");
}

// A record whose only field is empty is still a row: "" in csv, in long runs as in short ones;
// tsv, which has no quoting, writes an empty line and warns of it.
TEST_F(ConvertFixture, ARecordWhoseOnlyFieldIsEmptyIsStillARow) {
  testing::DbfBuilder b;
  b.AddField("NOTE", 'C', 4);
  for (int i = 0; i < 3000; ++i) b.AddRecord({i % 2 == 0 ? "" : "x"});
  const std::string table = Table("note.dbf", b);
  std::string csv = "NOTE\n";
  std::string tsv = "NOTE\n";
  for (int i = 0; i < 3000; ++i) {
    csv += i % 2 == 0 ? "\"\"\n" : "x\n";
    tsv += i % 2 == 0 ? "\n" : "x\n";
  }
  for (const std::string threads : {"0", "3"}) {
    EXPECT_EQ(Run({"-f", "csv", "--eol", "lf", "--threads", threads, table}), 0);
    EXPECT_TRUE(dir.ReadFile("note.csv") == csv) << threads;
    EXPECT_EQ(messages.str(), "");
    EXPECT_EQ(Run({"-f", "tsv", "--eol", "lf", "--threads", threads, table}), 0);
    EXPECT_TRUE(dir.ReadFile("note.tsv") == tsv) << threads;
    EXPECT_NE(messages.str().find("1500 records are empty lines"), std::string::npos)
        << messages.str();
  }
  // With the deletion flag's column the line is never empty.
  EXPECT_EQ(Run({"-f", "tsv", "--deleted", "keep", table}), 0);
  EXPECT_EQ(messages.str(), "");
}

// Names that differ only in bytes the code page leaves undefined are one name once decoded:
// the second is renamed, so no key, header or column is repeated.
TEST_F(ConvertFixture, NamesAreMadeUniqueAsTheyAreWritten) {
  testing::DbfBuilder b;
  b.AddField("X\x81", 'C', 1).AddField("X\x8d", 'C', 1).AddField("x\x90_2", 'C', 1);
  b.AddRecord({"a", "b", "c"});
  const std::string table = Table("names.dbf", b);
  EXPECT_EQ(Run({"-f", "jsonl", "--encoding", "windows-1252", table}), 0) << messages.str();
  EXPECT_EQ(dir.ReadFile("names.jsonl"),
            "{\"X\xef\xbf\xbd\":\"a\",\"X\xef\xbf\xbd_3\":\"b\",\"x\xef\xbf\xbd_2\":\"c\"}\n");
  EXPECT_NE(
      messages.str().find("fields of the same name: X\xef\xbf\xbd (field 2) as X\xef\xbf\xbd_3"),
      std::string::npos)
      << messages.str();
  EXPECT_EQ(Run({"-f", "sqlite", "--encoding", "windows-1252", table}), 0) << messages.str();
  EXPECT_EQ(Sql(dir.Path() / "names.sqlite", "SELECT * FROM names"), "a|b|c\n");
}

// A date or date-time outside the years 1 to 9999 is null in every format (blank in prn, where
// a date's digits stay the text), with one warning for each field that holds any.
TEST_F(ConvertFixture, DatesOutsideTheYearsOneTo9999AreNull) {
  const auto stamp = [](std::int32_t day, std::int32_t ms) {
    std::string bytes(reinterpret_cast<const char*>(&day), 4);
    return bytes.append(reinterpret_cast<const char*>(&ms), 4);
  };
  testing::DbfBuilder b(0x30);
  b.AddField("T", 'T', 8).AddField("U", 'T', 8).AddField("D", 'D', 8);
  b.AddRawRecord(" " + stamp(2451545, 0) + stamp(2147483647, 0) + "00000101");
  b.AddRawRecord(" " + stamp(2147483647, 5) + stamp(1, 0) + "20000101");
  const std::string table = Table("far.dbf", b);
  EXPECT_EQ(Run({"-f", "jsonl", table}), 0) << messages.str();
  EXPECT_EQ(dir.ReadFile("far.jsonl"),
            "{\"T\":\"2000-01-01T00:00:00\",\"U\":null,\"D\":null}\n"
            "{\"T\":null,\"U\":null,\"D\":\"2000-01-01\"}\n");
  const std::string warnings = messages.str();
  for (const char* warning :
       {"warning: field T: 1 date-time is outside the years 1 to 9999 and written as null (first: "
        "record 2)",
        "warning: field U: 2 date-times are outside the years 1 to 9999 and written as null "
        "(first: record 1)",
        "warning: field D: 1 date is outside the years 1 to 9999 and written as null (first: "
        "record 1)"}) {
    EXPECT_NE(warnings.find(warning), std::string::npos) << warnings;
  }
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 3) << warnings;
  EXPECT_EQ(Run({"-f", "csv", "--eol", "lf", table}), 0);
  EXPECT_EQ(dir.ReadFile("far.csv"), "T,U,D\n2000-01-01T00:00:00,,\n,,2000-01-01\n");
  EXPECT_EQ(Run({"-f", "sqlite", table}), 0);
  EXPECT_EQ(Sql(dir.Path() / "far.sqlite", "SELECT typeof(T), typeof(U), typeof(D) FROM far"),
            "text|null|null\nnull|null|text\n");
  for (const char* deleted : {"keep", "skip"}) {
    EXPECT_EQ(Run({"-x", "--deleted", deleted, table}), 0);
    EXPECT_EQ(dir.ReadFile("far.prn"),
              " 01/01/2000 00:00:00                     01/01/0000 \r\n"
              "                                         01/01/2000 \r\n")
        << deleted;
    EXPECT_NE(messages.str().find("field U: 2 date-times are outside the years 1 to 9999 and left "
                                  "blank (first: record 1)"),
              std::string::npos)
        << messages.str();
  }
}

// A connection of the test's own to a database, used on one thread.
struct Connection {
  explicit Connection(const fs::path& path) { sqlite3_open(path.c_str(), &db); }
  ~Connection() { sqlite3_close(db); }
  int Execute(const char* sql) const { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
  sqlite3* db = nullptr;
};

// Another connection's lock is waited for: a reader's transaction that ends in time does not
// fail the table; a writer that keeps its lock does, with 214, and the database keeps its
// tables.
TEST_F(ConvertFixture, ALockedDatabaseIsWaitedForThenRefusedWith214) {
  const std::string table = Table("people.dbf", People());
  const fs::path database = dir.Path() / "shop.sqlite";
  Sql(database, "CREATE TABLE other (x); INSERT INTO other VALUES (42)");
  std::promise<void> reading;
  std::thread reader([&] {
    Connection c(database);
    c.Execute("BEGIN; SELECT count(*) FROM other");
    reading.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    c.Execute("COMMIT");
  });
  reading.get_future().wait();
  EXPECT_EQ(Run({"-f", "sqlite", table, "-o", database.string()}), 0) << messages.str();
  reader.join();
  EXPECT_EQ(Sql(database, "SELECT count(*) FROM people"), "1\n");

  Connection writer(database);
  ASSERT_EQ(writer.Execute("BEGIN IMMEDIATE"), SQLITE_OK);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run({"-f", "sqlite", "--busy-timeout", "0.2", "--table", "again", table, "-o",
                 database.string()}),
            FailedExit);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_NE(messages.str().find("error 214 (Database already in use)"), std::string::npos)
      << messages.str();
  EXPECT_NE(messages.str().find("another connection holds it (waited 0.2 s: see --busy-timeout)"),
            std::string::npos)
      << messages.str();
  writer.Execute("COMMIT");
  EXPECT_EQ(Sql(database, "SELECT name FROM sqlite_master ORDER BY name"), "other\npeople\n");
}

// Each cause of a refusal is named, with a status of its own, and the database is left as it
// was; a name SQLite keeps for itself is taken with t_ before it.
TEST_F(ConvertFixture, ADatabaseRefusalNamesItsCause) {
  const std::string table = Table("people.dbf", People());
  const fs::path database = dir.Path() / "shop.sqlite";
  Sql(database,
      "CREATE TABLE t (x); CREATE VIEW people AS SELECT x FROM t; "
      "CREATE INDEX staff ON t (x)");
  const std::string schema = Sql(database, "SELECT name FROM sqlite_master ORDER BY name");
  testing::DbfBuilder wide;
  for (int i = 0; i < 2000; ++i) wide.AddField("F" + std::to_string(i), 'C', 1);
  wide.AddRecord({});
  const std::string wideTable = Table("wide.dbf", wide);
  const fs::path text = dir.MakeFile("notes.sqlite", "no database, just some text\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{table, "-o", database.string()}, 2, "it holds a view named people"},
      {{"--table", "STAFF", table, "-o", database.string()}, 2, "it holds an index named STAFF"},
      {{"--deleted", "keep", wideTable, "-o", database.string()},
       2,
       "table wide would have 2001 columns, more than SQLite takes (2000); choose fewer"},
      {{table, "-o", text.string()}, 5, "it is not an SQLite database: give another -o"},
      {{table, "-o", "/dev/full"}, 5, "a database must be a regular file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"-f", "sqlite"});
    EXPECT_EQ(Run(args), FailedExit) << c.message;
    EXPECT_NE(messages.str().find("error " + std::to_string(c.status) + " ("), std::string::npos)
        << messages.str();
    EXPECT_NE(messages.str().find(c.message), std::string::npos) << messages.str();
  }
  EXPECT_EQ(Sql(database, "SELECT name FROM sqlite_master ORDER BY name"), schema);
  EXPECT_EQ(dir.ReadFile("notes.sqlite"), "no database, just some text\n");
  EXPECT_EQ(Run({"-f", "sqlite", wideTable, "-o", database.string()}), 0) << messages.str();

  const std::string reserved = Table("sqlite_stat.dbf", People());
  EXPECT_EQ(Run({"-f", "sqlite", reserved, "-o", database.string()}), 0) << messages.str();
  EXPECT_NE(messages.str().find("warning: SQLite keeps names beginning sqlite_ for itself; the "
                                "SQL table is t_sqlite_stat"),
            std::string::npos)
      << messages.str();
  EXPECT_EQ(Sql(database, "SELECT NAME FROM t_sqlite_stat"), "ANN\n");
  EXPECT_EQ(Run({"-f", "sqlite", "--table", "SQLITE_x", table}), UsageExit);
  EXPECT_EQ(Run({"-f", "csv", "--busy-timeout", "1", table}), UsageExit);
  EXPECT_EQ(Run({"-f", "sqlite", "--busy-timeout", "soon", table}), UsageExit);
  EXPECT_NE(messages.str().find("option --busy-timeout accepts seconds"), std::string::npos);
}

// Numbers in SQLite: N and F without decimals are INTEGER columns at any width; a field holding a
// number its column would round keeps every value's exact text, told once per field.
TEST_F(ConvertFixture, NumbersKeepEveryDigitInSqlite) {
  testing::DbfBuilder b;
  b.AddField("ID", 'N', 19).AddField("BIG", 'N', 20).AddField("AMOUNT", 'N', 20, 4);
  b.AddField("RATE", 'N', 20, 4);
  b.AddRecord({"87", "87", "1.5000", "12345678901.1234"});  // 15 digits: exact in a double
  b.AddRecord({"9223372036854775807", "12345678901234567890", "2.2500", "1.0000"});
  b.AddRecord({"-42", "-9223372036854775809", "1.5", "123456789012.3456"});
  const std::string table = Table("n.dbf", b);
  const fs::path database = dir.Path() / "n.sqlite";
  ASSERT_EQ(Run({"-f", "sqlite", "-o", database.string(), table}), 0) << messages.str();
  EXPECT_EQ(Sql(database, "SELECT name, type FROM pragma_table_info('n')"),
            "ID|INTEGER\nBIG|TEXT\nAMOUNT|REAL\nRATE|TEXT\n");
  EXPECT_EQ(Sql(database, "SELECT ID, typeof(ID), BIG, typeof(BIG), AMOUNT, RATE FROM n"),
            "87|integer|87|text|1.5|12345678901.1234\n"
            "9223372036854775807|integer|12345678901234567890|text|2.25|1.0000\n"
            "-42|integer|-9223372036854775809|text|1.5|123456789012.3456\n");
  const std::string text = messages.str();
  EXPECT_NE(text.find("warning: field BIG: 2 numbers do not fit a 64-bit integer (the first "
                      "12345678901234567890 in record 2)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("warning: field RATE: 1 number has more than 15 significant digits (the "
                      "first 123456789012.3456 in record 3)"),
            std::string::npos)
      << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
}

}  // namespace
}  // namespace korvelin::app
