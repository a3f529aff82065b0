#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "platform/host/host_io.h"

namespace korvelin::dbf {

// Where the bytes of a table or memo file come from: a file, memory, or a stream (standard
// input, an archive member) that is read once from its start.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to buffer.size() bytes from `offset`: the count read (fewer only at the end), or -1
  // with errno set.
  virtual ssize_t ReadAt(std::span<std::byte> buffer, std::uint64_t offset) = 0;
  // The size in bytes, or nullopt when only the end tells (a stream).
  virtual std::optional<std::uint64_t> Size() const = 0;
  // While every read ends before this offset, every byte read can be read again (for a file,
  // always).
  virtual std::uint64_t RereadLimit() const { return std::numeric_limits<std::uint64_t>::max(); }
  // Why the last read failed, when errno alone does not say it (a damaged archive).
  virtual std::string Problem() const { return {}; }
};

// A file read through the host by its descriptor, which the source owns.
class FileSource final : public ByteSource {
 public:
  FileSource(host::HostIo& io, int fd, std::uint64_t size) : io_(io), fd_(fd), size_(size) {}
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  ssize_t ReadAt(std::span<std::byte> buffer, std::uint64_t offset) override;
  std::optional<std::uint64_t> Size() const override { return size_; }

 private:
  host::HostIo& io_;
  int fd_;
  std::uint64_t size_;
};

// Bytes held in memory (a memo file taken from an archive).
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  ssize_t ReadAt(std::span<std::byte> buffer, std::uint64_t offset) override;
  std::optional<std::uint64_t> Size() const override { return bytes_.size(); }

 private:
  std::string bytes_;
};

// A stream read in order through `pull` (which fills what it can of a buffer: the count, 0 at
// the end, -1 with errno set). Its first bytes are kept, so the header and the text sampled for
// the code page can be read again before the records; reads further back start the stream
// again through `reopen` (an archive member is read once more), or fail with ESPIPE without.
class StreamSource final : public ByteSource {
 public:
  using Pull = std::function<ssize_t(std::span<std::byte>)>;
  // `size`: the size the stream states, when it states one; `problem`: why a pull failed;
  // `reopen`: the stream from its start again, or null.
  StreamSource(Pull pull, std::optional<std::uint64_t> size,
               std::function<std::string()> problem = {}, std::function<Pull()> reopen = {})
      : pull_(std::move(pull)),
        size_(size),
        problem_(std::move(problem)),
        reopen_(std::move(reopen)) {}

  ssize_t ReadAt(std::span<std::byte> buffer, std::uint64_t offset) override;
  std::optional<std::uint64_t> Size() const override { return size_; }
  std::uint64_t RereadLimit() const override {
    return reopen_ ? std::numeric_limits<std::uint64_t>::max() : KeptBytes;
  }
  std::string Problem() const override { return problem_ ? problem_() : std::string(); }

  // How much of the stream's start is kept for reading again.
  static constexpr std::size_t KeptBytes = 4u << 20;

 private:
  // Pulls until `buffer` is full or the stream ends: the count, or -1.
  ssize_t PullFully(std::span<std::byte> buffer);

  Pull pull_;
  std::optional<std::uint64_t> size_;
  std::function<std::string()> problem_;
  std::function<Pull()> reopen_;
  std::string kept_;            // the stream's first bytes, while every read lies within them
  std::uint64_t position_ = 0;  // bytes pulled so far
  bool keeping_ = true;
};

}  // namespace korvelin::dbf
