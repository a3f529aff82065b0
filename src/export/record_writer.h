#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dbf/field_value.h"
#include "dbf/table_header.h"
#include "export/format_options.h"

namespace korvelin::exporter {

// A warning about a table's conversion, for its messages and the run's summary: what kind it
// is ("invalid_dates", "texts_cut", ...), the field and the record it first concerns when it
// names them (empty, 0: none), how many values or records it counts (0: it counts nothing),
// and the one line users are shown, which its maker writes from these.
struct Warning {
  std::string kind;
  std::string field;
  std::uint64_t record = 0;
  std::uint64_t count = 0;
  std::string text;
};

// Records as they are stored, one after another (a run the reader gives at once), and which of
// them are written.
struct StoredRun {
  std::span<const std::uint8_t> records;
  std::size_t recordLength = 0;
  std::uint32_t firstNumber = 1;  // the number of the first of them
  Deleted deleted = Deleted::Keep;
};

// Whether --deleted chooses a record of this deletion flag. Only 2Ah marks a deleted record;
// any other flag is a live record's.
inline bool Chosen(Deleted deleted, std::uint8_t flag) {
  return deleted == Deleted::Keep || (flag == '*') == (deleted == Deleted::Only);
}

// Where a writer of stored records gets the values it does not lay from the bytes itself.
class ValueSource {
 public:
  // Field `column` (of those given to Begin) of `record`, numbered `number`, decoded, a memo
  // with its content: false when it cannot be read, and the writing stops before that record.
  virtual bool Decode(std::span<const std::uint8_t> record, std::uint32_t number,
                      std::size_t column, dbf::FieldValue& value) = 0;

 protected:
  ~ValueSource() = default;
};

// One output format. The batch command reads a table and hands each record to a writer:
// Begin once with the fields selected for output, in output order (the table's _NullFlags is
// never among them), Write once per record with its deletion flag and one value per field given
// to Begin, in the same order, then Finish after the last record. A writer writes what it is
// given: which records and fields to pass is the caller's choice. Any call may throw
// OutputError (output_file.h); the output is then discarded, never left under its final name.
//
// Or, in place of Begin and Write, BeginStored and WriteRun, with whole runs of stored
// records: a writer that can lays its values straight from their bytes, any other decodes them
// through the ValueSource and writes them as Write does.
class RecordWriter {
 public:
  virtual ~RecordWriter() = default;

  // `fields` stays valid until Finish.
  virtual void Begin(std::span<const dbf::FieldInfo> fields) = 0;
  // `values` (and the bytes they view) are valid only during the call.
  virtual void Write(bool deleted, std::span<const dbf::FieldValue> values) = 0;
  // Everything written; for a file, the output stands under its final name when this returns.
  virtual void Finish() = 0;

  // Begin for WriteRun: `codecs` says how each of `fields` is stored, in records of
  // `recordLength` bytes.
  virtual void BeginStored(std::span<const dbf::FieldInfo> fields,
                           std::span<const dbf::Codec> codecs, std::size_t recordLength);
  // The records of `run` that --deleted chooses, each counted in `written` once it is written
  // (so a failed output can say how many were). False when the source could not read a value:
  // the record before that one is the last written.
  virtual bool WriteRun(const StoredRun& run, ValueSource& source, std::uint64_t& written);

  // What the writer had to change of the values it was given, one warning each, for the
  // caller to show once the output is complete.
  virtual std::vector<Warning> Warnings() const { return {}; }

 protected:
  // The number in the table of the record Write is given, when WriteRun gives it; else 0.
  std::uint32_t recordNumber_ = 0;

 private:
  std::vector<dbf::FieldValue> values_;
};

}  // namespace korvelin::exporter
