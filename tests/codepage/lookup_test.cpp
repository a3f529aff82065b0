/*
 * Checks how a code page is found from a typed name, a language driver byte, a driver name or the
 * text of a .cpg file, and how ChooseCodePage weighs such hints together. The single lookups
 * return an optional page, which the tables compare by number. ChooseCodePage returns a page along
 * with the source that decided and a reason in words. It goes from option to .cpg text, driver
 * byte, driver name and last a guess from sample text, moving on when a hint is absent or when the
 * .cpg text or driver byte names no page.
 */
#include <gtest/gtest.h>

#include <string>

#include "codepage/code_page.h"

namespace korvelin::codepage {
namespace {

// Turns a failed lookup into -1 so that hits and misses fit one table. Zero would not do, as it is
// the number of raw.
int NumberOf(const std::optional<CodePage>& page) { return page ? page->Number() : -1; }

TEST(LookupTest, NamesInEveryAcceptedForm) {
  // Case and separators make no difference: windows-1252 and Windows_1252 both give 1252. Latin
  // numbers are not ISO part numbers: latin9 is iso-8859-15, page 28605.
  const std::pair<const char*, int> cases[] = {
      {"cp437", 437},         {"437", 437},         {"IBM437", 437},
      {"CP850", 850},         {"cp1252", 1252},     {"windows-1252", 1252},
      {"Windows_1252", 1252}, {"1252", 1252},       {"iso-8859-1", 28591},
      {"ISO8859-1", 28591},   {"latin1", 28591},    {"iso-8859-15", 28605},
      {"latin9", 28605},      {"28591", 28591},     {"koi8-r", 20866},
      {"mac-roman", 10000},   {"macintosh", 10000}, {"kamenicky", 895},
      {"cp895", 895},         {"Mazovia", 620},     {"shift_jis", 932},
      {"SJIS", 932},          {"cp932", 932},       {"gbk", 936},
      {"cp936", 936},         {"big5", 950},        {"cp949", 949},
      {"utf-8", 65001},       {"UTF8", 65001},      {"raw", 0},
  };
  for (const auto& [name, number] : cases) {
    EXPECT_EQ(NumberOf(FindByName(name)), number) << name;
  }
}

TEST(LookupTest, UnknownNamesAreReportedAndTheAcceptedFormsListed) {
  // "0" is refused although raw has that number, so raw must be asked for by name.
  for (const char* name : {"", "cp", "cp99999", "latin", "ebcdic", "iso-8859-12", "0", "utf-16"}) {
    EXPECT_FALSE(FindByName(name).has_value()) << name;
  }
  const std::string accepted = AcceptedNames();
  for (const char* name : {"cp437", "windows-1252", "iso-8859-1", "utf-8", "raw", "cp895"}) {
    EXPECT_NE(accepted.find(name), std::string::npos) << name;
  }
}

TEST(LookupTest, LanguageDriverByte) {
  // Different bytes may lead to one page: 03h and 57h both give 1252, 26h and 65h both give 866.
  const std::pair<std::uint8_t, int> cases[] = {
      {0x01, 437},   {0x02, 850},  {0x03, 1252}, {0x04, 10000}, {0x13, 932},   {0x26, 866},
      {0x4D, 936},   {0x4E, 949},  {0x4F, 950},  {0x57, 1252},  {0x64, 852},   {0x65, 866},
      {0x68, 895},   {0x69, 620},  {0x6A, 737},  {0x7D, 1255},  {0x96, 10007}, {0x97, 10029},
      {0x98, 10006}, {0xC8, 1250}, {0xC9, 1251}, {0xCB, 1253},  {0xCC, 1257},  {0x00, -1},
      {0x05, -1},    {0xFF, -1},
  };
  for (const auto& [driver, number] : cases) {
    EXPECT_EQ(NumberOf(FromLanguageDriver(driver)), number) << int{driver};
  }
}

TEST(LookupTest, Dbase7DriverName) {
  // The first name is built with its length, 12, to keep the NUL padding, which the lookup must
  // ignore. The letters after DBWIN count too: DBWINUS0 gives 1252, DBWINXX9 nothing.
  const std::pair<std::string, int> cases[] = {
      {std::string("DB437US0\0\0\0\0", 12), 437},
      {"DB850DE0", 850},
      {"DB866RU0", 866},
      {"db852cz0", 852},
      {"DBWINUS0", 1252},
      {"DBWINWE0", 1252},
      {"", -1},
      {"DBWINXX9", -1},
      {"DB999XX0", -1},
      {"PARADOX", -1},
  };
  for (const auto& [name, number] : cases) {
    EXPECT_EQ(NumberOf(FromDriverName(name)), number) << name;
  }
}

TEST(LookupTest, CpgText) {
  // A byte order mark, outer blanks and line ends are ignored. ISO parts may come without the
  // prefix, so 88591 gives 28591 and 8859-2 gives 28592.
  const std::pair<const char*, int> cases[] = {
      {"UTF-8", 65001},
      {"utf-8\r\n", 65001},
      {"\xEF\xBB\xBFUTF-8\n", 65001},
      {"ISO-8859-1", 28591},
      {"ISO-8859-15", 28605},
      {"88591", 28591},
      {"8859-2", 28592},
      {"1252", 1252},
      {" 1251 ", 1251},
      {"ANSI 1251", 1251},
      {"ansi 1250", 1250},
      {"CP866", 866},
      {"KOI8-R", 20866},
      {"", -1},
      {"OEM", -1},
      {"ANSI 99", -1},
      {"gibberish", -1},
  };
  for (const auto& [text, number] : cases) {
    EXPECT_EQ(NumberOf(FromCpgText(text)), number) << text;
  }
}

TEST(ChooseTest, EachSourceWinsOverTheOnesAfterIt) {
  // The five hints lead to five different pages, so the page number alone also tells which one
  // won.
  TableEncodingHints hints;
  hints.option = FindByName("cp852");
  hints.cpgText = "UTF-8";
  hints.languageDriver = 0x26;
  hints.driverName = "DB437US0";
  hints.sample = "S\xe3o";

  const std::pair<ChoiceSource, int> expected[] = {
      {ChoiceSource::Option, 852},         {ChoiceSource::CpgFile, 65001},
      {ChoiceSource::LanguageDriver, 866}, {ChoiceSource::DriverName, 437},
      {ChoiceSource::Guess, 1252},
  };
  // Hints taken away stay away in later rounds, so the expected list must run from the strongest
  // source to the weakest.
  for (const auto& [source, number] : expected) {
    const CodePageChoice choice = ChooseCodePage(hints);
    EXPECT_EQ(choice.source, source) << choice.reason;
    EXPECT_EQ(choice.page.Number(), number) << choice.reason;
    EXPECT_FALSE(choice.reason.empty());
    // Take away the winner; the next source decides.
    if (source == ChoiceSource::Option) hints.option.reset();
    if (source == ChoiceSource::CpgFile) hints.cpgText.reset();
    // This hint is a plain byte, so 00h, which names no page, stands for its absence.
    if (source == ChoiceSource::LanguageDriver) hints.languageDriver = 0;
    if (source == ChoiceSource::DriverName) hints.driverName = {};
  }
}

TEST(ChooseTest, ReasonsSayWhatWasPassedOver) {
  TableEncodingHints hints;
  hints.cpgText = "EBCDIC\n";
  hints.languageDriver = 0x26;
  CodePageChoice choice = ChooseCodePage(hints);
  EXPECT_EQ(choice.page.Number(), 866);
  // The .cpg text is quoted without its line end, and the source passed over comes before the one
  // that decided.
  EXPECT_EQ(choice.reason,
            "the .cpg file's \"EBCDIC\" names no known code page; language driver 26h "
            "(cp866, Russian MS-DOS)");

  // Clears the .cpg text as well, which would otherwise still open the next reason.
  hints = {};
  hints.languageDriver = 0x00;
  hints.sample = "plain";
  choice = ChooseCodePage(hints);
  EXPECT_EQ(choice.source, ChoiceSource::Guess);
  // The count is the sample's length: "plain" has 5 bytes, all below 80h, so nothing speaks for
  // another page and cp437 is taken.
  EXPECT_EQ(choice.reason,
            "language driver 00h names no code page; guessed from 5 bytes of text: no byte "
            "above 7Fh, read as OEM (cp437)");
  EXPECT_EQ(SourceName(choice.source), "guess");
}

}  // namespace
}  // namespace korvelin::codepage
