#include "picklist/pick_lists.h"

#include <utility>

#include "picklist/pick_list_run.h"

namespace korvelin::picklist {

PickLists::PickLists([[maybe_unused]] platform::Pc& pc, platform::Console& console,
                     platform::Runtime& runtime, platform::Dos& dos, screen::ScreenState& screens,
                     errors::Errors& errors, entry::DataEntry& entry, table::TableEngine& tables)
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
  PickWindow = MakePickWindow(a, b, c, d, style, title, errors_.ZeroBasedCoords);
}

std::int32_t PickLists::PickList(ItemTextFunc itemText, std::int32_t first, std::int32_t last,
                                 std::int32_t initial) {
  PickListRun run(*this, itemText, first, last, initial);
  return run.Run();
}

}  // namespace korvelin::picklist
