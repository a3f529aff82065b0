#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "errors/error_codes.h"
#include "platform/console/console.h"
#include "platform/runtime/runtime.h"

namespace korvelin::errors {

// The errors-and-locale subsystem: the numbered message table, the error state, the report
// that ends the program, the country settings, and the switches shared across the toolkit.
class Errors {
 public:
  // Runs the module's start-up: error state cleared, HaltOnError on, the shared switches at
  // their start-up values, then COUNTRY read (through Runtime::GetEnvVar).
  Errors(platform::Runtime& runtime, platform::Console& console);

  // Error state.
  std::int16_t ErrorNumber = 0;
  std::string ErrorContext;
  bool HaltOnError = true;

  // Switches shared across the toolkit.
  bool ZeroBasedCoords = false;
  bool EscapeEnabled = false;
  std::uint8_t MessageRow = 1;

  // Country settings.
  std::uint8_t CountryCode = 0;
  std::uint8_t DateFormat = 0;
  bool CenturyOn = false;

  // Sets ErrorNumber and ErrorContext, then reports when HaltOnError is on (does not return
  // then). Callers return their own failure value when it does return.
  void Raise(std::int16_t number, std::string context);
  // Writes the four report lines at the cursor and ends the program with ErrorNumber as exit
  // code; returns at once when ErrorNumber is 0.
  void ReportError();
  std::string TakeErrorContext();
  // "Undefined error" for numbers without an entry.
  static std::string_view MessageText(int number);
  static std::string RTrim(std::string_view text);

  // COUNTRY's value (as GetEnvVar gives it) to a country index: 0, 2, 3, 4, 5 or 6.
  static std::uint8_t CountryIndex(std::string_view countryValue);

 private:
  platform::Runtime& runtime_;
  platform::Console& console_;
};

}  // namespace korvelin::errors
