#pragma once

#include <cstdint>
#include <string>

#include "picklist/pick_lists.h"
#include "screen/screen_state.h"

namespace korvelin::picklist {

// One call of the pick list engine: the modal loop and the state it needs while it runs.
// Item numbers are kept in int (their values are 16-bit) so stepping past an end never
// overflows.
class PickListRun {
 public:
  PickListRun(PickLists& lists, ItemTextFunc& itemText, std::int32_t first, std::int32_t last,
              std::int32_t initial);
  std::int32_t Run();

 private:
  // Saves what the call puts back, draws the window and the first page; false when the
  // screen under the window cannot be saved (nothing drawn then).
  bool Open();
  // Runs keys until one ends the list and gives that key.
  std::uint8_t KeyLoop();

  // Text of one line, cut to the inner width. Table mode walks the table to item n one
  // record at a time and shortens the list when it meets the end of the table.
  std::string ItemText(int n);
  std::string Step(int step);
  std::string Cut(std::string text) const;

  int Fill(int start);
  void SayItem(int item, const std::string& text);
  int RowOf(int item) const { return window_.top + 1 + (item - topItem_); }
  void Paint() { PaintBar(barFore_, barBack_); }
  void Unpaint() { PaintBar(normalFore_, normalBack_); }
  void PaintBar(std::uint8_t fore, std::uint8_t back);
  void ShowScrollMarks();

  std::uint8_t ReadKey();
  void Act(std::uint8_t key);
  void LineUp();
  void LineDown();
  void Home();
  void End();
  void LetterSearch(std::uint8_t k);
  bool StartsWith(int item, std::uint8_t k);

  // Runs a console scroll with the console window set to the list's inner area.
  template <typename Scroll>
  void ScrollInner(Scroll scroll);
  void PutBack();
  std::uint16_t ReadCursorShape();
  void SetCursorShape(std::uint16_t shape);

  PickLists& lists_;
  ItemTextFunc& itemText_;
  const PickWindowRecord window_;

  int first_ = 0;
  int last_ = 0;
  int current_ = 0;
  int topItem_ = 0;
  int bottomItem_ = 0;
  int page_ = 0;
  int tablePosition_ = 0;
  bool tableMode_ = false;
  bool firstFill_ = true;

  std::uint8_t normalFore_ = 0, normalBack_ = 0, barFore_ = 0, barBack_ = 0;

  // What the call puts back when it returns.
  int savedColumn_ = 1;
  int savedRow_ = 1;
  bool savedZeroBased_ = false;
  platform::WindowCorner savedTopLeft_;
  platform::WindowCorner savedBottomRight_;
  std::uint16_t savedShape_ = 0;
  screen::WindowRecord under_;
};

}  // namespace korvelin::picklist
