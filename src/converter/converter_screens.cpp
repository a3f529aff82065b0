/*
 * Draws the full-screen displays and reads the keys that answer them. Each method clears what it
 * needs, shows a prepared screen and, where an answer is wanted, takes one key through ReadKey and
 * compares it with Esc. The only state kept between calls is QuitRequested, which the caller reads
 * after AskAnother.
 */
#include "converter/converter_screens.h"

#include <array>
#include <utility>

#include "converter/screen_images.h"
#include "platform/frontend/keys.h"

namespace korvelin::converter {
namespace {

// Codes above this end the program, so their display does not wait.
constexpr std::int16_t LastWaitingCode = 251;
constexpr int StatusTextColumn = 14;
constexpr int StatusTextRow = 13;

constexpr std::array<std::pair<std::int16_t, std::string_view>, 14> StatusTexts{{
    {0, "No Error"},
    {1, "Invalid Function Number"},
    {2, "File Not Found"},
    {3, "Invalid Path Specification"},
    {4, "Too Many Open Files"},
    {5, "Access Denied"},
    {12, "Invalid File Access Code"},
    {15, "Invalid Drive Number"},
    {101, "Disk Write Error"},
    {105, "File Not Open for Output"},
    {250, "Invalid Path for Source File"},
    {251, "Invalid Path for Destination File"},
    {252, "Program Aborted"},
    {253, "File Not Found"},
}};

}  // namespace

ConverterScreens::ConverterScreens(screen::ScreenState& screens, platform::Console& console,
                                   platform::Runtime& runtime)
    : screens_(screens), console_(console), runtime_(runtime) {}

std::string_view ConverterScreens::StatusText(std::int16_t code) {
  // A plain search in table order; code 5 gives "Access Denied", while 6 matches nothing and falls
  // through to the general text.
  for (const auto& [number, text] : StatusTexts) {
    if (number == code) return text;
  }
  return "Unspecified Dos Error";
}

std::uint8_t ConverterScreens::ReadKey() {
  std::uint8_t key = console_.GetKey();
  // An extended key arrives as 0 followed by its scan code. The second read drops that code, and
  // the 0 returned is not taken for Esc.
  if (key == 0) console_.GetKey();
  return key;
}

void ConverterScreens::ShowTitle() {
  console_.ClearWindow();
  do {
    screens_.ShowScreen(TitleScreen());
  } while (ReadKey() != platform::key::Esc);
}

void ConverterScreens::AskAnother() {
  console_.ClearWindow();
  screens_.ShowScreen(AnotherScreen());
  // Assigned on every call, so an earlier answer does not linger.
  QuitRequested = ReadKey() == platform::key::Esc;
}

void ConverterScreens::ShowFinished() {
  console_.ClearWindow();
  screens_.ShowScreen(FinishedScreen());
}

void ConverterScreens::ShowStatus(std::int16_t code) {
  std::string_view text = StatusText(code);
  while (true) {
    // The whole display is drawn again on each pass, as a key other than Esc leads back here.
    console_.MoveCursor(1, 1);
    console_.ClearToEol();
    screens_.ShowScreen(StatusScreen());
    console_.SetForeground(7);
    console_.SetBackground(0);
    console_.MoveCursor(StatusTextColumn, StatusTextRow);
    console_.ConsoleOut(text);
    runtime_.IoCheck();
    console_.SetForeground(7);
    console_.SetBackground(0);
    // Tested after drawing, so 252 and 253 are still shown before the return; 251 and below go on
    // to wait for Esc.
    if (code > LastWaitingCode) return;
    if (ReadKey() == platform::key::Esc) return;
  }
}

}  // namespace korvelin::converter
