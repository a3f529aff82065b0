#pragma once

#include <string>
#include <vector>

#include "dbf/field_value.h"

namespace korvelin::exporter::testing {

// Fields of every kind of value and two records of them, made by hand as the reader would
// yield them: the first full of awkward text, the second blank throughout.
struct SampleRecords {
  std::vector<dbf::FieldInfo> fields;
  std::vector<std::vector<dbf::FieldValue>> records;
  std::vector<bool> deleted;

  SampleRecords() {
    using dbf::ValueKind;
    auto field = [this](std::string name, char type, std::uint32_t width, std::uint8_t decimals,
                        bool binary = false) {
      dbf::FieldInfo f;
      f.name = std::move(name);
      f.type = type;
      f.width = width;
      f.decimals = decimals;
      f.binary = binary;
      fields.push_back(f);
    };
    // The reader marks the types stored as bytes binary (I, B, Y, T ...), as here.
    field("NAME", 'C', 20, 0);
    field("AMOUNT", 'N', 12, 2);
    field("QTY", 'N', 6, 0);
    field("COUNT", 'I', 4, 0, true);
    field("RATE", 'B', 8, 0, true);
    field("PRICE", 'Y', 8, 4, true);
    field("BIRTH", 'D', 8, 0);
    field("STAMP", 'T', 8, 0, true);
    field("PAID", 'L', 1, 0);
    field("NOTES", 'M', 10, 0);
    field("PICTURE", 'G', 10, 0, true);

    auto value = [](ValueKind kind) {
      dbf::FieldValue v;
      v.kind = kind;
      return v;
    };
    std::vector<dbf::FieldValue> full;
    dbf::FieldValue name = value(ValueKind::Text);
    name.bytes = "  Say \"hi\",\tA\\B  ";
    full.push_back(name);
    dbf::FieldValue amount = value(ValueKind::Number);
    amount.bytes = "     1250.00";
    full.push_back(amount);
    dbf::FieldValue qty = value(ValueKind::Number);
    qty.bytes = "   -.5";  // as some programs store it
    full.push_back(qty);
    dbf::FieldValue count = value(ValueKind::Integer);
    count.integer = -2147483647 - 1;
    full.push_back(count);
    dbf::FieldValue rate = value(ValueKind::Double);
    rate.real = 0.1;
    full.push_back(rate);
    dbf::FieldValue price = value(ValueKind::Currency);
    price.integer = -123456;  // -12.3456
    full.push_back(price);
    dbf::FieldValue birth = value(ValueKind::Date);
    birth.date = {1999, 12, 31};
    full.push_back(birth);
    dbf::FieldValue stamp = value(ValueKind::DateTime);
    stamp.date = {2024, 2, 29};
    stamp.millisecond = ((13 * 60 + 5) * 60 + 9) * 1000 + 7;
    full.push_back(stamp);
    dbf::FieldValue paid = value(ValueKind::Logical);
    paid.logical = dbf::Logical::True;
    full.push_back(paid);
    dbf::FieldValue notes = value(ValueKind::Memo);
    notes.bytes = "line one\r\nJ\x9aRGEN\x01";
    full.push_back(notes);
    dbf::FieldValue picture = value(ValueKind::Memo);
    picture.binary = true;
    picture.bytes = std::string_view("\x00\xff\x10", 3);
    full.push_back(picture);
    records.push_back(full);
    deleted.push_back(false);

    std::vector<dbf::FieldValue> blank;
    dbf::FieldValue blankName = value(ValueKind::Text);
    blankName.bytes = "                    ";
    blank.push_back(blankName);
    dbf::FieldValue blankAmount = value(ValueKind::Number);
    blankAmount.bytes = "            ";
    blank.push_back(blankAmount);
    blank.push_back(value(ValueKind::Null));  // QTY: its null bit set
    blank.push_back(value(ValueKind::Empty));
    blank.push_back(value(ValueKind::Empty));
    blank.push_back(value(ValueKind::Empty));
    blank.push_back(value(ValueKind::Empty));
    blank.push_back(value(ValueKind::Empty));
    blank.push_back(value(ValueKind::Logical));  // ?
    blank.push_back(value(ValueKind::Empty));
    blank.push_back(value(ValueKind::Empty));
    records.push_back(blank);
    deleted.push_back(true);
  }
};

// Code page 437's two letters of the sample, for a decoder in tests.
inline void DecodeSample(std::string_view bytes, std::string& out) {
  for (char c : bytes) {
    if (c == '\x9a') {
      out += "\xc3\x9c";  // U+00DC
    } else {
      out += c;
    }
  }
}

}  // namespace korvelin::exporter::testing
