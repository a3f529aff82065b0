#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/code_page.h"
#include "dbf/table_header.h"
#include "export/record_writer.h"

namespace korvelin::app {

// The lines the batch commands write on standard error, every outside text made safe for a
// terminal: "korvelin convert: TABLE: error 210 (Not a dBASE data file): version 30h, ...".
class TableMessages {
 public:
  TableMessages(std::ostream& out, std::string command) : out_(out), command_(std::move(command)) {}

  void Error(const std::string& what, int number, std::string_view context,
             std::string_view detail = {}, std::string_view flavour = {});
  void Warning(const std::string& what, std::string_view text);
  void Line(const std::string& what, std::string_view text);
  // The message of an error number: "Not a dBASE data file".
  static std::string_view Text(int number);

 private:
  std::ostream& out_;
  std::string command_;
};

// The error number of a table that cannot be read: the table engine's for the table's faults
// and for the host failure behind it.
int TableErrorNumber(const dbf::TableError& error);

// The flavour of a refused table, with what to do when -x would read it.
std::string FlavourAdvice(const dbf::TableError& error, bool allTypes);

// The one line that tells of a code page guessed from a table's text: which page, from what,
// and how to choose another; empty when the choice is no doubtful guess.
std::string GuessNotice(const codepage::CodePageChoice& choice);

// Looks for CR and LF in a table's character and numeric fields, which add lines to the text.
class LineBreakScan {
 public:
  explicit LineBreakScan(const dbf::TableHeader& header);
  // Records that follow each other, the first of them numbered `firstNumber`.
  void Scan(std::span<const std::uint8_t> records, std::size_t recordLength,
            std::uint32_t firstNumber);
  // The warning, or none (no text) when no field held a line break.
  exporter::Warning Summary() const;

 private:
  struct Range {
    std::uint32_t offset;
    std::uint32_t width;
    const std::string* name;
  };
  std::vector<Range> ranges_;
  std::uint64_t records_ = 0;
  void Hit(std::span<const std::uint8_t> record, std::uint32_t number);

  std::uint32_t firstRecord_ = 0;
  const std::string* firstField_ = nullptr;
};

}  // namespace korvelin::app
