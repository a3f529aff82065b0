#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dbf/byte_source.h"
#include "dbf/field_value.h"
#include "dbf/memo_file.h"
#include "dbf/table_header.h"
#include "platform/host/host_io.h"

namespace korvelin::dbf {

// The memo file of a table read from a source other than a file: its bytes (readable at any
// offset) and name, or no source and why there is none.
struct MemoBytes {
  std::unique_ptr<ByteSource> source;
  std::string name;
  std::string problem;
};
using MemoLookup = std::function<MemoBytes(MemoKind)>;

struct ReaderOptions {
  HeaderRules rules;
  bool memos = false;          // open the memo file and give memo fields their content
  bool blankBadMemos = false;  // a missing or damaged memo reads as Empty (counted), not a failure
  DirectoryListings* listings = nullptr;  // the run's listings, to find the memo file in
};

// Reads one table, host-native and read-only: the header of every flavour, then the records in
// stored order through a buffer of whole records (never a memory map: a table cut while it is
// read ends in 213, not a crash), and decodes them to FieldValues. A table is a file, read
// through the HostIo given, or any ByteSource (standard input, an archive member), read in
// order from its start.
class TableReader {
 public:
  explicit TableReader(host::HostIo& io);
  ~TableReader();
  TableReader(const TableReader&) = delete;
  TableReader& operator=(const TableReader&) = delete;

  // Opens `path` and reads its header; the error when it cannot be read as a table.
  std::optional<TableError> Open(const std::string& path, const ReaderOptions& options);
  // Reads the table from `source`, named `name` in messages; its memo file, when one is asked
  // for, is what `memo` gives.
  std::optional<TableError> Open(std::unique_ptr<ByteSource> source, const std::string& name,
                                 const ReaderOptions& options, MemoLookup memo);
  // Opens the memo file of the table open, as options.memos would have (for a table whose
  // records have not been read yet).
  std::optional<TableError> OpenMemo();

  const TableHeader& Header() const { return header_; }
  std::uint64_t FileSize() const { return fileSize_; }
  // The whole records the file holds after the header, whatever the header's count says.
  std::uint64_t RecordsPresent() const;
  // The memo file, when one was asked for and opened; else why not in MemoProblem().
  const MemoFile* Memo() const { return memoOpen_ ? &memo_ : nullptr; }
  const std::string& MemoProblem() const { return memoProblem_; }

  // The next record (1 to the header's count) in stored order, deletion flag first; empty
  // after the last one, or when the file ends early or a read fails (then Error() is set).
  std::span<const std::uint8_t> Next();
  // The records that follow, as many whole ones as are read at once (for callers that need
  // only the stored bytes); empty after the last, or with Error() set, as for Next. The last
  // of them is then the current record.
  std::span<const std::uint8_t> NextRecords();
  // The same read into `window` (whole records, one at least), which the caller owns: the
  // records read, at its start.
  std::span<const std::uint8_t> NextRecordsInto(std::span<std::uint8_t> window);
  // The records Next and NextRecords may still give.
  std::uint32_t RecordsLeft() const { return LastRecord() - std::min(recordNumber_, LastRecord()); }
  std::uint32_t RecordNumber() const { return recordNumber_; }
  // Next and NextRecords end after record `last` (at most the header's count): a look at the
  // first records only.
  void EndAfter(std::uint32_t last) { endAfter_ = last; }

  // The record last read, decoded: one value per field of the header. False (Error() set)
  // for a memo that cannot be read, unless blankBadMemos.
  bool Decode(std::vector<FieldValue>& values);
  // Field `field` of `record` (one of a run NextRecords gave, or the record last read,
  // numbered `number`), decoded, memo content included; false as for Decode.
  bool DecodeAt(std::span<const std::uint8_t> record, std::uint32_t number, std::size_t field,
                FieldValue& value);
  // Memos read as Empty because they could not be read (blankBadMemos), and the first reason.
  std::uint64_t BlankedMemos() const { return blankedMemos_; }
  const std::string& FirstMemoProblem() const { return firstMemoProblem_; }
  // The record and field of the first of them.
  std::uint32_t FirstBlankedRecord() const { return firstBlankedRecord_; }
  const std::string& FirstBlankedField() const { return firstBlankedField_; }

  // The field names, the bytes of the character and varchar fields of the first records, and
  // their memo text when the memo file is open (at most about `limit` bytes), for the code page
  // guess; read apart from the records Next gives. nullopt (errno set) when a read fails, since
  // a guess from less text could choose another page.
  std::optional<std::string> SampleText(std::size_t limit);

  // Calls `visit` with each record in stored order and its number, up to the header's count,
  // until it returns false; read apart from the records Next gives. False (errno set) when a
  // read fails, or (ESPIPE) when a stream cannot give its records twice that far, unless
  // `within`: then the records it can give are enough.
  bool ScanStored(const std::function<bool(std::span<const std::uint8_t>, std::uint32_t)>& visit,
                  bool within = false);

  const std::optional<TableError>& Error() const { return error_; }
  // Releases the table (and memo file). The table was only read, so a failed close loses
  // nothing and is not reported: 0.
  int Close();

 private:
  std::optional<TableError> HostFailure(HostCall call, std::string context);
  std::optional<TableError> ReadFailure(std::string context);
  bool Refill();
  // Reads the next records into `into`, at most as many as it holds: how many, 0 (Error() set)
  // when none could be read.
  std::size_t ReadInto(std::span<std::uint8_t> into);
  bool FillMemo(FieldValue& value, std::size_t field, std::uint32_t number);

  host::HostIo& io_;
  ReaderOptions options_;
  std::string path_;
  std::unique_ptr<ByteSource> source_;
  MemoLookup memoLookup_;
  std::uint64_t fileSize_ = 0;
  TableHeader header_;
  void AppendMemoText(std::size_t field, std::span<const std::uint8_t> record, std::string& sample);

  MemoFile memo_;
  bool memoOpen_ = false;
  std::string memoProblem_;

  std::vector<std::uint8_t> buffer_;
  std::size_t bufferRecords_ = 0;  // whole records in buffer_
  std::size_t nextInBuffer_ = 0;
  std::uint64_t readPosition_ = 0;
  std::uint32_t recordNumber_ = 0;
  std::optional<std::uint32_t> endAfter_;
  std::uint32_t LastRecord() const {
    return endAfter_ ? std::min(*endAfter_, header_.recordCount) : header_.recordCount;
  }
  std::span<const std::uint8_t> record_;
  std::vector<std::string> memoTexts_;  // per field, the content its value views
  std::uint64_t blankedMemos_ = 0;
  std::string firstMemoProblem_;
  std::uint32_t firstBlankedRecord_ = 0;
  std::string firstBlankedField_;
  void NoteBlanked(const std::string& problem, std::size_t field, std::uint32_t number);
  std::optional<TableError> error_;
};

}  // namespace korvelin::dbf
