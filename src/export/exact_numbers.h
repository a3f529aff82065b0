#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/field_value.h"
#include "export/record_writer.h"

namespace korvelin::exporter {

// Numbers of N and F fields that a column of a number type cannot hold exactly: without
// decimals, more digits than a 64-bit integer holds; with decimals, more significant digits
// than a double keeps (15). Such a field's column holds every value as its exact text.

// A double keeps 15 significant decimal digits through text and back.
constexpr std::size_t DoubleDigits = 15;

// The significant digits of a decimal (no exponent): from the first digit not 0 to the last,
// zeros ending the fraction left out: they add no digit a double must keep.
std::size_t SignificantDigits(std::string_view text);

// Whether the field is wide enough to hold such a number at all.
bool MayNotFit(const dbf::FieldInfo& field);
// Whether one stored value of the field (its bytes as stored) is such a number.
bool DoesNotFit(const dbf::FieldInfo& field, std::string_view stored);

// The fields of a table that hold such numbers, found by a look at every record.
class ExactNumberScan {
 public:
  explicit ExactNumberScan(std::span<const dbf::FieldInfo> fields);
  bool Needed() const { return !watched_.empty(); }
  void Scan(std::span<const std::uint8_t> record, std::uint32_t number);
  // One per field, in field order: which hold such numbers.
  std::vector<bool> AsText() const;
  // One warning per field that holds such numbers.
  std::vector<Warning> Warnings() const;

 private:
  struct Watch {
    std::size_t index;
    std::uint64_t count = 0;
    std::uint32_t firstRecord = 0;
    std::string firstText;
  };
  std::span<const dbf::FieldInfo> fields_;
  std::vector<Watch> watched_;
};

}  // namespace korvelin::exporter
