// The pgsql script's values that its column types cannot hold as they are.
#include "export/pgsql_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/host/host_io.h"
#include "support/temp_dir.h"

namespace korvelin::exporter {
namespace {

// The script written for one M(4) field and `memos` as its records' values, and its warnings.
std::string ScriptOf(const std::vector<dbf::FieldValue>& memos, std::string& warnings) {
  ::korvelin::testing::TempDir dir;
  const std::string path = (dir / "t.sql").string();
  std::vector<dbf::FieldInfo> fields(1);
  fields[0].name = "PIC";
  fields[0].type = 'M';
  fields[0].width = 4;
  PgsqlTable table;
  table.name = "t";
  WriterOptions options;
  {
    OutputFile out(host::SystemHostIo(), path);
    PgsqlScriptWriter writer(out, table, options,
                             [&warnings](const Warning& w) { warnings += w.text + "\n"; });
    writer.Begin(fields);
    for (const dbf::FieldValue& memo : memos) writer.Write(false, std::span(&memo, 1));
    writer.Finish();
  }
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(PgsqlWriter, AMemoHoldingNoTextIsBase64InItsTextColumnAndWarnedOf) {
  dbf::FieldValue picture;
  picture.kind = dbf::ValueKind::Memo;
  picture.binary = true;
  picture.bytes = std::string_view("\x89PNG\r\n\x1a\n\x00\x01", 10);
  dbf::FieldValue text = picture;
  text.binary = false;
  text.bytes = "plain text";

  std::string warnings;
  const std::string script = ScriptOf({text, picture}, warnings);
  // Every byte of the picture kept (NUL included), the text memo as before.
  EXPECT_NE(script.find("\nplain text\niVBORw0KGgoAAQ==\n\\.\n"), std::string::npos) << script;
  EXPECT_EQ(warnings,
            "1 memo holds no text and is written in base64 in the text column (first: record 2, "
            "field PIC)\n");
}

}  // namespace
}  // namespace korvelin::exporter
