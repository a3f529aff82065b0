#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

// What reading an archive needs of libarchive, which the archive module (archive.so) holds so
// that only the runs given an archive load it (with libxml2, ICU and the compressors it
// brings). The module only decodes; what is read, and how much, is the program's
// (archive_reader.h).
namespace korvelin::inputs {

// One member of an archive, as its header states it.
struct ArchiveMember {
  std::string name;
  bool regular = false;  // a file with data (not a directory, link or device)
  bool link = false;     // a symbolic or hard link
  bool encrypted = false;
  std::optional<std::uint64_t> size;
};

// A zip or tar archive (also compressed tar) read in order from a descriptor the caller opened
// and keeps open. Each call that fails sets `problem`.
class ArchiveStream {
 public:
  virtual ~ArchiveStream() = default;
  // False when it is no zip or tar archive, or is damaged at its start.
  virtual bool Open(int fd, std::string& problem) = 0;
  // Whether the archive is one compressed stream (a compressed tar).
  virtual bool Compressed() const = 0;
  // The next member's header: 1, 0 at the end, -1 when the archive is damaged there.
  virtual int Next(ArchiveMember& member, std::string& problem) = 0;
  // The current member's data, in order: the count, 0 at its end, -1 when it is damaged.
  virtual ssize_t Read(std::span<std::byte> buffer, std::string& problem) = 0;
};

// "archive" (archive.so): what the program looks up in the module.
struct ArchiveEntry {
  const char* version;
  std::unique_ptr<ArchiveStream> (*newStream)();
};
inline constexpr char ArchiveModule[] = "archive";
inline constexpr char ArchiveEntryName[] = "korvelin_archive_entry";

}  // namespace korvelin::inputs
