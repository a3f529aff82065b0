/*
 * Finds stored decimal numbers that a 64-bit integer or a double would change, so that their
 * columns can hold text instead. The constructor picks the fields wide enough to be watched, Scan
 * tests their bytes record by record and counts what does not fit, and AsText and Warnings report
 * from those counts. Both therefore speak only of the records scanned so far.
 */
#include "export/exact_numbers.h"

#include <charconv>

namespace korvelin::exporter {

namespace {

// Eighteen digits always fit in 64 bits; nineteen may not.
constexpr std::uint32_t IntegerDigits = 18;

std::string_view Trimmed(std::string_view text) {
  // The explicit length 2 puts the NUL byte in the set beside the blank; without it the literal
  // would end at the NUL.
  const std::size_t first = text.find_first_not_of(" \0", 0, 2);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \0", std::string_view::npos, 2) - first + 1);
}

// A plain decimal: an optional sign, digits, at most one point with digits beside it.
bool PlainDecimal(std::string_view text) {
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  bool digit = false;
  bool point = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // At least one digit is required: "", "-" and "." are refused, while "5." and ".5" pass.
  return digit;
}

}  // namespace

std::size_t SignificantDigits(std::string_view text) {
  if (text.find('.') != std::string_view::npos) {
    // The point stops this cut, so zeros of the whole part stay: 100.00 becomes "100." with 3
    // digits, and 0.00120 becomes 0.0012 with 2.
    text = text.substr(0, text.find_last_not_of('0') + 1);
  }
  std::size_t digits = 0;
  bool leading = true;
  for (const char c : text) {
    if (c < '0' || c > '9') continue;
    if (leading && c == '0') continue;
    leading = false;
    ++digits;
  }
  return digits;
}

bool MayNotFit(const dbf::FieldInfo& field) {
  if (field.type != 'N' && field.type != 'F') return false;
  // With decimals the point takes one place of the width.
  return field.decimals == 0 ? field.width > IntegerDigits : field.width > DoubleDigits + 1;
}

bool DoesNotFit(const dbf::FieldInfo& field, std::string_view stored) {
  std::string_view text = Trimmed(stored);
  if (!PlainDecimal(text)) return false;  // blank, "*****", exponents: the usual rules
  // A stored point sends the value here even in a field without decimals, as from_chars into an
  // integer would stop at it.
  if (field.decimals > 0 || text.find('.') != std::string_view::npos) {
    return SignificantDigits(text) > DoubleDigits;
  }
  // PlainDecimal has made sure that text[0] exists. from_chars reads a minus but not a plus, so
  // the plus goes first. 9223372036854775807 is then read, while 9223372036854775808 is out of
  // range and does not fit.
  if (text[0] == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
  return read.ec != std::errc{} || read.ptr != text.data() + text.size();
}

// The span is kept, not the fields, so the caller's array must outlive the scan.
ExactNumberScan::ExactNumberScan(std::span<const dbf::FieldInfo> fields) : fields_(fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (MayNotFit(fields[i])) watched_.push_back(Watch{i, 0, 0, {}});
  }
}

void ExactNumberScan::Scan(std::span<const std::uint8_t> record, std::uint32_t number) {
  for (Watch& w : watched_) {
    const dbf::FieldInfo& f = fields_[w.index];
    const std::string_view stored(reinterpret_cast<const char*>(record.data() + f.offset), f.width);
    if (!DoesNotFit(f, stored)) continue;
    if (w.count++ == 0) {
      w.firstRecord = number;
      // Copied, because the view ends with the caller's record.
      w.firstText = std::string(Trimmed(stored));
    }
  }
}

std::vector<bool> ExactNumberScan::AsText() const {
  std::vector<bool> text(fields_.size());
  // Fields that are not watched keep the false they were made with.
  for (const Watch& w : watched_) text[w.index] = w.count > 0;
  return text;
}

std::vector<Warning> ExactNumberScan::Warnings() const {
  std::vector<Warning> warnings;
  for (const Watch& watch : watched_) {
    if (watch.count == 0) continue;
    const dbf::FieldInfo& f = fields_[watch.index];
    Warning& w =
        warnings.emplace_back(Warning{"exact_numbers", f.name, watch.firstRecord, watch.count, {}});
    const bool one = w.count == 1;
    const std::string what = f.decimals == 0 ? (one ? " number does" : " numbers do") +
                                                   std::string(" not fit a 64-bit integer")
                                             : (one ? " number has" : " numbers have") +
                                                   std::string(" more than 15 significant digits");
    w.text = "field " + w.field + ": " + std::to_string(w.count) + what + " (the first " +
             watch.firstText + " in record " + std::to_string(w.record) +
             "); its column holds each value's exact text, never rounded";
  }
  return warnings;
}

}  // namespace korvelin::exporter
