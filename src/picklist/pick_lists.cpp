/*
 * Keeps the pick window between lists and hands each list to a run object of its own. PickWindow
 * stays as last set until SetPickWindow replaces it, so set it before calling PickList.
 */
#include "picklist/pick_lists.h"

#include <algorithm>
#include <utility>

#include "picklist/pick_list_run.h"
#include "platform/frontend/frontend.h"

namespace korvelin::picklist {

PickLists::PickLists(platform::Console& console, platform::Runtime& runtime, platform::Dos& dos,
                     screen::ScreenState& screens, errors::Errors& errors, entry::DataEntry& entry,
                     table::TableEngine& tables)
    : PickWindow(MakePickWindow(10, 10, 30, 20, 1, "", false)),
      console_(console),
      runtime_(runtime),
      dos_(dos),
      screens_(screens),
      errors_(errors),
      entry_(entry),
      tables_(tables) {}

void PickLists::SetPickWindow(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d,
                              std::uint8_t style, std::string_view title) {
  // ZeroBasedCoords is read here and the result stored 0-based, so changing the flag later does
  // not move this window.
  PickWindow = MakePickWindow(a, b, c, d, style, title, errors_.ZeroBasedCoords);
}

bool PickLists::ClipToScreen(int& top, int& left, int& bottom, int& right) const {
  top = std::max(top, 0);
  left = std::max(left, 0);
  // The limit is the screen's edge, not the console window's: with that window starting at row 5,
  // the last usable row is 25 - 1 - 5 = 19.
  bottom = std::min(bottom, platform::ScreenRowCount - 1 - console_.WindowTopLeft.row);
  right = std::min(right, platform::ScreenColumns - 1 - console_.WindowTopLeft.column);
  return top <= bottom && left <= right;
}

void PickLists::SaveUnderBox(int top, int left, int bottom, int right,
                             screen::WindowRecord& record) {
  int t = top, l = left, b = bottom, r = right;
  // Clipping works on copies, so any edge it moved shows up as a difference. Passing also rules
  // out negative edges, which the casts below would wrap.
  if (ClipToScreen(t, l, b, r) && t == top && l == left && b == bottom && r == right) {
    screens_.SaveWindow(static_cast<std::uint8_t>(left + 1), static_cast<std::uint8_t>(top + 1),
                        static_cast<std::uint8_t>(right + 1), static_cast<std::uint8_t>(bottom + 1),
                        record);
    return;
  }
  using screen::layout::NotSet;
  screens_.SaveWindow(NotSet, NotSet, NotSet, NotSet, record);
}

std::int32_t PickLists::PickList(ItemTextFunc itemText, std::int32_t first, std::int32_t last,
                                 std::int32_t initial) {
  PickListRun run(*this, itemText, first, last, initial);
  return run.Run();
}

}  // namespace korvelin::picklist
