/*
 * Adapts libarchive's pull interface to ArchiveStream, turning its status codes into counts, flags
 * and problem texts. Open creates the handle that Next and Read use without a null check, so it
 * comes first; the destructor frees it, also after a failed Open. The descriptor stays the
 * caller's to close.
 */
#include "inputs/libarchive/libarchive_stream.h"

#include <archive.h>
#include <archive_entry.h>

namespace korvelin::inputs {

namespace {

std::string Text(const char* text) { return text != nullptr ? text : "unknown failure"; }

}  // namespace

LibarchiveStream::~LibarchiveStream() {
  if (archive_ != nullptr) archive_read_free(archive_);
}

bool LibarchiveStream::Open(int fd, std::string& problem) {
  archive_ = archive_read_new();
  if (archive_ == nullptr) {
    problem = "out of memory";
    return false;
  }
  // Filters and formats have to be registered before the open, which picks among them by the data.
  archive_read_support_filter_all(archive_);
  archive_read_support_format_zip(archive_);
  archive_read_support_format_tar(archive_);
  archive_read_support_format_gnutar(archive_);
  if (archive_read_open_fd(archive_, fd, 64 * 1024) != ARCHIVE_OK) {
    problem = "not a zip or tar archive, or damaged: " + Text(archive_error_string(archive_));
    return false;
  }
  return true;
}

bool LibarchiveStream::Compressed() const {
  // A zip compresses its members inside the format, not through a filter, so it counts as
  // uncompressed here.
  return archive_ != nullptr && archive_filter_code(archive_, 0) != ARCHIVE_FILTER_NONE;
}

int LibarchiveStream::Next(ArchiveMember& member, std::string& problem) {
  archive_entry* entry = nullptr;
  const int status = archive_read_next_header(archive_, &entry);
  if (status == ARCHIVE_EOF) return 0;
  // ARCHIVE_WARN still comes with a usable entry; only the graver codes below it stop the reading.
  if (status < ARCHIVE_WARN) {
    problem = "the archive is damaged: " + Text(archive_error_string(archive_));
    return -1;
  }
  const char* name = archive_entry_pathname(entry);
  if (name == nullptr) name = archive_entry_pathname_utf8(entry);
  member.name = name != nullptr ? name : "";
  const auto type = archive_entry_filetype(entry);
  // A tar hard link can carry a regular file's type, so the link target is checked as well.
  member.link = type == AE_IFLNK || archive_entry_hardlink(entry) != nullptr;
  member.regular = type == AE_IFREG && !member.link;
  member.encrypted = archive_entry_is_encrypted(entry) != 0;
  // Callers reuse one ArchiveMember, so a size left from the previous member must not stand for
  // one that states none.
  member.size.reset();
  if (archive_entry_size_is_set(entry) != 0 && archive_entry_size(entry) >= 0) {
    member.size = static_cast<std::uint64_t>(archive_entry_size(entry));
  }
  return 1;
}

ssize_t LibarchiveStream::Read(std::span<std::byte> buffer, std::string& problem) {
  const la_ssize_t n = archive_read_data(archive_, buffer.data(), buffer.size());
  if (n < 0) {
    problem = "the archive is damaged: " + Text(archive_error_string(archive_));
    return -1;
  }
  return static_cast<ssize_t>(n);
}

}  // namespace korvelin::inputs
