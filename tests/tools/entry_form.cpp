// A form of typed GETs on the real terminal, for trying the field editor by hand or in tmux.
// When the READ ends it shows the exit code and every stored value, waits for a key, and
// prints the same summary on standard output.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "platform/frontend/clocks.h"
#include "platform/terminal/ncurses_frontend.h"
#include "system/system.h"

namespace {

using namespace korvelin;

constexpr const char* Usage =
    "usage: entry_form [--confirm] [--insert] [--timeout SECONDS]\n"
    "\n"
    "Shows a form of typed fields (string, logical, byte, word, integer, short, long, real,\n"
    "date, time, character with a range) and lets you edit it. Keys: arrows, Home/End,\n"
    "Ins/Del, Backspace, Ctrl-A/F word moves, Ctrl-T/Y/U, PgUp/PgDn, Ctrl-W, Ctrl-Q, Esc.\n"
    "F1 in any field turns its text into capitals (a key procedure).\n"
    "  --confirm      typing past a field's end keeps the cursor in it\n"
    "  --insert       start in insert mode\n"
    "  --timeout N    end the form after N seconds without a key\n";

// The form keeps the addresses of these fields, so the object must live until the READ has ended.
// Each field's C++ type has to match the entry type given with it in BuildForm, for example
// std::uint16_t for TypeWord and std::int8_t for TypeShort.
struct Values {
  std::string name = "Ada Lovelace";
  std::uint8_t member = 1;
  std::uint8_t age = 36;
  // Above 32767, so it shows that a word is handled as unsigned.
  std::uint16_t points = 40000;
  std::int16_t balance = -120;
  std::int8_t offset = -5;
  std::int32_t total = 1234567;
  double price = 12.5;
  std::string date = "12/10/15";
  std::string time = "09:30:00";
  char grade = 'B';
};

// Reads the stored variables, not the text on the screen. std::to_string turns the 8-bit numbers
// into int first, so age prints as 36 and not as a character; the price gets six decimals,
// 12.500000.
std::vector<std::string> Summary(const entry::DataEntry& entry, const Values& v) {
  return {
      "ReadExitCode " + std::to_string(entry.ReadExitCode) + "   LastKey " +
          std::to_string(entry.LastKey),
      "name [" + v.name + "]  member " + std::to_string(v.member) + "  age " +
          std::to_string(v.age) + "  points " + std::to_string(v.points),
      "balance " + std::to_string(v.balance) + "  offset " + std::to_string(v.offset) +
          "  total " + std::to_string(v.total) + "  price " + std::to_string(v.price),
      "date [" + v.date + "]  time [" + v.time + "]  grade " + std::string(1, v.grade),
  };
}

void BuildForm(system::System& sys, Values& v) {
  entry::DataEntry& e = sys.entry;
  e.SayAt(2, 1, "Entry form -- Ctrl-W saves, Esc leaves, F1 capitals");
  e.LeftDelimiter = "[";
  e.RightDelimiter = "]";
  e.SayGet(2, 3, "Name     ", &v.name, entry::TypeString, 30, 0);
  e.SayGet(2, 4, "Member   ", &v.member, entry::TypeLogical, 0, 0);
  e.SayGet(2, 5, "Age      ", &v.age, entry::TypeByte, 3, 0);
  e.SayGet(2, 6, "Points   ", &v.points, entry::TypeWord, 5, 0);
  e.SayGet(2, 7, "Balance  ", &v.balance, entry::TypeInteger, 6, 0);
  e.SayGet(2, 8, "Offset   ", &v.offset, entry::TypeShort, 4, 0);
  e.SayGet(2, 9, "Total    ", &v.total, entry::TypeLong, 11, 0);
  e.SayGet(2, 10, "Price    ", &v.price, entry::TypeReal, 9, 2);
  e.SayGet(2, 11, "Date     ", &v.date, entry::TypeDate, 0, 0);
  e.SayGet(2, 12, "Time     ", &v.time, entry::TypeTime, 8, 0);
  e.SayGet(2, 13, "Grade    ", &v.grade, entry::TypeChar, 1, 0);
  // Fields are numbered from 1 in the order of the calls above, and Grade is the eleventh. A field
  // added before it would shift the number here and in the next line.
  e.SetRange(11, "ABCDF", "");
  e.Get(11)->function = '!';
  // 59 is the PC scan code of F1. The procedure changes the edited text in place through
  // HookBuffer and does nothing while that is null. It holds a reference to the entry object,
  // which belongs to the system and so must not outlive it.
  e.SetKeyProc(59, [&e] {
    if (e.HookBuffer != nullptr) entry::DataEntry::UpperCase(*e.HookBuffer);
  });
}

// Runs the form and returns 0, or the exit code when the program ends inside it. The values live
// outside the try block, so the summary can be printed in both cases.
int Run(bool confirm, bool insert, std::uint16_t timeout) {
  auto frontend = platform::NcursesFrontend::Open();
  platform::SystemClock clock;
  system::System sys({}, *frontend, clock);
  Values values;
  int code = 0;
  try {
    sys.console.ClearWindow();
    sys.entry.AllowEscape();
    // The modes are set before ReadGets, which does not return until the form has ended.
    sys.entry.ConfirmMode = confirm;
    sys.entry.InsertMode = insert;
    sys.entry.ReadTimeout = timeout;
    sys.entry.BellCount = 1;
    BuildForm(sys, values);
    sys.entry.ReadGets();
    // The form's last field is on row 13. The four summary lines take rows 16 to 19, which leaves
    // row at 20 and puts the prompt on 21.
    int row = 16;
    for (const auto& line : Summary(sys.entry, values)) {
      // Starting in column 2, 78 characters end in column 79, so a long name cannot run past an
      // 80-column row.
      sys.entry.SayAt(2, static_cast<std::uint8_t>(row++), line.substr(0, 78));
    }
    sys.entry.SayAt(2, static_cast<std::uint8_t>(row + 1), "Press any key.");
    sys.console.GetKey();
  } catch (const platform::ProgramEnd& end) {
    code = end.exitCode;
  }
  // The terminal has to be given back first, or the printed lines would land in the curses screen.
  // Here they are printed in full, without the cut to 78.
  frontend->Close();
  for (const auto& line : Summary(sys.entry, values)) std::printf("%s\n", line.c_str());
  return code;
}

}  // namespace

// Exit codes: 0 for help, 2 for bad arguments, 1 for an exception, otherwise what Run returns.
int main(int argc, char** argv) {
  bool confirm = false, insert = false;
  std::uint16_t timeout = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(Usage, stdout);
      return 0;
    }
    if (arg == "--confirm") {
      confirm = true;
    } else if (arg == "--insert") {
      insert = true;
    } else if (arg == "--timeout" && i + 1 < argc) {
      char* end = nullptr;
      const long seconds = std::strtol(argv[++i], &end, 10);
      // Refuses text without digits, trailing characters such as "10x", and values out of range. A
      // number too large for long comes back as LONG_MAX and fails the upper limit, so the cast
      // below cannot lose bits.
      if (end == argv[i] || *end != '\0' || seconds < 0 || seconds > 3600) {
        std::fputs("entry_form: --timeout takes 0 to 3600 seconds\n", stderr);
        return 2;
      }
      timeout = static_cast<std::uint16_t>(seconds);
    } else {
      std::fprintf(stderr, "entry_form: unknown argument '%s'\n\n%s", argv[i], Usage);
      return 2;
    }
  }
  try {
    return Run(confirm, insert, timeout);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "entry_form: %s\n", error.what());
    return 1;
  }
}
