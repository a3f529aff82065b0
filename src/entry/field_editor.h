#pragma once

#include <cstdint>
#include <string>

#include "entry/data_entry.h"

namespace korvelin::entry {

// The editing of one GET during a READ: its edit text, cursor and per-field flags. One lives
// on the stack for each field entered, so a hook may run a READ of its own meanwhile.
class FieldEditor {
 public:
  FieldEditor(DataEntry& entry, GetRecord& get, std::int16_t& currentNumber, std::uint8_t count);
  // Edits until the field is left; on return the value is stored, the field shown in READ
  // form and currentNumber is the next GET (or -1: the READ ends).
  void Run();

 private:
  enum class Outcome { Continue, Leave, EndRead };
  struct Key {
    std::uint8_t code = 0;
    bool keyProc = false;   // an extended key with a key procedure slot
    bool extended = false;  // arrived as 0 and a scan code
  };

  int Position() const { return cursor_ - get_.startCol + 1; }
  bool Literal(int position) const { return entry_.IsLiteral(get_, position); }
  bool Literal() const { return Literal(Position()); }
  char& At(int position) { return text_[static_cast<std::size_t>(position - 1)]; }

  bool EnterField();
  Outcome HandleKey();
  Outcome Act(const Key& key);
  Outcome RunKeyProc(std::uint8_t code);
  Outcome HookRequests(Outcome otherwise);
  bool TypeKey(std::uint8_t c);
  bool RealGated(std::uint8_t c) const;
  void DecimalRule();
  void EnterRule(int cursorBefore);
  void Check();
  void RangeMessage();

  void Place(int position, char c);
  void DeleteAt(int position);
  int SegmentEnd(int position) const;  // last position before the next literal
  void WordRight();
  void WordLeft();
  void MoveToEnd();
  void RightOverLiterals();
  void Reformat(double value);

  bool TimedOut();
  void PlaceCursor();
  void Show();
  void ShowFrom(int position);
  void EndRead(std::int8_t code);
  void Leave();

  DataEntry& entry_;
  GetRecord& get_;
  std::int16_t& current_;
  std::uint8_t count_;
  std::string text_;
  int cursor_ = 0;
  std::int16_t startNumber_ = 0;
  bool firstKey_ = true;
  bool typed_ = false;
  bool atEnd_ = false;
  bool done_ = false;
  std::uint8_t previousKey_ = 0;
};

}  // namespace korvelin::entry
