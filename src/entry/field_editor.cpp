/*
 * Lets the user edit one field of a READ, key by key, until the field is left or the READ ends.
 * Run loads the text through EnterField and then repeats HandleKey, which reads a key, lets Act
 * change text_, cursor_ and current_, and judges from the last two whether the field is done.
 * Check can still hold the user in the field; otherwise Leave stores the text and works out the
 * next field number. EndRead stores the text too but skips the checks. A current_ of -1 marks the
 * end of the READ.
 */
#include "entry/field_editor.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "entry/typed_values.h"
#include "platform/frontend/keys.h"

namespace korvelin::entry {
namespace {

using platform::key::Ctrl;
namespace scan = platform::scan;

// Editor codes of the keys it acts on: the control keys, which the extended keys are folded
// onto, and codes of its own for End and PgDn.
namespace code {
constexpr std::uint8_t WordLeft = Ctrl('A'), IgnoredB = Ctrl('B'), LastField = Ctrl('C'),
                       Right = Ctrl('D'), Up = Ctrl('E'), WordRight = Ctrl('F'), Delete = Ctrl('G'),
                       Backspace = platform::key::Backspace, Tab = platform::key::Tab,
                       LineFeed = Ctrl('J'), Home = Ctrl('K'), Enter = platform::key::Enter,
                       Quit = Ctrl('Q'), FirstField = Ctrl('R'), Left = Ctrl('S'),
                       DeleteWord = Ctrl('T'), Undo = Ctrl('U'), Insert = Ctrl('V'),
                       Complete = Ctrl('W'), Down = Ctrl('X'), BlankToEnd = Ctrl('Y'),
                       IgnoredZ = Ctrl('Z'), Escape = platform::key::Esc, End = 240, PageDown = 241;
}  // namespace code

constexpr std::uint8_t FirstKeyProc = scan::F1;
constexpr std::uint8_t LastKeyProc = scan::AltF1 + 9;  // Alt-F10
constexpr std::uint32_t TimeoutStepMs = 55;

// Extended keys as editor codes; the rest of F1-Alt-F10 go to key procedures, anything else is 0.
std::uint8_t TranslateScan(std::uint8_t scanCode) {
  switch (scanCode) {
    case scan::Home:
      return code::Home;
    case scan::End:
      return code::End;
    case scan::PgDn:
      return code::PageDown;
    default:
      break;
  }
  if (std::uint8_t folded = platform::FoldToControl(scanCode)) return folded;
  return scanCode >= FirstKeyProc && scanCode <= LastKeyProc ? scanCode : 0;
}

bool EnterRuleType(std::uint8_t type) {
  return type == TypeByte || type == TypeReal || type == TypeInteger || type == TypeShort ||
         type == TypeLong;
}

}  // namespace

FieldEditor::FieldEditor(DataEntry& entry, GetRecord& get, std::int16_t& currentNumber,
                         std::uint8_t count)
    : entry_(entry), get_(get), current_(currentNumber), count_(count) {}

void FieldEditor::Run() {
  if (!EnterField()) return;
  for (;;) {
    switch (HandleKey()) {
      case Outcome::Continue: break;
      case Outcome::Leave: Leave(); return;
      case Outcome::EndRead: return;
    }
  }
}

// Builds the edit text and runs the when-hook; false when the field was left at once.
bool FieldEditor::EnterField() {
  startNumber_ = current_;
  text_ = entry_.LoadEditText(get_);
  cursor_ = get_.startCol;
  if (get_.whenHook) {
    entry_.CallHook(get_, get_.whenHook, DataEntry::HookKind::When, text_);
    if (entry_.HookEndRead) {
      entry_.HookEndRead = false;
      EndRead(-1);
      return false;
    }
    if (entry_.HookSkipField) {
      entry_.HookSkipField = false;
      cursor_ = get_.lastCol + 1;
      Leave();
      return false;
    }
    // The hook may have changed the variable, so the edit text is built afresh.
    text_ = entry_.LoadEditText(get_);
  }
  if (get_.function == 'E') MoveToEnd();
  return true;
}

FieldEditor::Outcome FieldEditor::HandleKey() {
  if (get_.HasPicture()) {
    while (cursor_ < get_.lastCol && Literal()) ++cursor_;
  }
  PlaceCursor();
  if (TimedOut()) {
    current_ = static_cast<std::int16_t>(count_ + 1);
    EndRead(3);
    return Outcome::EndRead;
  }
  platform::Console& console = entry_.console_;
  const std::uint8_t first = console.GetKey();
  entry_.LastKey = first;
  if (entry_.ExitKeys.test(first)) {
    EndRead(-1);
    return Outcome::EndRead;
  }
  // These keys are dropped before Act, so firstKey_ and previousKey_ stay as they were, although
  // LastKey has already changed.
  if (first == code::Tab || (get_.fieldType == TypeReal && RealGated(first))) {
    return Outcome::Continue;
  }
  Key key{first, false, false};
  if (first == 0) {
    const std::uint8_t scanCode = console.GetKey();
    // ExitKeys can list an extended key in two ways: as its scan code plus 128, or as its editor
    // code. PgDn, scan code 81, ends the READ under 209 or 241.
    if (scanCode + 128 <= 255 && entry_.ExitKeys.test(scanCode + 128u)) {
      entry_.LastKey = static_cast<std::uint8_t>(scanCode + 128);
      EndRead(-1);
      return Outcome::EndRead;
    }
    key = Key{TranslateScan(scanCode), false, true};
    // Only extended keys get this mark. A typed ';' has code 59, the same as the scan code of F1,
    // and must stay a character.
    key.keyProc = key.code >= FirstKeyProc && key.code <= LastKeyProc;
    entry_.LastKey = key.code;
    if (entry_.ExitKeys.test(key.code)) {
      EndRead(-1);
      return Outcome::EndRead;
    }
  }

  // Act moves the cursor past the field on Enter, but EnterRule needs the place where it stood.
  const int cursorBefore = cursor_;
  const Outcome outcome = Act(key);
  if (outcome != Outcome::Continue) return outcome;
  firstKey_ = false;
  if (!key.extended && key.code == code::Enter && EnterRuleType(get_.fieldType) && typed_ &&
      get_.width > 1) {
    EnterRule(cursorBefore);
  }
  // Set after EnterRule, which asks about the key before Enter.
  previousKey_ = entry_.LastKey;

  // A field number above count_ ends the field with the cursor still inside it; Ctrl-W and PgDn
  // rely on this.
  done_ = cursor_ > get_.lastCol || cursor_ < get_.startCol || current_ > count_;
  if (!done_) return Outcome::Continue;
  Check();
  return HookRequests(done_ ? Outcome::Leave : Outcome::Continue);
}

// What a hook asked for, acted on once: end the READ, or leave the field forwards; otherwise
// the outcome the editor reached itself.
FieldEditor::Outcome FieldEditor::HookRequests(Outcome otherwise) {
  if (entry_.HookEndRead) {
    entry_.HookEndRead = false;
    EndRead(-1);
    return Outcome::EndRead;
  }
  if (entry_.HookSkipField) {
    entry_.HookSkipField = false;
    cursor_ = get_.lastCol + 1;
    done_ = true;
    return Outcome::Leave;
  }
  return otherwise;
}

// Moves and edits only leave their result in cursor_, current_ and text_, and HandleKey decides
// what follows. Quit, an enabled Escape and the requests of a key procedure are answered here at
// once.
FieldEditor::Outcome FieldEditor::Act(const Key& key) {
  if (key.keyProc) return RunKeyProc(key.code);
  if (key.extended && key.code == 0) return Outcome::Continue;
  const bool confine = entry_.ConfineCursor;
  switch (key.code) {
    case code::WordLeft: WordLeft(); break;
    case code::IgnoredB:
    case code::IgnoredZ:
      break;
    // Leave adds one when the cursor is past the field: with 5 fields, 4 becomes 5. FirstField
    // works the other way round, where 2 becomes 1.
    case code::LastField:
      current_ = static_cast<std::int16_t>(count_ - 1);
      cursor_ = get_.lastCol + 1;
      break;
    case code::Right:
      ++cursor_;
      while (cursor_ <= get_.lastCol && Literal()) ++cursor_;
      if (cursor_ > get_.lastCol && confine) cursor_ = get_.lastCol;
      break;
    case code::Up:
      if (confine) break;
      cursor_ = get_.startCol - 1;
      if (current_ == 1) entry_.ReadExitCode = -2;
      break;
    case code::WordRight: WordRight(); break;
    case code::Delete: DeleteAt(Position()); break;
    case code::Backspace:
      if (cursor_ <= get_.startCol) break;
      --cursor_;
      while (cursor_ > get_.startCol && Literal()) --cursor_;
      DeleteAt(Position());
      break;
    case code::LineFeed:
    case code::Enter: cursor_ = get_.lastCol + 1; break;
    case code::Home: cursor_ = get_.startCol; break;
    case code::Quit: EndRead(1); return Outcome::EndRead;
    case code::FirstField:
      current_ = 2;
      cursor_ = get_.startCol - 1;
      break;
    case code::Left:
      --cursor_;
      while (cursor_ >= get_.startCol && Literal()) --cursor_;
      if (cursor_ < get_.startCol) {
        if (confine) {
          cursor_ = get_.startCol;
          while (cursor_ <= get_.lastCol && Literal()) ++cursor_;
        } else if (current_ == 1) {
          entry_.ReadExitCode = -2;
        }
      }
      break;
    case code::DeleteWord: {
      const int p = Position();
      if (p < 1 || p > get_.width) break;
      // On a blank, the run of blanks goes. Otherwise the first character goes whatever it is,
      // followed by letters and digits: in "ab cd" with the cursor on a, the text becomes "b cd "
      // and then " cd  ", where the blank ends the loop.
      const bool blanks = At(p) == ' ';
      for (bool first = true;; first = false) {
        const char here = At(p);
        const bool more = blanks ? here == ' '
                                 : first || entry_.Letters.test(static_cast<std::uint8_t>(here)) ||
                                       entry_.Digits.test(static_cast<std::uint8_t>(here));
        if (!more) break;
        const std::string before = text_;
        DeleteAt(p);
        // Once only blanks are left to pull in, deleting changes nothing and At(p) stays blank;
        // without this test the loop would not end.
        if (text_ == before) break;
      }
      break;
    }
    case code::Undo:
      text_ = entry_.LoadEditText(get_);
      cursor_ = get_.startCol;
      break;
    case code::Insert:
      entry_.InsertMode = !entry_.InsertMode;
      entry_.CursorOn();
      break;
    // The number lies outside the range in which Leave works out the next field, so the exit code
    // set here survives, as does the -1 of PageDown. The checks on leaving still run.
    case code::Complete:
      entry_.ReadExitCode = 0;
      current_ = static_cast<std::int16_t>(count_ + 2);
      break;
    case code::Down:
      if (!confine) cursor_ = get_.lastCol + 1;
      break;
    case code::BlankToEnd:
      for (int p = std::max(Position(), 1); p <= get_.width; ++p) At(p) = ' ';
      entry_.PutLiterals(get_, text_);
      Show();
      break;
    case code::Escape:
      if (!entry_.errors_.EscapeEnabled) break;
      EndRead(2);
      return Outcome::EndRead;
    case code::End: MoveToEnd(); break;
    case code::PageDown:
      entry_.ReadExitCode = -1;
      current_ = static_cast<std::int16_t>(count_ + 2);
      break;
    default:
      // The separator goes into the text first, since DecimalRule looks for it there to find the
      // whole part.
      if (TypeKey(key.code) && get_.fieldType == TypeReal &&
          key.code == static_cast<std::uint8_t>(entry_.DecimalChar)) {
        DecimalRule();
      }
      break;
  }
  return Outcome::Continue;
}

FieldEditor::Outcome FieldEditor::RunKeyProc(std::uint8_t code) {
  const HookProc& proc = entry_.KeyProcs[code - FirstKeyProc];
  if (!proc) return Outcome::Continue;
  entry_.CallHook(get_, proc, DataEntry::HookKind::Key, text_);
  Show();
  return HookRequests(Outcome::Continue);
}

// A character key: accepted characters go into the text at the cursor.
bool FieldEditor::TypeKey(std::uint8_t c) {
  // This comes before the test of the character, so a refused first key blanks the field as well.
  // If a cursor key comes first, HandleKey clears firstKey_ and the old text stays.
  if (firstKey_ && (get_.function == 'K' || get_.clearOnKey)) {
    text_ = entry_.BlankText(get_);
    Show();
  }
  const int p = Position();
  if (p < 1 || p > get_.width || Literal(p)) {
    entry_.Bell();
    return false;
  }
  if (!entry_.Accept(get_, p, c)) return false;
  typed_ = true;
  Place(p, static_cast<char>(c));
  if (entry_.ConfirmMode && cursor_ == get_.lastCol) entry_.Bell();
  ++cursor_;
  // At-end tells whether the character just typed went to the last column.
  atEnd_ = entry_.ConfirmMode && cursor_ > get_.lastCol;
  // In confirm mode the cursor rests on the last column, so the field is left only by a further
  // key. Otherwise it passes that column and HandleKey takes the field as done.
  if (atEnd_) cursor_ = get_.lastCol;
  while (cursor_ <= get_.lastCol && Literal()) ++cursor_;
  return true;
}

// The decimal separator and the minus sign only make sense at some places of a real field.
bool FieldEditor::RealGated(std::uint8_t c) const {
  // A result of true means that the key is dropped. With width 8 and 2 decimals the separator
  // column is 6: the decimal character is taken up to column 7, a minus at most up to column 6.
  const int separator = get_.decimals > 0 ? get_.width - get_.decimals : 0;
  const int p = Position();
  if (c == static_cast<std::uint8_t>(entry_.DecimalChar)) {
    return get_.decimals <= 0 || p > separator + 1;
  }
  if (c != '-') return false;
  if (separator > 0 && p > separator) return true;
  if (p == 1) return false;
  const auto minus = text_.find('-');
  // The index counts from 0 and p from 1. With a minus in column 3, another is taken in column 4
  // but not in column 5.
  return minus == std::string::npos || p > static_cast<int>(minus) + 2;
}

// The separator typed: the digits before it become the whole part, the decimals start over.
void FieldEditor::DecimalRule() {
  const std::string whole = LTrim(RTrim(text_.substr(0, text_.find(entry_.DecimalChar))));
  const double value = entry_.ParseReal(whole);
  Reformat(value);
  const int separator = get_.width - get_.decimals;
  // Formatting a zero loses the typed sign, so the minus goes over the units digit. With width 8
  // and 2 decimals, typing "-." turns "    0.00" into "    -.00".
  if (!whole.empty() && whole[0] == '-' && value == 0.0 && get_.decimals > 0 && separator >= 2) {
    At(separator - 1) = '-';
  }
  Show();
  cursor_ = get_.lastCol - get_.decimals;
}

// Enter in a number: what stood after the cursor is dropped, then the number is rewritten.
void FieldEditor::EnterRule(int cursorBefore) {
  const std::uint8_t prev = previousKey_;
  // The cut drops the remains of the old number: 45 typed over "12300" gives "45300" with the
  // cursor in column 3, and "45" is kept. After a backspace or one of the listed movement keys the
  // whole number counts.
  bool cut = prev != code::Right && prev != code::Backspace && prev != code::Home &&
             prev != code::Left && prev != code::End;
  // Here the cursor rests on the last typed digit instead of after it, and a cut would lose that
  // digit.
  if (cursorBefore == get_.lastCol && entry_.ConfirmMode && atEnd_) cut = false;
  if (cut) {
    const auto keep = static_cast<std::size_t>(std::max(cursorBefore - get_.startCol, 0));
    text_ = LTrim(RTrim(text_.substr(0, keep)));
  }
  Reformat(entry_.ParseReal(text_));
  Show();
}

void FieldEditor::Reformat(double value) {
  const int decimals = get_.fieldType == TypeReal ? get_.decimals : 0;
  text_ = entry_.FitNumber(get_, FormatReal(value, get_.width, decimals, entry_.DecimalChar));
  const int separator = get_.width - decimals;
  if (decimals > 0 && separator >= 1) At(separator) = entry_.DecimalChar;
}

// The checks on leaving a field; a failed one keeps the user in it, on its first column.
void FieldEditor::Check() {
  const bool dateOrTime = get_.fieldType == TypeDate || get_.fieldType == TypeTime;
  // The range is judged first, then the required, date and time tests, then the valid-hook. A
  // failure clears done_ through stay, which keeps the later steps from acting.
  bool ok = true;
  if (get_.required) {
    ok = entry_.Filled(get_, text_);
  } else if (get_.fieldType == TypeDate) {
    ok = entry_.DateValid(text_);
  } else if (get_.fieldType == TypeTime) {
    ok = TimeValid(text_);
  }
  auto stay = [this] {
    done_ = false;
    cursor_ = get_.startCol;
    // Keys such as Ctrl-W have already moved current_. Left beyond count_, it would end the field
    // again at the next key.
    current_ = startNumber_;
  };
  if (get_.rangeCheck && !entry_.InRange(get_, text_)) {
    entry_.Bell();
    stay();
    if (entry_.ShowRangeMessage) RangeMessage();
  }
  const bool outside = cursor_ < get_.startCol || cursor_ > get_.lastCol;
  if (done_ && ((get_.required && !ok) ||
                (dateOrTime && !ok && (outside || current_ != startNumber_)))) {
    stay();
    entry_.Bell();
  }
  if (done_ && get_.validHook && entry_.ReadExitCode != 2) {
    entry_.CallHook(get_, get_.validHook, DataEntry::HookKind::Valid, text_);
    Show();
    if (!entry_.HookAccept) stay();
  }
}

void FieldEditor::RangeMessage() {
  const int zeroBased = entry_.errors_.ZeroBasedCoords ? 1 : 0;
  const auto row = static_cast<std::uint8_t>(std::clamp(entry_.errors_.MessageRow + zeroBased, 1, 25));
  std::array<std::uint8_t, platform::ScreenColumns * 2> saved{};
  entry_.MoveCells(row, 1, saved);
  entry_.PutText(Spaces(platform::ScreenColumns), row, 1, entry_.StandardAttr);
  std::string message = "Range = " + get_.rangeLow;
  if (get_.fieldType != TypeChar) message += " to " + get_.rangeHigh;
  message += "   Press any key...";
  constexpr int MessageColumn = 19;
  entry_.PutText(message, row, MessageColumn, entry_.StandardAttr);
  platform::Console& console = entry_.console_;
  // PutText was given screen positions, while MoveCursor counts from the window, so the window's
  // origin is taken off.
  console.MoveCursor(MessageColumn + static_cast<int>(message.size()) - console.WindowTopLeft.column,
                     row - console.WindowTopLeft.row);
  // An extended key sends a second byte. The loop below drains it with whatever else is waiting,
  // or the editor would take it for input.
  console.GetKey();
  while (console.KeyWaiting()) console.GetKey();
  entry_.PutCells(saved, row, 1);
}

void FieldEditor::Place(int position, char c) {
  if (!entry_.InsertMode) {
    At(position) = c;
    entry_.ShowText(get_, std::string(1, c), static_cast<std::uint16_t>(cursor_),
                    entry_.EchoAttr(get_));
    return;
  }
  const int last = SegmentEnd(position);
  // Runs from right to left so that no cell is overwritten before it is copied. The segment's last
  // character drops out and literals stay put: inserting 9 in column 1 of "12/34" gives "91/34".
  for (int p = last; p > position; --p) At(p) = At(p - 1);
  At(position) = c;
  ShowFrom(position);
}

void FieldEditor::DeleteAt(int position) {
  if (position < 1 || position > get_.width || Literal(position)) return;
  const int last = SegmentEnd(position);
  // Only the segment up to the next literal closes up: deleting column 1 of "12/34" gives "2 /34".
  for (int p = position; p < last; ++p) At(p) = At(p + 1);
  At(last) = ' ';
  Show();
}

int FieldEditor::SegmentEnd(int position) const {
  int p = position + 1;
  while (p <= get_.width && !Literal(p)) ++p;
  return p - 1;
}

void FieldEditor::WordRight() {
  // A field without cells has no words to move over.
  if (get_.HasPicture() || cursor_ == get_.lastCol || get_.width == 0) return;
  const int n = get_.width;
  int i = std::max(Position(), 1);
  while (i < n && At(i) != ' ') ++i;
  while (i < n && At(i) == ' ') ++i;
  cursor_ = std::min(get_.startCol + i - 1, static_cast<int>(get_.lastCol));
  // When just blanks follow, the cursor goes back to the last non-blank cell: in "ab cd  " it
  // moves from c to d. In a blank field it lands on the first column.
  if (At(Position()) == ' ') {
    int p = Position();
    while (p > 1 && At(p) == ' ') --p;
    cursor_ = get_.startCol + (At(p) == ' ' ? 0 : p - 1);
  }
}

void FieldEditor::WordLeft() {
  if (get_.HasPicture() || cursor_ == get_.startCol) return;
  // The loops below pass the present word, the blanks before it and then the previous word, so in
  // "ab cd" the cursor goes from d to a, not to c.
  int i = std::min(Position(), static_cast<int>(get_.width));
  if (i < 1) return;
  while (i > 1 && At(i) != ' ') --i;
  while (i > 1 && At(i) == ' ') --i;
  while (i > 1 && At(i) != ' ') --i;
  // The last loop may stop on the blank before the word; one step right reaches its first
  // character.
  if (At(i) == ' ') ++i;
  cursor_ = get_.startCol + std::max(i, 1) - 1;
}

void FieldEditor::MoveToEnd() {
  // The cursor ends one cell after the last non-blank, column 3 for "ab   ", or on the last column
  // if the text fills the field. With a picture it then backs off literals.
  cursor_ = get_.lastCol;
  while (cursor_ > get_.startCol && At(Position() - 1) == ' ') --cursor_;
  if (get_.HasPicture()) {
    while (cursor_ >= get_.startCol && Literal()) --cursor_;
  }
}

bool FieldEditor::TimedOut() {
  platform::Console& console = entry_.console_;
  if (entry_.ReadTimeout == 0 || console.KeyWaiting()) return false;
  platform::Pc& pc = entry_.pc_;
  // Counted in timer ticks (18.2065 a second) from the start of the wait, modulo a day, so a
  // wait that crosses midnight ends on time too. One tick more than the seconds need, since
  // the wait may start just before a tick: it never ends early.
  const std::uint32_t start = pc.Ticks();
  // For 10 seconds, 182.065 ticks are rounded up to 183 and raised to 184.
  const auto limit = static_cast<std::uint32_t>(std::ceil(entry_.ReadTimeout * 18.2065)) + 1;
  while (!console.KeyWaiting()) {
    const std::uint32_t elapsed =
        (pc.Ticks() + platform::bda::TicksPerDay - start) % platform::bda::TicksPerDay;
    if (elapsed >= limit) return true;
    pc.PollKeyboard(TimeoutStepMs);
  }
  return false;
}

void FieldEditor::PlaceCursor() {
  const int columns = platform::ScreenColumns;
  // A field may run past the right edge: with 80 columns, cursor 85 becomes column 5 one row down,
  // while 80 stays in its row.
  const int rowsDown = cursor_ > columns ? (cursor_ - 1) / columns : 0;
  entry_.console_.MoveCursor(cursor_ - rowsDown * columns, get_.row + rowsDown);
}

void FieldEditor::Show() { entry_.ShowText(get_, text_, get_.startCol, entry_.EchoAttr(get_)); }

void FieldEditor::ShowFrom(int position) {
  entry_.ShowText(get_, std::string_view(text_).substr(static_cast<std::size_t>(position - 1)),
                  static_cast<std::uint16_t>(get_.startCol + position - 1), entry_.EchoAttr(get_));
}

// Ends the READ without the field's checks; the edited text is still stored.
void FieldEditor::EndRead(std::int8_t code) {
  // The callers pass -1 for exit keys and hooks, 1 for Ctrl-Q, 2 for Escape and 3 for a timeout.
  entry_.ReadExitCode = code;
  entry_.StoreEditText(get_, text_);
  entry_.ShowGetRecord(get_, true);
  current_ = -1;
}

void FieldEditor::Leave() {
  entry_.StoreEditText(get_, text_);
  entry_.ShowGetRecord(get_, true);
  // The cursor gives the direction: past the last column goes forwards, anything else goes back.
  // Leaving the last field forwards sets exit code 0, leaving the first backwards sets -2, and
  // both end as -1 in current_. A number that a key has set beyond count_ skips this step.
  if (current_ >= 1 && current_ <= count_) {
    current_ = static_cast<std::int16_t>(cursor_ > get_.lastCol ? current_ + 1 : current_ - 1);
    if (current_ > count_) entry_.ReadExitCode = 0;
    if (current_ < 1) entry_.ReadExitCode = -2;
  }
  if (current_ < 1 || current_ > count_) current_ = -1;
}

}  // namespace korvelin::entry
