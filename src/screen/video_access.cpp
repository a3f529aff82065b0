#include <algorithm>
#include <cstddef>

#include "platform/frontend/cp437.h"
#include "screen/screen_state.h"

namespace korvelin::screen {
namespace {

using platform::FarPtr;

constexpr std::uint8_t VideoInterrupt = 0x10;
constexpr std::uint8_t MonoMode = 7;
constexpr std::uint16_t NoCursor = 0x2020;
constexpr std::uint16_t NoSavedCursor = 0xFFFF;
constexpr std::uint16_t ColourUnderline = 0x0607;
constexpr std::uint16_t MonoUnderline = 0x0B0C;
constexpr std::uint8_t StatusRetrace = 0x08;  // vertical retrace
constexpr std::uint8_t StatusNoDisplay = 0x01;  // display disabled: a horizontal retrace
// A real adapter always reaches a retrace within a frame; the bound keeps a status port that
// never shows one from hanging the program.
constexpr int MaxStatusReads = 4096;

std::uint16_t ReadWord(std::span<const std::uint8_t> bytes, std::size_t cell) {
  return static_cast<std::uint16_t>(bytes[cell * 2] | (bytes[cell * 2 + 1] << 8));
}

void WriteWord(std::span<std::uint8_t> bytes, std::size_t cell, std::uint16_t word) {
  bytes[cell * 2] = static_cast<std::uint8_t>(word);
  bytes[cell * 2 + 1] = static_cast<std::uint8_t>(word >> 8);
}

FarPtr Advance(FarPtr at, std::uint32_t cells) { return at + cells * 2; }

// A span form never reaches past the caller's memory, whatever count it is given.
std::uint16_t Fit(std::size_t bytes, std::uint16_t count) {
  return static_cast<std::uint16_t>(std::min<std::size_t>(count, bytes / 2));
}

}  // namespace

ScreenState::ScreenState(platform::Pc& pc, platform::Console& console, platform::Runtime& runtime)
    : pc_(pc), console_(console), runtime_(runtime) {
  bool mono = GetVideoMode() == MonoMode;
  AdapterSegment = mono ? platform::video::MonoSegment : platform::video::ColourSegment;

  // Only an EGA or VGA BIOS answers service 12h (BL = 10h) and changes CX.
  platform::RegisterRecord regs;
  regs.SetAh(0x12);
  regs.SetBl(0x10);
  regs.cx = 0xFFFF;
  pc_.CallInterrupt(VideoInterrupt, regs);
  SnowCheck = !mono && regs.cx == 0xFFFF;

  VideoBase = mono ? 0 : 0x8000;
  BorderColours = !mono && SnowCheck;
  SavedCursor = pc_.Bda().CursorShape();
  VideoSegment = platform::video::MonoSegment;

  // A multitasker that keeps a screen buffer for the program hands its address back in ES:DI.
  platform::RegisterRecord probe;
  probe.SetAh(0xFE);
  probe.es = VideoSegment;
  probe.di = VideoBase;
  pc_.CallInterrupt(VideoInterrupt, probe);
  VideoSegment = probe.es;
  if (probe.es != platform::video::MonoSegment || probe.di != VideoBase) {
    SnowCheck = false;
    ShadowBuffer = true;
    VideoBase = probe.di;
  }
}

std::uint8_t ScreenState::GetVideoMode() {
  platform::RegisterRecord regs;
  regs.SetAh(0x0F);
  pc_.CallInterrupt(VideoInterrupt, regs);
  return regs.al();
}

std::uint8_t ScreenState::ScreenRows() {
  std::uint8_t rowsMinusOne = pc_.Bda().RowsMinusOne();
  return rowsMinusOne == 0 ? 25 : static_cast<std::uint8_t>(rowsMinusOne + 1);
}

void ScreenState::SetCursorShape(std::uint16_t shape) {
  platform::RegisterRecord regs;
  regs.SetAh(0x01);
  regs.cx = shape;
  pc_.CallInterrupt(VideoInterrupt, regs);
}

void ScreenState::HideCursor() {
  if (SavedCursor != NoCursor) SavedCursor = pc_.Bda().CursorShape();
  SetCursorShape(NoCursor);
}

void ScreenState::RestoreCursor() {
  std::uint16_t shape = SavedCursor;
  if (shape == ColourUnderline && GetVideoMode() == MonoMode) shape = MonoUnderline;
  SetCursorShape(shape);
  SavedCursor = NoSavedCursor;
}

platform::FarPtr ScreenState::CellAddress(int row, int column) const {
  return FarPtr{VideoSegment,
                static_cast<std::uint16_t>(VideoBase + ((row - 1) * layout::Columns + (column - 1)) * 2)};
}

// Waits for the next moment the CGA can be accessed without snow: a vertical retrace, or the
// start of a horizontal one (a horizontal retrace already under way may end too soon).
void ScreenState::WaitRetrace() {
  int reads = 0;
  while (reads < MaxStatusReads) {
    std::uint8_t status = pc_.In(platform::port::CgaStatus);
    ++reads;
    if (status & StatusRetrace) return;
    if (status & StatusNoDisplay) continue;
    while (reads < MaxStatusReads) {
      ++reads;
      if (pc_.In(platform::port::CgaStatus) & StatusNoDisplay) return;
    }
  }
}

void ScreenState::MoveCells(FarPtr from, FarPtr to, std::uint16_t count) {
  auto& memory = pc_.Memory();
  for (std::uint32_t i = 0; i < count; ++i) {
    if (SnowCheck) WaitRetrace();
    memory.SetWord(Advance(to, i), memory.Word(Advance(from, i)));
  }
}

void ScreenState::PutCells(FarPtr from, FarPtr to, std::uint16_t count) {
  auto& memory = pc_.Memory();
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint16_t word = memory.Word(Advance(from, i));
    if (SnowCheck) WaitRetrace();
    memory.SetWord(Advance(to, i), word);
  }
}

void ScreenState::MoveCells(FarPtr from, std::span<std::uint8_t> to, std::uint16_t count) {
  count = Fit(to.size(), count);
  auto& memory = pc_.Memory();
  for (std::size_t i = 0; i < count; ++i) {
    if (SnowCheck) WaitRetrace();
    WriteWord(to, i, memory.Word(Advance(from, static_cast<std::uint32_t>(i))));
  }
}

void ScreenState::MoveCells(std::span<const std::uint8_t> from, FarPtr to, std::uint16_t count) {
  count = Fit(from.size(), count);
  auto& memory = pc_.Memory();
  for (std::size_t i = 0; i < count; ++i) {
    if (SnowCheck) WaitRetrace();
    memory.SetWord(Advance(to, static_cast<std::uint32_t>(i)), ReadWord(from, i));
  }
}

void ScreenState::PutCells(std::span<const std::uint8_t> from, FarPtr to, std::uint16_t count) {
  count = Fit(from.size(), count);
  auto& memory = pc_.Memory();
  if (!SnowCheck) {
    // The common case is one block copy; Span checks the whole range once.
    auto target = memory.Span(to, static_cast<std::uint32_t>(count) * 2);
    std::copy_n(from.begin(), target.size(), target.begin());
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    std::uint16_t word = ReadWord(from, i);
    WaitRetrace();
    memory.SetWord(Advance(to, static_cast<std::uint32_t>(i)), word);
  }
}

void ScreenState::PaintAttr(std::uint16_t count, std::uint8_t row, std::uint8_t column,
                            std::uint8_t attribute) {
  auto& memory = pc_.Memory();
  FarPtr first{AdapterSegment,
               static_cast<std::uint16_t>((row - 1) * layout::RowBytes + (column - 1) * 2 + 1)};
  for (std::uint32_t i = 0; i < count; ++i) {
    // The PC shields the wait and the store from interrupts; nothing interrupts us here.
    if (SnowCheck) WaitRetrace();
    memory.SetByte(Advance(first, i), attribute);
  }
}

std::uint8_t ScreenState::MonoAttr(std::uint8_t attribute) {
  std::uint8_t blink = attribute & 0x80;
  if (attribute & 0x70) return blink | 0x70;
  if (attribute & 0x08) return blink | 0x0F;
  return blink | 0x07;
}

void ScreenState::MonoAttr(std::span<std::uint8_t> cells) {
  for (std::size_t i = 1; i < cells.size(); i += 2) cells[i] = MonoAttr(cells[i]);
}

std::uint8_t ScreenState::UpCaseChar(std::uint8_t c) {
  return platform::UpCaseCp437(c);
}

}  // namespace korvelin::screen
