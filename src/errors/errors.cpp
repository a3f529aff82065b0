/*
 * Maps error numbers to message texts, holds the last error raised and, when halting is on, ends
 * the program with a printed report. Raise stores the number and context in public members, from
 * which ReportError builds its lines; with HaltOnError off, Raise returns and leaves them for the
 * caller to inspect. The constructor turns the COUNTRY environment variable into the index that
 * CountryCode and DateFormat both start with.
 */
#include "errors/errors.h"

#include <algorithm>
#include <array>
#include <utility>

namespace korvelin::errors {

namespace {

struct Message {
  int number;
  std::string_view text;
};

// The one message table of the system, shared by operating-system codes, I/O results,
// critical errors, run-time faults and the toolkit's own errors. Sorted by number.
constexpr std::array<Message, 72> MessageTable{{
    {1, "Invalid DOS function code"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Invalid file handle"},
    {8, "Not enough memory"},
    {12, "Invalid file access code"},
    {15, "Invalid drive number"},
    {16, "Cannot remove current directory"},
    {17, "Cannot rename across drives"},
    {100, "Disk read error"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {150, "Disk write-protected"},
    {151, "Unknown unit"},
    {152, "Drive not ready"},
    {153, "Unknown command"},
    {154, "CRC error in data"},
    {155, "Bad drive request structure length"},
    {156, "Disk seek error"},
    {157, "Unknown media type"},
    {158, "Disk sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {200, "Division by zero error"},
    {201, "Range check error"},
    {202, "Stack overflow error"},
    {203, "Heap overflow error"},
    {204, "Invalid pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Invalid floating point operation"},
    {208, "Overlay-manager not installed"},
    {209, "Overlay file read error"},
    {210, "Not a dBASE data file"},
    {211, "Invalid database field type encountered"},
    {212, "Request beyond range"},
    {213, "End of file found unexpectedly"},
    {214, "Database already in use"},
    {215, "No database in use"},
    {216, "Invalid size"},
    {217, "Insufficient memory"},
    {218, "Invalid pointer specified"},
    {219, "Cannot duplicate file handle"},
    {220, "Invalid parameter"},
    {221, "Index file not open"},
    {222, "Corrupted index file"},
    {223, "Index version mismatch"},
    {224, "Cyclical relationship detected"},
    {239, "Missing colon in time"},
    {240, "Non-numeric character in time"},
    {241, "Invalid time specified"},
    {242, "Negative time specified"},
    {243, "TimeDiff result negative"},
    {244, "LPT device number missing"},
    {245, "LPT device number out of range"},
    {246, "No print device found"},
    {247, "Insufficient number of parameters"},
    {248, "Invalid baud rate"},
    {249, "Invalid parity"},
    {250, "Invalid word length"},
    {251, "Invalid number of stop bits"},
    {252, "Unable to initialize serial port for print spooling"},
    {253, "Not enough memory for spooler buffer"},
    {254, "Vireo internal error"},
}};

// The binary search needs ascending numbers, so a misplaced entry stops the build. An array size
// left too large is caught as well: the unfilled entries at the end have number 0, which is below
// 254.
static_assert(std::is_sorted(MessageTable.begin(), MessageTable.end(),
                             [](const Message& a, const Message& b) { return a.number < b.number; }),
              "MessageText searches the table by number");

constexpr bool HasMessage(int number) {
  return std::any_of(MessageTable.begin(), MessageTable.end(),
                     [number](const Message& m) { return m.number == number; });
}
// A code added to code::All without a table entry fails here; a constant left out of All is not
// checked.
static_assert(std::all_of(code::All.begin(), code::All.end(), HasMessage),
              "every named error code has a message");

// The number right-aligned in at least three columns; wider numbers take the room they need.
std::string RightAligned3(int number) {
  std::string digits = std::to_string(number);
  // The size is tested first because the subtraction is unsigned and would wrap for four or more
  // characters. 5 gets two blanks in front; 217 stays as it is.
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), ' ');
  return digits;
}

}  // namespace

Errors::Errors(platform::Runtime& runtime, platform::Console& console)
    : runtime_(runtime), console_(console) {
  // The error state and the shared switches are at their start-up values through their
  // initialisers (DateFormat 0, CenturyOn off); the country comes last, as it may change them.
  CountryCode = CountryIndex(runtime_.GetEnvVar("COUNTRY"));
  DateFormat = CountryCode;
}

// Both members are set before the switch is tested, because ReportError takes no arguments and
// reads them from the object.
void Errors::Raise(std::int16_t number, std::string context) {
  ErrorNumber = number;
  ErrorContext = std::move(context);
  if (HaltOnError) ReportError();
}

void Errors::ReportError() {
  if (ErrorNumber == 0) return;
  const std::string_view message = MessageText(ErrorNumber);
  // The bell character alone sounds the bell and leaves an empty line.
  console_.ConsoleOutLine("\x07");
  console_.ConsoleOutLine("Program halted.");
  std::string line = "Error # " + RightAligned3(ErrorNumber) + " (";
  line += message;
  line += ')';
  console_.ConsoleOutLine(line);
  // An empty context still writes its line, so the report keeps the same shape.
  console_.ConsoleOutLine(TakeErrorContext());
  runtime_.HaltProgram(ErrorNumber);
}

// Reading the context also clears it, so a second call gives an empty string; ErrorNumber keeps
// its value.
std::string Errors::TakeErrorContext() { return std::exchange(ErrorContext, std::string()); }

std::string_view Errors::MessageText(int number) {
  const auto* found = std::lower_bound(
      MessageTable.begin(), MessageTable.end(), number,
      [](const Message& entry, int wanted) { return entry.number < wanted; });
  // lower_bound gives the first entry not below the number, which may be another one: 7 has no
  // entry and lands on 8. Numbers above 254 give end(), so that test must come before found is
  // read.
  if (found != MessageTable.end() && found->number == number) return found->text;
  return "Undefined error";
}

std::string Errors::RTrim(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::uint8_t Errors::CountryIndex(std::string_view countryValue) {
  std::string text;
  if (!countryValue.empty()) {
    text = "COUNTRY=";
    text += countryValue;
  }
  // Blanks go before the cut below, so they use up none of the three characters taken as the code.
  std::erase(text, ' ');
  constexpr std::string_view key = "COUNTRY=";
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return 0;
  const std::string digits = text.substr(at + key.size(), 3);
  // Leading zeros are dropped to match the table: "044,437" is cut to "044", becomes "44" and
  // gives index 2. "000" leaves an empty code, which matches no country and gives 0.
  const std::size_t first = digits.find_first_not_of(" 0");
  const std::string code = first == std::string::npos ? std::string() : RTrim(digits.substr(first));
  struct Country {
    std::string_view code;
    std::uint8_t index;
  };
  // Code 1 shares index 0 with unknown codes, so the result does not tell them apart.
  constexpr std::array<Country, 6> countries{
      {{"1", 0}, {"44", 2}, {"39", 3}, {"33", 4}, {"49", 5}, {"34", 6}}};
  for (const Country& c : countries) {
    if (code == c.code) return c.index;
  }
  return 0;
}

}  // namespace korvelin::errors
