/*
 * Turns the variable behind a field into display text and writes it to the screen. ValueText is
 * the common source: ShowGetRecord draws its result, and LoadEditText adapts it for editing and
 * hands it to the editor. PutLiterals lays the fixed characters of a picture over the text, with
 * IsLiteral deciding which ones they are. Positions are relative to the window until ShowText adds
 * the window's origin.
 */
#include <string>

#include "entry/data_entry.h"

namespace korvelin::entry {
namespace {

bool IsNumeric(std::uint8_t type) {
  return type == TypeByte || type == TypeReal || type == TypeWord || type == TypeInteger ||
         type == TypeShort || type == TypeLong;
}

// A null pointer reads as zero. The variant must hold the pointer type that belongs to the field
// type, or std::get throws.
template <typename T>
T ValueOf(const GetVariable& variable) {
  T* p = std::get<T*>(variable);
  return p ? *p : T{};
}

std::string StoredText(const GetVariable& variable) {
  std::string* text = std::get<std::string*>(variable);
  return text ? text->substr(0, MaxTextLength) : std::string();
}

std::string RightAligned(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

}  // namespace

std::string DataEntry::ValueText(const GetRecord& get) const {
  std::string text;
  const GetVariable& v = get.variable;
  switch (get.fieldType) {
    case TypeLogical: text.assign(1, ValueOf<std::uint8_t>(v) ? TrueChar : FalseChar); break;
    case TypeChar: text.assign(1, ValueOf<char>(v)); break;
    case TypeByte: text = std::to_string(ValueOf<std::uint8_t>(v)); break;
    case TypeWord: text = std::to_string(ValueOf<std::uint16_t>(v)); break;
    case TypeShort: text = std::to_string(ValueOf<std::int8_t>(v)); break;
    case TypeInteger: text = std::to_string(ValueOf<std::int16_t>(v)); break;
    case TypeLong: text = std::to_string(ValueOf<std::int32_t>(v)); break;
    case TypeReal: text = FormatReal(ValueOf<double>(v), get.width, get.decimals); break;
    default: {
      text = StoredText(v);
      // Padding comes before the literals because PutLiterals goes no further than the text. With
      // picture 99/99 and width 5, a stored "12" becomes "12/  ", provided '/' is not in
      // ExtraSymbols. The cut to the field width comes last.
      text.resize(MaxTextLength, ' ');
      PutLiterals(get, text);
      text.resize(get.width);
      return text;
    }
  }
  if (IsNumeric(get.fieldType)) text = FitNumber(get, RightAligned(text, get.width));
  return text;
}

// A number that does not fit its field shows as asterisks.
std::string DataEntry::FitNumber(const GetRecord& get, std::string text) const {
  if (text.size() > get.width) text.assign(get.width, '*');
  if (text.size() < get.width) text.insert(0, get.width - text.size(), ' ');
  return text;
}

std::string DataEntry::LoadEditText(const GetRecord& get) {
  std::string text = ValueText(get);
  // A column counted from 1: width 8 with 2 decimals gives 6, so index 5 receives DecimalChar, as
  // in "   12,50".
  const int separator = get.width - get.decimals;
  if (get.fieldType == TypeReal && get.decimals > 0 && separator >= 1) {
    text[static_cast<std::size_t>(separator - 1)] = DecimalChar;
  }
  if (IsNumeric(get.fieldType) && get.function == 'Z' && ParseReal(text) == 0.0) {
    text.assign(get.width, ' ');
  }
  ShowText(get, text, get.startCol, EchoAttr(get));
  return text;
}

std::uint8_t DataEntry::EchoAttr(const GetRecord& get) const {
  return ActiveAttr != 0 ? ActiveAttr : get.enhancedAttr;
}

void DataEntry::ShowText(const GetRecord& get, std::string_view text, std::uint16_t column,
                         std::uint8_t attribute) {
  const auto& origin = console_.WindowTopLeft;
  WriteText(text, get.row + origin.row, column + origin.column, attribute);
}

void DataEntry::ShowGetRecord(const GetRecord& get, bool readForm) {
  std::string value = ValueText(get);
  if (IsNumeric(get.fieldType) && get.function == 'Z' && ParseReal(value) == 0.0) {
    value.assign(get.width, ' ');
  }
  // The plain form draws the say text and the value in the normal colour. The READ form leaves the
  // say text alone, adds the delimiters just outside the field and gives the value the enhanced
  // colour.
  if (!readForm) {
    if (!get.SayText().empty()) ShowText(get, get.SayText(), get.sayCol, get.normalAttr);
    ShowText(get, value, get.startCol, get.normalAttr);
    return;
  }
  if (!get.leftDelim.empty()) {
    ShowText(get, get.leftDelim, static_cast<std::uint16_t>(get.startCol - 1), get.normalAttr);
  }
  if (!get.rightDelim.empty()) {
    ShowText(get, get.rightDelim, static_cast<std::uint16_t>(get.lastCol + 1), get.normalAttr);
  }
  ShowText(get, value, get.startCol, get.enhancedAttr);
}

void DataEntry::ShowGet(std::int16_t n, bool readForm) {
  // The range is tested before the cast, which would turn 257 into field 1.
  if (n < 1 || n > 255) return;
  if (const GetRecord* get = Get(static_cast<std::uint8_t>(n))) ShowGetRecord(*get, readForm);
}

bool DataEntry::IsLiteral(const GetRecord& get, int position) const {
  const std::string_view picture = get.Picture();
  // Positions count from 1. One outside the picture is no literal, so a field without a picture
  // has none.
  if (position < 1 || position > static_cast<int>(picture.size())) return false;
  const auto symbol = static_cast<std::uint8_t>(picture[static_cast<std::size_t>(position - 1)]);
  return !PictureSymbols.test(symbol) && !ExtraSymbols.test(symbol);
}

std::string DataEntry::BlankText(const GetRecord& get) const {
  std::string text(get.width, ' ');
  PutLiterals(get, text);
  return text;
}

void DataEntry::PutLiterals(const GetRecord& get, std::string& text) const {
  const std::string_view picture = get.Picture();
  for (std::size_t i = 0; i < text.size() && i < picture.size(); ++i) {
    if (IsLiteral(get, static_cast<int>(i + 1))) text[i] = picture[i];
  }
}

}  // namespace korvelin::entry
