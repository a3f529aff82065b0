// Writes a benchmark table: `make_table PATH [RECORDS]` (default 1,000,000 records of 93 bytes)
// with character, numeric, date, logical and memo fields and about one record in twenty
// marked deleted.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Field {
  const char* name;
  char type;
  std::uint8_t width;
  std::uint8_t decimals;
};

// The loop in main writes its values in this order and with these widths, so a change here needs
// the same change there. The widths add up to 92.
constexpr Field Fields[] = {{"NAME", 'C', 30, 0},   {"CITY", 'C', 20, 0}, {"AMOUNT", 'N', 12, 2},
                            {"QTY", 'N', 6, 0},     {"BORN", 'D', 8, 0},  {"ACTIVE", 'L', 1, 0},
                            {"NOTES", 'M', 10, 0},  {"CODE", 'C', 5, 0}};

// Appends the low bytes of value, lowest first: 289 in two bytes becomes 21 01 in hex.
void Le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Left-aligned text or right-aligned number, blank-padded to width.
void Put(std::string& record, const std::string& value, std::size_t width, bool right) {
  // Cutting the value first keeps the subtraction below from going under zero.
  std::string v = value.substr(0, width);
  const std::string pad(width - v.size(), ' ');
  record += right ? pad + v : v + pad;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: make_table PATH [RECORDS]\n";
    return 2;
  }
  const std::uint32_t count = argc > 2 ? static_cast<std::uint32_t>(std::stoul(argv[2])) : 1000000;
  // Starts at 1 for the deletion mark that precedes the fields: 1 + 92 = 93.
  std::uint32_t recordLength = 1;
  for (const Field& f : Fields) recordLength += f.width;
  const std::uint32_t headerLength = 32 + 32 * std::size(Fields) + 1;

  std::string header;
  header += '\x83';
  header += static_cast<char>(124);
  header += '\x05';
  header += '\x11';
  Le(header, count, 4);
  Le(header, headerLength, 2);
  Le(header, recordLength, 2);
  header.append(20, '\0');
  for (const Field& f : Fields) {
    std::string d(32, '\0');
    // Only the name's own length is replaced, so the entry stays 32 bytes long and the rest stays
    // zero. A name must end before byte 11, where the type goes.
    d.replace(0, std::string(f.name).size(), f.name);
    d[11] = f.type;
    d[16] = static_cast<char>(f.width);
    d[17] = static_cast<char>(f.decimals);
    header += d;
  }
  header += '\x0D';

  std::vector<char> buffer(1 << 20);
  std::ofstream out;
  // The buffer is set before open, since libstdc++ ignores one given to a file that is already
  // open.
  out.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  out.open(argv[1], std::ios::binary | std::ios::trunc);
  out << header;
  const char* names[] = {"ADAMS", "BAKER", "CLARKE-SMYTHE", "DUBOIS", "EVANS", "FISCHER"};
  const char* cities[] = {"LEEDS", "LYON", "MUNICH", "SEVILLE", "BOLOGNA", "PORTLAND"};
  std::uint64_t seed = 12345;
  std::string record;
  char number[32];
  for (std::uint32_t i = 0; i < count; ++i) {
    // The generator wraps modulo 2^64 from a fixed seed, so the same count gives the same file.
    // The low bits of such a generator repeat in short cycles, hence the shift down to the top 31.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const auto r = static_cast<std::uint32_t>(seed >> 33);
    record.clear();
    record += r % 20 == 0 ? '*' : ' ';
    Put(record, std::string(names[r % 6]) + " " + std::to_string(i), 30, false);
    Put(record, cities[(r >> 3) % 6], 20, false);
    std::snprintf(number, sizeof number, "%.2f", (r % 10000000) / 100.0);
    Put(record, number, 12, true);
    Put(record, std::to_string(r % 1000), 6, true);
    // Days stop at 28, so the date exists in every month.
    std::snprintf(number, sizeof number, "%04u%02u%02u", 1940 + r % 80, 1 + (r >> 4) % 12,
                  1 + (r >> 8) % 28);
    Put(record, r % 50 == 0 ? "" : number, 8, false);
    Put(record, (r >> 5) % 2 ? "T" : "F", 1, false);
    Put(record, r % 3 == 0 ? std::to_string(r % 100000) : "", 10, true);
    Put(record, std::to_string(r % 99999), 5, true);
    out << record;
  }
  out << '\x1A';
  out.close();
  // A failed open, write or close leaves the stream in a failed state, so one test at the end
  // covers them all.
  if (!out) {
    std::cerr << "make_table: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
