#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "screen/screen_state.h"

namespace korvelin::screen {

namespace image {
constexpr std::size_t HeaderBytes = 12;
constexpr std::size_t TrailerBytes = 4;
constexpr std::uint8_t Signature = 0x53;
constexpr std::uint8_t Version = 3;
constexpr int FullScreenCells = 24 * layout::Columns;
constexpr std::uint8_t RepeatRun = 0xFF;
constexpr std::uint8_t LiteralRun = 0x00;
constexpr std::uint8_t BlinkOff = 0x09;
constexpr std::uint8_t BlinkOn = 0x29;
}  // namespace image

// Decodes the cell data of one image into the screen buffer. The image's own bytes bound every
// read (data that ends early ends the drawing) and the 25 x 80 page bounds every write (cells
// that would land outside it are dropped), so no image can reach memory around the screen.
class ImageDecoder {
 public:
  ImageDecoder(ScreenState& screens, std::span<const std::uint8_t> image)
      : screens_(screens), image_(image), next_(image::HeaderBytes) {}

  // Decodes `count` cells to consecutive screen cells from `firstCell` (0-based row * 80 +
  // column), as a full-screen image is drawn: one run across the rows.
  void DecodeLinear(int count, int firstCell) {
    Decode(count, [&](std::span<const std::uint8_t> cells, int done) {
      PutClipped(cells, firstCell + done, 0, layout::ScreenCells);
    });
  }

  // Decodes one row of a window image: `count` cells from (row, column), 1-based.
  void DecodeRow(int count, int row, int column) {
    Decode(count, [&](std::span<const std::uint8_t> cells, int done) {
      if (row < 1 || row > layout::Rows) return;
      int rowStart = (row - 1) * layout::Columns;
      PutClipped(cells, rowStart + column - 1 + done, rowStart, rowStart + layout::Columns);
    });
  }

  // The menu trailer, when the image holds its four bytes after the last cell word.
  bool ReadTrailer(std::array<std::uint8_t, image::TrailerBytes>& trailer) const {
    if (image_.size() < next_ + image::TrailerBytes) return false;
    std::copy_n(image_.begin() + static_cast<std::ptrdiff_t>(next_), image::TrailerBytes, trailer.begin());
    return true;
  }

 private:
  bool HasWords(std::size_t words) const { return image_.size() >= next_ + words * 2; }
  std::span<const std::uint8_t> TakeWords(std::size_t words) {
    auto taken = image_.subspan(next_, words * 2);
    next_ += words * 2;
    return taken;
  }

  // Reads runs until `count` cells are placed. A run longer than what is left is cut: the
  // rest of its cells are dropped and the next run starts with the next word.
  template <typename Place>
  void Decode(int count, Place place) {
    int done = 0;
    while (done < count && HasWords(1)) {
      auto word = TakeWords(1);
      std::uint8_t length = word[0];
      std::uint8_t kind = word[1];
      std::span<const std::uint8_t> cells;
      if (kind == image::RepeatRun) {
        if (!HasWords(1)) return;
        cells = Repeat(TakeWords(1), length);
      } else if (kind == image::LiteralRun) {
        std::size_t available = (image_.size() - next_) / 2;
        cells = Mapped(TakeWords(std::min<std::size_t>(length, available)));
      } else {
        cells = Mapped(word);
      }
      int placed = std::min(static_cast<int>(cells.size() / 2), count - done);
      if (placed > 0) place(cells.first(static_cast<std::size_t>(placed) * 2), done);
      done += placed;
    }
  }

  std::span<const std::uint8_t> Repeat(std::span<const std::uint8_t> cell, std::uint8_t length) {
    std::uint8_t attribute = screens_.MonoColours ? ScreenState::MonoAttr(cell[1]) : cell[1];
    for (std::size_t i = 0; i < length; ++i) {
      work_[i * 2] = cell[0];
      work_[i * 2 + 1] = attribute;
    }
    return std::span<const std::uint8_t>(work_).first(static_cast<std::size_t>(length) * 2);
  }

  // Monochrome mapping works on a copy: the stored image is never changed.
  std::span<const std::uint8_t> Mapped(std::span<const std::uint8_t> cells) {
    if (!screens_.MonoColours) return cells;
    std::copy(cells.begin(), cells.end(), work_.begin());
    auto copy = std::span<std::uint8_t>(work_).first(cells.size());
    ScreenState::MonoAttr(copy);
    return copy;
  }

  // Writes the cells that fall inside [low, high) of the screen's cell indexes.
  void PutClipped(std::span<const std::uint8_t> cells, int first, int low, int high) {
    int count = static_cast<int>(cells.size() / 2);
    int from = std::max(first, low);
    int to = std::min(first + count, high);
    if (from >= to) return;
    screens_.PutCells(cells.subspan(static_cast<std::size_t>(from - first) * 2),
                      screens_.CellAddress(from / layout::Columns + 1, from % layout::Columns + 1),
                      static_cast<std::uint16_t>(to - from));
  }

  ScreenState& screens_;
  std::span<const std::uint8_t> image_;
  std::size_t next_;
  std::array<std::uint8_t, 255 * 2> work_{};
};

namespace {

struct Rectangle {
  int top = 0, left = 0, bottom = 0, right = 0;
  int Height() const { return bottom - top + 1; }
  int Width() const { return right - left + 1; }
  int Cells() const { return Height() > 0 && Width() > 0 ? Height() * Width() : 0; }
};

// The header of a stored image, parsed before any of it is used.
struct ImageHeader {
  Rectangle stored;  // where the image was designed to go
  std::uint8_t border = 0;
  std::uint8_t menuHighlight = 0;
  std::uint8_t modeControl = image::BlinkOn;  // BlinkOn or BlinkOff
  bool hasMenu = false;                       // a menu trailer follows the cell data
};

// Nothing unless the image is long enough for a header and carries the signature and version.
std::optional<ImageHeader> ReadImageHeader(std::span<const std::uint8_t> image) {
  if (image.size() < image::HeaderBytes || image[0] != image::Signature ||
      image[1] != image::Version) {
    return std::nullopt;
  }
  ImageHeader header;
  header.stored = {image[2], image[3], image[4], image[5]};
  header.border = image[6];
  header.menuHighlight = image[7];
  header.modeControl = image[8] == image::BlinkOff ? image::BlinkOff : image::BlinkOn;
  header.hasMenu = image[11] != 0;  // bytes 9 and 10 are reserved
  return header;
}

// Coordinates for PushWindow: 255 would mean "the console window" there.
std::uint8_t WindowCoordinate(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 254)); }

}  // namespace

void ScreenState::ShowScreen(std::span<const std::uint8_t> image) {
  if (SnowCheck && !SnowWanted) SnowCheck = false;
  int shift = TopLineFree ? 0 : 1;
  const std::optional<ImageHeader> header = ReadImageHeader(image);
  ScreenValid = header.has_value();
  if (!header) return;

  const Rectangle stored = header->stored;
  Rectangle at = stored;
  bool overridden = ShowAtRow != layout::NotSet && ShowAtColumn != layout::NotSet;
  if (overridden) at = {ShowAtRow, ShowAtColumn, ShowAtRow + stored.Height() - 1,
                        ShowAtColumn + stored.Width() - 1};
  bool fullScreen = at.Cells() == image::FullScreenCells;
  if (SaveUnderScreen) {
    if (fullScreen) {
      PushWindow(1, 1, layout::Columns, layout::Rows);
    } else {
      PushWindow(WindowCoordinate(at.left), WindowCoordinate(at.top), WindowCoordinate(at.right),
                 WindowCoordinate(at.bottom));
    }
  }
  MenuHighlight = header->menuHighlight;

  ImageDecoder decoder(*this, image);
  int firstRow = 0, lastRow = 0;  // the rows drawn, for the multitasker's refresh
  if (fullScreen) {
    bool stillTop = ShowAtRow == layout::NotSet;
    firstRow = (stillTop ? 1 : at.top) - shift + 1;
    decoder.DecodeLinear(image::FullScreenCells, (firstRow - 1) * layout::Columns);
    lastRow = firstRow + 23;
    if (stillTop) {
      int freeLine = TopLineFree ? 1 : layout::Rows;
      ClearFreeLine(freeLine, header->border);
      firstRow = std::min(firstRow, freeLine);
      lastRow = std::max(lastRow, freeLine);
    }
  } else {
    for (int row = 0; row < at.Height() && at.Width() > 0; ++row) {
      decoder.DecodeRow(at.Width(), at.top + row - shift, at.left);
    }
    firstRow = at.top - shift;
    lastRow = at.bottom - shift;
  }

  // The mode-control register belongs to the adapter, wherever the program's buffer lives.
  pc_.Out(AdapterSegment == platform::video::ColourSegment ? platform::port::ColourModeControl
                                                           : platform::port::MonoModeControl,
          header->modeControl);
  if (ShadowBuffer) RefreshShadow(firstRow, lastRow);

  std::array<std::uint8_t, image::TrailerBytes> trailer{};
  if (header->hasMenu && decoder.ReadTrailer(trailer)) {
    int rowMove = fullScreen ? 0 : at.top - stored.top;
    int columnMove = fullScreen ? 0 : at.left - stored.left;
    RunMenu(trailer[1] + columnMove, trailer[0] + rowMove, trailer[3] + columnMove,
            trailer[2] + rowMove);
  }
  ShowAtRow = layout::NotSet;
  ShowAtColumn = layout::NotSet;
}

// Blanks the line a full-screen image leaves free; on an adapter with a border colour the
// blanks take the border's colour as background, so the line looks like border.
void ScreenState::ClearFreeLine(int row, std::uint8_t border) {
  std::uint8_t attribute = 0x07;
  if (BorderColours) {
    platform::RegisterRecord regs;
    regs.SetAh(0x0B);
    regs.SetBh(0);
    regs.SetBl(border);
    pc_.CallInterrupt(0x10, regs);
    attribute = static_cast<std::uint8_t>((border << 4) | (border > 7 ? 0x80 : 0));
  }
  if (MonoColours) attribute = MonoAttr(attribute);
  std::array<std::uint8_t, layout::RowBytes> blanks{};
  for (std::size_t i = 0; i < blanks.size(); i += 2) {
    blanks[i] = ' ';
    blanks[i + 1] = attribute;
  }
  PutCells(blanks, CellAddress(row, 1), layout::Columns);
}

// Tells the multitasker which part of its buffer changed: the rows the image drew on.
void ScreenState::RefreshShadow(int firstRow, int lastRow) {
  firstRow = std::max(firstRow, 1);
  lastRow = std::min(lastRow, static_cast<int>(layout::Rows));
  if (firstRow > lastRow) return;
  platform::RegisterRecord regs;
  regs.SetAh(0xFF);
  regs.es = VideoSegment;
  regs.di = CellAddress(firstRow, 1).offset;
  regs.cx = static_cast<std::uint16_t>((lastRow - firstRow + 1) * layout::Columns);
  pc_.CallInterrupt(0x10, regs);
}

}  // namespace korvelin::screen
