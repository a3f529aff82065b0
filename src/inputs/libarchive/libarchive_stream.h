#pragma once

#include "inputs/archive_stream.h"

struct archive;

namespace korvelin::inputs {

// An ArchiveStream through libarchive: zip, tar and GNU tar, behind any compression filter it
// knows; nothing is unpacked to disk.
class LibarchiveStream : public ArchiveStream {
 public:
  LibarchiveStream() = default;
  ~LibarchiveStream() override;
  LibarchiveStream(const LibarchiveStream&) = delete;
  LibarchiveStream& operator=(const LibarchiveStream&) = delete;

  bool Open(int fd, std::string& problem) override;
  bool Compressed() const override;
  int Next(ArchiveMember& member, std::string& problem) override;
  ssize_t Read(std::span<std::byte> buffer, std::string& problem) override;

 private:
  ::archive* archive_ = nullptr;
};

}  // namespace korvelin::inputs
