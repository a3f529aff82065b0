#include "platform/dos/short_names.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <unordered_map>

#include "platform/dos/dos_path.h"
#include "platform/frontend/cp437.h"

namespace korvelin::platform {

namespace {

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<std::uint8_t>(c) < 0x80; });
}

// Code page 437 text of a host name into `out`, one '_' for every character that has no form
// there (and for every byte that is not UTF-8); false when there was such a character.
bool ToCp437(std::string_view hostName, std::string& out) {
  if (IsAscii(hostName)) {
    out.assign(hostName);  // ASCII is itself in code page 437
    return true;
  }
  out.clear();
  bool exact = true;
  while (!hostName.empty()) {
    const Utf8Sequence sequence = DecodeUtf8(hostName);
    const auto code = sequence.point ? UnicodeToCp437(*sequence.point) : std::nullopt;
    exact = exact && code.has_value();
    out += code ? static_cast<char>(*code) : '_';
    hostName.remove_prefix(sequence.length);
  }
  return exact;
}

// Host names with their place in the listing, put in byte order eight bytes at a time: the
// bytes from `depth` on, read as one number (a name that ends reads as zeros, which no name
// holds), order the names; names that share them are then ordered by the next eight. Cheaper
// than comparing whole names, which in big directories often share a long beginning.
struct Keyed {
  std::uint64_t key;
  std::uint32_t index;
};

std::uint64_t KeyAt(std::string_view name, std::size_t depth) {
  std::uint64_t key = 0;
  for (std::size_t k = depth; k < depth + 8; ++k) {
    key = key << 8 | (k < name.size() ? static_cast<std::uint8_t>(name[k]) : 0u);
  }
  return key;
}

void SortFrom(const std::vector<std::string>& names, std::span<Keyed> keyed, std::size_t depth) {
  for (Keyed& k : keyed) k.key = KeyAt(names[k.index], depth);
  auto byKey = [](const Keyed& a, const Keyed& b) { return a.key < b.key; };
  if (!std::is_sorted(keyed.begin(), keyed.end(), byKey)) {
    std::sort(keyed.begin(), keyed.end(), byKey);
  }
  for (std::size_t start = 0; start < keyed.size();) {
    std::size_t end = start + 1;
    while (end < keyed.size() && keyed[end].key == keyed[start].key) ++end;
    // Names that share a key ending in a zero end alike: equal, nothing left to order.
    const bool goesOn = (keyed[start].key & 0xFF) != 0;
    if (end - start > 1 && goesOn) SortFrom(names, keyed.subspan(start, end - start), depth + 8);
    start = end;
  }
}

std::vector<std::uint32_t> ByteOrder(const std::vector<std::string>& names) {
  std::vector<Keyed> keyed(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) keyed[i].index = static_cast<std::uint32_t>(i);
  SortFrom(names, keyed, 0);
  std::vector<std::uint32_t> order(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) order[i] = keyed[i].index;
  return order;
}

// What each code page 437 byte is in an alias: itself up-cased, '_' where DOS allows it in no
// name, 0 for blanks and points, which are left out.
const std::array<char, 256>& AliasChars() {
  static const auto table = [] {
    std::array<char, 256> chars{};
    for (std::size_t c = 0; c < chars.size(); ++c) {
      const auto code = static_cast<std::uint8_t>(c);
      chars[c] = IsDosNameChar(code) ? static_cast<char>(DosUpper(code)) : '_';
    }
    chars[' '] = chars['.'] = 0;
    return chars;
  }();
  return table;
}

// Appends the alias characters of `text` to `out` until `out` holds `most`.
void AppendNameChars(std::string_view text, std::string& out, std::size_t most) {
  const auto& chars = AliasChars();
  for (char c : text) {
    if (out.size() >= most) return;
    if (const char shown = chars[static_cast<std::uint8_t>(c)]) out += shown;
  }
}

// The host name that shows under dosName as its own name, if one does: of all the host names
// whose code page 437 form is valid and upper-cases to it, the byte-order first (the others
// show under aliases). No alias is needed to tell: valid names are given before any alias.
const std::string* OwnNameHolder(const std::vector<std::string>& hostNames,
                                 std::string_view dosName) {
  if (!IsValidDosName(dosName)) return nullptr;
  const std::string* holder = nullptr;
  std::string text;
  for (const std::string& hostName : hostNames) {
    // A character of code page 437 takes one to three bytes of UTF-8, ASCII exactly one.
    if (hostName.size() < dosName.size() || hostName.size() > 3 * dosName.size()) continue;
    if (hostName.size() > dosName.size() && IsAscii(hostName)) continue;
    if (holder != nullptr && *holder < hostName) continue;
    if (!ToCp437(hostName, text) || text.size() != dosName.size()) continue;
    if (IsValidDosName(text) && DosUpper(text) == dosName) holder = &hostName;
  }
  return holder;
}

}  // namespace

// What an alias is made of: the first six name characters (NAME~N never uses more) and the
// first three of the last extension, from the code page 437 text without its leading points;
// `stem` is "NAME.EXT" (the point even with no extension), of which `base` are the name.
struct DosNameTable::Pending {
  std::size_t index;
  std::string stem;
  std::size_t base;
};

DosNameTable::DosNameTable(std::vector<std::string> hostNames) {
  const auto order = ByteOrder(hostNames);
  entries_.resize(hostNames.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    entries_[i].hostName = std::move(hostNames[order[i]]);
  }
  slots_.assign(std::bit_ceil(2 * entries_.size() + 1), 0);
  std::vector<Pending> pending;
  NameValidOnes(pending);
  NameAliases(pending);
}

std::size_t DosNameTable::SlotOf(std::string_view dosName) const {
  const std::size_t mask = slots_.size() - 1;
  const std::size_t hash = std::hash<std::string_view>{}(dosName);
  std::size_t slot = hash & mask;
  while (slots_[slot] != 0 && entries_[slots_[slot] - 1].dosName != dosName) {
    slot = (slot + 1) & mask;
  }
  return slot;
}

const HostEntry* DosNameTable::Find(std::string_view dosName) const {
  const std::uint32_t at = slots_[SlotOf(dosName)];
  return at == 0 ? nullptr : &entries_[at - 1];
}

bool DosNameTable::Take(std::size_t index) {
  std::uint32_t& slot = slots_[SlotOf(entries_[index].dosName)];
  if (slot != 0) return false;
  slot = static_cast<std::uint32_t>(index + 1);
  return true;
}

// Valid names first, so an alias never takes the name a file shows under by itself; of two
// host names that show alike, the byte-order first keeps it.
void DosNameTable::NameValidOnes(std::vector<Pending>& pending) {
  std::string text;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    HostEntry& entry = entries_[i];
    if (ToCp437(entry.hostName, text) && IsValidDosName(text)) {
      entry.dosName = DosUpper(text);
      if (Take(i)) continue;
    }
    entry.aliased = true;
    text.erase(0, text.find_first_not_of(". "));
    const auto point = text.rfind('.');
    Pending& alias = pending.emplace_back(Pending{i, {}, 0});
    AppendNameChars(std::string_view(text).substr(0, point), alias.stem, 6);
    if (alias.stem.empty()) alias.stem = "_";
    alias.base = alias.stem.size();
    alias.stem += '.';
    if (point != std::string::npos) {
      AppendNameChars(std::string_view(text).substr(point + 1), alias.stem, alias.base + 4);
    }
  }
}

// Each alias is the first NAME~N.EXT not taken yet. `next` holds, per stem, the number after
// the last one handed out: every number below it is taken already (names are only ever
// added), so the search goes on from there rather than from 1 again.
void DosNameTable::NameAliases(const std::vector<Pending>& pending) {
  std::unordered_map<std::string, unsigned> next;
  const std::string* lastStem = nullptr;
  unsigned* number = nullptr;
  for (const Pending& alias : pending) {
    if (lastStem == nullptr || *lastStem != alias.stem) {  // names in a row often share one
      number = &next.try_emplace(alias.stem, 1).first->second;
      lastStem = &alias.stem;
    }
    std::string& dosName = entries_[alias.index].dosName;
    const std::string_view extension = std::string_view(alias.stem).substr(alias.base + 1);
    for (;; ++*number) {
      char suffix[16] = {'~'};
      const std::size_t length = std::to_chars(suffix + 1, std::end(suffix), *number).ptr - suffix;
      dosName.assign(alias.stem, 0, std::min(alias.base, 8 - length));
      dosName.append(suffix, length);
      if (!extension.empty()) (dosName += '.') += extension;
      if (Take(alias.index)) break;
    }
    ++*number;
  }
}
const DosNameTable& Listing::Table() const {
  if (!table_) table_ = std::make_unique<const DosNameTable>(std::move(hostNames_));
  return *table_;
}

std::optional<HostEntry> Listing::Find(std::string_view dosName) const {
  if (!table_ && dosName.find('~') == std::string_view::npos) {
    const std::string* own = OwnNameHolder(hostNames_, dosName);
    if (own == nullptr) return std::nullopt;
    return HostEntry{*own, std::string(dosName), false};
  }
  const HostEntry* entry = Table().Find(dosName);
  if (entry == nullptr) return std::nullopt;
  return *entry;
}

std::vector<std::string> DosNamesOf(const std::vector<std::string>& hostNames) {
  const DosNameTable table(hostNames);
  const auto& entries = table.Entries();
  std::vector<std::string> dosNames;
  dosNames.reserve(hostNames.size());
  for (const auto& hostName : hostNames) {
    auto entry = std::lower_bound(
        entries.begin(), entries.end(), hostName,
        [](const HostEntry& e, const std::string& name) { return e.hostName < name; });
    dosNames.push_back(entry->dosName);
  }
  return dosNames;
}

}  // namespace korvelin::platform
