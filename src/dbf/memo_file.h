#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dbf/byte_source.h"
#include "dbf/directory_listings.h"
#include "dbf/flavour.h"
#include "platform/host/host_io.h"

namespace korvelin::dbf {

// A table's memo file, read-only: a dBASE III or dBASE IV/7 .DBT or an .FPT. Blocks are read
// as they are asked for, from a file or from bytes held in memory; nothing outside the file's
// bytes is ever trusted.
class MemoFile {
 public:
  explicit MemoFile(host::HostIo& io) : io_(io) {}
  ~MemoFile();
  MemoFile(const MemoFile&) = delete;
  MemoFile& operator=(const MemoFile&) = delete;

  // Finds the memo file beside the table (its name with .DBT or .FPT, in any case) and reads
  // its header. False with Problem() set when there is none or it cannot be read.
  bool Open(const std::string& tablePath, MemoKind kind, DirectoryListings* listings = nullptr);
  // Reads the memo file from `source` (which must allow reads at any offset), named `name`.
  bool Open(std::unique_ptr<ByteSource> source, std::string name, MemoKind kind);

  // The content of the memo at `block` into `out`: false with Problem() set for a pointer
  // outside the file, into its header or to a damaged block, or a failed read.
  bool Read(std::uint64_t block, std::string& out, bool& binary);

  MemoKind Kind() const { return kind_; }
  std::uint32_t BlockSize() const { return blockSize_; }
  const std::string& Path() const { return path_; }
  const std::string& Problem() const { return problem_; }
  void Close();

 private:
  bool Fail(std::string problem);
  // The window holds `size` bytes from `offset` on, or as many as the file has.
  bool Cover(std::uint64_t offset, std::size_t size);
  bool ReadAt(std::uint64_t offset, std::size_t size, std::string& out);
  bool ReadDbt3(std::uint64_t offset, std::string& out);

  host::HostIo& io_;
  std::unique_ptr<ByteSource> source_;
  MemoKind kind_ = MemoKind::None;
  std::uint32_t blockSize_ = 0;
  std::uint64_t size_ = 0;
  std::string window_;  // the file's bytes from windowStart_, read ahead
  std::uint64_t windowStart_ = 0;
  std::string path_;
  std::string problem_;
};

// The file beside a table whose name is the table's with another extension: its path, empty
// when there is none; `error` is the errno of a look that failed (the file may be there), else 0.
struct BesideFile {
  std::string path;
  int error = 0;
};

// The file beside `tablePath` whose name is the table's with `extension` (".dbt"), compared
// without regard to case: the exact lower and upper case names first, then the directory.
// With `listings`, the directory is listed once for the run and the names looked up in it.
BesideFile FindBeside(host::HostIo& io, const std::string& tablePath, std::string_view extension,
                      DirectoryListings* listings = nullptr);

}  // namespace korvelin::dbf
