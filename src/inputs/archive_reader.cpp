#include "inputs/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace korvelin::inputs {

namespace {

// Tables of blanks compress well, to a few thousandths of their size, never to less than a
// ten-thousandth; a bomb states (or gives) far more.
constexpr std::uint64_t Ratio = 10000;
constexpr std::uint64_t Slack = 64u << 20;

std::string Text(const char* text) { return text != nullptr ? text : "unknown failure"; }

}  // namespace

std::uint64_t ArchiveReader::SizeLimit(std::uint64_t archiveSize) {
  return archiveSize * Ratio + Slack;
}

ArchiveReader::~ArchiveReader() {
  if (archive_ != nullptr) archive_read_free(archive_);
  if (fd_ >= 0) host::CloseOnce(io_, fd_);
}

bool ArchiveReader::Fail(std::string problem) {
  problem_ = std::move(problem);
  return false;
}

bool ArchiveReader::Open(const std::string& path) {
  fd_ = host::OpenRetrying(io_, AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  struct stat info {};
  if (fd_ < 0 || host::StatRetrying(io_, fd_, info) != 0) return Fail(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return Fail("not a file");
  archiveSize_ = static_cast<std::uint64_t>(info.st_size);
  archive_ = archive_read_new();
  if (archive_ == nullptr) return Fail("out of memory");
  archive_read_support_filter_all(archive_);
  archive_read_support_format_zip(archive_);
  archive_read_support_format_tar(archive_);
  archive_read_support_format_gnutar(archive_);
  if (archive_read_open_fd(archive_, fd_, 64 * 1024) != ARCHIVE_OK) {
    return Fail("not a zip or tar archive, or damaged: " + Text(archive_error_string(archive_)));
  }
  return true;
}

bool ArchiveReader::Compressed() const {
  return archive_ != nullptr && archive_filter_code(archive_, 0) != ARCHIVE_FILTER_NONE;
}

bool ArchiveReader::Next(ArchiveMember& member) {
  archive_entry* entry = nullptr;
  const int status = archive_read_next_header(archive_, &entry);
  if (status == ARCHIVE_EOF) return false;
  if (status < ARCHIVE_WARN) {
    return Fail("the archive is damaged: " + Text(archive_error_string(archive_)));
  }
  const char* name = archive_entry_pathname(entry);
  if (name == nullptr) name = archive_entry_pathname_utf8(entry);
  member.name = name != nullptr ? name : "";
  const auto type = archive_entry_filetype(entry);
  member.link = type == AE_IFLNK || archive_entry_hardlink(entry) != nullptr;
  member.regular = type == AE_IFREG && !member.link;
  member.encrypted = archive_entry_is_encrypted(entry) != 0;
  member.size.reset();
  if (archive_entry_size_is_set(entry) != 0 && archive_entry_size(entry) >= 0) {
    member.size = static_cast<std::uint64_t>(archive_entry_size(entry));
  }
  stated_ = member.size;
  delivered_ = 0;
  return true;
}

ssize_t ArchiveReader::Read(std::span<std::byte> buffer) {
  const la_ssize_t n = archive_read_data(archive_, buffer.data(), buffer.size());
  if (n < 0) {
    problem_ = "the archive is damaged: " + Text(archive_error_string(archive_));
    errno = EIO;
    return -1;
  }
  delivered_ += static_cast<std::uint64_t>(n);
  if (delivered_ > SizeLimit(archiveSize_) || (stated_ && delivered_ > *stated_)) {
    problem_ = "the member gives more bytes than " +
               (stated_ && delivered_ > *stated_
                    ? "its header states (" + std::to_string(*stated_) + ")"
                    : "an archive of " + std::to_string(archiveSize_) + " bytes can hold") +
               " (a zip bomb?)";
    errno = EFBIG;
    return -1;
  }
  return static_cast<ssize_t>(n);
}

std::optional<std::string> ArchiveReader::ReadAll(std::uint64_t limit) {
  std::string out;
  std::byte piece[64 * 1024];
  for (;;) {
    const ssize_t n = Read(piece);
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    if (out.size() + static_cast<std::size_t>(n) > limit) {
      Fail("the member is larger than " + std::to_string(limit) + " bytes");
      return std::nullopt;
    }
    out.append(reinterpret_cast<const char*>(piece), static_cast<std::size_t>(n));
  }
}

}  // namespace korvelin::inputs
