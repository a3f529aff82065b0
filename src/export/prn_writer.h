#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/field_value.h"
#include "dbf/table_header.h"
#include "export/output_file.h"
#include "export/record_writer.h"
#include "export/workers.h"

namespace korvelin::exporter {

// The fixed-width text the interactive program writes, one line per record: the deletion
// flag, each field's text and its padding, CR LF. Character, numeric and logical fields are
// copied as stored, dates become MM/DD/YYYY, memo fields add only their padding. Beyond the
// interactive program's types (all-types mode): integers (width 11), currency (20), doubles
// (24) right-aligned as numbers, date-times as MM/DD/YYYY HH:MM:SS (19), varchar as its
// text; a null value is blank. After each text come blanks: one, or as many as make the
// column as wide as the name plus one, counting the stored width of the interactive
// program's types (so a date under a long name gets fewer) and the text width of the others.
//
// Lines are laid in a buffer pre-filled with the blanks of the line, so a record only costs
// the copies of its field texts; whole buffers go to the output, which may write one behind
// while the next is laid in a spare buffer, and RecordsWritten counts the lines that reached it.
class PrnWriter final : public RecordWriter {
 public:
  // `workers`: threads beside the caller's that lay long runs of records (see --threads).
  explicit PrnWriter(OutputFile& out, unsigned workers = 0);
  ~PrnWriter() override;
  PrnWriter(const PrnWriter&) = delete;
  PrnWriter& operator=(const PrnWriter&) = delete;

  // `fields`: the table's fields in record order, without _NullFlags.
  void Begin(std::span<const dbf::FieldInfo> fields) override;
  // A record straight from its stored bytes (deletion flag first): for tables whose fields
  // are all of the interactive program's types (C D L M N) or F.
  void WriteStored(std::span<const std::uint8_t> record);
  // The same for records that follow each other, `recordLength` bytes each (a part of one at
  // the end is left out).
  void WriteStored(std::span<const std::uint8_t> records, std::size_t recordLength);
  // A decoded record: one value per field given to Begin.
  void Write(bool deleted, std::span<const dbf::FieldValue> values) override;
  // Writes the last lines and commits the output.
  void Finish() override;
  // Writes the lines laid so far, without committing (a table that failed part-way): when it
  // returns they are out.
  void Flush();

  // A line of the field names (after Begin), each where its column starts, padded like the
  // columns, for --header.
  std::string HeaderLine(std::span<const dbf::FieldInfo> fields) const;

  // Records whose lines reached the output.
  std::uint64_t RecordsWritten() const { return out_.RecordsDelivered(); }
  std::size_t LineLength() const { return line_.size(); }
  // True when every field can be written from its stored bytes (WriteStored).
  bool StoredBytesSuffice() const { return storedOnly_; }
  bool MixedSuffices() const { return mixedSuffices_; }
  // The fields (as indexes into those given to Begin) whose text needs their decoded value.
  std::span<const std::uint32_t> ValueColumns() const { return valueColumns_; }
  // Readies WriteMixed: the codec of each of ValueColumns(), in order, and the table's
  // _NullFlags field (which holds the varchar length bits), or null.
  void PlanMixed(std::span<const dbf::Codec> codecs, const dbf::FieldInfo* nullFlags);
  // Records that follow each other, `recordLength` bytes each, whose binary fields are laid
  // straight from their stored bytes (the integers, doubles, currency and date-times of the
  // width their type has) or else decoded one by one. For tables without nulls
  // (MixedSuffices), after PlanMixed.
  void WriteMixed(std::span<const std::uint8_t> records, std::size_t recordLength);

 private:
  enum class Slot : std::uint8_t { Copy, Date, Blank, Value };
  struct Column {
    Slot slot;
    char type;
    std::uint32_t linePosition;
    std::uint32_t recordOffset;
    std::uint32_t width;  // of the text in the line
  };
  // A copy from the record to the line; neighbouring copies are merged.
  struct Copy {
    std::uint32_t from;
    std::uint32_t to;
    std::uint32_t length;
  };

  // How WriteMixed lays a value column.
  enum class Lay : std::uint8_t { Integer, Currency, Double, DateTime, Decoded };
  struct Planned {
    Lay lay;
    dbf::Codec codec;
    std::uint32_t column;
    std::uint32_t linePosition;  // the column's, copied so the loop reads one place
    std::uint32_t recordOffset;
    std::uint32_t width;
  };

  char* NextLine();
  // Hands the buffer's lines to the output; written behind, the next are laid in the spare.
  void HandOver();
  // Writes `count` lines out of `lines`, at once or behind.
  void WriteOut(const char* lines, std::size_t count);
  void AllocateSpare();
  // Starts the workers and the spare buffer; false when there are none.
  bool StartWorkers();
  // Lays a run of records into `lines` in parts, one per worker and one for this thread, or,
  // `writing`, every part by the workers while this thread writes the spare buffer out.
  void LayShared(char* lines, std::span<const std::uint8_t> run, std::size_t recordLength,
                 bool writing);
  // Takes the spare buffer for the lines to come; the full one becomes the spare, for this
  // thread to write out (the output writes nothing behind then: see WriteMixed).
  void SwapBuffers();
  // The next `count` lines of the buffer (room for them checked by the caller), laid blank
  // first if they never were.
  char* Lines(std::size_t count);
  // The stored bytes' part of a line: the copies and the narrow dates.
  void LayStored(char* out, const char* in) const;
  // The same for `count` records that follow each other, into lines that do.
  void LayStoredRun(char* lines, const char* in, std::size_t count, std::size_t recordLength) const;
  // The stored bytes and every value column of a run of records whose lines start at `lines`.
  void LayMixedRun(char* lines, std::span<const std::uint8_t> records,
                   std::size_t recordLength) const;
  // A value column down a run of records whose lines start at `lines`.
  void LayColumn(char* lines, const Planned& planned, std::span<const std::uint8_t> records,
                 std::size_t recordLength) const;
  void PutValue(char* out, const Column& column, const dbf::FieldValue& value);
  // A value column's whole text, blanks included.
  static void PutBinary(char* out, const Column& column, const dbf::FieldValue& value);

  OutputFile& out_;
  unsigned workerCount_;
  std::vector<Column> columns_;
  std::vector<Copy> copies_;
  std::vector<std::uint32_t> narrowDates_;  // columns of dates narrower than 8 bytes
  std::vector<std::uint32_t> valueColumns_;
  std::span<const dbf::FieldInfo> fields_;
  std::vector<Planned> planned_;
  std::uint32_t nullFlagsOffset_ = 0;
  std::uint32_t nullFlagsWidth_ = 0;
  std::string line_;  // the blank line: padding, date slashes, CR LF
  std::unique_ptr<char[]> buffer_;
  std::size_t linesLaid_ = 0;  // lines of the buffer laid blank so far
  std::size_t linesInBuffer_ = 0;
  std::size_t capacity_ = 0;  // lines the buffer holds
  // Started by the first long run of WriteMixed, with the spare buffer: the full lines being
  // written out while the workers lay the next.
  std::unique_ptr<Workers> workers_;
  std::unique_ptr<char[]> spare_;
  std::size_t spareLaid_ = 0;
  bool storedOnly_ = true;
  bool mixedSuffices_ = true;
};

// The text width of a field in the line, before its padding.
std::uint32_t PrnTextWidth(const dbf::FieldInfo& field);

}  // namespace korvelin::exporter
