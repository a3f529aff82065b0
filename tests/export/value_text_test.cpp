#include "export/value_text.h"

#include <gtest/gtest.h>

#include "export/sample_records.h"

namespace korvelin::exporter {
namespace {

// A numeric field holding a byte above 7Fh (a damaged or foreign table) is text of the table's
// code page like any other: decoded with it, so a UTF-8 output stays UTF-8.
TEST(ValueRenderer, StoredNumberTextIsDecodedLikeOtherText) {
  dbf::FieldInfo field;
  field.type = 'N';
  field.width = 6;
  dbf::FieldValue value;
  value.kind = dbf::ValueKind::Number;
  value.raw = value.bytes = "  12\x9a ";
  WriterOptions options;
  options.decode = testing::DecodeSample;
  ValueRenderer decoded(options);
  const Rendered shown = decoded.Render(field, value);
  EXPECT_EQ(shown.shape, Shape::Number);
  EXPECT_EQ(shown.text, "12\xc3\x9c");
  // Raw output copies the bytes; plain numbers are untouched either way.
  const WriterOptions rawOptions;
  ValueRenderer raw(rawOptions);
  EXPECT_EQ(raw.Render(field, value).text, "12\x9a");
  value.raw = value.bytes = " -12.5";
  EXPECT_EQ(decoded.Render(field, value).text, "-12.5");
}

}  // namespace
}  // namespace korvelin::exporter
