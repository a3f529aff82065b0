#include "app/korvelin_main.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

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

// Edits (a letter inserted, left out or changed) from one word to another.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The command a mistyped word of three letters or more was meant to be: up to two edits from
// it (a letter inserted, left out or changed), or the start of it.
const Command* NearCommand(std::string_view word) {
  for (const Command& command : Commands) {
    const std::size_t allowed = word.size() < 3 ? 0 : 2;
    if (EditDistance(word, command.name) <= allowed ||
        (word.size() >= 3 && command.name.starts_with(word))) {
      return &command;
    }
  }
  return nullptr;
}

std::string Joined(std::span<const std::string> words) {
  std::string line;
  for (const std::string& w : words) {
    const bool quote = w.empty() || w.find_first_of(" \t'\"$`\\*?") != std::string::npos;
    line += " " + (quote ? "'" + w + "'" : w);
  }
  return TerminalSafe(line);
}

}  // namespace

std::string DidYouMean(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.starts_with("-")) {
      if (!IsConvertOption(a)) continue;
      return "korvelin: " + TerminalSafe(a) +
             " is an option of korvelin convert; did you mean: korvelin convert" + Joined(args);
    }
    std::error_code ec;
    if (std::filesystem::is_regular_file(a, ec)) {
      return "korvelin: " + TerminalSafe(a) +
             " is a file, not a directory; did you mean: korvelin convert" + Joined(args);
    }
    if (std::filesystem::exists(a, ec)) return {};
    if (const Command* command = NearCommand(a); command != nullptr && i == 0) {
      return "korvelin: no command '" + TerminalSafe(a) + "'; did you mean: korvelin " +
             std::string(command->name) + Joined(std::span(args).subspan(1));
    }
    return {};
  }
  return {};
}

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
    const std::string meant = DidYouMean(args);
    Say((meant.empty() ? parsed.error : meant) + "\n");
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
