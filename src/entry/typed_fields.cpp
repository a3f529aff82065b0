/*
 * Applies each GET's type to its edit text: which keys may enter, whether the field counts as
 * filled, whether it lies in range, and how the text becomes the caller's value. Accept works on
 * single keys, the other methods on the whole text. Parsing and comparison rest on the typed value
 * functions, so bounds and entries are read by the same rules.
 */
#include <algorithm>

#include "entry/data_entry.h"
#include "entry/typed_values.h"

namespace korvelin::entry {
namespace {

bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// The variable must hold a T*, or std::get throws; SayGet ensures this through VariableFits. With
// a null pointer the value is dropped.
template <typename T>
void Store(const GetVariable& variable, T value) {
  if (T* p = std::get<T*>(variable)) *p = value;
}

}  // namespace

// A key has to pass the type's test first and then the picture's at its position. On success c may
// come back in upper case; on refusal the bell rings and c is unchanged.
bool DataEntry::Accept(const GetRecord& get, int position, std::uint8_t& c) {
  const bool digitOrBlank = IsDigit(c) || c == ' ';
  const auto decimal = static_cast<std::uint8_t>(DecimalChar);
  bool ok = true;
  switch (get.fieldType) {
    case TypeLogical: ok = LogicalChars.test(c); break;
    case TypeByte:
    case TypeWord: ok = digitOrBlank; break;
    case TypeInteger:
    case TypeShort:
    case TypeLong: ok = digitOrBlank || c == '-'; break;
    case TypeReal: ok = digitOrBlank || c == '-' || c == decimal; break;
    default: break;
  }
  // Stays 0 where the picture has no symbol for this position; then only the GET's function can
  // ask for upper case.
  std::uint8_t symbol = 0;
  const std::string_view picture = get.Picture();
  if (ok && position >= 1 && position <= static_cast<int>(picture.size())) {
    symbol = static_cast<std::uint8_t>(picture[static_cast<std::size_t>(position - 1)]);
    switch (symbol) {
      case '9': ok = digitOrBlank; break;
      case '#': ok = digitOrBlank || c == '-' || c == decimal; break;
      case 'L': ok = LogicalChars.test(c); break;
      case 'Y': ok = c == 'Y' || c == 'N' || c == 'y' || c == 'n'; break;
      case 'A':
      case 'a': ok = Letters.test(c); break;
      case 'X':
      case 'x':
      case '!': break;
      default:
        // A symbol in ExtraSymbols limits the key to RestrictedChars; one that is not leaves the
        // type's verdict as it is.
        if (ExtraSymbols.test(symbol)) ok = RestrictedChars.test(c);
        break;
    }
  }
  if (ok && PrintableOnly) ok = c >= 32 && c <= 126;
  if (!ok) {
    Bell();
    return false;
  }
  // Done after the tests, so the character sets see the key as typed. 'A' raises a letter, while
  // 'a' accepts it and keeps its case.
  if (symbol == '!' || symbol == 'A' || symbol == 'Y' || get.function == '!') c = UpCaseChar(c);
  return true;
}

void DataEntry::StoreEditText(GetRecord& get, const std::string& text) const {
  const GetVariable& v = get.variable;
  // Empty text counts as a blank.
  const auto first = static_cast<std::uint8_t>(text.empty() ? ' ' : text[0]);
  switch (get.fieldType) {
    case TypeLogical: {
      const std::uint8_t upper = UpCaseChar(first);
      // A character in neither set leaves the caller's variable as it was.
      if (FalseChars.test(upper)) {
        Store<std::uint8_t>(v, 0);
      } else if (TrueChars.test(upper)) {
        Store<std::uint8_t>(v, 1);
      }
      break;
    }
    case TypeChar: Store<char>(v, static_cast<char>(first)); break;
    case TypeByte:
      // Values outside the type stop at its limit: "300" stores 255 and "-5" stores 0.
      Store<std::uint8_t>(v, static_cast<std::uint8_t>(std::clamp<int>(ParseInteger(text), 0, 255)));
      break;
    case TypeShort:
      Store<std::int8_t>(v, static_cast<std::int8_t>(std::clamp<std::int32_t>(ParseLong(text), -128, 127)));
      break;
    case TypeInteger: Store<std::int16_t>(v, ParseInteger(text)); break;
    case TypeWord:
      // ParseInteger stops at 32767, so the wide form is needed for entries such as "40000".
      Store<std::uint16_t>(v, static_cast<std::uint16_t>(std::clamp<std::int32_t>(
                                  ParseWideInteger(text, DecimalChar), 0, 65535)));
      break;
    case TypeLong: Store<std::int32_t>(v, ParseLong(text)); break;
    case TypeReal: Store<double>(v, ParseReal(text)); break;
    // Date, time and string keep their text, blanks included. For a string, a nonzero decimals
    // value asks for trimming at both ends.
    default: {
      std::string value = text.substr(0, get.width);
      if (get.fieldType == TypeString && get.decimals != 0) value = LTrim(RTrim(value));
      Store<std::string>(v, value);
      break;
    }
  }
}

// May change text, because TimeValid writes zeros over blanks.
bool DataEntry::Filled(const GetRecord& get, std::string& text) {
  switch (get.fieldType) {
    case TypeLogical:
    case TypeChar: return !text.empty() && text[0] != ' ';
    // DateValid accepts a blank date, so the search for blanks is what makes it count as not
    // filled.
    case TypeDate: return DateValid(text) && text.find(' ') == std::string::npos;
    case TypeTime: return TimeValid(text) && text.find(' ') == std::string::npos;
    default: break;
  }
  auto count = std::count_if(text.begin(), text.end(), [](char c) { return c != ' '; });
  const std::string_view picture = get.Picture();
  for (std::size_t i = 0; i < picture.size(); ++i) {
    // Literals are present without any typing and must not count. With '-' as a literal, "  -  "
    // has one character minus one literal, so it is not filled. Blank literals were not counted
    // above and are not subtracted.
    if (picture[i] != ' ' && IsLiteral(get, static_cast<int>(i + 1))) --count;
  }
  return count > 0;
}

bool DataEntry::InRange(const GetRecord& get, const std::string& text) const {
  const auto inside = [](double low, double value, double high) {
    return low <= value && value <= high;
  };
  switch (get.fieldType) {
    case TypeDate: {
      // Dates compare as numbers with the year first, so the order is that of the calendar, by the
      // year digits shown.
      const std::uint8_t format = errors_.DateFormat;
      return inside(DateToNumber(get.rangeLow, get.width, format),
                    DateToNumber(text, get.width, format),
                    DateToNumber(get.rangeHigh, get.width, format));
    }
    case TypeTime:
      return inside(TimeToNumber(get.rangeLow), TimeToNumber(text), TimeToNumber(get.rangeHigh));
    case TypeLogical:
    case TypeChar:
    case TypeString:
      // Here rangeLow is a set of permitted first characters and rangeHigh plays no part.
      return !text.empty() && get.rangeLow.find(text[0]) != std::string::npos;
    default:
      // A double holds every 32-bit integer exactly, so integer bounds compare without rounding.
      return inside(ParseReal(get.rangeLow), ParseReal(text), ParseReal(get.rangeHigh));
  }
}

}  // namespace korvelin::entry
