#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codepage/code_page.h"

namespace korvelin::codepage {
namespace {

struct TableText {
  std::uint8_t languageDriver = 0;
  std::string sample;  // every character field of every record, one after the other
};

// The character fields of a table with 32-byte field descriptors, read just far enough for
// the guess.
TableText ReadTableText(const std::string& name) {
  std::ifstream file(std::string(KORVELIN_CORPUS_DIR) + "/" + name, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), {});
  TableText table;
  if (bytes.size() < 32) return table;
  const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::size_t headerLength = at(8) | at(9) << 8;
  const std::size_t recordLength = at(10) | at(11) << 8;
  table.languageDriver = at(29);
  std::vector<std::pair<std::size_t, std::size_t>> fields;  // offset, width
  std::size_t offset = 1;
  for (std::size_t d = 32; d + 32 <= headerLength && bytes[d] != 0x0D; d += 32) {
    if (bytes[d + 11] == 'C') fields.emplace_back(offset, at(d + 16));
    offset += at(d + 16);
  }
  for (std::size_t r = headerLength; recordLength > 0 && r + recordLength <= bytes.size();
       r += recordLength) {
    for (const auto& [from, width] : fields) table.sample.append(bytes, r + from, width);
  }
  return table;
}

bool CorpusMissing() { return !std::filesystem::is_directory(KORVELIN_CORPUS_DIR); }
#define SKIP_WITHOUT_CORPUS() \
  if (CorpusMissing())        \
  GTEST_SKIP() << "the shared table corpus is not beside this checkout: " << KORVELIN_CORPUS_DIR

TEST(GuessTest, CorpusTablesWithoutAUsefulLanguageDriver) {
  SKIP_WITHOUT_CORPUS();
  struct Case {
    const char* table;
    int page;
    const char* word;  // found in the text decoded with the guess
  };
  const Case cases[] = {
      {"php-phpmyadmin-shapefile__capitals.dbf", 437, "Córdoba"},    // OEM
      {"python3-geopandas__naturalearth_cities.dbf", 1252, "Lomé"},  // ANSI
      {"libmagics++-data__ne_10m_populated_places_simple.dbf", 1252, "Río Negro"},
      {"flavours/infused-dbf__dbase_f5.dbf", 437, "penedès"},
      {"flavours/dbffile__dbase_31.dbf", 1252, "Knäckebröd"},
      {"flavours/infused-dbf__dbase_03_cyrillic.dbf", 65001, "Номер"},  // UTF-8, driver F0h
      {"lazarus-src-2.2__disco.dbf", 437, "DISCO MUSIC"},               // ASCII alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    const TableText table = ReadTableText(c.table);
    ASSERT_FALSE(table.sample.empty());
    TableEncodingHints hints;
    hints.sample = table.sample;
    const CodePageChoice choice = ChooseCodePage(hints);
    EXPECT_EQ(choice.source, ChoiceSource::Guess);
    EXPECT_EQ(choice.page.Number(), c.page) << choice.reason;
    std::string text;
    EXPECT_EQ(DecodeAppend(choice.page, table.sample, text), 0U);
    EXPECT_NE(text.find(c.word), std::string::npos) << choice.reason;
  }
}

TEST(GuessTest, AnUnknownLanguageDriverFallsToTheGuessAndSaysSo) {
  SKIP_WITHOUT_CORPUS();
  const TableText table = ReadTableText("flavours/infused-dbf__dbase_03_cyrillic.dbf");
  TableEncodingHints hints;
  hints.languageDriver = table.languageDriver;
  hints.sample = table.sample;
  const CodePageChoice choice = ChooseCodePage(hints);
  EXPECT_EQ(choice.page, CodePage::Utf8());
  EXPECT_TRUE(
      choice.reason.starts_with("language driver F0h is not one this program knows; "
                                "guessed from "))
      << choice.reason;
}

TEST(GuessTest, SmallSamples) {
  struct Case {
    std::string sample;
    int page;
  };
  const Case cases[] = {
      {"", 437},                    // nothing to go by: the page that gives every byte a character
      {"S\xc3\xa3o Paulo", 65001},  // UTF-8
      {"S\xe3o Paulo", 1252},       // ANSI ã
      {"C\xa2rdoba", 437},          // OEM ó
      {"Gen\x8ave, \x8atre", 437},  // OEM è; 8Ah is a capital S with caron in ANSI
      {"\xb5GUA FRAN\x80"
       "A",
       850},                       // OEM 850: Á and Ç; Á is box drawing in cp437
      {"caf\xe9 cr\xe8me", 1252},  // both ANSI letters
  };
  for (const Case& c : cases) {
    TableEncodingHints hints;
    hints.sample = c.sample;
    const CodePageChoice choice = ChooseCodePage(hints);
    EXPECT_EQ(choice.page.Number(), c.page) << c.sample << ": " << choice.reason;
  }
}

// UTF-8 text in another page, through glibc's converter.
std::string Encode(const std::string& text, const char* page) {
  iconv_t cd = iconv_open(page, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string in = text;
  std::string out(text.size() * 2, '\0');
  char* from = in.data();
  char* to = out.data();
  std::size_t inLeft = in.size();
  std::size_t outLeft = out.size();
  const std::size_t done = iconv(cd, &from, &inLeft, &to, &outLeft);
  iconv_close(cd);
  if (done == static_cast<std::size_t>(-1)) return {};
  out.resize(out.size() - outLeft);
  return out;
}

// Text of a few lines, as a small table's names and addresses hold it, in the pages tables of
// each script were written in: the guess reads it back as it was.
TEST(GuessTest, TextOfManyScriptsReadsBackAsWritten) {
  struct Case {
    const char* page;  // glibc's name
    const char* text;
  };
  const std::string thai = "กรุงเทพมหานคร เชียงใหม่ ภูเก็ต ขอนแก่น สมชาย ใจดี ถนนสุขุมวิท บริษัท จำกัด";
  const std::string russian =
      "Иванов Петров Сидоров Москва Санкт-Петербург улица Ленина дом квартира телефон банк";
  const std::string greek =
      "Αθήνα Θεσσαλονίκη Πάτρα Ηράκλειο Λάρισα Παπαδόπουλος Γεωργίου οδός Ερμού τηλέφωνο";
  const std::string czech =
      "Příliš žluťoučký kůň úpěl ďábelské ódy Dvořák Černý Plzeň Ústí nad Labem Jiří Růžička";
  const std::string polish = "Zażółć gęślą jaźń Łódź Kraków Gdańsk Wrocław Poznań Wiśniewski";
  const std::string german = "Müller Straße Köln Düsseldorf Bäckerei Größe Jürgen Schäfer Käse";
  const Case cases[] = {
      {"CP874", thai.c_str()},
      {"CP866", russian.c_str()},
      {"CP1251", russian.c_str()},
      {"KOI8-R", russian.c_str()},
      {"CP1253", greek.c_str()},
      {"CP737", greek.c_str()},
      {"CP852", czech.c_str()},
      {"CP1250", czech.c_str()},
      {"CP1250", polish.c_str()},
      {"CP437", german.c_str()},
      {"CP850", german.c_str()},
      {"CP1252", german.c_str()},
      {"GBK", "北京市 上海市 广州市 深圳市 张伟 王芳 李娜 有限公司 人民路 电话 地址 客户"},
      {"BIG5", "臺北市 高雄市 臺中市 陳建國 林美玲 股份有限公司 中正路 電話 地址 客戶 名稱"},
      {"SHIFT_JIS", "東京都 大阪府 株式会社 山田太郎 鈴木花子 新宿区 電話番号 住所 顧客"},
      {"CP949", "서울특별시 부산광역시 김철수 이영희 박민수 주식회사 강남구 전화번호 주소 고객"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    TableEncodingHints hints;
    const std::string sample = Encode(c.text, c.page);
    ASSERT_FALSE(sample.empty());
    hints.sample = sample;
    const CodePageChoice choice = ChooseCodePage(hints);
    EXPECT_EQ(choice.guess, GuessOutcome::Found) << choice.reason;
    std::string text;
    DecodeAppend(choice.page, sample, text);
    EXPECT_EQ(text, c.text) << choice.page.Name() << ": " << choice.reason;
  }
}

// A few names, as a small table holds: too few bytes for the detector's confidence alone.
TEST(GuessTest, AFewNamesReadBackAsWritten) {
  struct Case {
    const char* page;
    const char* text;
  } cases[] = {
      {"GBK", "张伟 王芳"},
      {"CP949", "김철수 이영희"},
      {"CP949", "김철수"},
      {"BIG5", "陳建國 林美玲"},
      {"SHIFT_JIS", "山田 鈴木"},
      {"CP1250", "Wiśniewski Łukasz"},
      {"CP852", "Wiśniewski Łukasz"},
      {"CP857", "Yılmaz Şükrü Öztürk Ayşe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " " + c.text);
    const std::string sample = "NAME " + Encode(c.text, c.page);
    TableEncodingHints hints;
    hints.sample = sample;
    const CodePageChoice choice = ChooseCodePage(hints);
    std::string text;
    DecodeAppend(choice.page, sample, text);
    EXPECT_EQ(text, std::string("NAME ") + c.text) << choice.page.Name() << ": " << choice.reason;
  }
}

// Too little text beyond ASCII for any reading is no page found, and the guess says so.
TEST(GuessTest, ASingleRepeatedByteIsNoPageFound) {
  TableEncodingHints hints;
  hints.sample = "PRIZ \x80 \x80 \x80 \x80 ";
  const CodePageChoice choice = ChooseCodePage(hints);
  EXPECT_TRUE(choice.Doubtful());
  EXPECT_NE(choice.reason.find("could not tell"), std::string::npos) << choice.reason;
}

}  // namespace
}  // namespace korvelin::codepage
