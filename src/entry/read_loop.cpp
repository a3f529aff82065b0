/*
 * Runs a READ over the current level's GETs and calls the hooks attached to them. ReadGets shows
 * the fields, then hands one GET after another to a FieldEditor, which chooses the next number
 * until it gives -1, and finally frees the list. CallHook runs each hook one level higher, so a
 * hook can build and read a form of its own without touching the list being edited.
 */
#include "entry/data_entry.h"
#include "entry/field_editor.h"

namespace korvelin::entry {
namespace {

// Keeps the level raised for the length of a hook, however the hook ends.
class LevelRaise {
 public:
  explicit LevelRaise(std::uint8_t& level) : level_(level) { ++level_; }
  ~LevelRaise() { --level_; }
  // A copy would lower the level a second time.
  LevelRaise(const LevelRaise&) = delete;
  LevelRaise& operator=(const LevelRaise&) = delete;

 private:
  std::uint8_t& level_;
};

}  // namespace

void DataEntry::ReadGets() {
  LastKey = 0;
  HookEndRead = false;
  HookSkipField = false;
  ReadExitCode = 0;
  auto* level = Level(GetLevel);
  // With nothing to read, the call ends here with only the result flags reset.
  if (level == nullptr || level->empty()) return;

  const CharSet outerSymbols = ExtraSymbols;  // a READ inside a hook must not change ours
  ExtraSymbols.reset();
  // Accept tests a key against RestrictedChars only where the picture has a symbol from this set.
  if (RestrictedChars.any()) ExtraSymbols.set(RestrictSymbol);
  for (const auto& get : *level) ShowGetRecord(*get, true);

  const auto count = static_cast<std::uint8_t>(level->size());
  std::int16_t current = 1;
  const std::uint16_t shape = GetCursorShape();
  CursorOn();
  while (current != -1) {
    // GET numbers count from 1, list positions from 0.
    GetRecord& get = *(*level)[static_cast<std::size_t>(current - 1)];
    console_.SetForeground(get.normalAttr & 0x0F);
    console_.SetBackground(static_cast<std::uint8_t>(get.normalAttr >> 4));
    FieldEditor(*this, get, current, count).Run();
  }

  // Has to precede FreeGets, as it needs the records. Delimiters are overwritten with blanks,
  // while the field cells change only their attribute and keep their characters.
  if (ClearAfterRead) {
    for (const auto& get : *level) {
      if (!get->leftDelim.empty()) ShowText(*get, " ", static_cast<std::uint16_t>(get->startCol - 1), get->normalAttr);
      if (!get->rightDelim.empty()) ShowText(*get, " ", static_cast<std::uint16_t>(get->lastCol + 1), get->normalAttr);
      const auto& origin = console_.WindowTopLeft;
      PaintCells(get->width, get->row + origin.row, get->startCol + origin.column,
                 get->normalAttr);
    }
  }
  FreeGets();
  ExtraSymbols = outerSymbols;
  console_.SetForeground(StandardAttr & 0x0F);
  console_.SetBackground(static_cast<std::uint8_t>(StandardAttr >> 4));
  SetCursorShape(shape);
}

void DataEntry::CallHook(GetRecord& get, const HookProc& hook, HookKind kind,
                         std::string& editText) {
  HookGetNumber = get.number;
  std::string* previous = HookBuffer;
  if (kind == HookKind::Key) get.savedHookBuffer = previous;
  // A Valid hook gets no edit text through HookBuffer; the other kinds may change it there.
  HookBuffer = kind == HookKind::Valid ? nullptr : &editText;
  HookSkipField = false;
  if (kind != HookKind::Valid) HookEndRead = false;
  {
    LevelRaise raised(GetLevel);
    hook();
    // Drops what the hook left on its own level. This must happen while the level is still raised,
    // or it would destroy the list being read.
    FreeGets();
  }
  HookBuffer = kind == HookKind::Key ? get.savedHookBuffer : previous;
  // A hook may have written the edit text: keep it at the field's width, literals in place.
  editText.resize(get.width, ' ');
  PutLiterals(get, editText);
}

}  // namespace korvelin::entry
