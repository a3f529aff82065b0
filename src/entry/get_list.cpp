/*
 * Builds and keeps the lists of GETs, one list for each READ nesting level, with GetLevel choosing
 * the list in use. SayGet refuses bad requests first, then lets the field type settle width, range
 * and picture, takes the heap blocks, places the field and at last adds and shows it. The setters
 * change a GET afterwards, finding it by its number on the current level, so they must run after
 * SayGet and before FreeGets empties that level.
 */
#include <algorithm>
#include <cstring>

#include "entry/data_entry.h"

namespace korvelin::entry {
namespace {

constexpr std::uint32_t GetRecordBytes = 96;  // what one record costs the heap

std::string Nines(std::size_t n) { return std::string(n, '9'); }

// The picture's length must agree with the date width in ApplyTypeRules: format 1 with century
// gives "9999.99.99", 10 characters, and without it "99.99.99", 8 characters.
std::string DatePicture(std::uint8_t dateFormat, bool century) {
  const char* yearPart = century ? "9999" : "99";
  switch (dateFormat) {
    case 1: return std::string(yearPart) + ".99.99";
    case 3: return std::string("99-99-") + yearPart;
    case 4:
    case 5:
    case 6: return std::string("99.99.") + yearPart;
    default: return std::string("99/99/") + yearPart;
  }
}

// Only strings have a length to offer as a default width; a null string pointer or another
// alternative gives 0. The cap keeps the result within a byte.
std::size_t VariableLength(const GetVariable& variable) {
  if (auto* text = std::get_if<std::string*>(&variable)) {
    return *text ? std::min((*text)->size(), MaxTextLength) : 0;
  }
  return 0;
}

// The variable's alternative must be the one its type stores into.
bool VariableFits(std::uint8_t type, const GetVariable& variable) {
  // Storing uses std::get, which throws on the wrong alternative, so a mismatch has to be refused
  // before the GET exists. An unknown type code fits nothing.
  switch (type) {
    case TypeLogical:
    case TypeByte: return std::holds_alternative<std::uint8_t*>(variable);
    case TypeChar: return std::holds_alternative<char*>(variable);
    case TypeDate:
    case TypeTime:
    case TypeString: return std::holds_alternative<std::string*>(variable);
    case TypeReal: return std::holds_alternative<double*>(variable);
    case TypeWord: return std::holds_alternative<std::uint16_t*>(variable);
    case TypeInteger: return std::holds_alternative<std::int16_t*>(variable);
    case TypeShort: return std::holds_alternative<std::int8_t*>(variable);
    case TypeLong: return std::holds_alternative<std::int32_t*>(variable);
    default: return false;
  }
}

}  // namespace

std::uint8_t DataEntry::GetCount(std::uint8_t level) const {
  if (level < 1 || level > MaxLevel) return 0;
  return static_cast<std::uint8_t>(getTable_[level].size());
}

// Levels count from 1. Callers must handle null, because CallHook can raise GetLevel past
// MaxLevel.
std::vector<std::unique_ptr<GetRecord>>* DataEntry::Level(std::uint8_t level) {
  if (level < 1 || level > MaxLevel) return nullptr;
  return &getTable_[level];
}

// The free block must be larger than the request: 96 bytes need at least 97 free. On false, block
// is untouched. Zeroing makes a new text block read as empty until its length byte is set.
bool DataEntry::Allocate(platform::HeapBlock& block, std::uint32_t size) {
  if (runtime_.LargestFreeBlock() <= size) return false;
  block = runtime_.GetMem(size);
  std::memset(block.data(), 0, size);
  return true;
}

void DataEntry::SayGet(std::uint8_t x, std::uint8_t y, std::string_view say, GetVariable variable,
                       std::uint8_t fieldType, std::uint8_t width, std::int8_t decimals) {
  // The stored say text has a one-byte length in front, so it may not exceed 255 characters.
  say = say.substr(0, MaxTextLength);
  const Position at = Convert(x, y);
  auto* level = Level(GetLevel);
  // The order matters: the null test must come first, since the next test reads the list's size.
  const char* refusal = level == nullptr                ? "SayGet nesting limit exceeded"
                        : level->size() >= MaxGets      ? "Too many GETs"
                        : !VariableFits(fieldType, variable) ? "GET variable does not fit its type"
                                                        : nullptr;
  if (refusal != nullptr) {
    console_.MoveCursor(at.x, at.y);
    console_.ConsoleOutLine(refusal);
    return;
  }

  auto get = std::make_unique<GetRecord>();
  get->fieldType = fieldType;
  get->variable = variable;
  get->decimals = decimals;
  // This sets the width, so it has to run before the picture block is sized from it.
  const std::string picture = ApplyTypeRules(*get, width, VariableLength(variable));
  // A real GET gets a picture block even at width 0, where the picture text is empty.
  const bool hasPicture = !picture.empty() || fieldType == TypeReal;
  const auto sayBytes = static_cast<std::uint32_t>(say.size() + 1);
  // The record owns each block as soon as it is taken, so a failure halfway leaves nothing behind
  // and the level's list unchanged.
  if (!Allocate(get->recordBlock, GetRecordBytes) || !Allocate(get->sayBlock, sayBytes) ||
      (hasPicture && !Allocate(get->pictureBlock, get->width + 1u))) {
    console_.MoveCursor(at.x, at.y);
    get.reset();  // gives back whatever this call took
    errors_.Raise(errors::code::InsufficientMemory, "[SayGet]");
    return;
  }
  get->sayBlock.data()[0] = static_cast<std::uint8_t>(say.size());
  std::memcpy(get->sayBlock.data() + 1, say.data(), say.size());
  if (hasPicture) {
    get->pictureSize = static_cast<std::uint8_t>(get->width + 1);
    SetPictureText(*get, picture);
  }

  get->row = at.y;
  get->sayCol = at.x;
  get->leftDelim = LeftDelimiter.substr(0, 1);
  get->rightDelim = RightDelimiter.substr(0, 1);
  get->normalAttr = StandardAttr;
  get->enhancedAttr = EnhancedAttr;
  // With the say text "Name:" at column 5 the field starts at column 10, or at 11 after a left
  // delimiter; a width of 8 then ends it at column 18.
  get->startCol = static_cast<std::uint16_t>(at.x + say.size());
  // Numbers follow the order of the SayGet calls from 1, which lets Get use number - 1 as the
  // index.
  get->number = static_cast<std::uint8_t>(level->size() + 1);
  if (!get->leftDelim.empty()) ++get->startCol;
  get->lastCol = static_cast<std::uint16_t>(get->startCol + get->width - 1);
  level->push_back(std::move(get));

  // The local pointer was moved into the list and is null by now, so the record is reached through
  // the list.
  const GetRecord& shown = *level->back();
  ShowGetRecord(shown, false);
  // Column lastCol + 1 belongs to the right delimiter, so the cursor goes one further.
  if (shown.lastCol < 80) console_.MoveCursor(shown.lastCol + 2, at.y);
}

// Width and range by type; gives the picture of date, time and real GETs.
std::string DataEntry::ApplyTypeRules(GetRecord& get, std::uint8_t w, std::size_t variableLength) {
  // Sets both bounds and turns the check on; a later call in the same case replaces an earlier
  // one.
  auto range = [&get](std::string low, std::string high) {
    get.rangeCheck = true;
    get.rangeLow = std::move(low);
    get.rangeHigh = std::move(high);
  };
  std::string picture;
  switch (get.fieldType) {
    case TypeLogical:
    case TypeChar: get.width = 1; break;
    case TypeByte:
      get.width = w ? w : 3;
      get.rangeLow = "0";
      if (get.width == 2) range("0", "99");
      if (get.width >= 3) range("0", "255");
      break;
    case TypeWord:
      get.width = w ? w : 5;
      // Widths 2 to 4 are bounded by their nines, such as "9999" for 4. From 5 digits on, the
      // type's own limit takes over, as nines would exceed it.
      if (get.width >= 2) range("0", Nines(get.width));
      if (get.width >= 5) range("0", "65535");
      break;
    case TypeInteger:
      get.width = w ? w : 6;
      // The sign uses one position: width 5 allows "-9999" to "32767". Shorter fields get no range
      // because four characters cannot leave the type's limits.
      if (get.width >= 5) range("-" + Nines(get.width - 1u), "32767");
      if (get.width >= 6) range("-32768", "32767");
      break;
    case TypeShort:
      get.width = w ? w : 3;
      // Three characters hold at most "-99" below zero, while "-128" needs a width of 4.
      if (get.width == 3) range("-99", "127");
      if (get.width >= 4) range("-128", "127");
      break;
    case TypeLong:
      get.width = w ? w : 11;
      if (get.width >= 10) range("-" + Nines(get.width - 1u), "2147483647");
      if (get.width >= 11) range("-2147483648", "2147483647");
      break;
    case TypeReal: {
      get.width = w;
      picture.assign(get.width, '#');
      // Width 8 with 2 decimals puts the separator at position 6: "#####.##". When decimals take
      // up the whole width or more, there is no position for it and the picture stays all '#'.
      const int separator = get.width - get.decimals;  // 1-based
      if (get.decimals > 0 && separator >= 1) {
        picture[static_cast<std::size_t>(separator - 1)] = DecimalChar;
      }
      break;
    }
    case TypeString:
      // Without a given width the field is as long as the string is at this moment; later growth
      // of the string does not widen it.
      get.width = w ? w : static_cast<std::uint8_t>(variableLength);
      break;
    case TypeDate:
      get.width = errors_.CenturyOn ? 10 : 8;
      picture = DatePicture(errors_.DateFormat, errors_.CenturyOn);
      break;
    case TypeTime:
      // A width other than 5 becomes 8, so the text has one of the two lengths TimeValid checks.
      get.width = w == 5 ? 5 : 8;
      picture = get.width == 5 ? "99:99" : "99:99:99";
      get.decimals = 0;
      break;
    default: break;
  }
  return picture;
}

// The picture block must be allocated already. Text beyond its capacity is cut, leaving room for
// the length byte.
void DataEntry::SetPictureText(GetRecord& get, std::string_view picture) {
  std::uint8_t* block = get.pictureBlock.data();
  const std::size_t length = std::min<std::size_t>(picture.size(), get.pictureBlock.size() - 1);
  block[0] = static_cast<std::uint8_t>(length);
  std::memcpy(block + 1, picture.data(), length);
}

// Destroys the records of the current level only; pointers obtained from Get for that level are
// dead afterwards.
void DataEntry::FreeGets() {
  if (auto* level = Level(GetLevel)) level->clear();
}

// The result is borrowed from the list and is null for 0 or a number past the end.
GetRecord* DataEntry::Get(std::uint8_t n) {
  auto* level = Level(GetLevel);
  if (level == nullptr || n < 1 || n > level->size()) return nullptr;
  return (*level)[n - 1u].get();
}

bool DataEntry::SetWhenHook(std::uint8_t n, HookProc hook) {
  GetRecord* get = Get(n);
  if (get != nullptr) get->whenHook = std::move(hook);
  return get != nullptr;
}

bool DataEntry::SetValidHook(std::uint8_t n, HookProc hook) {
  GetRecord* get = Get(n);
  if (get != nullptr) get->validHook = std::move(hook);
  return get != nullptr;
}

// Replaces the range the type gave. For logical, char and string GETs, InRange reads low as the
// set of permitted first characters. Each bound keeps at most MaxRangeText characters.
bool DataEntry::SetRange(std::uint8_t n, std::string_view low, std::string_view high) {
  GetRecord* get = Get(n);
  if (get == nullptr) return false;
  get->rangeCheck = true;
  get->rangeLow = low.substr(0, MaxRangeText);
  get->rangeHigh = high.substr(0, MaxRangeText);
  return true;
}

// An empty picture just removes the old one. Otherwise the picture is cut or filled with 'X' to
// the field's width: "99" on a width of 5 becomes "99XXX".
bool DataEntry::SetPicture(std::uint8_t n, std::string_view picture) {
  GetRecord* get = Get(n);
  if (get == nullptr) return false;
  // The old block goes back first, so the two need not fit in the heap together. If the new one
  // cannot be had, the GET stays without a picture.
  get->pictureBlock.Release();
  get->pictureSize = 0;
  if (picture.empty()) return true;
  std::string text(picture.substr(0, get->width));
  text.resize(get->width, 'X');
  if (!Allocate(get->pictureBlock, get->width + 1u)) {
    errors_.Raise(errors::code::InsufficientMemory, "[SayGet]");
    return false;
  }
  get->pictureSize = static_cast<std::uint8_t>(get->width + 1);
  SetPictureText(*get, text);
  return true;
}

// Scan codes 59 to 113 map to slots 0 to 54; other codes are refused. An empty proc clears its
// slot.
bool DataEntry::SetKeyProc(std::uint8_t scanCode, HookProc proc) {
  if (scanCode < 59 || scanCode > 113) return false;
  KeyProcs[scanCode - 59u] = std::move(proc);
  return true;
}

}  // namespace korvelin::entry
