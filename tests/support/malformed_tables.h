#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace korvelin::testing {

// A generated set of tables whose descriptor list does not fit inside their header length,
// for the tests of every reader that must refuse them with 210. Each table holds its real
// descriptor bytes, so a reader that looked past the header length would find fields there;
// its records are made to look like descriptors (a 'C' where a type letter stands, 0Dh where
// a terminator could), so a scan running into them would take them for one.
struct GeneratedTable {
  std::string what;
  std::string bytes;
  bool valid = false;  // a control: fits its header, must open
};

namespace malformed {

inline void PutLe(std::string& out, std::size_t at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A record that looks like a descriptor of either layout at every 16th byte.
inline std::string DescriptorLikeRecord(std::size_t length) {
  std::string r(length, 'A');
  r[0] = ' ';
  for (std::size_t i = 11; i < length; i += 16) r[i] = 'C';
  for (std::size_t i = 16; i < length; i += 32) r[i] = '\x0D';
  return r;
}

// Lays out a table: `fields` one-byte C descriptors, the terminator at `terminatorAt` (none
// when it is 0), `filler` up to `areaEnd`, then three records.
inline std::string Layout(bool dbase2, int fields, std::uint16_t headerLength,
                          std::size_t terminatorAt, char filler, std::size_t areaEnd) {
  const std::size_t first = dbase2 ? 8 : 32;
  const std::size_t size = dbase2 ? 16 : 32;
  const std::size_t descriptorsEnd = first + size * static_cast<std::size_t>(fields);
  std::string out(std::max({areaEnd, descriptorsEnd, terminatorAt + 1}), filler);
  std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(first), '\0');
  const std::uint16_t recordLength = static_cast<std::uint16_t>(1 + fields);
  out[0] = static_cast<char>(dbase2 ? 0x02 : 0x03);
  if (dbase2) {
    PutLe(out, 1, 3, 2);
    PutLe(out, 6, recordLength, 2);
  } else {
    PutLe(out, 4, 3, 4);
    PutLe(out, 8, headerLength, 2);
    PutLe(out, 10, recordLength, 2);
  }
  for (int f = 0; f < fields; ++f) {
    const std::size_t at = first + size * static_cast<std::size_t>(f);
    std::string d(size, '\0');
    d[0] = 'F';
    d[1] = static_cast<char>('A' + f % 26);
    d[11] = 'C';
    d[dbase2 ? 12 : 16] = 1;
    out.replace(at, size, d);
  }
  if (terminatorAt != 0) out[terminatorAt] = '\x0D';
  for (int r = 0; r < 3; ++r) out += DescriptorLikeRecord(recordLength);
  return out;
}

}  // namespace malformed

// Every header length below the end of the descriptor list; the terminator missing, replaced
// by other bytes, or beyond the header length; dBASE II lists that run past byte 521; and
// the tables at the edge of each rule that must still open.
inline std::vector<GeneratedTable> MalformedHeaderTables() {
  using malformed::Layout;
  std::vector<GeneratedTable> set;
  const auto add = [&set](std::string what, std::string bytes, bool valid = false) {
    set.push_back({std::move(what), std::move(bytes), valid});
  };
  for (const int fields : {1, 3, 12, 40}) {
    const std::size_t terminator = 32 + 32 * static_cast<std::size_t>(fields);
    const auto natural = static_cast<std::uint16_t>(terminator + 1);
    const std::string n = std::to_string(fields) + " fields";
    for (std::uint16_t length = 0; length < natural; ++length) {
      add(n + ", header length " + std::to_string(length),
          Layout(false, fields, length, terminator, ' ', natural));
    }
    for (const char filler : {'\0', ' ', '\x1A', 'C', '\xFF'}) {
      for (const std::size_t extra : {0, 31, 32, 100, 263}) {
        const auto length = static_cast<std::uint16_t>(natural + extra);
        add(n + ", no terminator, filler " + std::to_string(int{filler}) + ", header length " +
                std::to_string(length),
            Layout(false, fields, length, 0, filler, length));
      }
    }
    for (const std::size_t beyond : {1, 2, 32, 64, 100}) {
      add(n + ", terminator " + std::to_string(beyond) + " bytes past the header",
          Layout(false, fields, natural, terminator + beyond, 'C', natural));
    }
    add(n + ", natural header", Layout(false, fields, natural, terminator, ' ', natural), true);
    add(n + ", header longer than its list",
        Layout(false, fields, static_cast<std::uint16_t>(natural + 263), terminator, '\0',
               natural + 263u),
        true);
  }
  for (const int fields : {1, 3, 31, 32, 33, 40}) {
    const std::size_t terminator = 8 + 16 * static_cast<std::size_t>(fields);
    const std::string n = "dBASE II, " + std::to_string(fields) + " fields";
    add(n + ", terminator at " + std::to_string(terminator),
        Layout(true, fields, 521, terminator, '\0', 521), terminator < 521);
    for (const char filler : {'\0', ' ', 'C'}) {
      add(n + ", no terminator, filler " + std::to_string(int{filler}),
          Layout(true, fields, 521, 0, filler, 521));
    }
    for (const std::size_t at : {521, 522, 536, 600}) {
      if (at <= terminator) continue;
      add(n + ", terminator at " + std::to_string(at), Layout(true, fields, 521, at, 'C', 521));
    }
  }
  return set;
}

}  // namespace korvelin::testing
