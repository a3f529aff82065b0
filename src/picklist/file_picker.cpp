#include <algorithm>
#include <string>
#include <utility>

#include "entry/text_ops.h"
#include "picklist/file_list.h"
#include "picklist/file_request.h"
#include "picklist/pick_lists.h"

namespace korvelin::picklist {

namespace {

constexpr std::uint8_t Esc = 27;
constexpr std::uint8_t LastColumn = 79;  // counted from 0

// A list line: a blank, the name (without its extension when asked), blanks to the inner
// width; the engine cuts it to the inner width.
std::string FileItemText(const FileList& list, const FileRequest& spec, std::int16_t innerWidth,
                         std::int16_t n) {
  if (n < 1 || static_cast<std::size_t>(n) > list.Count()) return {};
  std::string name = list.Name(static_cast<std::size_t>(n));
  if (spec.noExtension) name = name.substr(0, name.find('.'));
  return " " + name + entry::Spaces(innerWidth - static_cast<int>(name.size())) + " ";
}

// What DirSearchFirst gives for a directory with no match or one that is not there.
bool EndsAnEmptySearch(std::int16_t searchError) {
  return searchError == 0 || searchError == platform::io::FileNotFound ||
         searchError == platform::io::PathNotFound || searchError == platform::io::NoMoreFiles;
}

std::string WithoutBlanks(std::string text) {
  std::erase(text, ' ');
  return text;
}

}  // namespace

std::string PickLists::PickFile(std::string_view spec) {
  const FileRequest fileSpec = ParseFileRequest(entry_.UpperStr(entry::LTrim(entry::RTrim(spec))));
  FileList list(runtime_.Memory());
  BuildFileList(fileSpec, list);
  list.Sort();

  const Window kept = PickWindow;
  const auto count = static_cast<int>(list.Count());
  FitPickWindow(count, fileSpec.noExtension);
  std::int16_t choice = 0;
  if (count == 0) {
    ShowNoFiles();
  } else {
    const std::int16_t innerWidth = PickWindow.innerWidth;
    auto itemText = [&](std::int16_t& n) { return FileItemText(list, fileSpec, innerWidth, n); };
    choice = static_cast<std::int16_t>(PickList(itemText, 1, count, 1) & 0xFFFF);
  }
  PickWindow.bottom = kept.bottom;
  PickWindow.right = kept.right;
  PickWindow.innerWidth = kept.innerWidth;

  if (choice < 1) return {};
  // The entry's own name, so NOEXTENSION gives back the extension the file really has.
  return WithoutBlanks(fileSpec.directoryPrefix + list.Name(static_cast<std::size_t>(choice)));
}

void PickLists::BuildFileList(const FileRequest& spec, FileList& list) {
  platform::SearchRecord found;
  dos_.DirSearchFirst(spec.directoryPrefix + spec.pattern, spec.attributeMask, found);
  // A directory (or an entry of it) that could not be read is no empty directory: it is
  // reported like any other failure here, not shown as "No Files".
  if (const std::int16_t failure = dos_.SearchError; !EndsAnEmptySearch(failure)) {
    errors_.Raise(failure, "[PickFile]");
    return;
  }
  while (dos_.SearchError == 0 && !list.Full()) {
    if (TakesEntry(spec, found.attribute)) {
      if (!list.HasRoom()) {
        // Returns only with HaltOnError off: the list is then what was found so far.
        errors_.Raise(errors::code::InsufficientMemory, "[PickFile]");
        return;
      }
      list.Add(found.name);
    }
    dos_.DirSearchNext(found);
    console_.Attend();  // a big directory is long work
  }
}

void PickLists::FitPickWindow(int count, bool noExtension) {
  // One inner row per entry when they are fewer than the rows, and just wide enough for a
  // name unless the title needs more; never past the last column.
  Window& w = PickWindow;
  const std::uint8_t keptRight = w.right;
  if (count > 0 && w.bottom - w.top > count) {
    w.bottom = static_cast<std::uint8_t>(w.top + count + 1);
  }
  const int nameColumns = noExtension ? 11 : 15;
  w.right = static_cast<std::uint8_t>(std::min(w.left + nameColumns, int{LastColumn}));
  w.innerWidth = static_cast<std::int16_t>(w.right - w.left - 1);
  if (std::cmp_greater(w.title.size(), w.innerWidth)) {
    w.right = std::max(w.right, keptRight);
    w.innerWidth = static_cast<std::int16_t>(w.right - w.left - 1);
  }
}

void PickLists::ShowNoFiles() {
  const Window& w = PickWindow;
  screen::WindowRecord under;
  // The notice's three rows can reach below a window of one or two rows.
  SaveUnderBox(w.top, w.left, std::max<int>(w.bottom, w.top + 2), w.right, under);
  const bool zeroBased = errors_.ZeroBasedCoords;
  errors_.ZeroBasedCoords = true;
  entry_.DrawBox(w.top, w.left, static_cast<std::uint8_t>(w.top + 2), w.right, w.style,
                 "Press <Esc>");
  entry_.SayAt(static_cast<std::uint8_t>(w.top + 1), static_cast<std::uint8_t>(w.left + 1),
               "No Files");
  errors_.ZeroBasedCoords = zeroBased;
  // Only Esc ends the notice; the second code of an extended key is not a key of its own.
  for (;;) {
    const std::uint8_t c = console_.GetKey();
    if (c == Esc) break;
    if (c == 0) console_.GetKey();
  }
  screens_.RestoreWindow(under);
}

}  // namespace korvelin::picklist
