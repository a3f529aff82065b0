/*
 * Turns the command line's arguments into an Options value or one line of error text, and holds
 * the help text. ParseOptions goes through the arguments once from the left; for an option with a
 * value, TakeValue finds the value and a helper checks it and stores it in the shared Options. The
 * helpers return an empty string for success, and the first error ends the loop. The test that
 * needs both the drives and the start directory runs after the loop, so it does not depend on the
 * order they were given in.
 */
#include "app/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <system_error>

#include "app/terminal_safe.h"

namespace korvelin::app {
namespace {

// Accepts NAME=VALUE and NAME VALUE. In the second form it moves the caller's i on to the value,
// and the loop's own ++i then steps past it: for --heap 4096 at i = 0, i becomes 1 and the loop
// goes on at 2. On false, error is set and value is untouched.
bool TakeValue(const std::vector<std::string>& args, std::size_t& i, std::string_view name,
               std::string& value, std::string& error) {
  const std::string& arg = args[i];
  // The size test comes first, so arg[name.size()] is a character of the argument. --heap= passes
  // with an empty value, which the option's own parser then refuses.
  if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
      arg[name.size()] == '=') {
    value = arg.substr(name.size() + 1);
    return true;
  }
  // Only the name itself or NAME=VALUE: a longer word (--drives) is another, unknown option.
  if (arg != name) {
    error = "unknown option " + TerminalSafe(arg) + " (see korvelin --help)";
    return false;
  }
  // The next argument is taken whatever it looks like: in --heap --help, the value is --help and
  // ParseHeap refuses it.
  if (i + 1 >= args.size()) {
    error = std::string(name) + " needs a value";
    return false;
  }
  value = args[++i];
  return true;
}

std::string ParseDrive(std::string_view value, Options& options) {
  // Three characters are the least that hold a letter, the equals sign and a directory, so D= is
  // refused. The cast matters because isalpha is undefined for a negative char.
  if (value.size() < 3 || value[1] != '=' || !std::isalpha(static_cast<unsigned char>(value[0]))) {
    return "--drive takes LETTER=DIRECTORY, for example --drive D=/srv/tables";
  }
  // One case for all letters lets the test for duplicates see d=/a and D=/b as the same drive.
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
  std::filesystem::path dir(value.substr(2));
  std::error_code ec;
  // With an error_code the lookup does not throw on a host error; a path that cannot be examined
  // is reported as not a directory too.
  if (!std::filesystem::is_directory(dir, ec)) {
    return "--drive " + std::string(1, letter) + ": " + TerminalSafe(dir.string()) +
           " is not a directory";
  }
  for (const auto& [existing, path] : options.drives) {
    if (existing == letter) return "--drive " + std::string(1, letter) + ": is given twice";
  }
  // A relative directory is tied to the current directory of this moment. The normalising works on
  // the text alone and follows no links.
  options.drives.emplace_back(letter, std::filesystem::absolute(dir, ec).lexically_normal());
  return {};
}

std::string ParseAdapter(std::string_view value, Options& options) {
  if (value == "vga") {
    options.pc.adapter = platform::AdapterKind::Vga;
  } else if (value == "cga") {
    options.pc.adapter = platform::AdapterKind::Cga;
  } else if (value == "mono") {
    options.pc.adapter = platform::AdapterKind::Mono;
  } else {
    return "--adapter takes vga, cga or mono";
  }
  return {};
}

std::string ParseHeap(std::string_view value, Options& options) {
  std::uint32_t bytes = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), bytes);
  // The whole text must be digits: 64k stops at the k and is refused. An empty value, a minus sign
  // or a number above 4294967295 sets ec instead.
  if (ec != std::errc() || end != value.data() + value.size() || bytes < 1024) {
    return "--heap takes a number of bytes, at least 1024";
  }
  options.heapBytes = bytes;
  return {};
}

// With drives given, the start directory must lie on one of them, or it could not be current.
bool OnAMountedDrive(const Options& options) {
  std::error_code ec;
  // Needs startDirectory to be set, which ParseOptions tests first. Links and dot-dot parts are
  // resolved on both sides, so a start directory reached through a link still matches its drive.
  auto start = std::filesystem::weakly_canonical(*options.startDirectory, ec);
  for (const auto& [letter, root] : options.drives) {
    auto mount = std::filesystem::weakly_canonical(root, ec);
    // Compares whole path components, not characters: a drive at /srv/tab does not hold
    // /srv/tables, while one at /srv/tables holds /srv/tables/old.
    auto [end, unused] = std::mismatch(mount.begin(), mount.end(), start.begin(), start.end());
    if (end == mount.end()) return true;
  }
  return false;
}

}  // namespace

// The result carries either options or an error, not both. Help and version only set a flag and
// the loop goes on, so a bad argument after --help still gives the error.
ParseResult ParseOptions(const std::vector<std::string>& args) {
  Options options;
  std::string error;
  for (std::size_t i = 0; i < args.size() && error.empty(); ++i) {
    const std::string& arg = args[i];
    std::string value;
    if (arg == "-h" || arg == "--help") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--multitasker") {
      options.pc.multitasker = true;
    } else if (arg.rfind("--adapter", 0) == 0) {
      // The branch is chosen by prefix alone, to catch the form with an equals sign; TakeValue
      // refuses longer words.
      if (TakeValue(args, i, "--adapter", value, error)) error = ParseAdapter(value, options);
    } else if (arg.rfind("--drive", 0) == 0) {
      if (TakeValue(args, i, "--drive", value, error)) error = ParseDrive(value, options);
    } else if (arg.rfind("--heap", 0) == 0) {
      if (TakeValue(args, i, "--heap", value, error)) error = ParseHeap(value, options);
    } else if (!arg.empty() && arg[0] == '-') {
      // A lone - ends here as well, so it is not tried as a directory.
      error = "unknown option " + TerminalSafe(arg) + " (see korvelin --help)";
    } else if (options.startDirectory) {
      error = "only one start directory may be given (see korvelin --help)";
    } else {
      std::error_code ec;
      if (!std::filesystem::is_directory(arg, ec)) {
        error = TerminalSafe(arg) + " is not a directory";
      } else {
        options.startDirectory = arg;
      }
    }
  }
  if (error.empty() && options.startDirectory && !options.drives.empty() &&
      !OnAMountedDrive(options)) {
    error = TerminalSafe(options.startDirectory->string()) + " is on none of the --drive drives";
  }
  // The program's name is put in front here once, so the helpers return bare text. Options filled
  // in before the error are dropped.
  if (!error.empty()) return {std::nullopt, "korvelin: " + error};
  return {options, {}};
}

std::string UsageText() {
  return R"(Usage: korvelin [OPTIONS] [DIRECTORY]
       korvelin convert TABLE... [-o PATH] [-x] [--quiet]
       korvelin info [--json] [-r] TABLE|DIRECTORY|ARCHIVE|-...
       korvelin help [COMMAND]

Turns dBASE tables (*.DBF) into fixed-width text files (*.PRN), one line per
record.

Without a command, KORVELIN runs its full-screen dialogue in this terminal
(80 x 25 or larger): a title screen (Esc goes on), a form for the source and
destination paths (blank means the current directory; Enter moves on, Esc
abandons), a list of the tables in the source path (arrows, PgUp/PgDn,
Home/End, a letter jumps, Enter converts, Esc leaves), and a completion screen
(Esc ends, any other key converts another table).

DIRECTORY     start there: its tables are listed when the source path is left
              blank

Options:
  --drive X=DIR     mount host directory DIR as DOS drive X: (repeatable).
                    Without it, C: is the host's root and the current directory
                    is where KORVELIN starts.
  --adapter KIND    the emulated video adapter: vga (default), cga or mono
  --multitasker     emulate a multitasker that gives the program its own screen
                    buffer
  --heap BYTES      the program's heap budget (default 64 MiB)
  -h, --help        this text
  --version         the version and the commit it was built from

Commands:
  convert           tables to prn, csv, tsv, JSON lines or SQLite
  info              what a table is: flavour, counts, code page, memo, fields
  help [COMMAND]    this text, or the command's (korvelin help convert, or
                    korvelin convert --help)

Exit codes: 0 when the dialogue ends normally (also after "Program Aborted" or
a write failure), the error number after a table error (210 not a dBASE file,
211 bad field type, 213 table cut short, ...), the I/O result after a failed
file operation, 255 after Ctrl-Break or a signal, 2 for a usage error, 1 when
there is no terminal.
)";
}

}  // namespace korvelin::app
