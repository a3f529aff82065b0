/*
 * Builds the subsystems in dependency order, handing each one the members already constructed
 * before it.
 */
#include "system/system.h"

#include <utility>

namespace korvelin::system {

// options.hostIo is dereferenced here, so it must not be null.
System::System(SystemOptions options, platform::Frontend& frontend, platform::Clock& clock)
    : pc(options.pc, frontend, clock),
      runtime(pc, options.heapBudget),
      dos(runtime, std::move(options.drives), *options.hostIo),
      console(pc, runtime),
      screens(pc, console, runtime),
      errors(runtime, console),
      entry(pc, console, runtime, screens, errors),
      tables(dos, runtime, errors),
      picks(console, runtime, dos, screens, errors, entry, tables) {}

}  // namespace korvelin::system
