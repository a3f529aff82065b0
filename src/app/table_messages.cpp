/*
 * Words what the batch commands print about a table and writes it to the stream held by
 * TableMessages. A table's failure is first reduced to one error number by TableErrorNumber, and
 * Error then prints that number with its text; the notices on flavours and code pages are only
 * built here, as strings for the caller to print. LineBreakScan gathers its warning over a whole
 * table: it is built from the header, Scan takes the records piece by piece and passes candidates
 * to Hit, and Summary words the totals after the last piece.
 */
#include "app/table_messages.h"

#include <cstring>
#include <system_error>

#include "app/batch_command.h"
#include "app/terminal_safe.h"
#include "errors/errors.h"
#include "platform/dos/dos_error.h"

namespace korvelin::app {

namespace {

// The batch commands' own numbers beside the toolkit's message table.
std::string_view MessageText(int number) {
  switch (number) {
    case dbf::MemoError:
      return "Memo file missing or damaged";
    case dbf::EncryptedTable:
      return "Encrypted table";
    case WarningsExit:
      return "Warnings under --strict";
    default:
      return errors::Errors::MessageText(number);
  }
}

}  // namespace

void TableMessages::Error(const std::string& what, int number, std::string_view context,
                          std::string_view detail, std::string_view flavour) {
  out_ << command_ << ": " << TerminalSafe(what) << ": error " << number << " ("
       << MessageText(number) << ")";
  if (!flavour.empty()) out_ << ": " << TerminalSafe(flavour);
  out_ << "\n";
  if (!context.empty()) out_ << "  " << TerminalSafe(context) << "\n";
  if (!detail.empty()) out_ << "  " << TerminalSafe(detail) << "\n";
}

std::string_view TableMessages::Text(int number) { return MessageText(number); }

void TableMessages::Warning(const std::string& what, std::string_view text) {
  out_ << command_ << ": " << TerminalSafe(what) << ": warning: " << TerminalSafe(text) << "\n";
}

void TableMessages::Line(const std::string& what, std::string_view text) {
  out_ << command_ << ": " << TerminalSafe(what) << ": " << text << "\n";
}

int TableErrorNumber(const dbf::TableError& error) {
  // A nonzero number is the table's own fault and stands as it is. Zero means a failed host call,
  // whose error is translated according to what was being done: a read as a read, any other call
  // as finding a file.
  if (error.number != 0) return error.number;
  const auto operation = error.call == dbf::HostCall::Read ? platform::IoOperation::Read
                                                           : platform::IoOperation::FindFile;
  return platform::DosErrorFromHost({error.hostError, std::generic_category()}, operation);
}

std::string FlavourAdvice(const dbf::TableError& error, bool allTypes) {
  // The option is suggested only where it would help: not when it is already on, nor for a table
  // it could not read either.
  if (error.flavour.empty() || allTypes || !error.allTypesReads) return error.flavour;
  return error.flavour + "; use --all-types";
}

std::string GuessNotice(const codepage::CodePageChoice& choice) {
  using codepage::GuessOutcome;
  // An empty string means there is nothing to tell.
  if (!choice.Doubtful()) return {};
  const std::string page = std::string(choice.page.Name());
  if (choice.guess == GuessOutcome::CouldNotTell) {
    return "could not tell the code page (" + choice.reason +
           "); choose it with --encoding NAME (cp850, windows-1251, cp866, shift_jis ...)";
  }
  return "code page " + page + " is a guess (" + choice.reason +
         "); if the text reads wrong, choose another with --encoding NAME";
}

LineBreakScan::LineBreakScan(const dbf::TableHeader& header) {
  // Each range keeps a pointer to the field's name in `header`, so the header must outlive the
  // scan and its fields must stay in place.
  for (const dbf::FieldInfo& f : header.fields) {
    if (f.type == 'C' || f.type == 'N') ranges_.push_back({f.offset, f.width, &f.name});
  }
}

// `records` must hold whole records of `recordLength` bytes; `firstNumber` is the number of the
// first of them.
void LineBreakScan::Scan(std::span<const std::uint8_t> records, std::size_t recordLength,
                         std::uint32_t firstNumber) {
  if (ranges_.empty()) return;
  // CR and LF are rare: the whole piece is searched at once, a record only where one is.
  // Each byte's next place is kept until passed, so every byte is looked at once.
  const std::uint8_t* const begin = records.data();
  const std::uint8_t* const end = begin + records.size();
  auto next = [&](const std::uint8_t* from, int c) {
    const void* hit = std::memchr(from, c, static_cast<std::size_t>(end - from));
    return hit == nullptr ? end : static_cast<const std::uint8_t*>(hit);
  };
  const std::uint8_t* cr = next(begin, '\r');
  const std::uint8_t* lf = next(begin, '\n');
  while (cr != end || lf != end) {
    // With records of 100 bytes, `firstNumber` 1, a CR at byte 250 and an LF at 720, this gives
    // index 2, record number 3. The CR is then sought again from byte 300, while the LF found
    // stays.
    const auto record = static_cast<std::size_t>(std::min(cr, lf) - begin) / recordLength;
    Hit(records.subspan(record * recordLength, recordLength),
        firstNumber + static_cast<std::uint32_t>(record));
    const std::uint8_t* const after = begin + (record + 1) * recordLength;
    if (cr < after) cr = next(after, '\r');
    if (lf < after) lf = next(after, '\n');
  }
}

// Counts a record if one of its character or numeric fields holds CR or LF.
void LineBreakScan::Hit(std::span<const std::uint8_t> record, std::uint32_t number) {
  // The byte found may lie in a field of another type, so the ranges decide whether the record
  // counts. It counts once, however many fields match.
  for (const Range& r : ranges_) {
    const void* field = record.data() + r.offset;
    if (std::memchr(field, '\r', r.width) != nullptr ||
        std::memchr(field, '\n', r.width) != nullptr) {
      if (records_++ == 0) {
        firstRecord_ = number;
        firstField_ = r.name;
      }
      return;
    }
  }
}

exporter::Warning LineBreakScan::Summary() const {
  if (records_ == 0) return {};
  exporter::Warning w{"line_breaks", *firstField_, firstRecord_, records_, {}};
  w.text = std::to_string(w.count) + (w.count == 1 ? " record holds" : " records hold") +
           " CR or LF in a character or numeric field (first: record " + std::to_string(w.record) +
           ", field " + w.field + "), which add lines to the text";
  return w;
}

}  // namespace korvelin::app
