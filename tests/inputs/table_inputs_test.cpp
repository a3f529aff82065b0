/*
 * Checks how the paths given to a run become a list of tables, and how those tables are then read,
 * from plain files and from archives. The tests build their inputs in a temporary directory, out
 * of small generated tables, corpus files, and archives made by python3 or zip. Expand turns paths
 * into TableInput entries, Shown puts each entry into one line so that order, names and problems
 * can be compared at once, and Records opens an entry and collects its values. Reading the same
 * table from disk and from an archive must give equal records.
 */
#include "inputs/table_inputs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dbf/table_reader.h"
#include "support/dbf_builder.h"
#include "support/temp_dir.h"

namespace korvelin::inputs {
namespace {

namespace fs = std::filesystem;
using testing::DbfBuilder;
using testing::TempDir;

const fs::path Flavours = fs::path(KORVELIN_CORPUS_DIR) / "flavours";

// One record with one text field of eight bytes. Records does not trim, so "ok" comes back as "ok"
// and six blanks.
std::string SmallTable(const std::string& value) {
  return DbfBuilder().AddField("NAME", 'C', 8).AddRecord({value}).Bytes();
}

// Runs a python3 script that makes the test's archives (zipfile and tarfile, as users make them).
void Python(const TempDir& dir, const std::string& script) {
  // The script runs inside the temporary directory, so it can use bare file names, and make.py
  // itself stays there beside the archives.
  const fs::path file = dir.MakeFile("make.py", script);
  const std::string command = "cd '" + dir.Path().string() + "' && python3 make.py";
  // A fatal assertion leaves this helper but not the test that called it, which goes on to its own
  // checks; the script is printed to show what failed.
  ASSERT_EQ(std::system(command.c_str()), 0) << script;
}

std::vector<TableInput> Expand(std::vector<std::string> given, bool recursive = false) {
  InputOptions options;
  options.recursive = recursive;
  return ExpandInputs(host::SystemHostIo(), given, options);
}

// What a run makes of each input: "name -> relative", or "name: problem".
std::vector<std::string> Shown(const std::vector<TableInput>& inputs, const fs::path& root) {
  std::vector<std::string> out;
  for (const TableInput& i : inputs) {
    std::string name = i.name;
    // The root is cut from the name alone. A path quoted inside a problem's text stays absolute,
    // which is why the expectations for duplicates splice in the full path.
    if (name.starts_with(root.string() + "/")) name = name.substr(root.string().size() + 1);
    out.push_back(i.kind == InputKind::Problem
                      ? name + ": " + (i.warning ? "warning: " : "") + i.problem
                      : name + " -> " + i.relative);
  }
  return out;
}

// Every value of a table, memo text included, read through OpenInput (and `passes`).
std::vector<std::vector<std::string>> Records(const TableInput& input,
                                              std::optional<dbf::TableError>* failure = nullptr,
                                              ArchivePasses* passes = nullptr) {
  dbf::TableReader reader(host::SystemHostIo());
  dbf::ReaderOptions options;
  options.rules.allTypes = true;
  options.memos = true;
  std::vector<std::vector<std::string>> records;
  auto error = OpenInput(host::SystemHostIo(), input, {}, options, reader, passes);
  std::vector<dbf::FieldValue> values;
  // Three things end the loop: a failed open, an empty record, and a record that cannot be
  // decoded. An empty record may be the end of the table or a failure, so the reader is asked for
  // its error afterwards.
  while (!error && !reader.Next().empty() && reader.Decode(values)) {
    auto& record = records.emplace_back();
    // The bytes are copied into strings of their own because `values` is filled again for the next
    // record.
    for (const dbf::FieldValue& v : values) record.emplace_back(v.bytes);
  }
  if (!error) error = reader.Error();
  // A caller that passes `failure` expects trouble and judges the error itself, along with the
  // records read before it. Without it an error fails the test here.
  if (failure != nullptr)
    *failure = error;
  else
    EXPECT_FALSE(error) << input.name << ": " << error->context;
  return records;
}

// The order is by byte value, not by alphabet: "C.Dbf" precedes "a.dbf" because capitals sort
// below small letters. Whole relative paths are compared the same way, so "sub/deeper/f.DBF" comes
// before "sub/e.dbf".
TEST(ExpandInputs, DirectoriesInNameOrderAnyCaseAndSubdirectoriesWithR) {
  TempDir dir;
  for (const char* name : {"d/b.DBF", "d/a.dbf", "d/C.Dbf", "d/notes.txt", "d/memo.dbt",
                           "d/sub/e.dbf", "d/sub/deeper/f.DBF", "empty/x.txt"}) {
    dir.MakeFile(name, SmallTable(name));
  }
  // The link points back at its own ancestor. Following it would list the tables again under
  // d/sub/loop, so the recursive expectation below also shows that it is not entered.
  dir.MakeSymlink(dir / "d", "d/sub/loop");
  const std::string d = (dir / "d").string();
  EXPECT_EQ(Shown(Expand({d}), dir.Path()),
            (std::vector<std::string>{"d/C.Dbf -> C.Dbf", "d/a.dbf -> a.dbf", "d/b.DBF -> b.DBF"}));
  // The trailing slash must not change the relative names.
  EXPECT_EQ(Shown(Expand({d + "/"}, true), dir.Path()),
            (std::vector<std::string>{"d/C.Dbf -> C.Dbf", "d/a.dbf -> a.dbf", "d/b.DBF -> b.DBF",
                                      "d/sub/deeper/f.DBF -> sub/deeper/f.DBF",
                                      "d/sub/e.dbf -> sub/e.dbf"}));
  EXPECT_EQ(Shown(Expand({(dir / "empty").string()}, true), dir.Path()),
            (std::vector<std::string>{"empty: holds no table (*.dbf)"}));
  // The hint about -r appears only when the search was not recursive; in the check above it would
  // be of no use.
  EXPECT_EQ(
      Shown(Expand({(dir / "empty").string()}), dir.Path()),
      (std::vector<std::string>{"empty: holds no table (*.dbf) (-r: its subdirectories too)"}));
}

TEST(ExpandInputs, ATableGivenTwiceOrUnderTwoNamesComesOnce) {
  TempDir dir;
  dir.MakeFile("a.dbf", SmallTable("a"));
  dir.MakeSymlink("a.dbf", "also.dbf");
  const std::string a = (dir / "a.dbf").string();
  // Four paths give five entries, because the directory brings up both names again. Duplicates are
  // recognised by the file behind the name, so the symlink is reported as the same table as the
  // path given first. Repeats stay in the list as warnings, in the place where they came up.
  const auto inputs = Expand({a, a, (dir / "also.dbf").string(), dir.Path().string()});
  EXPECT_EQ(Shown(inputs, dir.Path()),
            (std::vector<std::string>{
                "a.dbf -> a.dbf", "a.dbf: warning: is given twice; converted once",
                "also.dbf: warning: is the same table as " + a + "; converted once",
                "a.dbf: warning: is given twice; converted once",
                "also.dbf: warning: is the same table as " + a + "; converted once"}));
  // A path that is not there is left for the reader to report.
  const auto missing = Expand({(dir / "none.dbf").string()});
  ASSERT_EQ(missing.size(), 1u);
  // Expansion does not check that the file exists: the entry is an ordinary File and the failure
  // comes when it is opened.
  EXPECT_EQ(missing[0].kind, InputKind::File);
}

// Zip and compressed tar alike: tables of any case, memo members found beside them by the rules
// for files, records and memo text read through the archive as from the files.
TEST(ExpandInputs, ArchiveMembersWithTheirMemosReadAsTheFiles) {
  TempDir dir;
  const fs::path dbf = Flavours / "dbffile__dbase_83.dbf";
  const fs::path dbt = Flavours / "dbffile__dbase_83.dbt";
  const fs::path fpt = Flavours / "dbffile__vfp9_30_memo.fpt";
  const fs::path vfp = Flavours / "dbffile__vfp9_30_memo.dbf";
  const auto onDisk = Records(Expand({dbf.string()})[0]);
  const auto vfpOnDisk = Records(Expand({vfp.string()})[0]);
  // The memo names differ from their tables in case, and other/sales.dbt is a decoy in another
  // directory that must not be paired with Data/Sales.DBF.
  Python(dir,
         "import zipfile, tarfile\n"
         "members = [('" +
             dbf.string() + "', 'Data/Sales.DBF'), ('" + dbt.string() + "', 'Data/SALES.dbt'), ('" +
             vfp.string() + "', 'Data/vfp.dbf'), ('" + fpt.string() + "', 'Data/VFP.FPT'), ('" +
             dbt.string() +
             "', 'other/sales.dbt')]\n"
             "with zipfile.ZipFile('t.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
             "  for src, name in members: z.write(src, name)\n"
             "with tarfile.open('t.tar.gz', 'w:gz') as t:\n"
             "  for src, name in members: t.add(src, name)\n");
  for (const char* archive : {"t.zip", "t.tar.gz"}) {
    const auto inputs = Expand({(dir / archive).string()});
    // Memo members belong to their tables and are not listed as inputs themselves.
    EXPECT_EQ(Shown(inputs, dir.Path()),
              (std::vector<std::string>{std::string(archive) + ":Data/Sales.DBF -> Data/Sales.DBF",
                                        std::string(archive) + ":Data/vfp.dbf -> Data/vfp.dbf"}));
    ASSERT_EQ(inputs.size(), 2u);
    ASSERT_TRUE(inputs[0].memoDbt);
    // The decoy has the same bytes as the right memo, so equal records could not tell them apart;
    // the member's name can.
    EXPECT_EQ(inputs[0].memoDbt->name, "Data/SALES.dbt");
    EXPECT_EQ(Records(inputs[0]), onDisk) << archive;
    EXPECT_EQ(Records(inputs[1]), vfpOnDisk) << archive;
  }
}

// A compressed tar is listed once, its members kept; beyond the bound they are read on from
// one to the next in one more pass. Memo files before and after their tables alike.
TEST(ExpandInputs, ACompressedTarIsReadOnceOrReadOnInOrder) {
  TempDir dir;
  const fs::path dbf = Flavours / "dbffile__dbase_83.dbf";
  const fs::path dbt = Flavours / "dbffile__dbase_83.dbt";
  const auto onDisk = Records(Expand({dbf.string()})[0]);
  // The first memo stands before its table, the other two after theirs, and the cases of the names
  // are mixed.
  Python(dir,
         "import tarfile\n"
         "with tarfile.open('t.tar.xz', 'w:xz') as t:\n"
         "  t.add('" +
             dbt.string() + "', 'A.DBT'); t.add('" + dbf.string() +
             "', 'a.dbf')\n"
             "  t.add('" +
             dbf.string() + "', 'B.DBF'); t.add('" + dbt.string() +
             "', 'b.dbt')\n"
             "  t.add('" +
             dbf.string() + "', 'c.dbf'); t.add('" + dbt.string() + "', 'C.dbt')\n");
  // A bound of 0 keeps no member, so the inputs are marked readOn and carry no bytes; with the
  // usual bound it is the other way round. Both ways must give the records of the file on disk.
  for (const std::uint64_t kept : {KeptMemberBytes, std::uint64_t{0}}) {
    InputOptions options;
    options.keptBytes = kept;
    const std::vector<std::string> given{(dir / "t.tar.xz").string()};
    const auto inputs = ExpandInputs(host::SystemHostIo(), given, options);
    ASSERT_EQ(inputs.size(), 3u);
    // One ArchivePasses serves the three inputs in their listed order, which lets a read-on member
    // continue where the one before it stopped.
    ArchivePasses passes;
    for (const TableInput& input : inputs) {
      EXPECT_EQ(input.readOn, kept == 0) << input.name;
      EXPECT_EQ(input.bytes != nullptr, kept != 0) << input.name;
      EXPECT_EQ(Records(input, nullptr, &passes), onDisk) << input.name << " kept " << kept;
    }
  }
}

TEST(ExpandInputs, HostileMemberNamesAndLinksLeadNowhere) {
  TempDir dir;
  dir.MakeFile("ok.dbf", SmallTable("ok"));
  // In 'a/../../x.dbf' the first ".." only undoes "a" and the second climbs out, so a name must be
  // judged as a whole path. 'a/./ok.dbf' stays inside and is shortened to a/ok.dbf. The two links
  // are turned down for their type, whatever they point to.
  Python(dir,
         "import tarfile, io\n"
         "data = open('ok.dbf', 'rb').read()\n"
         "with tarfile.open('t.tar', 'w') as t:\n"
         "  for name in ['../up.dbf', '/abs.dbf', 'a/../../x.dbf', 'a/./ok.dbf']:\n"
         "    info = tarfile.TarInfo(name); info.size = len(data)\n"
         "    t.addfile(info, io.BytesIO(data))\n"
         "  link = tarfile.TarInfo('link.dbf'); link.type = tarfile.SYMTYPE\n"
         "  link.linkname = '/etc/passwd'; t.addfile(link)\n"
         "  hard = tarfile.TarInfo('hard.dbf'); hard.type = tarfile.LNKTYPE\n"
         "  hard.linkname = 'a/./ok.dbf'; t.addfile(hard)\n");
  const std::string outside =
      ": the member's name leads outside the output directory; not converted";
  const auto inputs = Expand({(dir / "t.tar").string()});
  EXPECT_EQ(
      Shown(inputs, dir.Path()),
      (std::vector<std::string>{"t.tar:../up.dbf" + outside, "t.tar:/abs.dbf" + outside,
                                "t.tar:a/../../x.dbf" + outside, "t.tar:a/./ok.dbf -> a/ok.dbf",
                                "t.tar:link.dbf: warning: is a link or no file; not converted",
                                "t.tar:hard.dbf: warning: is a link or no file; not converted"}));
  ASSERT_EQ(inputs.size(), 6u);
  EXPECT_EQ(Records(inputs[3]), (std::vector<std::vector<std::string>>{{"ok      "}}));
}

// A member whose stated size is absurd against the archive's is refused when listed; one that
// gives more than it states, or whose data is damaged, fails as it is read.
TEST(ExpandInputs, ZipBombsAndDamagedArchivesFail) {
  TempDir dir;
  dir.MakeFile("ok.dbf", SmallTable("ok"));
  // sized() writes a false uncompressed size into both places where a zip states it: offset 22 of
  // the local header and offset 24 of the central directory entry, found by its PK 01 02
  // signature. The two agree with each other, so the size itself has to be doubted. Cutting at 40
  // bytes leaves the 30-byte local header, the five letters of "t.dbf" and five bytes of data,
  // with no central directory.
  Python(dir,
         "import zipfile, struct\n"
         "data = open('ok.dbf', 'rb').read()\n"
         "z = zipfile.ZipFile('ok.zip', 'w', zipfile.ZIP_DEFLATED); z.writestr('t.dbf', data); "
         "z.close()\n"
         "raw = bytearray(open('ok.zip', 'rb').read())\n"
         "def sized(size):\n"
         "  out = bytearray(raw)\n"
         "  struct.pack_into('<I', out, 22, size)\n"
         "  c = out.find(b'PK\\x01\\x02'); struct.pack_into('<I', out, c + 24, size)\n"
         "  return out\n"
         "open('huge.zip', 'wb').write(sized(0xFFFFFFF0))\n"
         "open('small.zip', 'wb').write(sized(40))\n"
         "open('cut.zip', 'wb').write(raw[:40])\n"
         "open('junk.zip', 'wb').write(b'not an archive at all' * 10)\n");
  const auto huge = Expand({(dir / "huge.zip").string()});
  ASSERT_EQ(huge.size(), 1u);
  EXPECT_EQ(huge[0].kind, InputKind::Problem);
  EXPECT_NE(huge[0].problem.find("absurd for an archive of"), std::string::npos) << huge[0].problem;

  const auto small = Expand({(dir / "small.zip").string()});
  ASSERT_EQ(small.size(), 1u);
  std::optional<dbf::TableError> error;
  // A stated size of 40 bytes is less than the table's header takes, so no record may come out
  // before the error.
  EXPECT_TRUE(Records(small[0], &error).empty());
  ASSERT_TRUE(error);
  // libarchive finds the length wrong at the end of the data, or the reader at its stated size.
  EXPECT_NE(error->context.find("size"), std::string::npos) << error->context;

  for (const char* bad : {"cut.zip", "junk.zip"}) {
    const auto inputs = Expand({(dir / bad).string()});
    ASSERT_FALSE(inputs.empty()) << bad;
    bool failed = false;
    // A broken archive may show itself while listing, as a problem with a number other than 0, or
    // later, when a listed member is read. Either counts as failing.
    for (const TableInput& i : inputs) {
      if (i.kind == InputKind::Problem) {
        failed = i.number != 0;
        EXPECT_FALSE(i.problem.empty());
      } else {
        // Passing `error` keeps Records from failing the test over the very error that is wanted
        // here.
        Records(i, &error);
        failed = failed || error.has_value();
      }
    }
    EXPECT_TRUE(failed) << bad;
  }
}

TEST(ExpandInputs, EncryptedMembersAreRefused) {
  TempDir dir;
  dir.MakeFile("t.dbf", SmallTable("secret"));
  // The zip tool makes this archive because python's zipfile cannot write encrypted members.
  const std::string command = "cd '" + dir.Path().string() + "' && zip -q -P password e.zip t.dbf";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const auto inputs = Expand({(dir / "e.zip").string()});
  // The refusal comes with the listing, before anything tries to read the member.
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].kind, InputKind::Problem);
  EXPECT_EQ(inputs[0].number, 231);
}

// A look at every record before they are read (as for exact numbers in SQL) reads a member
// larger than the stream keeps once more from the archive; standard input could not.
TEST(ExpandInputs, AMemberIsReadAgainForALookAtEveryRecord) {
  TempDir dir;
  DbfBuilder big;
  big.AddField("TEXT", 'C', 99);
  // Each record takes 100 bytes, the deletion flag and 99 of text, so the table is about 6 MB.
  for (int i = 0; i < 60000; ++i) big.AddRecord({"record " + std::to_string(i)});
  dir.MakeFile("big.dbf", big.Bytes());
  Python(dir,
         "import zipfile\n"
         "with zipfile.ZipFile('big.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
         "  z.write('big.dbf', 'big.dbf')\n");
  const auto inputs = Expand({(dir / "big.zip").string()});
  ASSERT_EQ(inputs.size(), 1u);
  dbf::TableReader reader(host::SystemHostIo());
  ASSERT_FALSE(OpenInput(host::SystemHostIo(), inputs[0], {}, {}, reader));
  std::uint32_t scanned = 0;
  // The scan runs to the last record before the first Next, so the reading below has to start over
  // at record 1.
  ASSERT_TRUE(reader.ScanStored([&](std::span<const std::uint8_t>, std::uint32_t number) {
    scanned = number;
    return true;
  }));
  EXPECT_EQ(scanned, 60000u);
  std::uint32_t read = 0;
  std::string last;
  for (auto record = reader.Next(); !record.empty(); record = reader.Next()) {
    ++read;
    // Byte 0 is the deletion flag; the 12 bytes after it hold "record 59999".
    last.assign(record.begin() + 1, record.begin() + 13);
  }
  EXPECT_EQ(read, 60000u);
  EXPECT_EQ(last, "record 59999");
  // Next also returns an empty record on failure, so the end of the loop alone does not prove a
  // complete read.
  EXPECT_FALSE(reader.Error());
}

}  // namespace
}  // namespace korvelin::inputs
