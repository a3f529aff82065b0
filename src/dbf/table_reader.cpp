/*
 * Opens a table from a path or a byte source, has its header checked, and hands out its records in
 * stored order, raw or decoded. Both ways of opening end in one routine, which resets the state
 * and puts the read position just behind the header. The sequential calls share one buffer, a read
 * position and a record number that have to advance together, while scans keep a place of their
 * own. Memo content is fetched during decoding, once OpenMemo has switched it on. Failures to open
 * are returned; a failure in reading records in order stays in error_ and stops further reads.
 */
#include "dbf/table_reader.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "dbf/field_decode.h"

namespace korvelin::dbf {

namespace {

// Enough for the longest header (65535 bytes) of any flavour.
constexpr std::size_t HeaderReadBytes = 65536;
// Records are read in pieces of about this size.
constexpr std::size_t ReadPieceBytes = 1024 * 1024;

// Expects the mode of something already known not to be a regular file: whatever is no directory,
// pipe or socket falls through to "a device".
std::string_view NotAFileWords(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "a device";
}

}  // namespace

TableReader::TableReader(host::HostIo& io) : io_(io), memo_(io) {}

TableReader::~TableReader() { Close(); }

// Can be called repeatedly, and both forms of Open start with it. The header, the counters and
// error_ keep their values; the null source_ is what makes the record calls return nothing
// afterwards.
int TableReader::Close() {
  memo_.Close();
  memoOpen_ = false;
  memoLookup_ = nullptr;
  source_.reset();
  return 0;
}

// Takes errno as it stands, so nothing that could change it may run between the failed call and
// this one. The number stays 0, which marks a host failure.
std::optional<TableError> TableReader::HostFailure(HostCall call, std::string context) {
  return TableError{0, call, errno, std::move(context), {}};
}

// A read that failed: what the source says of it goes into the context.
std::optional<TableError> TableReader::ReadFailure(std::string context) {
  // Asking the source for its problem and building the text may both change errno, which
  // HostFailure reads, so it is saved here and put back before that call.
  const int error = errno;
  const std::string problem = source_->Problem();
  if (!problem.empty()) context += ": " + problem;
  errno = error;
  return HostFailure(HostCall::Read, std::move(context));
}

std::optional<TableError> TableReader::Open(const std::string& path, const ReaderOptions& options) {
  Close();
  path_ = path;
  error_.reset();
  const std::string failedOpen = "cannot open " + path;
  // Non-blocking, so a FIFO given as a table cannot hang the open; it is refused below.
  const int fd =
      host::OpenRetrying(io_, AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return HostFailure(HostCall::Open, failedOpen);
  struct stat info {};
  const bool stated = host::StatRetrying(io_, fd, info) == 0;
  // Plain files only: a directory, pipe or device is not a table.
  if (stated && !S_ISREG(info.st_mode)) errno = EACCES;
  // Two cases share this exit: the stat failed, or it succeeded on something that is not a regular
  // file. The second is reported as a failed open with EACCES, so both look like host failures to
  // the caller.
  if (!stated || !S_ISREG(info.st_mode)) {
    // Closing may overwrite errno, and the failure must carry the value from before it.
    const int error = errno;
    host::CloseOnce(io_, fd);
    errno = error;
    auto failure = HostFailure(stated ? HostCall::Open : HostCall::Stat, failedOpen);
    if (stated) {
      failure->flavour = path + " is " + std::string(NotAFileWords(info.st_mode)) + ", not a table";
    }
    return failure;
  }
  auto source = std::make_unique<FileSource>(io_, fd, static_cast<std::uint64_t>(info.st_size));
  // With no memo lookup passed, OpenMemo searches for the memo file by the table's path.
  return Open(std::move(source), path, options, nullptr);
}

std::optional<TableError> TableReader::Open(std::unique_ptr<ByteSource> source,
                                            const std::string& name, const ReaderOptions& options,
                                            MemoLookup memo) {
  Close();
  options_ = options;
  path_ = name;
  source_ = std::move(source);
  memoLookup_ = std::move(memo);
  error_.reset();
  recordNumber_ = 0;
  endAfter_.reset();
  blankedMemos_ = 0;
  firstMemoProblem_.clear();
  firstBlankedRecord_ = 0;
  firstBlankedField_.clear();
  memoProblem_.clear();

  std::vector<std::uint8_t> head(HeaderReadBytes);
  // A source of known size gets a buffer no longer than itself; one that cannot tell its size is
  // asked for the full 65536 bytes, and the buffer is then cut to what arrived.
  if (const auto size = source_->Size()) head.resize(std::min<std::uint64_t>(*size, head.size()));
  const ssize_t got = source_->ReadAt(std::as_writable_bytes(std::span(head)), 0);
  if (got < 0) return ReadFailure("Error reading " + name);
  head.resize(static_cast<std::size_t>(got));
  auto parsed = ParseHeader(head, name, options.rules);
  if (auto* error = std::get_if<TableError>(&parsed)) {
    // A table refused under the narrow rules is parsed a second time with all types admitted, only
    // to learn whether that would have succeeded. The error returned is still the first one.
    error->allTypesReads = !options.rules.allTypes &&
                           std::holds_alternative<TableHeader>(ParseHeader(head, name, {true}));
    return std::move(*error);
  }
  header_ = std::move(std::get<TableHeader>(parsed));
  // A stream tells its size only at its end: it is taken to hold the records counted.
  fileSize_ = source_->Size().value_or(std::uint64_t{header_.headerLength} +
                                       std::uint64_t{header_.recordCount} * header_.recordLength);

  // The buffer is made by the first read that needs it.
  buffer_.clear();
  // Refill sizes the buffer only when it is empty, so a buffer left from an earlier table would
  // keep a size made for another record length.
  buffer_.shrink_to_fit();
  nextInBuffer_ = 0;
  bufferRecords_ = 0;
  readPosition_ = header_.headerLength;
  // One string per field, all made before decoding starts: decoded memo values view these strings,
  // so the vector must not be resized while such values are in use.
  memoTexts_.assign(header_.fields.size(), {});
  // Switched off until OpenMemo sets it, so that opening the memo file now or by a later call
  // follows the same path.
  options_.memos = false;
  if (options.memos) return OpenMemo();
  return std::nullopt;
}

// Without an open table or memo fields this succeeds and leaves memoOpen_ false. With
// blankBadMemos a memo file that will not open is no failure here either: its problem is kept, and
// FillMemo blanks each memo value for it.
std::optional<TableError> TableReader::OpenMemo() {
  options_.memos = true;
  if (!source_ || !header_.HasMemoFields()) return std::nullopt;
  if (memoLookup_) {
    MemoBytes memo = memoLookup_(header_.flavour.memo);
    memoOpen_ = memo.source && memo_.Open(std::move(memo.source), memo.name, header_.flavour.memo);
    memoProblem_ = memo.source ? memo_.Problem() : memo.problem;
    if (memoOpen_) memoProblem_.clear();
  } else {
    memoOpen_ = memo_.Open(path_, header_.flavour.memo, options_.listings);
    if (!memoOpen_) memoProblem_ = memo_.Problem();
  }
  if (!memoOpen_ && !options_.blankBadMemos) {
    return TableError{MemoError, HostCall::None, 0, path_ + ": " + memoProblem_, {}};
  }
  return std::nullopt;
}

std::uint64_t TableReader::RecordsPresent() const {
  // Keeps the unsigned subtraction below from wrapping when the file ends within its header, and
  // the division from meeting a zero.
  if (fileSize_ <= header_.headerLength || header_.recordLength == 0) return 0;
  // The division drops an incomplete record at the end: with a 97-byte header, 20-byte records and
  // a 158-byte file, 61 bytes follow the header, which gives 3 records and ignores the last byte.
  return (fileSize_ - header_.headerLength) / header_.recordLength;
}

// The caller must have checked that recordNumber_ is below LastRecord(), or the subtraction wraps,
// and must have used up buffer_ first, because readPosition_ already lies behind the records
// buffered there.
std::size_t TableReader::ReadInto(std::span<std::uint8_t> into) {
  const std::size_t length = header_.recordLength;
  const std::uint64_t left = LastRecord() - recordNumber_;
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(left, into.size() / length));
  const ssize_t got =
      source_->ReadAt(std::as_writable_bytes(into.first(wanted * length)), readPosition_);
  const std::string context = "reading the records of " + path_;
  if (got < 0) {
    error_ = ReadFailure(context);
    return 0;
  }
  // A short read counts only its whole records, and the position moves by those alone. With
  // 100-byte records and 250 bytes read, 2 records are returned and the next read starts at the
  // third again; if that still yields only 50 bytes, the table is reported as cut short.
  const std::size_t records = static_cast<std::size_t>(got) / length;
  readPosition_ += records * length;
  if (records == 0) error_ = TableError{TableCutShort, HostCall::None, 0, context, {}};
  return records;
}

// Reads the next piece of whole records; false when none could be read.
bool TableReader::Refill() {
  // A small table needs no more than its records: a run of many small tables would spend
  // its time on faulting in pages it never fills.
  if (buffer_.empty()) {
    const std::size_t length = header_.recordLength;
    // With 100-byte records, a table of 50 gets 5000 bytes, while a large one gets 10485 records,
    // the most that fit in a piece. The lower bound of 1 keeps room for a record longer than a
    // piece.
    buffer_.resize(std::max<std::size_t>(
                       1, std::min<std::uint64_t>(header_.recordCount, ReadPieceBytes / length)) *
                   length);
  }
  // The buffer keeps its size after a short read, so bufferRecords_, not buffer_.size(), tells how
  // much of it is valid. After a failure both counters are 0 and the buffer counts as used up.
  bufferRecords_ = ReadInto(buffer_);
  nextInBuffer_ = 0;
  return bufferRecords_ > 0;
}

std::span<const std::uint8_t> TableReader::NextRecordsInto(std::span<std::uint8_t> window) {
  // This call leaves no current record, so Decode has nothing to work on afterwards; the records
  // in the window are decoded with DecodeAt.
  record_ = {};
  if (error_ || !source_ || recordNumber_ >= LastRecord()) return {};
  const std::size_t length = header_.recordLength;
  // Records Next read ahead into the reader's own buffer come first.
  std::size_t count = std::min(bufferRecords_ - nextInBuffer_, window.size() / length);
  // Buffered records are not topped up from the source: with 30 left and a window for 100, this
  // call gives 30, and the next one reads straight into the window.
  if (count > 0) {
    std::memcpy(window.data(), buffer_.data() + nextInBuffer_ * length, count * length);
    nextInBuffer_ += count;
  } else {
    count = ReadInto(window);
  }
  recordNumber_ += static_cast<std::uint32_t>(count);
  return window.first(count * length);
}

// The span returned points into buffer_, so it holds only until a later call refills the buffer or
// the table is opened anew.
std::span<const std::uint8_t> TableReader::Next() {
  record_ = {};
  if (error_ || !source_ || recordNumber_ >= LastRecord()) return record_;
  if (nextInBuffer_ == bufferRecords_ && !Refill()) return record_;
  const std::size_t length = header_.recordLength;
  record_ = std::span<const std::uint8_t>(buffer_).subspan(nextInBuffer_ * length, length);
  ++nextInBuffer_;
  ++recordNumber_;
  return record_;
}

std::span<const std::uint8_t> TableReader::NextRecords() {
  record_ = {};
  if (error_ || !source_ || recordNumber_ >= LastRecord()) return record_;
  if (nextInBuffer_ == bufferRecords_ && !Refill()) return record_;
  const std::size_t length = header_.recordLength;
  // Gives whatever is left in the buffer, so it can follow Next: after two calls of Next on a
  // buffer of 500 records it returns 498, and the record number goes from 2 to 500.
  const std::size_t count = bufferRecords_ - nextInBuffer_;
  const auto records =
      std::span<const std::uint8_t>(buffer_).subspan(nextInBuffer_ * length, count * length);
  nextInBuffer_ = bufferRecords_;
  recordNumber_ += static_cast<std::uint32_t>(count);
  record_ = records.last(length);
  return records;
}

bool TableReader::ScanStored(
    const std::function<bool(std::span<const std::uint8_t>, std::uint32_t)>& visit, bool within) {
  const std::size_t length = header_.recordLength;
  if (!source_ || length == 0) return true;
  std::vector<std::uint8_t> piece(
      std::max<std::size_t>(1,
                            std::min<std::uint64_t>(header_.recordCount, ReadPieceBytes / length)) *
      length);
  std::uint64_t position = header_.headerLength;
  // Limited to the records the file really holds, so a file shorter than its header claims ends
  // the scan normally instead of failing it.
  std::uint64_t left = std::min<std::uint64_t>(header_.recordCount, RecordsPresent());
  std::uint32_t number = 0;
  // A stream read once gives its records again only as far as it keeps them.
  const std::uint64_t end = source_->RereadLimit();
  while (left > 0) {
    if (position + length > end) {
      if (within) return true;
      errno = ESPIPE;
      return false;
    }
    // Only whole records before the limit are asked for. With a 300-byte header, 100-byte records
    // and a limit of 1000, 7 records are read; the next would end at 1100, so the check above then
    // ends the scan.
    const std::uint64_t fit = std::min<std::uint64_t>(left, (end - position) / length);
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(fit, piece.size() / length)) * length;
    const ssize_t got =
        source_->ReadAt(std::as_writable_bytes(std::span(piece).first(wanted)), position);
    if (got < 0) return false;
    const std::size_t records = static_cast<std::size_t>(got) / length;
    for (std::size_t r = 0; r < records; ++r) {
      // Numbers start at 1. A visitor that has seen enough ends the scan with true, since false is
      // kept for failures.
      if (!visit(std::span(piece).subspan(r * length, length), ++number)) return true;
    }
    // The source ended before its stated size; without this exit the loop would repeat the same
    // read forever.
    if (records == 0) break;
    position += records * length;
    left -= records;
  }
  return true;
}

std::optional<std::string> TableReader::SampleText(std::size_t limit) {
  std::string sample;
  // Field names are text in the table's page too, and often the only text of a small table.
  for (const FieldInfo& f : header_.fields) {
    if (!f.system) sample += f.name + ' ';
  }
  const bool read = ScanStored(
      [&](std::span<const std::uint8_t> record, std::uint32_t) {
        for (std::size_t i = 0; i < header_.fields.size(); ++i) {
          const FieldInfo& f = header_.fields[i];
          if (header_.codecs[i] == Codec::Text && !f.binary) {
            sample.append(reinterpret_cast<const char*>(record.data() + f.offset), f.width);
            sample += ' ';
          } else if (header_.codecs[i] == Codec::Varchar && !f.binary) {
            // Unlike plain character fields, these are decoded with the record's null flags, and a
            // value that does not come out as text adds only the separating space.
            const FieldValue value =
                DecodeField(f, Codec::Varchar, record, NullFlagsOf(header_, record));
            if (value.kind == ValueKind::Text) sample.append(value.bytes);
            sample += ' ';
          } else if (memoOpen_) {
            AppendMemoText(i, record, sample);
          }
        }
        // The limit is tested after a whole record, so the sample can run past it by that record's
        // text, memos included. Deleted records are sampled too, as the flag is not looked at.
        return sample.size() < limit;
      },
      true);
  if (!read) return std::nullopt;
  return sample;
}

// A memo's text counts for the guess as much as the character fields: it is often the only
// text with letters beyond ASCII. A memo that cannot be read is left out here; reading the
// records reports it.
void TableReader::AppendMemoText(std::size_t field, std::span<const std::uint8_t> record,
                                 std::string& sample) {
  const FieldValue value = DecodeField(header_.fields[field], header_.codecs[field], record,
                                       NullFlagsOf(header_, record));
  // Every field not taken as text by the caller arrives here, numbers and dates included, so the
  // kind has to be checked before the integer is used as a block number.
  if (value.kind != ValueKind::Memo || value.invalid || value.binary) return;
  // A local string, because memoTexts_ may still be viewed by values decoded earlier.
  std::string text;
  bool binary = false;
  if (!memo_.Read(static_cast<std::uint64_t>(value.integer), text, binary) || binary) return;
  sample += text;
  sample += ' ';
}

void TableReader::NoteBlanked(const std::string& problem, std::size_t field, std::uint32_t number) {
  // Every blanked memo is counted, but only the first one's reason, record and field are kept.
  if (blankedMemos_++ != 0) return;
  firstMemoProblem_ = problem;
  firstBlankedRecord_ = number;
  firstBlankedField_ = header_.fields[field].name;
}

bool TableReader::FillMemo(FieldValue& value, std::size_t field, std::uint32_t number) {
  if (!memoOpen_) {
    if (!options_.blankBadMemos) return false;
    NoteBlanked(memoProblem_, field, number);
    value.kind = ValueKind::Empty;
    return true;
  }
  std::string& text = memoTexts_[field];
  bool binary = false;
  // An invalid pointer is tested first, so its integer is never used to read a block.
  if (value.invalid || !memo_.Read(static_cast<std::uint64_t>(value.integer), text, binary)) {
    const std::string problem =
        value.invalid ? "memo pointer '" + std::string(value.raw) + "' is not a block number"
                      : memo_.Problem();
    if (!options_.blankBadMemos) {
      error_ = TableError{MemoError,
                          HostCall::None,
                          0,
                          path_ + ": record " + std::to_string(number) + ", field " +
                              header_.fields[field].name + ": " + problem,
                          {}};
      return false;
    }
    NoteBlanked(problem, field, number);
    value.kind = ValueKind::Empty;
    // A blanked memo must look like an ordinary empty value, so the mark of the bad pointer goes
    // as well.
    value.invalid = false;
    return true;
  }
  // The content lives in this field's slot and is replaced when a memo of the same field is next
  // read; a caller that needs it longer must copy it.
  value.bytes = text;
  value.binary = value.binary || binary;
  return true;
}

bool TableReader::DecodeAt(std::span<const std::uint8_t> record, std::uint32_t number,
                           std::size_t field, FieldValue& value) {
  value = DecodeField(header_.fields[field], header_.codecs[field], record,
                      NullFlagsOf(header_, record));
  // With memos switched off, a memo field succeeds as it is, holding its block number instead of
  // its content.
  return value.kind != ValueKind::Memo || !options_.memos || FillMemo(value, field, number);
}

// Needs a current record, as left by Next or NextRecords. It stops at the first field that fails,
// and the values after that one are then not from this record.
bool TableReader::Decode(std::vector<FieldValue>& values) {
  values.resize(header_.fields.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!DecodeAt(record_, recordNumber_, i, values[i])) return false;
  }
  return true;
}

}  // namespace korvelin::dbf
