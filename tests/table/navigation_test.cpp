/*
 * Checks movement through a table in a work area and the typed values unpacked from the record it
 * stops on. Most tests put a small table in use, step with SKIP or GoTop, and read the fields
 * again after each move. DateText is tested by itself, without a table. An error number stays set
 * until something clears it, so loops that expect errors reset it before each call.
 */
#include <functional>
#include <variant>

#include "table_fixture.h"

namespace korvelin::table {
namespace {

using testing::DbfBuilder;

struct NavigationFixture : TableFixture {
  void UseThree() {
    DbfBuilder b;
    b.AddField("NAME", 'C', 5).AddField("BORN", 'D', 8).AddField("PAID", 'L', 1);
    b.AddField("PRICE", 'N', 7, 2).AddField("AGE", 'N', 3).AddField("NOTES", 'M', 10);
    b.AddRecord({"ANN", "19650304", "T", "12.50", "42", "7"});
    b.AddRecord({"BOB", "", "n", "", "-3", ""}, true);
    b.AddRecord({"CY", "20001231", "y", "x", "1.5", ""});
    tables.UseTable(Write(b));
    // A failed ASSERT returns only from this helper; the calling test would still go on.
    ASSERT_EQ(errors.ErrorNumber, 0);
  }
  const FieldValue& Value(std::size_t i) { return tables.CurrentFields().values.at(i); }
};

TEST_F(NavigationFixture, UnpacksTypedValues) {
  UseThree();
  EXPECT_EQ(tables.RecNo(), 1);
  EXPECT_EQ(std::get<std::string>(Value(0)), "ANN  ");
  EXPECT_EQ(std::get<std::string>(Value(1)), "03/04/65");
  EXPECT_TRUE(std::get<bool>(Value(2)));
  EXPECT_DOUBLE_EQ(std::get<double>(Value(3)), 12.5);
  // Decimals choose the type of an N field: PRICE (7,2) unpacks as a double, AGE (3,0) as a 32-bit
  // integer. The memo field also gives an integer, here 7.
  EXPECT_EQ(std::get<std::int32_t>(Value(4)), 42);
  EXPECT_EQ(std::get<std::int32_t>(Value(5)), 7);
  EXPECT_FALSE(tables.CurrentFields().deleted);
  // Record 2 is marked deleted, yet SKIP stops on it. Its blank date keeps the separators and its
  // blank price becomes 0.
  tables.SKIP(1);
  EXPECT_TRUE(tables.CurrentFields().deleted);
  EXPECT_EQ(std::get<std::string>(Value(1)), "  /  /  ");
  EXPECT_FALSE(std::get<bool>(Value(2)));
  EXPECT_DOUBLE_EQ(std::get<double>(Value(3)), 0.0);
  EXPECT_EQ(std::get<std::int32_t>(Value(4)), -3);
  tables.SKIP(1);
  EXPECT_TRUE(std::get<bool>(Value(2)));
  EXPECT_DOUBLE_EQ(std::get<double>(Value(3)), 0.0) << "text that does not convert is 0";
  // "1.5" in a field without decimals gives 0; it is not cut to 1.
  EXPECT_EQ(std::get<std::int32_t>(Value(4)), 0);
}

TEST_F(NavigationFixture, NumericTextThatIsNotANumberUnpacksAsZero) {
  struct Case {
    const char* stored;
    double value;
  } cases[] = {{"12.50", 12.5}, {"-.5", -0.5}, {"nan", 0}, {"inf", 0}, {"-INF", 0}, {"1,5", 0}};
  DbfBuilder b;
  b.AddField("PRICE", 'N', 9, 2);
  for (const Case& c : cases) b.AddRecord({c.stored});
  tables.UseTable(Write(b));
  ASSERT_EQ(errors.ErrorNumber, 0);
  for (const Case& c : cases) {
    EXPECT_EQ(std::get<double>(Value(0)), c.value) << c.stored;
    tables.SKIP(1);
  }
}

TEST(DateText, FollowsDateFormatAndCentury) {
  const std::string stored = "19650304";
  const std::span<const std::uint8_t> date(reinterpret_cast<const std::uint8_t*>(stored.data()),
                                           stored.size());
  struct Case {
    std::uint8_t format;
    bool century;
    std::string text;
    std::string blank;
  } cases[] = {
      {0, false, "03/04/65", "  /  /  "},    {1, true, "1965.03.04", "    .  .  "},
      {2, false, "04/03/65", "  /  /  "},    {3, false, "04-03-65", "  -  -  "},
      {5, true, "04.03.1965", "  .  .    "}, {6, false, "04.03.65", "  .  .  "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateText(date, {c.format, c.century}), c.text) << int{c.format};
    EXPECT_EQ(DateText({}, {c.format, c.century}), c.blank) << int{c.format};
  }
  // Only the year of YYYYMMDD is present; the missing month and day become blanks.
  EXPECT_EQ(DateText(date.first(4), {0, true}), "  /  /1965") << "short dates count blanks";
}

TEST_F(NavigationFixture, SkipStopsAtBothEnds) {
  UseThree();
  tables.SKIP(1);
  // From record 2 this would reach 7, but it stops at 4, one past the last of three records, where
  // the fields read as blank or zero.
  tables.SKIP(5);
  EXPECT_TRUE(tables.Eof());
  EXPECT_EQ(tables.RecNo(), 4);
  EXPECT_EQ(std::get<std::string>(Value(0)), "     ");
  EXPECT_EQ(std::get<std::int32_t>(Value(4)), 0);
  tables.SKIP(1);
  EXPECT_EQ(tables.RecNo(), 4) << "nothing moves past the end";
  tables.SKIP(-1);
  EXPECT_EQ(tables.RecNo(), 3);
  EXPECT_FALSE(tables.Eof());
  // From record 3 this would reach -2; it stops at record 1 and sets atBof.
  tables.SKIP(-5);
  EXPECT_EQ(tables.RecNo(), 1);
  EXPECT_TRUE(tables.Area(1).table.atBof);
  tables.SKIP(2);
  tables.GoTop();
  EXPECT_EQ(tables.RecNo(), 1);
  EXPECT_EQ(tables.RecCount(), 3);
}

TEST_F(NavigationFixture, OperationsWithoutATableAreNoDatabaseInUse) {
  struct Case {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"GoTop", [&] { tables.GoTop(); }},
      {"SKIP()", [&] { tables.SKIP(1); }},
      {"RecNo", [&] { EXPECT_EQ(tables.RecNo(), 0); }},
      {"RecCount", [&] { EXPECT_EQ(tables.RecCount(), 0); }},
      {"ClearRecord", [&] { tables.ClearRecord(); }},
  };
  tables.SelectArea(4);
  for (const Case& c : cases) {
    // Without the reset, a 215 left by the previous case would hide a call that sets nothing.
    errors.ErrorNumber = 0;
    c.call();
    EXPECT_EQ(errors.ErrorNumber, 215) << c.name;
    EXPECT_EQ(errors.TakeErrorContext(), std::string("No database in use [") + c.name + "]");
  }
  // With halting on, the same error throws ProgramEnd and does not return to the caller.
  errors.HaltOnError = true;
  EXPECT_THROW(tables.GoTop(), platform::ProgramEnd);
}

TEST_F(NavigationFixture, UsingATableAfterAnEarlierErrorStillPutsItInUse) {
  tables.GoTop();  // no table yet: 215 stays in the error state
  ASSERT_EQ(errors.ErrorNumber, 215);
  // UseThree asserts error number 0, so UseTable must clear the old 215 and not take it for a
  // failure of its own.
  UseThree();
  EXPECT_TRUE(tables.Area(1).table.inUse);
  EXPECT_EQ(tables.RecNo(), 1);
  EXPECT_EQ(std::get<std::string>(Value(0)), "ANN  ");
}

TEST_F(NavigationFixture, EmptyTableIsAtBothEnds) {
  DbfBuilder b;
  b.AddField("A", 'C', 2);
  tables.UseTable(Write(b));
  ASSERT_EQ(errors.ErrorNumber, 0);
  // With no records there is nowhere to go: the record number stays 0 and Eof holds.
  tables.SKIP(1);
  EXPECT_TRUE(tables.Eof());
  EXPECT_EQ(tables.RecNo(), 0);
  EXPECT_EQ(tables.RecCount(), 0);
}

}  // namespace
}  // namespace korvelin::table
