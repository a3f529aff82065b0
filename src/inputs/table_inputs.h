#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dbf/directory_listings.h"
#include "dbf/table_reader.h"
#include "platform/host/host_io.h"

namespace korvelin::inputs {

// Where a table of the run is read from.
enum class InputKind {
  File,           // a table on disk, given or found in a directory
  Member,         // a member of a zip or tar archive
  StandardInput,  // "-"
  Problem,        // something given that yields no table: `problem` says why
};

// A memo file inside an archive: its name and place among the members, and its bytes when
// they were kept from the pass that listed the archive.
struct MemoMember {
  std::string name;
  std::uint64_t index = 0;
  std::shared_ptr<const std::string> bytes;
};

// One table of the run (or one thing given that yields none), in the order the run takes them.
struct TableInput {
  InputKind kind = InputKind::File;
  std::string name;      // as messages name it: the path, or "ARCHIVE:MEMBER", or "-"
  std::string path;      // the table or archive on disk (empty for standard input)
  std::string member;    // the member's name inside the archive
  std::string relative;  // its path below the directory or inside the archive given, else its
                         // file name: where its output goes under an output directory
  // Members: their place among the archive's members, the size it states, the memo members
  // beside them; the member's bytes when they were kept from the pass that listed a compressed
  // archive (which is then not read again for it).
  std::uint64_t index = 0;
  std::optional<std::uint64_t> size;
  std::shared_ptr<const std::string> bytes;
  bool readOn = false;  // a member of a compressed archive not kept: read best in order
  std::optional<MemoMember> memoDbt;
  std::optional<MemoMember> memoFpt;
  // Problems: the error number and what went wrong; a warning converts nothing and fails
  // nothing.
  int number = 0;
  std::string problem;
  bool warning = false;
};

// The most bytes of the members of compressed archives a run keeps in memory from the pass
// that lists them: the tables and memo files of such archives, up to this much in all, are
// read once; those beyond it are read again from the archive when they are converted.
constexpr std::uint64_t KeptMemberBytes = 256u << 20;

struct InputOptions {
  bool recursive = false;               // -r: the tables of subdirectories too
  std::optional<std::string> memoFile;  // the memo file of the table on standard input
  std::uint64_t keptBytes = KeptMemberBytes;
  // The directories the run has listed, shared by every copy of these options: each directory
  // is listed once, for its tables and the files beside them.
  std::shared_ptr<dbf::DirectoryListings> listings = std::make_shared<dbf::DirectoryListings>();
};

// Whether a path names a zip or tar archive (also compressed tar), by its name.
bool IsArchiveName(const std::string& path);

// The tables of everything given: a table as it stands, every table of a directory (names
// ending .dbf in any case, in name order; -r: its subdirectories too), every table member of an
// archive (also an archive found in a directory), "-" for standard input. A table given twice, or
// under two names of one file, comes once, with a warning.
std::vector<TableInput> ExpandInputs(host::HostIo& io, std::span<const std::string> given,
                                     const InputOptions& options);

class ArchiveReader;

// The archives the tables of one thread of a run are read from, each left at the member last
// read: the next member is reached by reading on from there, not from the archive's start.
class ArchivePasses {
 public:
  // `path` at the member `index`, its data not read yet: null with `problem` set.
  std::shared_ptr<ArchiveReader> At(host::HostIo& io, const std::string& path, std::uint64_t index,
                                    std::string& problem);

 private:
  struct Pass {
    std::shared_ptr<ArchiveReader> reader;
    std::uint64_t index = 0;  // the member it is at
  };
  std::map<std::string, Pass> passes_;
};

// Opens the table of `input` in `reader`: a file as TableReader::Open does, a member read
// through the archive as a stream (its memo member read into memory; `passes`: where the
// member before it left the archive), standard input likewise.
std::optional<dbf::TableError> OpenInput(host::HostIo& io, const TableInput& input,
                                         const InputOptions& options,
                                         const dbf::ReaderOptions& readerOptions,
                                         dbf::TableReader& reader, ArchivePasses* passes = nullptr);

}  // namespace korvelin::inputs
