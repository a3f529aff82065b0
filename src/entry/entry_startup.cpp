/*
 * Prepares the data-entry object for the screen and country it runs with, and switches the
 * cursor's shape. The constructor hooks itself into the exit chain, fills the character sets and
 * asks the video BIOS about the screen. Country settings come from a fixed table and land in
 * members that the field display and the editor read, such as TrueChar and DecimalChar. Cursor
 * changes pass through SetCursorShape, and the exit procedure uses it to put back the shape found
 * at startup.
 */
#include <array>

#include "entry/data_entry.h"

namespace korvelin::entry {
namespace {

constexpr std::uint8_t VideoServiceShape = 0x01;
constexpr std::uint8_t VideoServiceMode = 0x0F;
constexpr std::uint8_t VideoServiceEga = 0x12;
constexpr std::uint8_t MonoMode = 7;
constexpr std::uint16_t HiddenCursor = 0x2020;

CharSet SetOf(std::string_view members) {
  CharSet set;
  for (const char c : members) set.set(static_cast<std::uint8_t>(c));
  return set;
}

struct CountryPunctuation {
  std::string_view trueChars, falseChars;
  char falseChar, trueChar;
  std::string_view logicalChars;
  char decimalChar;
};

// Indexed by country index; 1 has no punctuation of its own and keeps what is set.
constexpr std::array<CountryPunctuation, 7> Countries{{
    {"TY", " FN", 'N', 'Y', "FNTYfnty", '.'},
    {"TY", " FN", 'N', 'Y', "FNTYfnty", '.'},
    {"TY", " FN", 'N', 'Y', "FNTYfnty", '.'},
    {"SV", " IN", 'N', 'S', "INSVinsv", ','},
    {"OV", " IN", 'N', 'O', "INOVinov", '.'},
    {"JR", " FN", 'N', 'J', "FJNRfjnr", ','},
    {"SV", " FN", 'N', 'S', "FNSVfnsv", '.'},
}};

}  // namespace

DataEntry::DataEntry(platform::Pc& pc, platform::Console& console, platform::Runtime& runtime,
                     screen::ScreenState& screens, errors::Errors& errors)
    : pc_(pc), console_(console), runtime_(runtime), screens_(screens), errors_(errors) {
  InstallExitProcedure();
  startupCursorShape_ = pc_.Bda().CursorShape();
  for (int c = 'A'; c <= 'Z'; ++c) Letters.set(static_cast<std::size_t>(c));
  for (int c = 'a'; c <= 'z'; ++c) Letters.set(static_cast<std::size_t>(c));
  // Codes 128 to 154 and 160 to 167 count as letters too, while 155 to 159 do not. The editor's
  // DeleteWord goes by this set.
  for (int c = 128; c <= 154; ++c) Letters.set(static_cast<std::size_t>(c));
  for (int c = 160; c <= 167; ++c) Letters.set(static_cast<std::size_t>(c));
  SetCountry(errors_.CountryCode);
  Digits = SetOf("0123456789");
  PictureSymbols = SetOf("!#9ALXYax");

  platform::RegisterRecord regs;
  regs.SetAh(VideoServiceMode);
  pc_.VideoBios(regs);
  if (regs.al() == MonoMode) {
    EntryVideoSegment = platform::video::MonoSegment;
    NormalCursor = 0x0C0D;
    InsertCursor = 0x070D;
  }
  if (EntryVideoSegment == platform::video::ColourSegment) {
    // This BIOS call changes CX when an EGA or later adapter answers. If CX still holds 0xFFFF,
    // there is none and the snow check is switched on.
    platform::RegisterRecord ega;
    ega.SetAh(VideoServiceEga);
    ega.SetBl(0x10);
    ega.cx = 0xFFFF;
    pc_.VideoBios(ega);
    EntrySnowCheck = ega.cx == 0xFFFF;
  }
}

void DataEntry::InstallExitProcedure() {
  previousExit_ = std::move(runtime_.ExitChain);
  // The lambda holds a bare pointer, so this object must stay alive and in place for as long as
  // the chain can call it.
  runtime_.ExitChain = [this] { RunExitProcedure(); };
}

void DataEntry::RunExitProcedure() {
  // Putting the previous procedure back replaces the one running now, so nothing of it may be
  // touched afterwards except this object.
  DataEntry* self = this;
  std::function<void()> previous = std::move(previousExit_);
  self->runtime_.ExitChain = std::move(previous);
  self->SetCursorShape(self->startupCursorShape_);
}

void DataEntry::SetCountry(std::uint8_t index) {
  if (index > 6) index = 0;
  errors_.CountryCode = index;
  SetDateFormat(index);
  // The country code and date format are already set by now. Countries[1] is not read and just
  // keeps the later rows at their index.
  if (index == 1) return;
  const CountryPunctuation& country = Countries[index];
  TrueChars = SetOf(country.trueChars);
  FalseChars = SetOf(country.falseChars);
  FalseChar = country.falseChar;
  TrueChar = country.trueChar;
  LogicalChars = SetOf(country.logicalChars);
  DecimalChar = country.decimalChar;
}

void DataEntry::SetDateFormat(std::uint8_t code) { errors_.DateFormat = code <= 6 ? code : 0; }

void DataEntry::AllowEscape() { errors_.EscapeEnabled = true; }

void DataEntry::CursorOff() { SetCursorShape(HiddenCursor); }

// The shape depends on InsertMode, so a change of mode shows on screen only after another call.
void DataEntry::CursorOn() { SetCursorShape(InsertMode ? InsertCursor : NormalCursor); }

void DataEntry::SetCursorShape(std::uint16_t shape) {
  platform::RegisterRecord regs;
  regs.SetAh(VideoServiceShape);
  regs.cx = shape;
  pc_.VideoBios(regs);
}

std::uint16_t DataEntry::GetCursorShape() {
  const std::uint16_t shape = pc_.Bda().CursorShape();
  if (EntryVideoSegment == platform::video::MonoSegment && shape == 0x0607) return 0x0C0D;
  return shape;
}

}  // namespace korvelin::entry
