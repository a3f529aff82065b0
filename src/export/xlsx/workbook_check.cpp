/*
 * Reads a finished workbook back from disk and compares each sheet's row count with what the
 * caller expects. CheckSheets opens the zip once, takes the member list from its central
 * directory, then inflates one sheet at a time and passes the pieces to a fresh SheetScan, so
 * memory use does not grow with the size of a sheet's XML. Faults in the content come back as
 * nullopt or false from the helpers and end up as text; failed file calls throw OutputError
 * instead.
 */
#include "export/xlsx/workbook_check.h"

#include <fcntl.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "export/output_file.h"

namespace korvelin::exporter {

namespace {

// Record signatures as Le reads them: the bytes 50h 4Bh 05h 06h give 0x06054b50.
constexpr std::uint32_t EndSignature = 0x06054b50;
constexpr std::uint32_t End64Signature = 0x06064b50;
constexpr std::uint32_t Locator64Signature = 0x07064b50;
constexpr std::uint32_t CentralSignature = 0x02014b50;
constexpr std::uint32_t LocalSignature = 0x04034b50;
constexpr std::size_t EndLength = 22;
constexpr std::size_t MaxComment = 0xFFFF;
constexpr std::size_t Chunk = 1 << 20;

// Little-endian whatever the host's byte order: it goes from the last byte to the first, so 34h
// 12h gives 12h, then 1234h. The `count` bytes, at most 8, must exist: nothing is checked here.
std::uint64_t Le(const std::uint8_t* p, int count) {
  std::uint64_t v = 0;
  for (int i = count - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// One member of the zip: where its compressed bytes are found by its local header.
struct Member {
  std::string name;
  std::uint16_t method = 0;
  std::uint64_t compressed = 0;
  std::uint64_t header = 0;  // of its local header
};

class ZipFile {
 public:
  ZipFile(host::HostIo& io, const std::string& path) : io_(io), path_(path) {
    fd_ = host::OpenRetrying(io_, AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) Fail(errno);
    struct stat info {};
    if (host::StatRetrying(io_, fd_, info) != 0) Fail(errno);
    size_ = static_cast<std::uint64_t>(info.st_size);
  }
  ~ZipFile() {
    if (fd_ >= 0) host::CloseOnce(io_, fd_);
  }
  ZipFile(const ZipFile&) = delete;
  ZipFile& operator=(const ZipFile&) = delete;

  // The members, from the central directory; nullopt when the file is no zip.
  std::optional<std::vector<Member>> Members() {
    // Only a comment of up to 65535 bytes may follow the end record, so the file's last 65557
    // bytes hold it if there is one.
    const std::uint64_t tail = std::min<std::uint64_t>(size_, EndLength + MaxComment);
    const std::vector<std::uint8_t> end = Read(size_ - tail, tail);
    // Searches backwards from the last place where a whole record fits: in 100 bytes, `at` starts
    // at 79 and the condition steps it down to 78 before the first look. With no match, or fewer
    // than 22 bytes, the final step wraps `at` round to its maximum, which the test after the loop
    // looks for.
    std::size_t at = end.size() >= EndLength ? end.size() - EndLength + 1 : 0;
    while (at-- > 0 && Le(&end[at], 4) != EndSignature) {
    }
    if (at == static_cast<std::size_t>(-1)) return std::nullopt;
    std::uint64_t entries = Le(&end[at + 10], 2);
    std::uint64_t directory = Le(&end[at + 16], 4);
    std::uint64_t length = Le(&end[at + 12], 4);
    if (directory == 0xFFFFFFFF || entries == 0xFFFF) {
      // The 64-bit end record, which a locator just before this one finds.
      const std::uint64_t endAt = size_ - tail + at;
      // Keeps the subtraction in the next read from wrapping.
      if (endAt < 20) return std::nullopt;
      const std::vector<std::uint8_t> locator = Read(endAt - 20, 20);
      if (Le(locator.data(), 4) != Locator64Signature) return std::nullopt;
      const std::vector<std::uint8_t> end64 = Read(Le(&locator[8], 8), 56);
      if (Le(end64.data(), 4) != End64Signature) return std::nullopt;
      entries = Le(&end64[32], 8);
      length = Le(&end64[40], 8);
      directory = Le(&end64[48], 8);
    }
    if (directory + length > size_) return std::nullopt;
    const std::vector<std::uint8_t> d = Read(directory, length);
    std::vector<Member> members;
    for (std::size_t p = 0; members.size() < entries;) {
      // The fixed 46 bytes must be there before the three lengths in them are read, and the name,
      // extra data and comment before any of those is used.
      if (p + 46 > d.size() || Le(&d[p], 4) != CentralSignature) return std::nullopt;
      const std::size_t nameLength = Le(&d[p + 28], 2);
      const std::size_t extraLength = Le(&d[p + 30], 2);
      const std::size_t commentLength = Le(&d[p + 32], 2);
      if (p + 46 + nameLength + extraLength + commentLength > d.size()) return std::nullopt;
      Member m;
      m.method = static_cast<std::uint16_t>(Le(&d[p + 10], 2));
      m.compressed = Le(&d[p + 20], 4);
      // Not part of Member: needed only because its 64-bit value, when there is one, comes before
      // the other two and has to be stepped over.
      std::uint64_t uncompressed = Le(&d[p + 24], 4);
      m.header = Le(&d[p + 42], 4);
      m.name.assign(reinterpret_cast<const char*>(&d[p + 46]), nameLength);
      // The 64-bit values, in this order, of those that do not fit in 32.
      for (std::size_t e = p + 46 + nameLength; e + 4 <= p + 46 + nameLength + extraLength;) {
        const std::size_t size = Le(&d[e + 2], 2);
        if (Le(&d[e], 2) == 1) {
          std::size_t v = e + 4;
          for (std::uint64_t* field : {&uncompressed, &m.compressed, &m.header}) {
            // Only a field filled with ones has a value here, and `v` moves only past those: when
            // just the header offset did not fit, the first 8 bytes are that offset.
            if (*field == 0xFFFFFFFF && v + 8 <= e + 4 + size) {
              *field = Le(&d[v], 8);
              v += 8;
            }
          }
        }
        e += 4 + size;
      }
      members.push_back(std::move(m));
      p += 46 + nameLength + extraLength + commentLength;
    }
    return members;
  }

  // Inflates `member`, calling `take` with each piece of its content: false when its bytes do
  // not inflate whole.
  template <typename Take>
  bool Inflate(const Member& member, Take take) {
    const std::vector<std::uint8_t> local = Read(member.header, 30);
    // A header past the end of the file reads as zeros and fails here. A member stored without
    // compression also counts as not inflating.
    if (Le(local.data(), 4) != LocalSignature || member.method != Z_DEFLATED) return false;
    // The local header has name and extra lengths of its own, which may differ from the central
    // directory's, so the data's start comes from these: a header at 1000 with a name of 24 bytes
    // and no extra data gives 1054.
    std::uint64_t at = member.header + 30 + Le(&local[26], 2) + Le(&local[28], 2);
    std::uint64_t left = member.compressed;
    if (at + left > size_) return false;
    z_stream stream{};
    // Negative window bits tell zlib that the data is raw deflate, as zip members hold it, without
    // zlib's own header and checksum.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    // Ended however this ends: a failed read throws.
    const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&stream, inflateEnd);
    std::vector<std::uint8_t> out(Chunk);
    int status = Z_OK;
    while (status == Z_OK) {
      const std::vector<std::uint8_t> in = Read(at, std::min<std::uint64_t>(left, Chunk));
      at += in.size();
      left -= in.size();
      stream.next_in = const_cast<std::uint8_t*>(in.data());
      stream.avail_in = static_cast<uInt>(in.size());
      do {
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) break;
        // The view points into `out`, which the next round overwrites, so `take` must copy
        // whatever it keeps.
        take(std::string_view(reinterpret_cast<const char*>(out.data()),
                              out.size() - stream.avail_out));
      } while (stream.avail_out == 0 && status == Z_OK);
      // The member's bytes are used up but the deflate stream has not reached its end mark: it was
      // cut short, and the error status makes the result false.
      if (status == Z_OK && left == 0 && stream.avail_in == 0) status = Z_DATA_ERROR;
    }
    return status == Z_STREAM_END;
  }

 private:
  // The result has `count` bytes even when the file ends sooner, so callers may index a fixed-size
  // record without checking its length.
  std::vector<std::uint8_t> Read(std::uint64_t offset, std::uint64_t count) {
    std::vector<std::uint8_t> bytes(count);
    const auto read = host::PReadFully(io_, fd_, std::as_writable_bytes(std::span(bytes)),
                                       static_cast<off_t>(offset));
    if (read < 0) Fail(errno);
    bytes.resize(static_cast<std::size_t>(read));
    if (bytes.size() < count) bytes.resize(count, 0);  // past the end: no signature matches
    return bytes;
  }

  [[noreturn]] void Fail(int error) {
    throw OutputError(error, "cannot read back " + path_ + ": " + std::strerror(error));
  }

  host::HostIo& io_;
  // A reference: the caller's string must outlive this object.
  const std::string& path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Counts the rows of a sheet's XML and keeps its last bytes, over pieces that may split a tag.
class SheetScan {
 public:
  void Take(std::string_view piece) {
    // The space at the end keeps longer tag names, such as rowBreaks, out of the count.
    static constexpr std::string_view row = "<row ";
    // The end of the piece before, too short to hold a whole tag, then this one.
    carry_.append(piece.substr(0, row.size() - 1));
    // Neither part of `carry_` is long enough for a match by itself, so a match here spans both
    // pieces and the next loop cannot count it again: "<ro" followed by "w r=" counts once.
    for (std::size_t at = 0; (at = carry_.find(row, at)) != std::string::npos; at += row.size()) {
      ++rows_;
    }
    for (std::size_t at = 0; (at = piece.find(row, at)) != std::string::npos; at += row.size()) {
      ++rows_;
    }
    // Adds at most the piece's last `size` bytes, then drops the excess from the front, so `tail_`
    // still joins up when the final piece is shorter than 16 bytes.
    const auto last = [&piece](std::string& kept, std::size_t size) {
      kept.append(piece.substr(piece.size() - std::min(piece.size(), size)));
      kept.erase(0, kept.size() - std::min(kept.size(), size));
    };
    carry_.clear();
    last(carry_, row.size() - 1);
    last(tail_, Tail);
  }
  std::uint64_t Rows() const { return rows_; }
  bool Ended() const {
    std::string_view text = tail_;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return text.ends_with("</worksheet>");
  }

 private:
  static constexpr std::size_t Tail = 16;  // longer than "</worksheet>" and a line end
  std::string carry_;
  std::string tail_;
  std::uint64_t rows_ = 0;
};

}  // namespace

// Goes through the sheets in order and reports the first fault only; sheets beyond `rows.size()`
// are not looked at.
std::string CheckSheets(host::HostIo& io, const std::string& path,
                        std::span<const std::uint64_t> rows) {
  ZipFile zip(io, path);
  const auto members = zip.Members();
  if (!members) return "the workbook is not a whole zip file";
  for (std::size_t n = 0; n < rows.size(); ++n) {
    const std::string name = "xl/worksheets/sheet" + std::to_string(n + 1) + ".xml";
    const auto member = std::ranges::find(*members, name, &Member::name);
    if (member == members->end()) return name + " is missing";
    SheetScan scan;
    if (!zip.Inflate(*member, [&scan](std::string_view piece) { scan.Take(piece); })) {
      return name + " does not inflate";
    }
    // Too many rows is a fault as much as too few. A sheet with the right count but no closing tag
    // fails too, and the message then says it is cut short.
    if (!scan.Ended() || scan.Rows() != rows[n]) {
      return "sheet " + std::to_string(n + 1) + " holds " + std::to_string(scan.Rows()) +
             " of its " + std::to_string(rows[n]) + " rows" +
             (scan.Ended() ? "" : " and is cut short");
    }
  }
  return {};
}

}  // namespace korvelin::exporter
