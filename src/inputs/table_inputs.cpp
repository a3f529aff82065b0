#include "inputs/table_inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "inputs/archive_reader.h"

namespace korvelin::inputs {

namespace {

// The numbers problems are reported with, as for tables.
constexpr int FileNotFound = 2;
constexpr int PathNotFound = 3;
constexpr int AccessDenied = 5;
constexpr int ReadFault = 100;
constexpr int Encrypted = 231;
// The most of a memo member held in memory.
constexpr std::uint64_t MemoLimit = 1u << 30;

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && Lower(text.substr(text.size() - end.size())) == end;
}

bool IsTableName(std::string_view name) { return EndsWithIgnoringCase(name, ".dbf"); }

std::string Join(const std::string& directory, const std::string& name) {
  return directory.ends_with('/') ? directory + name : directory + "/" + name;
}

std::string FileName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

TableInput Problem(std::string name, int number, std::string text, bool warning = false) {
  TableInput input;
  input.kind = InputKind::Problem;
  input.name = std::move(name);
  input.number = number;
  input.problem = std::move(text);
  input.warning = warning;
  return input;
}

int NumberOf(int error) {
  if (error == EACCES || error == EPERM) return AccessDenied;
  if (error == ENOENT) return FileNotFound;
  return PathNotFound;
}

class Expander {
 public:
  Expander(host::HostIo& io, const InputOptions& options) : io_(io), options_(options) {}

  void Given(const std::string& arg) {
    if (arg == "-") {
      TableInput input;
      input.kind = InputKind::StandardInput;
      input.name = "-";
      input.relative = "stdin.dbf";
      Add(std::move(input), "-");
      return;
    }
    struct stat info {};
    if (host::StatAtRetrying(io_, AT_FDCWD, arg.c_str(), info, 0) != 0) {
      // The reader names what is wrong with it, as for any table that cannot be opened.
      Add(FileInput(arg, FileName(arg)), "path:" + arg);
      return;
    }
    const std::size_t before = out_.size();
    const std::size_t found = found_;
    if (S_ISDIR(info.st_mode)) {
      Directory(arg, "");
      if (found_ == found) {
        out_.push_back(Problem(arg, FileNotFound,
                               std::string("holds no table (*.dbf)") +
                                   (options_.recursive ? "" : " (-r: its subdirectories too)")));
      }
    } else if (S_ISREG(info.st_mode) && IsArchiveName(arg)) {
      Archive(arg, info, "");
      if (out_.size() == before)
        out_.push_back(Problem(arg, FileNotFound, "holds no table (*.dbf)"));
    } else {
      Add(FileInput(arg, FileName(arg)), Key(info));
    }
  }

  std::vector<TableInput> Take() { return std::move(out_); }

 private:
  static TableInput FileInput(const std::string& path, std::string relative) {
    TableInput input;
    input.name = path;
    input.path = path;
    input.relative = std::move(relative);
    return input;
  }

  static std::string Key(const struct stat& info) {
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  }

  // A table already taken is not taken again.
  void Add(TableInput input, const std::string& key) {
    ++found_;
    const auto [at, fresh] = seen_.emplace(key, input.name);
    if (fresh) {
      out_.push_back(std::move(input));
      return;
    }
    const std::string how =
        at->second == input.name ? "is given twice" : "is the same table as " + at->second;
    out_.push_back(Problem(input.name, 0, how + "; converted once", true));
  }

  void Directory(const std::string& path, const std::string& prefix) {
    std::vector<std::string> names;
    if (const int error = List(path, names); error != 0) {
      out_.push_back(Problem(path, NumberOf(error),
                             std::string("cannot read the directory: ") + std::strerror(error)));
      return;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string full = Join(path, name);
      struct stat info {};
      if (host::StatAtRetrying(io_, AT_FDCWD, full.c_str(), info, 0) != 0) {
        if (IsTableName(name)) Add(FileInput(full, prefix + name), "path:" + full);
        continue;
      }
      if (S_ISREG(info.st_mode) && IsTableName(name)) {
        Add(FileInput(full, prefix + name), Key(info));
      } else if (S_ISREG(info.st_mode) && IsArchiveName(name)) {
        // Its members' outputs go where a table of its directory's would.
        Archive(full, info, prefix);
      } else if (S_ISDIR(info.st_mode) && options_.recursive) {
        // A link to a directory is not followed: it could lead back up the tree.
        struct stat own {};
        if (host::StatAtRetrying(io_, AT_FDCWD, full.c_str(), own, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(own.st_mode)) {
          Directory(full, prefix + name + "/");
        }
      }
    }
  }

  // The names in a directory but . and ..: 0, or the errno of the failure. The listing is the
  // one the run looks up the files beside its tables in.
  int List(const std::string& path, std::vector<std::string>& names) {
    const auto listing = options_.listings->For(io_, path.ends_with('/') ? path : path + "/");
    names = listing->names;
    return listing->error;
  }

  // A member's name as a path below the output directory: without ./ and empty parts; empty
  // when it is absolute or goes up (..), which would lead outside it.
  static std::string Relative(const std::string& name) {
    if (name.starts_with('/')) return {};
    std::string out;
    std::size_t start = 0;
    while (start <= name.size()) {
      std::size_t end = name.find('/', start);
      if (end == std::string::npos) end = name.size();
      const std::string part = name.substr(start, end - start);
      if (part == "..") return {};
      if (!part.empty() && part != ".") out += (out.empty() ? "" : "/") + part;
      start = end + 1;
    }
    return out;
  }

  static std::string WithoutExtension(const std::string& path) {
    const std::size_t point = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (point == std::string::npos || (slash != std::string::npos && point < slash)) return path;
    return path.substr(0, point);
  }

  // The table members of an archive; `prefix`: the relative path of its directory below a
  // directory given.
  void Archive(const std::string& path, const struct stat& info, const std::string& prefix) {
    ArchiveReader archive(io_);
    if (!archive.Open(path)) {
      out_.push_back(Problem(path, ReadFault, archive.Problem()));
      return;
    }
    const std::uint64_t limit = ArchiveReader::SizeLimit(archive.ArchiveSize());
    // A compressed archive is read once: what it holds is kept as it is listed, within bounds.
    const bool keep = archive.Compressed();
    bool named = false;  // the archive's problem is a table member's, reported as that member's
    std::vector<TableInput> found;                         // in the archive's order, problems too
    std::map<std::string, std::vector<MemoMember>> memos;  // by the lower-case name
    ArchiveMember member;
    for (std::uint64_t index = 0; archive.Next(member); ++index) {
      const bool table = IsTableName(member.name);
      const bool memo =
          EndsWithIgnoringCase(member.name, ".dbt") || EndsWithIgnoringCase(member.name, ".fpt");
      if (!table && !memo) continue;
      const std::string name = path + ":" + member.name;
      const std::string inside = Relative(member.name);
      const std::string relative = inside.empty() ? inside : prefix + inside;
      if (relative.empty()) {
        if (table) {
          found.push_back(Problem(name, AccessDenied,
                                  "the member's name leads outside the output directory; not "
                                  "converted"));
        }
        continue;
      }
      if (member.link || !member.regular) {
        if (table) found.push_back(Problem(name, 0, "is a link or no file; not converted", true));
        continue;
      }
      if (memo) {
        MemoMember beside{inside, index, {}};
        if (keep && !Kept(archive, member, beside.bytes)) break;
        memos[Lower(inside)].push_back(std::move(beside));
        continue;
      }
      if (member.encrypted) {
        found.push_back(Problem(name, Encrypted, "the member is encrypted; decrypt the archive"));
        continue;
      }
      if (member.size && *member.size > limit) {
        found.push_back(Problem(name, ReadFault,
                                "the member states " + std::to_string(*member.size) +
                                    " bytes, absurd for an archive of " +
                                    std::to_string(archive.ArchiveSize()) +
                                    " bytes (a zip bomb?); not converted"));
        continue;
      }
      TableInput input;
      input.kind = InputKind::Member;
      input.name = name;
      input.path = path;
      input.member = member.name;
      input.relative = relative;
      input.index = index;
      input.size = member.size;
      if (keep && !Kept(archive, member, input.bytes)) {
        found.push_back(Problem(name, ReadFault, archive.Problem() + "; not converted"));
        named = true;
        break;
      }
      input.readOn = keep && !input.bytes;
      found.push_back(std::move(input));
    }
    const bool damaged = !archive.Problem().empty() && !named;
    for (TableInput& input : found) {
      if (input.kind == InputKind::Problem) {
        out_.push_back(std::move(input));
        continue;
      }
      const std::string stem = WithoutExtension(Relative(input.member));
      input.memoDbt = MemoBeside(memos, stem, ".dbt");
      input.memoFpt = MemoBeside(memos, stem, ".fpt");
      const std::string key = Key(info) + ":" + input.member;
      Add(std::move(input), key);
    }
    if (damaged) out_.push_back(Problem(path, ReadFault, archive.Problem()));
  }

  // The bytes of the current member, kept when the run's bound allows (else `bytes` stays
  // empty and the member is read again when it is wanted): false (the archive's Problem()
  // set) when they cannot be read.
  bool Kept(ArchiveReader& archive, const ArchiveMember& member,
            std::shared_ptr<const std::string>& bytes) {
    if (!member.size || *member.size > options_.keptBytes - kept_) return true;
    std::optional<std::string> read = archive.ReadAll(*member.size);
    if (!read) return false;
    kept_ += read->size();
    bytes = std::make_shared<const std::string>(std::move(*read));
    return true;
  }

  // The memo member beside a table, by the rules for files: the exact lower and upper case
  // names first, then any other case.
  static std::optional<MemoMember> MemoBeside(
      const std::map<std::string, std::vector<MemoMember>>& memos, const std::string& stem,
      const std::string& extension) {
    const auto found = memos.find(Lower(stem + extension));
    if (found == memos.end()) return std::nullopt;
    std::string upper = extension;
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    for (const std::string& wanted : {stem + extension, stem + upper}) {
      for (const MemoMember& m : found->second) {
        if (m.name == wanted) return m;
      }
    }
    return found->second.front();
  }

  host::HostIo& io_;
  const InputOptions& options_;
  std::vector<TableInput> out_;
  std::map<std::string, std::string> seen_;  // identity -> the name it was first taken under
  std::size_t found_ = 0;                    // tables found, twice or not
  std::uint64_t kept_ = 0;                   // bytes of members kept, at most keptBytes
};

// Opens `path` and goes to the member at `index`; nullptr with `problem` set.
std::shared_ptr<ArchiveReader> OpenMember(host::HostIo& io, const std::string& path,
                                          std::uint64_t index, std::string& problem) {
  auto archive = std::make_shared<ArchiveReader>(io);
  if (!archive->Open(path)) {
    problem = archive->Problem();
    return nullptr;
  }
  ArchiveMember member;
  for (std::uint64_t i = 0; i <= index; ++i) {
    if (!archive->Next(member)) {
      problem =
          archive->Problem().empty() ? "the archive changed while it was read" : archive->Problem();
      return nullptr;
    }
  }
  return archive;
}

dbf::MemoLookup ArchiveMemos(host::HostIo& io, const TableInput& input) {
  return [&io, input](dbf::MemoKind kind) {
    const std::optional<MemoMember>& memo =
        kind == dbf::MemoKind::Fpt ? input.memoFpt : input.memoDbt;
    if (!memo) {
      return dbf::MemoBytes{nullptr,
                            {},
                            std::string("no memo file ") +
                                (kind == dbf::MemoKind::Fpt ? "(.FPT)" : "(.DBT)") +
                                " beside the table in the archive"};
    }
    const std::string name = input.path + ":" + memo->name;
    if (memo->bytes)
      return dbf::MemoBytes{std::make_unique<dbf::MemorySource>(*memo->bytes), name, {}};
    std::string problem;
    const auto archive = OpenMember(io, input.path, memo->index, problem);
    std::optional<std::string> bytes;
    if (archive) {
      bytes =
          archive->ReadAll(std::min(MemoLimit, ArchiveReader::SizeLimit(archive->ArchiveSize())));
      if (!bytes) problem = archive->Problem();
    }
    if (!bytes) return dbf::MemoBytes{nullptr, {}, name + ": " + problem};
    return dbf::MemoBytes{std::make_unique<dbf::MemorySource>(std::move(*bytes)), name, {}};
  };
}

dbf::MemoLookup MemoFileLookup(host::HostIo& io, const std::optional<std::string>& path) {
  return [&io, path](dbf::MemoKind) {
    if (!path) {
      return dbf::MemoBytes{nullptr,
                            {},
                            "no memo file for standard input (give --memo-file PATH or --memo "
                            "blank)"};
    }
    const int fd =
        host::OpenRetrying(io, AT_FDCWD, path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    if (fd < 0 || host::StatRetrying(io, fd, info) != 0 || !S_ISREG(info.st_mode)) {
      const int error = fd >= 0 && errno == 0 ? EINVAL : errno;
      if (fd >= 0) host::CloseOnce(io, fd);
      return dbf::MemoBytes{nullptr, {}, *path + ": " + std::strerror(error)};
    }
    return dbf::MemoBytes{
        std::make_unique<dbf::FileSource>(io, fd, static_cast<std::uint64_t>(info.st_size)),
        *path,
        {}};
  };
}

}  // namespace

bool IsArchiveName(const std::string& path) {
  for (const char* end : {".zip", ".tar", ".tar.gz", ".tgz", ".tar.bz2", ".tbz", ".tbz2", ".tar.xz",
                          ".txz", ".tar.zst", ".tzst"}) {
    if (EndsWithIgnoringCase(path, end)) return true;
  }
  return false;
}

std::vector<TableInput> ExpandInputs(host::HostIo& io, std::span<const std::string> given,
                                     const InputOptions& options) {
  Expander expander(io, options);
  for (const std::string& arg : given) expander.Given(arg);
  return expander.Take();
}

std::shared_ptr<ArchiveReader> ArchivePasses::At(host::HostIo& io, const std::string& path,
                                                 std::uint64_t index, std::string& problem) {
  Pass& pass = passes_[path];
  // A pass still read by a table (its reader held beside this one) or beyond the member
  // starts again.
  if (!pass.reader || pass.reader.use_count() > 1 || pass.index >= index) {
    pass.reader = OpenMember(io, path, index, problem);
    pass.index = index;
    return pass.reader;
  }
  ArchiveMember member;
  for (; pass.index < index; ++pass.index) {
    if (!pass.reader->Next(member)) {
      problem = pass.reader->Problem().empty() ? "the archive changed while it was read"
                                               : pass.reader->Problem();
      pass.reader.reset();
      return nullptr;
    }
  }
  return pass.reader;
}

std::optional<dbf::TableError> OpenInput(host::HostIo& io, const TableInput& input,
                                         const InputOptions& options,
                                         const dbf::ReaderOptions& readerOptions,
                                         dbf::TableReader& reader, ArchivePasses* passes) {
  if (input.kind == InputKind::File) return reader.Open(input.path, readerOptions);
  if (input.kind == InputKind::StandardInput) {
    auto pull = [&io](std::span<std::byte> buffer) {
      return io.Read(STDIN_FILENO, buffer.data(), buffer.size());
    };
    return reader.Open(std::make_unique<dbf::StreamSource>(pull, std::nullopt), "standard input",
                       readerOptions, MemoFileLookup(io, options.memoFile));
  }
  if (input.bytes) {
    return reader.Open(std::make_unique<dbf::MemorySource>(*input.bytes), input.name, readerOptions,
                       ArchiveMemos(io, input));
  }
  std::string problem;
  auto archive = passes != nullptr ? passes->At(io, input.path, input.index, problem)
                                   : OpenMember(io, input.path, input.index, problem);
  if (!archive) {
    return dbf::TableError{
        0, dbf::HostCall::Read, EIO, "Error reading " + input.name + ": " + problem, {}};
  }
  // The reader pulls from whichever pass over the archive is current: a look at every record
  // before the export (exact numbers for SQL) reads the member once more.
  auto current = std::make_shared<std::shared_ptr<ArchiveReader>>(archive);
  auto pull = [current](std::span<std::byte> buffer) { return (*current)->Read(buffer); };
  auto why = [current] { return (*current)->Problem(); };
  auto reopen = [&io, input, current, pull]() -> dbf::StreamSource::Pull {
    std::string ignored;  // the reader reports the failed read
    auto again = OpenMember(io, input.path, input.index, ignored);
    if (!again) {
      errno = EIO;
      return nullptr;
    }
    *current = std::move(again);
    return pull;
  };
  return reader.Open(std::make_unique<dbf::StreamSource>(pull, input.size, why, reopen), input.name,
                     readerOptions, ArchiveMemos(io, input));
}

}  // namespace korvelin::inputs
