/*
 * Compares two field lists and describes the first place where they part, in words fit for a
 * message.
 */
#include "dbf/field_match.h"

#include <algorithm>

namespace korvelin::dbf {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Upper(x) == Upper(y); });
}

// "CITY C(20)", "AMOUNT N(12,2)".
std::string Shown(const FieldInfo& f) {
  std::string text = f.name + " " + std::string(1, f.type) + "(" + std::to_string(f.width);
  if (f.decimals != 0) text += "," + std::to_string(f.decimals);
  return text + ")";
}

}  // namespace

std::string FirstFieldDifference(std::span<const FieldInfo> first,
                                 std::span<const FieldInfo> other) {
  const std::size_t common = std::min(first.size(), other.size());
  // Fields are compared by position: names match in any ASCII case, but type, width and decimals
  // must be equal. The same fields in another order therefore count as different.
  for (std::size_t i = 0; i < common; ++i) {
    const FieldInfo& a = first[i];
    const FieldInfo& b = other[i];
    if (!SameName(a.name, b.name) || a.type != b.type || a.width != b.width ||
        a.decimals != b.decimals) {
      return "field " + std::to_string(i + 1) + " is " + Shown(b) + " here, " + Shown(a) +
             " in the first table";
    }
  }
  // The shared fields agree by now, so only the lengths can differ: with 5 fields in the first
  // table and 7 here, field 6 is reported.
  if (other.size() > common) {
    return "field " + std::to_string(common + 1) + ", " + Shown(other[common]) +
           ", is not in the first table";
  }
  if (first.size() > common) {
    return "field " + std::to_string(common + 1) + " of the first table, " + Shown(first[common]) +
           ", is missing here";
  }
  // An empty string means that the two lists match.
  return {};
}

}  // namespace korvelin::dbf
