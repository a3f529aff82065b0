#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "entry/data_entry.h"
#include "errors/errors.h"
#include "picklist/pick_window.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/pc/pc.h"
#include "platform/runtime/runtime.h"
#include "screen/screen_state.h"
#include "table/table_engine.h"

namespace korvelin::picklist {

struct FileRequest;
class FileList;

// Gives the text of one list line. Item mode: the argument is the item number. Table mode:
// it is a step (+1, -1 or 0) by which the function moves the current table before it returns
// the text of the record it is then on.
using ItemTextFunc = std::function<std::string(std::int16_t& item)>;

// The pick-list subsystem: the pick window, the pick list engine and the file picker.
class PickLists {
 public:
  // Runs the module's start-up: the default window (borders on rows 9 and 19 and columns 9
  // and 29 counted from 0, single frame, no title), letter search on, arrow exit off.
  PickLists(platform::Console& console, platform::Runtime& runtime, platform::Dos& dos,
            screen::ScreenState& screens, errors::Errors& errors, entry::DataEntry& entry,
            table::TableEngine& tables);

  using Window = PickWindowRecord;
  Window PickWindow;
  bool PickLetterSearch = true;  // a printable key moves the bar to the next item starting with it
  bool PickArrowExit = false;    // Left and Right end a list with -1 and -2

  // Sets the window of the next pick lists; draws nothing. a-d follow ZeroBasedCoords.
  void SetPickWindow(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d,
                     std::uint8_t style, std::string_view title);

  // Shows a list in PickWindow until Enter or Esc. initial 0: table mode over the current
  // work area's table; otherwise item mode over items first..last (low 16 bits each).
  // Result: the chosen item (table mode: its record number), 0 for Esc, -1 and -2 for Left
  // and Right with PickArrowExit on, -3 when the screen under the window cannot be saved.
  std::int32_t PickList(ItemTextFunc itemText, std::int32_t first, std::int32_t last,
                        std::int32_t initial);

  // Lets the user choose among the directory entries matching spec (a pattern, optionally
  // followed by a blank and keywords) and returns the chosen path, or "" when none was chosen.
  std::string PickFile(std::string_view spec);

 private:
  friend class PickListRun;
  void BuildFileList(const FileRequest& spec, FileList& list);
  // Narrows PickWindow to the list of one PickFile call; the caller puts it back.
  void FitPickWindow(int count, bool noExtension);
  void ShowNoFiles();
  // Saves what a box drawn on this rectangle (0-based, in the console window) will change:
  // the rectangle, or the whole console window when the rectangle reaches past the screen,
  // since the box then clears the whole console window.
  void SaveUnderBox(int top, int left, int bottom, int right, screen::WindowRecord& record);
  // The part of the rectangle (0-based, in the console window) that lies on the screen; false
  // when none does.
  bool ClipToScreen(int& top, int& left, int& bottom, int& right) const;

  platform::Console& console_;
  platform::Runtime& runtime_;
  platform::Dos& dos_;
  screen::ScreenState& screens_;
  errors::Errors& errors_;
  entry::DataEntry& entry_;
  table::TableEngine& tables_;
};

}  // namespace korvelin::picklist
