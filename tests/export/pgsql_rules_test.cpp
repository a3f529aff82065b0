#include "export/pgsql_rules.h"

#include <gtest/gtest.h>

#include "export/pgsql_connection.h"

namespace korvelin::exporter::pgsql {
namespace {

dbf::FieldInfo Field(char type, std::uint32_t width, std::uint8_t decimals = 0,
                     bool binary = false) {
  dbf::FieldInfo f;
  f.type = type;
  f.width = width;
  f.decimals = decimals;
  f.binary = binary;
  return f;
}

TEST(PgsqlRules, EachFieldTypeHasItsColumnType) {
  const std::pair<dbf::FieldInfo, std::string> cases[] = {
      {Field('C', 40), "varchar(40)"},
      {Field('C', 10, 0, true), "varchar(10)"},
      {Field('V', 254), "varchar(254)"},
      {Field('N', 18), "bigint"},
      {Field('N', 19), "numeric"},
      {Field('F', 19, 11), "numeric"},
      {Field('N', 12, 2), "numeric"},
      {Field('I', 4, 0, true), "integer"},
      {Field('+', 4, 0, true), "integer"},
      {Field('Y', 8, 4, true), "numeric(19,4)"},
      {Field('B', 8, 2, true), "double precision"},
      {Field('B', 10, 0, true), "bytea"},
      {Field('O', 8, 0, true), "double precision"},
      {Field('D', 8), "date"},
      {Field('T', 8, 0, true), "timestamp"},
      {Field('@', 8, 0, true), "timestamp"},
      {Field('L', 1), "boolean"},
      {Field('M', 10), "text"},
      {Field('M', 4, 0, true), "bytea"},
      {Field('G', 10, 0, true), "bytea"},
      {Field('P', 10, 0, true), "bytea"},
      {Field('Q', 20, 0, true), "bytea"},
      {Field('W', 4, 0, true), "bytea"},
  };
  for (const auto& [field, type] : cases) EXPECT_EQ(TypeName(field), type) << field.type;
  EXPECT_EQ(CatalogTypeName(Field('C', 5)), "character varying(5)");
  EXPECT_EQ(CatalogTypeName(Field('T', 8)), "timestamp without time zone");
  EXPECT_EQ(FieldComment(Field('F', 19, 11)), "F(19,11)");
  EXPECT_EQ(FieldComment(Field('N', 5)), "N(5,0)");
  EXPECT_EQ(FieldComment(Field('C', 40)), "C(40)");
  EXPECT_EQ(FieldComment(Field('D', 8)), "D");
}

TEST(PgsqlRules, CopyTextEscapesWhatTheFormatNeedsAndLeavesOutNul) {
  std::string out;
  EXPECT_EQ(AppendCopyText(std::string("a\\b\tc\nd\re\0f\\.", 13), out), 1u);
  EXPECT_EQ(out,
            "a\\\\b\\tc\\nd\\re"
            "f\\\\.");
  out.clear();
  AppendCopyBytea(std::string("\0\xff"
                              "A",
                              3),
                  out);
  EXPECT_EQ(out, "\\\\x00ff41");
}

TEST(PgsqlRules, StoredNumbersGoToBigintExactlyOrNotAtAll) {
  const std::pair<std::string_view, std::string> fit[] = {
      {"12", "12"},
      {"-007", "-7"},
      {"+3", "3"},
      {"5.", "5"},
      {"1.2e+010", "12000000000"},
      {"1.50e1", "15"},
      {"-0", "0"},
      {"9223372036854775807", "9223372036854775807"},
      {"0e99999", "0"},
      {"-9223372036854775808", "-9223372036854775808"},
  };
  for (const auto& [stored, shown] : fit) {
    std::string out;
    EXPECT_TRUE(AppendBigInt(stored, out)) << stored;
    EXPECT_EQ(out, shown);
  }
  for (const std::string_view stored :
       {"*****", "1.5", "1e999", "9223372036854775808", ".", "-", "1e", "NaN", "1,5", "1.2.3"}) {
    std::string out;
    EXPECT_FALSE(AppendBigInt(stored, out)) << stored;
  }
  for (const std::string_view stored : {"1.23132635370e+010", "-.5", "5.", "007", "+3", "1e999"}) {
    EXPECT_TRUE(IsNumeric(stored)) << stored;
  }
  for (const std::string_view stored : {"*****", ".", "NaN", "Infinity", "1e1001", "1e-1001", ""}) {
    EXPECT_FALSE(IsNumeric(stored)) << stored;
  }
}

TEST(PgsqlRules, DatesBeforeYearOneAreBcAndDatesPastTheServersRangeDoNotFit) {
  std::string out;
  EXPECT_TRUE(AppendDate({1999, 12, 31}, out));
  EXPECT_EQ(out, "1999-12-31");
  out.clear();
  EXPECT_TRUE(AppendDate({0, 2, 29}, out));
  EXPECT_EQ(out, "0001-02-29 BC");
  out.clear();
  EXPECT_TRUE(AppendDate({-4713, 11, 24}, out));
  EXPECT_FALSE(AppendDate({-4713, 11, 23}, out));
  EXPECT_FALSE(AppendDate({5874898, 1, 1}, out));
  out.clear();
  EXPECT_TRUE(AppendTimestamp({2024, 2, 29}, 47109007, out));
  EXPECT_EQ(out, "2024-02-29 13:05:09.007");
  EXPECT_FALSE(AppendTimestamp({294277, 1, 1}, 0, out));
}

TEST(PgsqlRules, QuotingHoldsWhateverTheTextHolds) {
  EXPECT_EQ(Literal("it's"), "'it''s'");
  EXPECT_EQ(DollarQuoted(" x "), "$k$ x $k$");
  EXPECT_EQ(DollarQuoted("a $k$ b"), "$k1$a $k$ b$k1$");
  // A body ending in part of the tag would let the closing tag end early.
  EXPECT_EQ(DollarQuoted("a$k"), "$k1$a$k$k1$");
  EXPECT_EQ(CutName(std::string(70, 'x')), std::string(63, 'x'));
  // Never inside a character: "é" is two bytes.
  EXPECT_EQ(CutName(std::string(62, 'x') + "\xc3\xa9"), std::string(62, 'x'));
}

TEST(PgsqlConnectionUri, PasswordsAreFoundAndNeverShown) {
  EXPECT_TRUE(IsServerUri("postgresql://h/db"));
  EXPECT_TRUE(IsServerUri("postgres:///db"));
  EXPECT_FALSE(IsServerUri("postgresql.sql"));
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"postgresql://ann:s3cret@db.example:5433/shop?sslmode=require",
       "postgresql://ann@db.example:5433/shop?sslmode=require"},
      {"postgres://ann:@h/db", "postgres://ann@h/db"},
      {"postgresql:///shop?host=/run/pg&password=s3cret&user=ann",
       "postgresql:///shop?host=/run/pg&user=ann"},
      {"postgresql://h/db?sslpassword=s3cret", "postgresql://h/db"},
  };
  for (const auto& [uri, shown] : cases) {
    EXPECT_TRUE(HoldsPassword(uri)) << uri;
    EXPECT_EQ(RedactedUri(uri), shown);
  }
  for (const std::string_view uri : {"postgresql://ann@h/db", "postgresql:///db?host=/tmp"}) {
    EXPECT_FALSE(HoldsPassword(uri)) << uri;
    EXPECT_EQ(RedactedUri(uri), uri);
  }
}

}  // namespace
}  // namespace korvelin::exporter::pgsql
