/*
 * Reads bytes at a given offset from a file, from memory or from a stream that only runs forward.
 * In each case a count shorter than the buffer means the data ended there, and the stream reports
 * failure as -1. The stream source imitates random access: it keeps the first bytes it pulled,
 * skips ahead by pulling, and goes back further only by reopening.
 */
#include "dbf/byte_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korvelin::dbf {

FileSource::~FileSource() { host::CloseOnce(io_, fd_); }

ssize_t FileSource::ReadAt(std::span<std::byte> buffer, std::uint64_t offset) {
  return host::PReadFully(io_, fd_, buffer, static_cast<off_t>(offset));
}

ssize_t MemorySource::ReadAt(std::span<std::byte> buffer, std::uint64_t offset) {
  // Tested first, because the unsigned subtraction below would wrap for an offset past the end.
  if (offset >= bytes_.size()) return 0;
  const std::size_t n = std::min<std::uint64_t>(buffer.size(), bytes_.size() - offset);
  std::memcpy(buffer.data(), bytes_.data() + offset, n);
  return static_cast<ssize_t>(n);
}

ssize_t StreamSource::PullFully(std::span<std::byte> buffer) {
  std::size_t done = 0;
  // A pull may deliver less than asked, so it is repeated until the buffer is full or a pull gives
  // 0, the end.
  while (done < buffer.size()) {
    const ssize_t n = pull_(buffer.subspan(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  position_ += done;
  return static_cast<ssize_t>(done);
}

ssize_t StreamSource::ReadAt(std::span<std::byte> buffer, std::uint64_t offset) {
  std::size_t done = 0;
  // From the kept start first; the rest only where the stream stands.
  if (offset < kept_.size()) {
    done = std::min<std::uint64_t>(buffer.size(), kept_.size() - offset);
    std::memcpy(buffer.data(), kept_.data() + offset, done);
    offset += done;
    if (done == buffer.size()) return static_cast<ssize_t>(done);
  }
  // Starting over resets position_ to 0, and the skip loop below then pulls up to offset again.
  // Bytes already copied from kept_ stay in the buffer.
  if (offset < position_ && reopen_) {
    pull_ = reopen_();
    if (!pull_) return -1;
    position_ = 0;
    keeping_ = false;
    std::string().swap(kept_);
  }
  if (offset < position_) {
    errno = ESPIPE;
    return -1;
  }
  // Reading beyond the kept start ends the keeping: the records follow in order from here.
  if (keeping_ && offset + (buffer.size() - done) > KeptBytes) keeping_ = false;
  if (!keeping_ && offset >= kept_.size()) std::string().swap(kept_);
  // Bytes skipped on the way are pulled (and kept while the start is).
  std::byte skip[16384];
  // From position 0 to offset 40000 this pulls 16384, 16384 and 7232 bytes.
  while (position_ < offset) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof skip, offset - position_));
    const ssize_t n = PullFully(std::span(skip, want));
    if (n < 0) return -1;
    if (keeping_) kept_.append(reinterpret_cast<const char*>(skip), static_cast<std::size_t>(n));
    // The stream ended before offset, so only what came from kept_ is returned, possibly 0.
    if (static_cast<std::size_t>(n) < want) return static_cast<ssize_t>(done);
  }
  const std::span<std::byte> rest = buffer.subspan(done);
  const ssize_t n = PullFully(rest);
  if (n < 0) return -1;
  if (keeping_) {
    kept_.append(reinterpret_cast<const char*>(rest.data()), static_cast<std::size_t>(n));
  }
  return static_cast<ssize_t>(done + static_cast<std::size_t>(n));
}

}  // namespace korvelin::dbf
