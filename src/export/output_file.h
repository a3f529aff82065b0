#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host_io.h"

namespace korvelin::exporter {

// A failed output: the host's errno (0 for a failure of another kind, such as a database
// error) and a message naming the output and the cause; `status`, when the cause has an exit
// status of its own (a locked database), else 0 and the status follows from `error`.
class OutputError : public std::runtime_error {
 public:
  OutputError(int errorNumber, const std::string& message, int statusNumber = 0)
      : std::runtime_error(message), error(errorNumber), status(statusNumber) {}
  int error;
  int status;
};

// An output already under its name, checked: absent; a regular file that may be replaced; or
// a device or pipe, opened for writing (`fd`, the caller's to close). Throws OutputError for
// one that may not be written.
struct ExistingOutput {
  bool exists = false;
  int fd = -1;
};
ExistingOutput CheckExistingOutput(host::HostIo& io, const std::string& path);

// Creates a new, empty file with a name of its own in the directory of `path`, for the output
// until it is complete: its descriptor, and its name in `temporary`. Throws OutputError.
int CreateTemporaryBeside(host::HostIo& io, const std::string& path, std::string& temporary);

// Text output through a buffer, every host call through a HostIo. A named file is written to a
// file of its own in its directory and put under its name only by Commit, so a failure (or an
// output never committed) leaves any earlier file of that name as it was and nothing else. A
// new name is written to a file without a name (O_TMPFILE), which Commit links to it: one
// directory operation, and nothing left behind by a crash. An existing name, or a file system
// without such files, takes a temporary file that Commit renames over the name. An existing
// output that may not be written is refused before anything is written. A stream (standard output),
// and an existing output that is not a regular file (a device or a pipe), is written straight
// through and never closed by this object.
class OutputFile {
 public:
  // Creates the temporary file for `path`; throws OutputError.
  OutputFile(host::HostIo& io, std::string path);
  // Writes to `fd`, which the caller owns; `name` is for messages.
  OutputFile(host::HostIo& io, int fd, std::string name);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Put(std::string_view bytes) {
    if (bytes.size() > BufferSize - used_) return PutLarge(bytes);
    // An empty view may have no address, which memcpy must not be given.
    if (bytes.empty()) return;
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  void Put(char c) {
    if (used_ == BufferSize) Flush();
    buffer_[used_++] = c;
  }
  // Room for `size` bytes (at most Capacity()) at the returned place; Advance says how many
  // of them were filled.
  char* Reserve(std::size_t size) {
    if (size > BufferSize - used_) Flush();
    return buffer_.get() + used_;
  }
  void Advance(std::size_t size) { used_ += size; }
  // Every byte put so far, written out or not.
  std::uint64_t BytesPut() const { return bytesFlushed_ + used_; }
  // The room left before the buffer must be written out.
  std::size_t Room() const { return BufferSize - used_; }
  // The whole texts of records laid elsewhere, at most Room() bytes in all: `text`, where
  // the records end at ends[i] - base.
  void PutRecords(std::string_view text, std::span<const std::uint32_t> ends, std::uint32_t base) {
    const auto at = static_cast<std::uint32_t>(used_) - base;
    for (const std::uint32_t end : ends) ends_.push_back(at + end);
    std::memcpy(buffer_.get() + used_, text.data(), text.size());
    used_ += text.size();
    recordsPut_ += ends.size();
  }
  // Says that a record's text is all put; RecordsDelivered counts those that reached the host.
  void EndRecord() {
    ends_.push_back(static_cast<std::uint32_t>(used_));
    ++recordsPut_;
  }
  // The records whose whole text has been written out, those of a write that failed part-way
  // included.
  std::uint64_t RecordsDelivered() const { return recordsDelivered_; }
  static constexpr std::size_t Capacity() { return BufferSize; }

  // Writes out what the buffer holds.
  void Flush() { WriteNow(); }
  // Writes out what the buffer holds, then `bytes` straight from where they are.
  void WriteThrough(std::string_view bytes);
  // The whole texts of records, `text`, where the records end at `ends`: kept in the buffer
  // when they are short, else written out at once after what it holds. A failed write counts
  // the records written whole.
  void WriteRecords(std::string_view text, std::span<const std::uint32_t> ends);
  // The records whose whole text was put so far, written out or not.
  std::uint64_t RecordsPut() const { return recordsPut_; }
  // Everything written: flushes, and for a file closes it and puts it under its final name.
  void Commit();
  // Whether Commit puts the file on the disk (fsync) before it takes the final name, so a
  // crash leaves the old file or the new one. On by default; an export that can be made
  // again may skip it, since it costs as much as the writing itself.
  bool SyncOnCommit = true;
  // One output of records appended table after table: Commit only writes out what was put,
  // until CommitHeld puts the file under its final name.
  void HoldCommit() { held_ = true; }
  void CommitHeld() {
    held_ = false;
    Commit();
  }
  // Takes back everything put after the first `bytes` (a BytesPut() of earlier), so that the
  // file ends as it did then. Only for a file written under a temporary name; throws
  // OutputError.
  void TruncateTo(std::uint64_t bytes);
  // Gives up: closes and removes the temporary file. Also done by the destructor when the
  // output was not committed. Never throws.
  void Discard() noexcept;

  const std::string& Name() const { return name_; }
  // Written straight through (a stream, a device, a pipe): what was flushed is out for good.
  bool Streams() const { return streams_; }

 private:
  static constexpr std::size_t BufferSize = 1024 * 1024;

  void PutLarge(std::string_view bytes);
  void WriteNow();
  // Writes `bytes`, in which the last `records` records put end (at `ends`); a failure counts
  // those written whole and fails.
  void WriteCounted(std::string_view bytes, std::uint64_t records,
                    std::span<const std::uint32_t> ends);
  void CommitUnnamed();
  [[noreturn]] void Fail(std::string_view doing, int error);

  host::HostIo& io_;
  std::string name_;       // the final name
  std::string temporary_;  // the named temporary file, if any
  bool unnamed_ = false;   // fd_ is a file without a name yet
  int fd_ = -1;
  bool owned_ = false;  // fd_ is ours to close
  bool streams_ = false;
  bool done_ = false;
  bool held_ = false;  // HoldCommit
  // Not cleared: only the pages of a buffer that is used are ever touched.
  std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(BufferSize);
  std::size_t used_ = 0;
  std::uint64_t bytesFlushed_ = 0;   // put before the buffer's bytes
  std::vector<std::uint32_t> ends_;  // where each record ended in buffer_, in order
  std::uint64_t recordsPut_ = 0;
  std::uint64_t recordsDelivered_ = 0;
};

}  // namespace korvelin::exporter
