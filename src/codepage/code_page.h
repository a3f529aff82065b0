#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Code pages of table text: which page a table's bytes are in, and decoding them to UTF-8 at
// table speed. Pure functions over built-in tables; no file I/O.
namespace korvelin::codepage {

struct PageEntry;

enum class PageKind : std::uint8_t {
  Raw,         // bytes copied as they stand
  Utf8,        // UTF-8 checked; invalid sequences become U+FFFD
  SingleByte,  // one byte, one character
  DoubleByte,  // lead byte and trail byte (932, 936, 949, 950)
};

// A code page: a cheap handle to a built-in table, copied by value.
class CodePage {
 public:
  static CodePage Raw();
  static CodePage Utf8();

  // 437, 1252, 28591 (ISO-8859-1), 932 ...; 65001 for UTF-8, 0 for raw.
  int Number() const;
  // The name messages and `info` show: "cp437", "windows-1252", "iso-8859-1", "utf-8", "raw".
  std::string_view Name() const;
  // In words: "US MS-DOS", "Kamenicky (Czech) MS-DOS", "Windows ANSI".
  std::string_view Description() const;
  PageKind Kind() const;

  friend bool operator==(CodePage, CodePage) = default;

 private:
  friend struct PageAccess;
  explicit CodePage(const PageEntry& entry) : entry_(&entry) {}
  const PageEntry* entry_;
};

// Appends `bytes`, read in `page`, to `out` as UTF-8 and returns how many bytes (or byte
// sequences) the page leaves undefined; each became U+FFFD. It never fails: a count above
// zero is a warning for the caller to give.
std::size_t DecodeAppend(CodePage page, std::string_view bytes, std::string& out);

// --- Lookups: nullopt when nothing matches. ---

// `--encoding NAME`: "cp437", "437", "IBM437", "windows-1252", "1252", "iso-8859-1",
// "latin1", "koi8-r", "mac-roman", "shift_jis", "gbk", "big5", "utf-8", "raw", ... Case,
// '-', '_' and spaces do not matter.
std::optional<CodePage> FindByName(std::string_view name);
// The forms FindByName accepts, in one line for a usage error.
std::string AcceptedNames();
std::optional<CodePage> FindByNumber(int number);

// Header byte 29. 00h names no page (tables of every kind carry it), 57h ("ANSI current") is
// windows-1252, 68h Kamenicky (895), 69h Mazovia (620).
std::optional<CodePage> FromLanguageDriver(std::uint8_t driver);
// dBASE 7's language driver name, header bytes 32-63 (NUL padded): "DB437US0", "DB850DE0",
// "DB866RU0", "DBWINUS0", "DBWINWE0".
std::optional<CodePage> FromDriverName(std::string_view name);
// A .cpg file's text: "UTF-8", "ISO-8859-1", "88591", "1252", "ANSI 1251", else any name
// FindByName knows. Surrounding blanks, line ends and a byte-order mark are ignored.
std::optional<CodePage> FromCpgText(std::string_view text);

// --- The choice for one table. ---

enum class ChoiceSource : std::uint8_t { Option, CpgFile, LanguageDriver, DriverName, Guess };

// What the caller knows of a table; the library reads no files.
struct TableEncodingHints {
  std::optional<CodePage> option;           // `--encoding`, already looked up
  std::optional<std::string_view> cpgText;  // the .cpg file's content, when there is one
  std::uint8_t languageDriver = 0;          // header byte 29
  std::string_view driverName;              // dBASE 7: header bytes 32-63; else empty
  // Text bytes of the table (character and memo fields) for the guess; the more the better,
  // a megabyte is plenty.
  std::string_view sample;
};

// What a guess went by: text of ASCII alone (any page reads it the same), a page the text was
// found to read in, or none (neither the detector nor the Western rules could tell: cp437,
// which gives every byte a character).
enum class GuessOutcome : std::uint8_t { NotAGuess, AsciiOnly, Found, CouldNotTell };

struct CodePageChoice {
  CodePage page;
  ChoiceSource source;
  std::string reason;  // a short sentence for `info`: "language driver 26h (cp866)"
  GuessOutcome guess = GuessOutcome::NotAGuess;

  // A guess whose text could read wrong: the user should hear of it.
  bool Doubtful() const {
    return guess == GuessOutcome::Found || guess == GuessOutcome::CouldNotTell;
  }
};

// `--encoding`, else the .cpg file, else byte 29, else the dBASE 7 name, else a guess from
// the sample: cp437 for ASCII alone, UTF-8 when it is valid UTF-8, else the page a charset
// detector finds (its Western answers checked against the OEM and ANSI pages the text's
// letters read best in, which it does not know), else cp437 as could not tell.
CodePageChoice ChooseCodePage(const TableEncodingHints& hints);
// "--encoding", ".cpg file", "language driver", "language driver name", "guess".
std::string_view SourceName(ChoiceSource source);

}  // namespace korvelin::codepage
