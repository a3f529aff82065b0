#pragma once

#include <cstdint>

#include "entry/data_entry.h"
#include "errors/errors.h"
#include "picklist/pick_lists.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/frontend/frontend.h"
#include "platform/pc/pc.h"
#include "platform/runtime/runtime.h"
#include "screen/screen_state.h"
#include "table/table_engine.h"

namespace korvelin::system {

struct SystemOptions {
  platform::PcConfig pc;
  std::uint32_t heapBudget = platform::Heap::DefaultBudget;
  platform::DriveTable drives;
  // Every call the DOS layer makes to the host's files goes through this one.
  host::HostIo* hostIo = &host::SystemHostIo();
};

// One object per subsystem, constructed (and so started) in the system's start-up order:
// the runtime and DOS, the console, screens and windows, errors and locale, data entry, the
// table engine, pick lists. Members are destroyed in reverse; the exit chain is not run by
// destruction but by HaltProgram.
class System {
 public:
  System(SystemOptions options, platform::Frontend& frontend, platform::Clock& clock);
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  platform::Pc pc;
  platform::Runtime runtime;
  platform::Dos dos;
  platform::Console console;
  screen::ScreenState screens;
  errors::Errors errors;
  entry::DataEntry entry;
  table::TableEngine tables;
  picklist::PickLists picks;
};

}  // namespace korvelin::system
