#include "app/korvelin_main.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "app/batch_command.h"
#include "app/build_info.h"
#include "app/info_command.h"
#include "app/options.h"
#include "app/terminal_safe.h"
#include "converter/converter.h"
#include "platform/dos/dos.h"
#include "platform/frontend/attention.h"
#include "platform/frontend/clocks.h"
#include "platform/terminal/ncurses_frontend.h"
#include "system/system.h"

namespace korvelin::app {
namespace {

void Say(const std::string& text) { std::fputs(text.c_str(), stderr); }

system::SystemOptions SystemOptionsFrom(const Options& options) {
  system::SystemOptions result;
  result.pc = options.pc;
  if (options.heapBytes) result.heapBudget = *options.heapBytes;
  result.drives =
      platform::DriveTable::FromOptions(options.drives, std::filesystem::current_path());
  return result;
}

// The dialogue on the real terminal. The frontend outlives the system, so the last screen
// is presented after the program's end and stays readable once the terminal is restored.
int RunDialogue(const Options& options) {
  auto frontend = platform::NcursesFrontend::Open();
  // What the program draws reaches the terminal, and a break is acted on, during long work too.
  platform::RefreshTicker ticker;
  platform::SystemClock clock;
  std::optional<system::System> system;
  int exitCode = 0;
  try {
    system.emplace(SystemOptionsFrom(options), *frontend, clock);
    converter::Converter converter(*system);
    converter.Run();
  } catch (const platform::ProgramEnd& end) {
    exitCode = end.exitCode;
  }
  if (system) system->pc.Present();
  frontend.reset();
  return exitCode & 0xFF;
}

using CommandMain = int (*)(std::span<const std::string> args);
struct Command {
  std::string_view name;
  CommandMain run;  // takes the words after the command's name
};
// The commands beside the dialogue; each answers --help.
const Command Commands[] = {
    {"convert", static_cast<CommandMain>(RunConvertCommand)},
    {"info", static_cast<CommandMain>(RunInfoCommand)},
};

const Command* FindCommand(std::string_view name) {
  for (const Command& command : Commands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// korvelin help [COMMAND]: the program's usage, or the command's.
int RunHelpCommand(std::span<const std::string> args) {
  if (args.empty()) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  const Command* command = args.size() == 1 ? FindCommand(args[0]) : nullptr;
  if (command) {
    const std::string help[] = {"--help"};
    return command->run(std::span<const std::string>(help));
  }
  Say(args.size() == 1 ? "korvelin help: no command '" + TerminalSafe(args[0]) + "'"
                       : std::string("korvelin help: takes one command at most"));
  Say(" (see korvelin --help)\n");
  return 2;
}

}  // namespace

int Main(const std::vector<std::string>& args) {
  // A file-size limit must show as a failed write (101), not end the program.
  platform::IgnoreFileSizeSignal();
  if (!args.empty()) {
    const std::span<const std::string> rest = std::span<const std::string>(args).subspan(1);
    if (const Command* command = FindCommand(args[0])) return command->run(rest);
    if (args[0] == "help") return RunHelpCommand(rest);
  }
  ParseResult parsed = ParseOptions(args);
  if (!parsed.options) {
    Say(parsed.error + "\n");
    return 2;
  }
  const Options& options = *parsed.options;
  if (options.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("korvelin %s (commit %s)\n", BuildVersion, BuildCommit);
    return 0;
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    Say("korvelin: the dialogue needs a terminal (80 x 25 or larger).\n"
        "For scripts and pipelines use the batch command: korvelin convert TABLE... [-o PATH]\n");
    return 1;
  }
  std::error_code ec;
  if (options.startDirectory) std::filesystem::current_path(*options.startDirectory, ec);
  if (ec) {
    Say("korvelin: cannot change to " + TerminalSafe(options.startDirectory->string()) + ": " +
        ec.message() + "\n");
    return 1;
  }
  try {
    return RunDialogue(options);
  } catch (const std::exception& failure) {
    Say("korvelin: " + TerminalSafe(failure.what()) + "\n");
    return 1;
  }
}

}  // namespace korvelin::app
