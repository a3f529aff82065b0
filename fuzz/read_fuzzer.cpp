// Random key sequences into a READ of every GET type. Nothing may crash, no cell past the
// screen may change, and no stored text may grow beyond its field's width.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/frontend/clocks.h"
#include "platform/frontend/headless_frontend.h"
#include "system/system.h"

namespace {

using namespace korvelin;

struct Variables {
  std::uint8_t logical = 0, byte = 7;
  char character = 'c';
  std::string date = "12/31/89", time = "10:30:00", text = "some text", shortTime = "10:30";
  std::string empty;  // a string GET of width 0: no cells to edit
  double real = 3.25;
  std::uint16_t word = 500;
  std::int16_t integer = -12;
  std::int8_t shortValue = 5;
  std::int32_t longValue = 123456;
};

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  platform::FakeClock clock;
  platform::HeadlessFrontend frontend(clock);
  system::System sys({}, frontend, clock);
  entry::DataEntry& e = sys.entry;

  // The first byte picks the switches; the rest are keys (0 takes the next byte as a scan).
  const std::uint8_t switches = data[0];
  e.InsertMode = switches & 1;
  e.ConfirmMode = switches & 2;
  e.ConfineCursor = switches & 4;
  e.PrintableOnly = switches & 8;
  if (switches & 16) e.AllowEscape();
  if (switches & 32) e.RestrictedChars.set('Q');
  if (switches & 64) e.SetCountry(5);
  sys.errors.CenturyOn = switches & 128;

  Variables v;
  e.LeftDelimiter = "<";
  e.SayGet(70, 1, "text", &v.text, entry::TypeString, 40, 1);  // runs on over row 2
  e.SayGet(1, 3, "", &v.logical, entry::TypeLogical, 0, 0);
  e.SayGet(1, 4, "", &v.byte, entry::TypeByte, 0, 0);
  e.SayGet(1, 5, "", &v.character, entry::TypeChar, 0, 0);
  e.SayGet(1, 6, "", &v.date, entry::TypeDate, 0, 0);
  e.SayGet(1, 7, "", &v.time, entry::TypeTime, 8, 0);
  e.SayGet(1, 8, "", &v.real, entry::TypeReal, 9, 2);
  e.SayGet(1, 9, "", &v.word, entry::TypeWord, 0, 0);
  e.SayGet(1, 10, "", &v.integer, entry::TypeInteger, 0, 0);
  e.SayGet(1, 11, "", &v.shortValue, entry::TypeShort, 0, 0);
  e.SayGet(1, 12, "", &v.longValue, entry::TypeLong, 0, 0);
  e.SayGet(75, 25, "", &v.shortTime, entry::TypeTime, 5, 0);  // ends on the screen's last cell
  e.SayGet(40, 12, "", &v.empty, entry::TypeString, 0, 0);
  e.SetPicture(1, "!AaX9#|LYx");
  e.SetRange(4, "ABCc", "");

  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == 0 && i + 1 < size) {
      frontend.PushExtended(data[++i]);
    } else {
      frontend.PushKey(platform::KeyCode::Char(data[i]));
    }
  }
  try {
    e.ReadGets();
  } catch (const platform::ScriptExhausted&) {
  } catch (const platform::ProgramEnd&) {
  }

  // The page after the displayed one must be untouched.
  const auto& memory = sys.pc.Memory();
  for (std::uint16_t offset = 4000; offset < 4096; ++offset) {
    Check(memory.Byte(platform::FarPtr{platform::video::ColourSegment, offset}) == 0);
  }
  Check(v.text.size() <= 40 && v.date.size() <= 10 && v.time.size() == 8 &&
        v.shortTime.size() == 5 && v.empty.empty());
  Check(e.GetLevel == 1);
  return 0;
}
