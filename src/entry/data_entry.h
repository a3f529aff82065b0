#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "entry/get_record.h"
#include "entry/text_ops.h"
#include "errors/errors.h"
#include "platform/console/console.h"
#include "platform/pc/pc.h"
#include "platform/runtime/runtime.h"

namespace korvelin::screen {
class ScreenState;
}

namespace korvelin::entry {

class FieldEditor;

// The data-entry subsystem: entry fields (GETs) registered with SayGet and edited in one
// READ, plus the screen primitives and text operations the pick lists share. Settings are
// public members with start-up values; callers may change them between operations.
class DataEntry {
 public:
  // Runs the module's start-up and installs its exit procedure, which puts back the cursor
  // shape found here.
  DataEntry(platform::Pc& pc, platform::Console& console, platform::Runtime& runtime,
            screen::ScreenState& screens, errors::Errors& errors);
  DataEntry(const DataEntry&) = delete;
  DataEntry& operator=(const DataEntry&) = delete;

  // Colours and editing switches.
  std::uint8_t StandardAttr = 0x07;
  std::uint8_t EnhancedAttr = 0x70;
  std::uint8_t ActiveAttr = 0;  // 0: the field's own enhanced colour
  std::string LeftDelimiter;
  std::string RightDelimiter;
  bool InsertMode = false;
  bool ConfineCursor = false;
  bool ConfirmMode = false;
  bool PrintableOnly = false;
  bool ShowRangeMessage = true;
  bool ClearAfterRead = true;
  std::uint16_t ReadTimeout = 0;  // seconds; 0: none
  std::uint16_t BellFrequency = 550;
  std::int16_t BellCount = 0;
  std::uint16_t BellDuration = 100;
  CharSet ExitKeys;
  std::array<HookProc, 55> KeyProcs;  // extended keys with scan codes 59-113
  CharSet RestrictedChars;
  std::uint8_t RestrictSymbol = '|';
  std::int8_t ReadExitCode = 0;
  std::uint8_t LastKey = 0;

  // Character sets and country punctuation.
  CharSet Letters;
  CharSet Digits;
  CharSet PictureSymbols;
  CharSet LogicalChars;
  CharSet TrueChars;
  CharSet FalseChars;
  char TrueChar = 'Y';
  char FalseChar = 'N';
  char DecimalChar = '.';
  CharSet ExtraSymbols;  // {RestrictSymbol} during a READ with RestrictedChars

  // Screen access.
  std::uint16_t EntryVideoSegment = platform::video::ColourSegment;
  bool EntrySnowCheck = false;
  std::uint16_t NormalCursor = 0x0607;
  std::uint16_t InsertCursor = 0x0407;

  // The hook interface shared with when-hooks, valid-hooks and key procedures.
  std::uint8_t HookGetNumber = 0;
  std::string* HookBuffer = nullptr;  // the field's edit text while a hook runs
  bool HookEndRead = false;
  bool HookSkipField = false;
  bool HookAccept = false;

  // The GET list: levels 1 and 2, up to 128 GETs each.
  static constexpr std::uint8_t MaxLevel = 2;
  static constexpr std::uint8_t MaxGets = 128;
  std::uint8_t GetLevel = 1;
  std::uint8_t GetCount(std::uint8_t level) const;

  // The GET list (registration, release) and the READ.
  void SayGet(std::uint8_t x, std::uint8_t y, std::string_view say, GetVariable variable,
              std::uint8_t fieldType, std::uint8_t width, std::int8_t decimals);
  void FreeGets();
  void ReadGets();
  void AllowEscape();

  // Attaching to GET n of the current level, after its SayGet; false when there is no such
  // GET. The record is the GET itself: callers may also set required, clearOnKey, function,
  // rangeCheck, rangeLow and rangeHigh on it.
  GetRecord* Get(std::uint8_t n);
  bool SetWhenHook(std::uint8_t n, HookProc hook);
  bool SetValidHook(std::uint8_t n, HookProc hook);
  bool SetRange(std::uint8_t n, std::string_view low, std::string_view high);
  // Gives the GET a picture (cut or padded with 'X' to its width); an empty one removes it.
  bool SetPicture(std::uint8_t n, std::string_view picture);
  bool SetKeyProc(std::uint8_t scanCode, HookProc proc);  // scan codes 59-113

  // Display.
  void ShowGet(std::int16_t n, bool readForm);
  void SayAt(std::uint8_t x, std::uint8_t y, std::string_view text);
  void PaintRun(std::uint8_t x, std::uint8_t y, std::uint8_t count, std::uint8_t fore,
                std::uint8_t back);
  void GetColors(std::uint8_t& normalFore, std::uint8_t& normalBack, std::uint8_t& enhancedFore,
                 std::uint8_t& enhancedBack) const;
  void DrawBox(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
               std::uint8_t style, std::string_view title);
  std::string FormatReal(double value, std::uint8_t width, std::int8_t decimals) const;

  // Cursor.
  void CursorOff();
  void CursorOn();
  void SetCursorShape(std::uint16_t shape);
  std::uint16_t GetCursorShape();

  // Cells of the text screen at EntryVideoSegment; row and column are absolute and 1-based.
  // Cells past row 25, column 80 are never written.
  void PutText(std::string_view text, std::uint8_t row, std::uint8_t column,
               std::uint8_t attribute);
  void PaintAttr(std::uint16_t count, std::uint8_t row, std::uint8_t column,
                 std::uint8_t attribute);
  // Screen to memory and memory to screen: two bytes (character, attribute) per cell.
  void MoveCells(std::uint8_t row, std::uint8_t column, std::span<std::uint8_t> to);
  void PutCells(std::span<const std::uint8_t> from, std::uint8_t row, std::uint8_t column);

  // Text and country.
  static std::uint8_t UpCaseChar(std::uint8_t c);
  static void UpperCase(std::string& text);
  std::string UpperStr(std::string_view text) const;
  void SetCountry(std::uint8_t index);
  void SetDateFormat(std::uint8_t code);
  void Bell();

  // Typed values with this module's punctuation.
  std::int16_t ParseInteger(std::string_view text) const;
  double ParseReal(std::string_view text) const;
  std::int32_t ParseLong(std::string_view text) const;
  bool DateValid(std::string_view text);  // rings the bell for an invalid date
  std::string NormalizeDate(std::string_view text) const;

 private:
  friend class FieldEditor;

  struct Position {
    std::uint8_t x = 0;
    std::uint8_t y = 0;
  };
  Position Convert(std::uint8_t x, std::uint8_t y) const;
  void InstallExitProcedure();
  void RunExitProcedure();
  void RetraceWait();
  // PutText and PaintAttr for positions that may lie past column 80 or 255 (fields and texts
  // that run on to later rows).
  void WriteText(std::string_view text, int row, int column, std::uint8_t attribute);
  void PaintCells(int count, int row, int column, std::uint8_t attribute);
  std::uint16_t VideoOffset(int cell) const;

  // GET list internals.
  std::vector<std::unique_ptr<GetRecord>>* Level(std::uint8_t level);
  bool Allocate(platform::HeapBlock& block, std::uint32_t size);
  std::string ApplyTypeRules(GetRecord& get, std::uint8_t width, std::size_t variableLength);
  void SetPictureText(GetRecord& get, std::string_view picture);

  // Display internals.
  std::string ValueText(const GetRecord& get) const;
  std::string LoadEditText(const GetRecord& get);
  void ShowText(const GetRecord& get, std::string_view text, std::uint16_t column,
                std::uint8_t attribute);
  void ShowGetRecord(const GetRecord& get, bool readForm);
  std::uint8_t EchoAttr(const GetRecord& get) const;

  // Typed-field rules.
  bool IsLiteral(const GetRecord& get, int position) const;
  std::string BlankText(const GetRecord& get) const;  // blanks with the picture's literals
  void PutLiterals(const GetRecord& get, std::string& text) const;
  bool Accept(const GetRecord& get, int position, std::uint8_t& c);
  void StoreEditText(GetRecord& get, const std::string& text) const;
  bool Filled(const GetRecord& get, std::string& text);
  bool InRange(const GetRecord& get, const std::string& text) const;
  std::string FitNumber(const GetRecord& get, std::string text) const;

  // READ internals.
  enum class HookKind { When, Valid, Key };
  void CallHook(GetRecord& get, const HookProc& hook, HookKind kind, std::string& editText);

  platform::Pc& pc_;
  platform::Console& console_;
  platform::Runtime& runtime_;
  screen::ScreenState& screens_;  // the screens the primitives write over
  errors::Errors& errors_;
  std::array<std::vector<std::unique_ptr<GetRecord>>, MaxLevel + 1> getTable_;  // [1], [2]
  std::uint16_t startupCursorShape_ = 0;
  std::function<void()> previousExit_;
};

}  // namespace korvelin::entry
