#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvelin::testing {

// Writes dBASE tables in memory for test fixtures: either header layout (version 02h, or 03h /
// 83h), fields, records, and at most a few deliberate defects (a header number overridden, no
// terminator, the file cut short). Values are laid out the way the format stores them, so
// tests can state their expectations from the builder's fields, not from the code under test.
class DbfBuilder {
 public:
  struct Field {
    std::string name;
    char type = 'C';
    std::uint8_t width = 1;
    std::uint8_t decimals = 0;
  };

  explicit DbfBuilder(std::uint8_t version = 0x03) : version_(version) {}

  DbfBuilder& AddField(std::string name, char type, std::uint8_t width, std::uint8_t decimals = 0) {
    fields_.push_back({std::move(name), type, width, decimals});
    return *this;
  }
  // One value per field, stored by type: N right-aligned, everything else left-aligned, both
  // blank-padded and cut to the field's width.
  DbfBuilder& AddRecord(const std::vector<std::string>& values, bool deleted = false) {
    std::string record(1, deleted ? '*' : ' ');
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      const Field& f = fields_[i];
      std::string v = i < values.size() ? values[i] : std::string();
      if (v.size() > f.width) v.resize(f.width);
      std::string pad(f.width - v.size(), ' ');
      record += f.type == 'N' ? pad + v : v + pad;
    }
    records_.push_back(std::move(record));
    return *this;
  }
  // A record exactly as given, deletion flag included.
  DbfBuilder& AddRawRecord(std::string bytes) {
    records_.push_back(std::move(bytes));
    return *this;
  }
  DbfBuilder& Updated(std::uint8_t yearSince1900, std::uint8_t month, std::uint8_t day) {
    year_ = yearSince1900;
    month_ = month;
    day_ = day;
    return *this;
  }

  // Deliberate defects.
  DbfBuilder& RecordCount(std::uint32_t count) { recordCount_ = count; return *this; }
  DbfBuilder& HeaderLength(std::uint16_t length) { headerLength_ = length; return *this; }
  DbfBuilder& RecordLength(std::uint16_t length) { recordLength_ = length; return *this; }
  DbfBuilder& NoTerminator() { terminator_ = false; return *this; }
  DbfBuilder& CutBy(std::size_t bytes) { cutBy_ = bytes; return *this; }
  DbfBuilder& EndOfFileByte(bool on) { eofByte_ = on; return *this; }

  std::uint16_t NaturalRecordLength() const {
    unsigned length = 1;
    for (const Field& f : fields_) length += f.width;
    return static_cast<std::uint16_t>(length);
  }
  std::uint16_t NaturalHeaderLength() const {
    if (version_ == 0x02) return 521;
    return static_cast<std::uint16_t>(32 + 32 * fields_.size() + 1);
  }

  std::string Bytes() const {
    const bool dbase2 = version_ == 0x02;
    const std::uint32_t count = recordCount_.value_or(static_cast<std::uint32_t>(records_.size()));
    const std::uint16_t recordLength = recordLength_.value_or(NaturalRecordLength());
    const std::uint16_t headerLength = headerLength_.value_or(NaturalHeaderLength());
    std::string out;
    out += static_cast<char>(version_);
    if (dbase2) {
      PutLe(out, count, 2);
      out += static_cast<char>(month_);
      out += static_cast<char>(day_);
      out += static_cast<char>(year_);
      PutLe(out, recordLength, 2);
    } else {
      out += static_cast<char>(year_);
      out += static_cast<char>(month_);
      out += static_cast<char>(day_);
      PutLe(out, count, 4);
      PutLe(out, headerLength, 2);
      PutLe(out, recordLength, 2);
      out.append(20, '\0');
    }
    for (const Field& f : fields_) out += Descriptor(f, dbase2);
    if (terminator_) out += '\x0D';
    // The dBASE II header area is fixed; a 03h header may be declared longer than its fields.
    const std::size_t start = dbase2 ? 521 : headerLength;
    if (out.size() < start) out.append(start - out.size(), dbase2 ? '\0' : ' ');
    if (!dbase2 && out.size() > start) out.resize(start);
    for (const std::string& r : records_) out += r;
    if (eofByte_) out += '\x1A';
    if (cutBy_ > 0) out.resize(out.size() > cutBy_ ? out.size() - cutBy_ : 0);
    return out;
  }

  void WriteTo(const std::filesystem::path& path) const {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const std::string bytes = Bytes();
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path.string());
  }

  const std::vector<Field>& Fields() const { return fields_; }
  const std::vector<std::string>& Records() const { return records_; }

 private:
  static void PutLe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  static std::string Descriptor(const Field& f, bool dbase2) {
    std::string d(dbase2 ? 16 : 32, '\0');
    d.replace(0, std::min<std::size_t>(f.name.size(), 11), f.name.substr(0, 11));
    d[11] = f.type;
    if (dbase2) {
      d[12] = static_cast<char>(f.width);
      d[15] = static_cast<char>(f.decimals);
    } else {
      d[16] = static_cast<char>(f.width);
      d[17] = static_cast<char>(f.decimals);
    }
    return d;
  }

  std::uint8_t version_;
  std::uint8_t year_ = 88, month_ = 3, day_ = 7;
  std::vector<Field> fields_;
  std::vector<std::string> records_;
  std::optional<std::uint32_t> recordCount_;
  std::optional<std::uint16_t> recordLength_;
  std::optional<std::uint16_t> headerLength_;
  bool terminator_ = true;
  bool eofByte_ = true;
  std::size_t cutBy_ = 0;
};

}  // namespace korvelin::testing
