// The file picker on the real terminal, over a host directory mounted as drive C:. For trying
// the picker by hand or in tmux: it prints the chosen path (nothing when none was chosen).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/frontend/clocks.h"
#include "platform/terminal/ncurses_frontend.h"
#include "system/system.h"

namespace {

using namespace korvelin;

constexpr const char* Usage =
    "usage: pick_file_demo DIRECTORY [SPEC] [--title TEXT]\n"
    "\n"
    "Mounts DIRECTORY as drive C: and lets you choose a file with the file picker.\n"
    "SPEC is a DOS pattern with optional keywords (default \"*.DBF\"), e.g. \"*.* HIDDEN "
    "NORMAL\".\n"
    "Keys: arrows, PgUp/PgDn, Home/End, a letter jumps to the next name starting with it,\n"
    "Enter chooses, Esc leaves. The chosen path is printed on standard output.\n";

// Returns 0 when a file was chosen, 1 when none was, or the exit code if the program ends inside
// the picker.
int Run(const std::filesystem::path& directory, const std::string& spec, const std::string& title) {
  auto frontend = platform::NcursesFrontend::Open();
  platform::SystemClock clock;
  system::SystemOptions options;
  // The directory serves as both the root of C: and the working directory, so the picker does not
  // depend on where the tool was started.
  options.drives = platform::DriveTable::FromOptions({{'C', directory}}, directory);
  system::System sys(std::move(options), *frontend, clock);

  sys.console.ClearWindow();
  // The path is cut to 50 characters to keep the line on one row.
  sys.entry.SayAt(2, 2, "File picker over C:\\ = " + directory.string().substr(0, 50));
  sys.entry.SayAt(2, 3, "Spec: C:\\" + spec);
  sys.picks.SetPickWindow(30, 10, 50, 24, 2, title);
  std::string chosen;
  try {
    chosen = sys.picks.PickFile("C:\\" + spec);
  } catch (const platform::ProgramEnd& end) {
    // Closes the terminal before leaving; no path is printed on this way out.
    frontend->Close();
    return end.exitCode;
  }
  sys.entry.SayAt(2, 5, chosen.empty() ? std::string("Nothing chosen.") : "Chosen: " + chosen);
  sys.entry.SayAt(2, 6, "Press any key.");
  sys.console.GetKey();
  // The path goes to standard output only after the terminal is restored, so it does not mix with
  // the picker's screen.
  frontend->Close();
  if (!chosen.empty()) std::printf("%s\n", chosen.c_str());
  return chosen.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string directory, spec = "*.DBF", title = "Select DBF File";
  // The spec starts with a default, so its text cannot tell whether one was given; this flag does.
  // A third plain argument is then an error.
  bool haveSpec = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(Usage, stdout);
      return 0;
    }
    if (arg == "--title" && i + 1 < argc) {
      title = argv[++i];
    } else if (directory.empty()) {
      directory = arg;
    } else if (!haveSpec) {
      spec = arg;
      haveSpec = true;
    } else {
      std::fputs(Usage, stderr);
      return 2;
    }
  }
  // Checked before the terminal opens, so the message appears as normal text, and canonical below
  // gets a path that exists.
  if (directory.empty() || !std::filesystem::is_directory(directory)) {
    std::fprintf(stderr, "pick_file_demo: %s\n%s",
                 directory.empty() ? "no directory given" : "not a directory", Usage);
    return 2;
  }
  try {
    return Run(std::filesystem::canonical(directory), spec, title);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pick_file_demo: %s\n", e.what());
    // An exception gives 2, as bad arguments do, which keeps it apart from the 1 for nothing
    // chosen.
    return 2;
  }
}
