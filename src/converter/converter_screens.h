#pragma once

#include <cstdint>
#include <string_view>

#include "platform/console/console.h"
#include "platform/runtime/runtime.h"
#include "screen/screen_state.h"

namespace korvelin::converter {

// The converter's full-screen displays: the title, the completion question, the closing
// screen and the status display.
class ConverterScreens {
 public:
  ConverterScreens(screen::ScreenState& screens, platform::Console& console,
                   platform::Runtime& runtime);

  // Set by AskAnother: the user pressed Esc on the completion screen.
  bool QuitRequested = false;

  // Shows the title screen until Esc; any other key draws it again.
  void ShowTitle();
  // Shows the completion screen and waits for one key.
  void AskAnother();
  // Shows the closing screen; no key is awaited.
  void ShowFinished();
  // Shows the status display with the code's text at row 13, column 14. Codes 252 and 253
  // return at once; every other code waits for Esc.
  void ShowStatus(std::int16_t code);

  // The status display's text for a code ("Unspecified Dos Error" for codes without one).
  static std::string_view StatusText(std::int16_t code);

 private:
  // One key press: its character code, or 0 for an extended key (whose scan code is read too,
  // so that it is not left over for whatever reads keys next).
  std::uint8_t ReadKey();

  screen::ScreenState& screens_;
  platform::Console& console_;
  platform::Runtime& runtime_;
};

}  // namespace korvelin::converter
