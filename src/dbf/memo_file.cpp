#include "dbf/memo_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

namespace korvelin::dbf {

namespace {

// The fixed block size of dBASE III files, and the fallback when a dBASE IV header gives 0.
constexpr std::uint64_t DbtBlock = 512;
// The .FPT header: data blocks start after its first 512 bytes.
constexpr std::uint64_t FptHeader = 512;
// Also the limit above which ReadAt goes around the window.
constexpr std::size_t WindowSize = 256 * 1024;

std::uint32_t Big32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint32_t Little32(const std::uint8_t* p) {
  return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Whether `path` is a file: true, false, or nullopt (errno set) when the host cannot say.
std::optional<bool> Exists(host::HostIo& io, const std::string& path) {
  // A directory or other non-regular file of that name counts as absent.
  struct stat info {};
  if (host::StatAtRetrying(io, AT_FDCWD, path.c_str(), info, 0) == 0) return S_ISREG(info.st_mode);
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return std::nullopt;
}

// The file among the names of `listing` that is `wanted` without regard to case: `wanted`
// itself first, then `upper`, then the others in listing order.
BesideFile FindListed(host::HostIo& io, const Listing& listing, const std::string& prefix,
                      const std::string& wanted, const std::string& upper) {
  const std::vector<std::string>* names = listing.Matching(wanted);
  if (names == nullptr) return {};
  std::vector<std::string> order;
  for (const std::string& first : {wanted, upper}) {
    if (std::ranges::find(*names, first) != names->end()) order.push_back(first);
  }
  for (const std::string& other : *names) {
    if (other != wanted && other != upper) order.push_back(other);
  }
  for (const std::string& candidate : order) {
    const std::optional<bool> exists = Exists(io, prefix + candidate);
    if (!exists) return {{}, errno};
    if (*exists) return {prefix + candidate};
  }
  return {};
}

}  // namespace

BesideFile FindBeside(host::HostIo& io, const std::string& tablePath, std::string_view extension,
                      DirectoryListings* listings) {
  const std::size_t slash = tablePath.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : tablePath.substr(0, slash + 1);
  const std::string prefix = slash == std::string::npos ? "" : directory;
  const std::string name = tablePath.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::size_t point = name.rfind('.');
  const std::string stem = point == std::string::npos ? name : name.substr(0, point);
  const std::string wanted = stem + std::string(extension);
  const std::string upper = stem + Upper(extension);
  const std::shared_ptr<const Listing> listed =
      listings != nullptr ? listings->For(io, directory) : nullptr;
  if (listed && listed->error == 0) return FindListed(io, *listed, prefix, wanted, upper);
  // Unlisted (or a directory that cannot be listed): the two usual names, then a listing.
  for (const std::string& candidate : {wanted, upper}) {
    const std::optional<bool> exists = Exists(io, prefix + candidate);
    if (!exists) return {{}, errno};
    if (*exists) return {prefix + candidate};
  }
  if (listed) return {{}, listed->error};
  const Listing listing = ListDirectory(io, directory);
  if (listing.error != 0) return {{}, listing.error};
  return FindListed(io, listing, prefix, wanted, upper);
}

MemoFile::~MemoFile() { Close(); }

void MemoFile::Close() {
  source_.reset();
  window_.clear();
  windowStart_ = 0;
}

// Returns false so that callers can record the message and leave in one statement.
bool MemoFile::Fail(std::string problem) {
  problem_ = std::move(problem);
  return false;
}

bool MemoFile::Open(const std::string& tablePath, MemoKind kind, DirectoryListings* listings) {
  Close();
  kind_ = kind;
  const BesideFile beside =
      FindBeside(io_, tablePath, kind == MemoKind::Fpt ? ".fpt" : ".dbt", listings);
  path_ = beside.path;
  if (beside.error != 0) {
    return Fail(std::string("cannot look for the memo file: ") + std::strerror(beside.error));
  }
  if (path_.empty()) {
    return Fail(std::string("no memo file ") + (kind == MemoKind::Fpt ? "(.FPT)" : "(.DBT)") +
                " beside the table");
  }
  const int fd =
      host::OpenRetrying(io_, AT_FDCWD, path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Fail(path_ + ": " + std::strerror(errno));
  struct stat info {};
  if (host::StatRetrying(io_, fd, info) != 0) {
    const int error = errno;
    host::CloseOnce(io_, fd);
    return Fail(path_ + ": " + std::strerror(error));
  }
  return Open(std::make_unique<FileSource>(io_, fd, static_cast<std::uint64_t>(info.st_size)),
              path_, kind);
}

bool MemoFile::Open(std::unique_ptr<ByteSource> source, std::string name, MemoKind kind) {
  Close();
  kind_ = kind;
  path_ = std::move(name);
  source_ = std::move(source);
  size_ = source_->Size().value_or(0);
  std::string header;
  if (!ReadAt(0, 32, header) || header.size() < 32) return Fail(path_ + ": memo header cut short");
  const auto* h = reinterpret_cast<const std::uint8_t*>(header.data());
  if (kind == MemoKind::Fpt) {
    blockSize_ = std::uint32_t{h[6]} << 8 | h[7];
  } else if (kind == MemoKind::Dbt4) {
    blockSize_ = std::uint32_t{h[20]} | std::uint32_t{h[21]} << 8;
    if (blockSize_ == 0) blockSize_ = DbtBlock;
  } else {
    blockSize_ = DbtBlock;
  }
  if (blockSize_ == 0) return Fail(path_ + ": memo block size 0");
  return true;
}

// Memos are mostly read in the order they are stored: one read fills a window that serves
// the memos after it. A window that ends before `size` bytes ends where the file does.
bool MemoFile::Cover(std::uint64_t offset, std::size_t size) {
  if (offset >= windowStart_ && offset + size <= windowStart_ + window_.size()) return true;
  // No larger than what is left of a file of known size: a small memo file's window is not
  // mapped, faulted in and zeroed beyond its end, once for every table of a run.
  const std::uint64_t left = size_ > offset ? size_ - offset : 0;
  window_.resize(size_ == 0
                     ? WindowSize
                     : std::max<std::size_t>(size, std::min<std::uint64_t>(WindowSize, left)));
  const ssize_t n = source_->ReadAt(std::as_writable_bytes(std::span(window_)), offset);
  if (n < 0) {
    window_.clear();
    return Fail(path_ + ": " + std::strerror(errno));
  }
  window_.resize(static_cast<std::size_t>(n));
  windowStart_ = offset;
  return true;
}

bool MemoFile::ReadAt(std::uint64_t offset, std::size_t size, std::string& out) {
  if (size > WindowSize) {
    out.resize(size);
    const ssize_t n = source_->ReadAt(std::as_writable_bytes(std::span(out)), offset);
    if (n < 0) return Fail(path_ + ": " + std::strerror(errno));
    out.resize(static_cast<std::size_t>(n));
    return true;
  }
  if (!Cover(offset, size)) return false;
  const auto at = static_cast<std::size_t>(offset - windowStart_);
  out.assign(window_, at, std::min(size, window_.size() - at));
  return true;
}

// A dBASE III memo ends at 1Ah 1Ah, or with the file.
bool MemoFile::ReadDbt3(std::uint64_t offset, std::string& out) {
  out.clear();
  while (offset < size_) {
    // The window's bytes from `offset` on are looked at where they lie, never copied twice.
    if (!Cover(offset, 2)) return false;
    const std::string_view piece = std::string_view(window_).substr(offset - windowStart_);
    // The file may have shrunk since Open; without this the offset would stop advancing and the
    // loop would not end.
    if (piece.empty()) break;
    // The end mark may straddle two pieces.
    if (!out.empty() && out.back() == '\x1a' && piece[0] == '\x1a') {
      // The 1Ah already copied was the first half of the mark, not content.
      out.pop_back();
      return true;
    }
    const std::size_t end = piece.find("\x1a\x1a");
    if (end != std::string_view::npos) {
      out.append(piece.substr(0, end));
      return true;
    }
    out.append(piece);
    offset += piece.size();
  }
  return true;  // the file ends the memo
}

bool MemoFile::Read(std::uint64_t block, std::string& out, bool& binary) {
  binary = false;
  const std::uint64_t first =
      kind_ == MemoKind::Fpt ? (FptHeader + blockSize_ - 1) / blockSize_ : 1;
  if (block < first)
    return Fail("memo block " + std::to_string(block) + " is inside the memo header");
  // A block that starts where the file ends is as missing as one past it: a memo file cut at
  // a block boundary, the usual shape of a truncated one.
  if (block >= (size_ + blockSize_ - 1) / blockSize_) {
    return Fail("memo block " + std::to_string(block) + " is beyond the end of " + path_);
  }
  const std::uint64_t offset = block * blockSize_;
  if (kind_ == MemoKind::Dbt3) return ReadDbt3(offset, out);
  std::string head;
  if (!ReadAt(offset, 8, head)) return false;
  const auto* h = reinterpret_cast<const std::uint8_t*>(head.data());
  // The message made only for a block that is damaged.
  const auto damaged = [&] {
    return Fail("memo block " + std::to_string(block) + " of " + path_ + " is damaged");
  };
  if (head.size() < 8) return damaged();
  std::uint64_t length = 0;
  if (kind_ == MemoKind::Dbt4) {
    if (h[0] != 0xFF || h[1] != 0xFF || h[2] != 0x08 || h[3] != 0x00) return damaged();
    // The length counts the 8-byte block header.
    length = Little32(h + 4);
    if (length < 8) return damaged();
    length -= 8;
  } else {
    binary = Big32(h) != 1;
    length = Big32(h + 4);
  }
  if (length > size_ - offset - 8) return damaged();
  return ReadAt(offset + 8, static_cast<std::size_t>(length), out) &&
         (out.size() == length || damaged());
}

}  // namespace korvelin::dbf
