#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "export/prn_writer.h"
#include "platform/host/host_io.h"

namespace korvelin::app {

// A failed output operation: the error number the interactive program would give for it
// (5 access denied, 101 disk write error, ...) and what was being done.
struct OutputFailure {
  int number;
  std::string doing;
};

// The file (or standard output) a table's text goes to, written through a HostIo. It counts
// the records whose lines reached the output, so a failure can say how many did. An existing
// file that may not be written (read-only, or not checkable) is refused before it is touched.
class BatchOutput final : public exporter::LineSink {
 public:
  explicit BatchOutput(host::HostIo& io) : io_(io) {}
  ~BatchOutput() override;
  BatchOutput(const BatchOutput&) = delete;
  BatchOutput& operator=(const BatchOutput&) = delete;

  // Creates (or empties) `path`; throws OutputFailure.
  void Create(const std::string& path);
  // Standard output: written, never closed.
  void UseStandardOutput();
  void Lines(std::string_view text, std::uint32_t count) override;
  // Closes a file; throws OutputFailure.
  void Close();

  std::uint64_t RecordsWritten() const { return recordsWritten_; }
  void ResetCount() { recordsWritten_ = 0; }
  // The file's identity once created, to keep later tables from writing over it.
  dev_t Device() const { return device_; }
  ino_t Inode() const { return inode_; }

 private:
  [[noreturn]] void Fail(int error, bool writing, const std::string& doing);

  host::HostIo& io_;
  std::string name_;
  int fd_ = -1;
  bool owned_ = false;
  std::uint64_t recordsWritten_ = 0;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace korvelin::app
