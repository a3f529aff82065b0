/*
 * Turns the first bytes of a table into a TableHeader, or into a TableError that says why they are
 * refused. ParseHeader picks the flavour from the version byte, reads the fixed part, finds the
 * end of the descriptor list, and then decodes and checks each descriptor. The later steps depend
 * on their order: long character widths are settled first, then offsets and codecs are derived
 * from them, then null bits are handed out once the _NullFlags field is known. With `allTypes`
 * off, the narrower rules of the interactive program apply to versions, type letters and field
 * count.
 */
#include "dbf/table_header.h"

#include <algorithm>
#include <cstdio>

#include "dbf/field_types.h"

namespace korvelin::dbf {

namespace {

constexpr std::uint8_t Terminator = 0x0D;
constexpr std::size_t BacklinkLength = 263;
constexpr std::uint8_t LineFeed = 0x0A;
constexpr std::size_t DialogueMaxFields = 128;

// Reads from the highest byte down, so 41h 01h gives 321. Bytes past the end count as 0, which
// lets ReadFixedPart run on a short file before its length is checked. `count` may be at most 4.
std::uint32_t Little(std::span<const std::uint8_t> b, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) {
    const std::size_t k = at + static_cast<std::size_t>(i);
    value = (value << 8) | (k < b.size() ? b[k] : 0u);
  }
  return value;
}

// Exactly two characters come out: 7 gives "07", and a three-digit 124 keeps its first two digits,
// "12".
std::string TwoColumns(std::uint8_t number) {
  std::string text = std::to_string(number);
  if (text.size() == 1) text.insert(0, 1, '0');
  return text.substr(0, 2);
}

std::string RTrim(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

// Where the descriptors are and how they are laid out.
struct DescriptorLayout {
  std::size_t start;
  std::size_t size;
  std::size_t nameLength;  // the longest name, before its NUL
  // Positions inside one descriptor, not in the file.
  std::size_t type, width, decimals;
};

// Descriptor i starts at start + i x size: the third one of a dBASE 7 table lies at 68 + 2 x 48 =
// 164.
DescriptorLayout LayoutOf(Layout layout) {
  if (layout == Layout::DBase2) return {8, 16, 10, 11, 12, 15};
  if (layout == Layout::DBase7) return {68, 48, 31, 32, 33, 34};
  return {32, 32, 10, 11, 16, 17};
}

bool ValidType(char t, Layout layout, bool allTypes) {
  constexpr std::string_view dialogue = "CDLMN";
  if (!allTypes) return dialogue.find(t) != std::string_view::npos;
  std::string_view types;
  switch (layout) {
    case Layout::DBase2:
      types = "CDLMN";
      break;
    case Layout::DBase3:
      types = "CDLMNFBGPTIY";
      break;
    case Layout::DBase4:
      types = "CDLMNFBGP";
      break;
    case Layout::DBase7:
      types = "CDLMNFBGPI+O@";
      break;
    case Layout::FoxPro:
      types = "CDLMNFBGP";
      break;
    case Layout::VisualFoxPro:
      types = "CDLMNFBGPWIYTVQ0";
      break;
    case Layout::Unknown:
      // No letters are listed, so every type is refused.
      break;
  }
  return t != 0 && types.find(t) != std::string_view::npos;
}

}  // namespace

Codec CodecOf(char type, std::uint32_t width, Layout layout) {
  return TypeOf(type, width, layout).codec;
}

namespace {

// Types whose bytes are never text in the table's code page.
bool BinaryByNature(char type) {
  constexpr std::string_view binary = "BGPWQIYTO@+";
  return type != 0 && binary.find(type) != std::string_view::npos;
}

bool IsText(char type) { return type == 'C' || type == 'V' || type == 'M'; }

// `d` must hold one whole descriptor, as the fixed positions are read without a check; ParseHeader
// passes exactly at.size bytes. The offset and the bit numbers keep their defaults here, because
// they depend on the other fields.
FieldInfo Descriptor(std::span<const std::uint8_t> d, const DescriptorLayout& at, Layout layout) {
  FieldInfo field;
  const auto nameEnd =
      std::find(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(at.nameLength), std::uint8_t{0});
  field.name.assign(d.begin(), nameEnd);
  field.type = static_cast<char>(d[at.type]);
  field.width = d[at.width];
  field.decimals = d[at.decimals];
  // Byte 18 holds flags in Visual FoxPro only; other flavours leave anything there.
  if (layout == Layout::VisualFoxPro) {
    const std::uint8_t flags = d[18];
    field.system = (flags & 0x01) != 0;
    field.nullable = (flags & 0x02) != 0;
    field.autoincrement = (flags & 0x08) != 0;
    // Flag 04h ("no code-page translation") on C, V and M says the text was stored as typed,
    // not converted to the table's page when written: it is still text in that page.
    const bool untranslated = (flags & 0x04) != 0 && !field.autoincrement;
    field.untranslated = untranslated && IsText(field.type);
    field.binary = untranslated && !field.untranslated;
  }
  field.binary = field.binary || BinaryByNature(field.type);
  // Type 0 counts as a system field even when its flag is not set.
  field.system = field.system || field.type == '0';
  return field;
}

std::string Hex(std::uint8_t version) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", version);
  return text;
}

// Long character fields store width + 256 x decimals; taken only when that, and nothing
// else, makes the widths add up to the record length.
void WidenLongCharacters(std::vector<FieldInfo>& fields, std::uint32_t recordLength) {
  // Both sums start at 1 for the deletion flag. A single C field with width 44 and decimals 1
  // gives plain 45 and wide 301, so a record length of 301 widens it to 300.
  std::uint32_t plain = 1;
  std::uint32_t wide = 1;
  for (const FieldInfo& f : fields) {
    plain += f.width;
    wide += f.width + (f.type == 'C' ? 256u * f.decimals : 0u);
  }
  if (plain == recordLength || wide != recordLength) return;
  for (FieldInfo& f : fields) {
    if (f.type == 'C') {
      f.width += 256u * f.decimals;
      // The decimals were the high byte of the width; left in place they would be read as decimals
      // too.
      f.decimals = 0;
    }
  }
}

// Null and varlength bits in _NullFlags, in descriptor order; without the field, no nulls.
void AssignNullBits(TableHeader& h) {
  if (h.nullFlagsField < 0) {
    for (FieldInfo& f : h.fields) f.nullable = false;
    return;
  }
  // One bit per field need, eight to a byte of the _NullFlags field. Fields that find no bit left
  // keep -1.
  const int bits = static_cast<int>(h.fields[static_cast<std::size_t>(h.nullFlagsField)].width) * 8;
  int bit = 0;
  for (FieldInfo& f : h.fields) {
    if (f.system) continue;
    // The varlength bit comes before the field's own null bit, and swapping them would shift the
    // bits of this field. A nullable V followed by a nullable C takes bits 0 and 1, and the C
    // takes bit 2.
    if ((f.type == 'V' || f.type == 'Q') && bit < bits) f.varlengthBit = bit++;
    if (f.nullable && bit < bits) f.nullBit = bit++;
  }
}

void ReadFixedPart(std::span<const std::uint8_t> b, TableHeader& h) {
  if (h.flavour.layout == Layout::DBase2) {
    h.recordCount = Little(b, 1, 2);
    h.month = b.size() > 3 ? b[3] : 0;
    h.day = b.size() > 4 ? b[4] : 0;
    h.year = b.size() > 5 ? b[5] : 0;
    // dBASE II stores no header length. It is fixed: 8 bytes, 32 descriptors of 16, and the
    // terminator make 521.
    h.headerLength = 521;
    h.recordLength = Little(b, 6, 2);
    return;
  }
  h.year = static_cast<std::uint8_t>(Little(b, 1, 1));
  h.month = static_cast<std::uint8_t>(Little(b, 2, 1));
  h.day = static_cast<std::uint8_t>(Little(b, 3, 1));
  h.recordCount = Little(b, 4, 4);
  h.headerLength = Little(b, 8, 2);
  h.recordLength = Little(b, 10, 2);
  h.incompleteTransaction = Little(b, 14, 1) != 0;
  h.encrypted = Little(b, 15, 1) != 0;
  h.tableFlags = static_cast<std::uint8_t>(Little(b, 28, 1));
  h.languageDriver = static_cast<std::uint8_t>(Little(b, 29, 1));
  if (h.flavour.layout == Layout::DBase7 && b.size() >= 64) {
    const auto name = b.subspan(32, 32);
    h.driverName.assign(name.begin(), std::find(name.begin(), name.end(), std::uint8_t{0}));
  }
}

}  // namespace

bool TableHeader::HasMemoFields() const {
  // Asks the codecs and not the letters, since a B field may be a memo or a double.
  return std::any_of(codecs.begin(), codecs.end(),
                     [](Codec c) { return c == Codec::MemoDigits || c == Codec::MemoLe32; });
}

std::variant<TableHeader, TableError> ParseHeader(std::span<const std::uint8_t> bytes,
                                                  std::string_view fileName, HeaderRules rules) {
  TableHeader h;
  h.version = bytes.empty() ? 0 : bytes[0];
  h.flavour = FlavourOf(h.version);
  const std::string flavour = "version " + Hex(h.version) + ", " + std::string(h.flavour.words);
  auto notATable = [&] {
    return TableError{NotATable, HostCall::None, 0, RTrim(fileName) + " is not a dBASE database.",
                      flavour};
  };
  const bool admitted =
      rules.allTypes ? h.flavour.layout != Layout::Unknown : DialogueReads(h.version);
  // Taken before the cut below, so that the message about a short file can give the real count.
  const std::size_t stored = bytes.size();
  if (!rules.allTypes) bytes = bytes.first(std::min(bytes.size(), DialogueHeaderLimit));
  if (!admitted) return notATable();
  ReadFixedPart(bytes, h);
  const DescriptorLayout at = LayoutOf(h.flavour.layout);
  // The fixed part and the descriptors' start are needed whatever length the header claims.
  if (const std::size_t needed = std::max<std::size_t>(h.headerLength, at.start);
      stored < needed && stored < DialogueHeaderLimit) {
    TableError cut = notATable();
    cut.context = RTrim(fileName) + " is cut short: its header needs " + std::to_string(needed) +
                  " bytes, the file holds " + std::to_string(stored);
    return cut;
  }
  // From here on the whole claimed header is present, which the subspans below rely on.
  if (bytes.size() < h.headerLength || bytes.size() < at.start) return notATable();
  h.lastUpdate = TwoColumns(h.month) + '/' + TwoColumns(h.day) + '/' + TwoColumns(h.year);
  if (h.recordLength == 0) return notATable();

  // The descriptors, inside the header only: the bytes after it are records. The terminator
  // first: without one inside the header there is no list to judge.
  const std::span<const std::uint8_t> header = bytes.first(h.headerLength);
  auto ends = [&](std::uint8_t b) { return b == Terminator || (rules.allTypes && b == LineFeed); };
  std::size_t count = 0;
  while (at.start + count * at.size < header.size() && !ends(header[at.start + count * at.size])) {
    ++count;
  }
  // A terminator found inside the header also proves that the `count` descriptors before it lie
  // wholly inside. With two 32-byte descriptors from byte 32 it stands at 96, so the header must
  // be at least 97 bytes long.
  if (at.start + count * at.size >= header.size()) return notATable();
  if (h.flavour.layout == Layout::VisualFoxPro) {
    // The backlink: 263 bytes after the terminator, NUL padded.
    const auto rest = header.subspan(at.start + count * at.size + 1);
    // A header may end before the full backlink, so what is there is taken.
    const auto link = rest.first(std::min<std::size_t>(rest.size(), BacklinkLength));
    h.backlink.assign(link.begin(), std::find(link.begin(), link.end(), std::uint8_t{0}));
  }
  if (!rules.allTypes && count > DialogueMaxFields) return notATable();
  for (std::size_t i = 0; i < count; ++i) {
    FieldInfo field =
        Descriptor(header.subspan(at.start + i * at.size, at.size), at, h.flavour.layout);
    if (!ValidType(field.type, h.flavour.layout, rules.allTypes)) {
      return TableError{InvalidFieldType, HostCall::None, 0,
                        "Field: " + field.name + " [" + field.type + "] in " +
                            std::string(fileName) + " is not a valid field type.",
                        flavour};
    }
    h.fields.push_back(std::move(field));
  }
  // Must come before the offsets, which add up the final widths.
  if (rules.allTypes) WidenLongCharacters(h.fields, h.recordLength);
  std::uint32_t offset = 1;
  for (std::size_t i = 0; i < h.fields.size(); ++i) {
    FieldInfo& f = h.fields[i];
    f.offset = offset;
    offset += f.width;
    h.codecs.push_back(CodecOf(f.type, f.width, h.flavour.layout));
    // The first such field wins; a later one does not replace it.
    if (h.codecs.back() == Codec::NullFlags && h.nullFlagsField < 0) {
      h.nullFlagsField = static_cast<int>(i);
    }
  }
  // Fields may leave bytes of the record unused but may not run past it: widths 10 and 20 end at
  // 31, so a record length of 40 passes and 30 is refused.
  if (offset > h.recordLength) return notATable();
  AssignNullBits(h);
  return h;
}

std::string_view TypeWords(char type, Layout layout) { return TypeOf(type, 0, layout).words; }

}  // namespace korvelin::dbf
