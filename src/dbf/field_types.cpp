#include "dbf/field_types.h"

namespace korvelin::dbf {

namespace {

// `text` sets both column types and both flags together, so a memo is marked as text or as bytes
// and not as both: M gets the ByBinary columns, G gets Blob and Bytea.
constexpr FieldType Memo(std::string_view words, Codec codec, bool text) {
  return {words,
          codec,
          ValueKind::Memo,
          0,
          text ? SqlType::ByBinary : SqlType::Blob,
          text,
          !text,
          text ? PgType::ByBinary : PgType::Bytea};
}

}  // namespace

FieldType TypeOf(char type, std::uint32_t width, Layout layout) {
  const bool vfp = layout == Layout::VisualFoxPro;
  // A width of 4 means a binary block number even outside Visual FoxPro: an M field 10 wide in a
  // dBASE IV table gets MemoDigits, one 4 wide gets MemoLe32.
  const Codec memo = vfp || width == 4 ? Codec::MemoLe32 : Codec::MemoDigits;
  switch (type) {
    case 'C':
      return {"Character",       Codec::Text, ValueKind::Text, StoredWidth,
              SqlType::ByBinary, true,        false,           PgType::Varchar};
    case 'N':
      return {"Numeric", Codec::Number, ValueKind::Number, StoredWidth, SqlType::ByDecimals,
              false,     false,         PgType::ByDigits};
    case 'F':
      return {"Float", Codec::Number, ValueKind::Number, StoredWidth, SqlType::ByDecimals,
              false,   false,         PgType::ByDigits};
    case 'D':
      return {"Date",        Codec::Date, ValueKind::Date, DateTextWidth,
              SqlType::Text, false,       false,           PgType::Date};
    case 'L':
      return {"Logical", Codec::Logical, ValueKind::Logical, StoredWidth, SqlType::Integer,
              false,     false,          PgType::Boolean};
    case 'M':
      return Memo("Memo", memo, true);
    case 'G':
      return Memo("General", memo, false);
    case 'P':
      return Memo("Picture", memo, false);
    case 'W':
      return Memo("Blob", memo, false);
    case 'B':
      if (vfp || width == 8) {
        // TypeWords asks with width 0 and so cannot tell an 8-byte B from a memo; outside Visual
        // FoxPro both B branches give the same words, which keeps its answer right for either
        // width.
        return {vfp ? "Double" : "Binary memo",
                Codec::DoubleLe,
                ValueKind::Double,
                DoubleTextWidth,
                SqlType::Real,
                false,
                false,
                PgType::Double};
      }
      return Memo("Binary memo", Codec::MemoDigits, false);
    case 'I':
    case '+':
      return {type == 'I' ? "Integer" : "Autoincrement",
              layout == Layout::DBase7 ? Codec::IntBe7 : Codec::IntLe,
              ValueKind::Integer,
              IntegerTextWidth,
              SqlType::Integer,
              false,
              false,
              PgType::Integer};
    case 'O':
      return {"Double", Codec::DoubleBe7, ValueKind::Double, DoubleTextWidth, SqlType::Real, false,
              false,    PgType::Double};
    case '@':
      return {"Timestamp",
              Codec::Timestamp7,
              ValueKind::DateTime,
              DateTimeTextWidth,
              SqlType::Text,
              false,
              false,
              PgType::Timestamp};
    case 'T':
      return {"DateTime", Codec::DateTime, ValueKind::DateTime, DateTimeTextWidth, SqlType::Text,
              false,      false,           PgType::Timestamp};
    case 'Y':
      return {"Currency", Codec::Currency, ValueKind::Currency, CurrencyTextWidth, SqlType::Real,
              false,      false,           PgType::Currency};
    case 'V':
      return {"Varchar",         Codec::Varchar, ValueKind::Text, StoredWidth,
              SqlType::ByBinary, true,           false,           PgType::Varchar};
    case 'Q':
      // Q shares V's codec and its Text kind; the flags and the column types are what keep its
      // bytes from being taken for text.
      return {"Varbinary", Codec::Varchar, ValueKind::Text, StoredWidth, SqlType::Blob,
              false,       true,           PgType::Bytea};
    case '0':
      return {"Null flags", Codec::NullFlags, ValueKind::Null, 0, SqlType::Blob, false,
              true,         PgType::Bytea};
    default:
      return {"Unknown", Codec::NullFlags, ValueKind::Null, 0, SqlType::Blob, false,
              true,      PgType::Bytea};
  }
}

}  // namespace korvelin::dbf
