/*
 * Splits a spec into directory prefix, name pattern and keyword settings, then tests entries'
 * attribute bytes against them. Parsing neither trims nor changes case, so the caller does both
 * first: a leading blank would leave the pattern empty, and lower-case keywords would match
 * nothing.
 */
#include "picklist/file_request.h"

#include "platform/dos/dos.h"

namespace korvelin::picklist {

namespace {

bool Has(std::string_view text, std::string_view keyword) {
  return text.find(keyword) != std::string_view::npos;
}

void ApplyKeywords(std::string_view keywords, FileRequest& spec) {
  namespace attr = platform::attr;
  if (Has(keywords, "NOEXTENSION")) spec.noExtension = true;
  if (Has(keywords, "READONLY")) spec.attributeMask |= attr::ReadOnly;
  if (Has(keywords, "HIDDEN")) spec.attributeMask |= attr::Hidden;
  if (Has(keywords, "DIRECTORY")) spec.attributeMask |= attr::Directory;
  if (Has(keywords, "SYSTEM")) spec.attributeMask |= attr::System;
  // Assigned, not OR-ed, so it has to follow the single attribute keywords to replace their bits.
  if (Has(keywords, "ANYFILE")) spec.attributeMask = attr::AnyFile;
  if (Has(keywords, "NORMAL")) spec.normal = true;
}

}  // namespace

FileRequest ParseFileRequest(std::string_view text) {
  FileRequest spec;
  std::string_view pattern = text;
  if (const auto blank = text.find(' '); blank != std::string_view::npos) {
    pattern = text.substr(0, blank);
    ApplyKeywords(text.substr(blank + 1), spec);
  }
  // A drive with no directory ("C:*.DBF") keeps its drive, so the chosen path still names
  // the file on that drive.
  auto cut = pattern.rfind('\\');
  if (cut == std::string_view::npos && pattern.size() >= 2 && pattern[1] == ':') cut = 1;
  if (cut != std::string_view::npos) {
    // The separator stays in the prefix, so "C:\DATA\*.DBF" gives "C:\DATA\" and "*.DBF", which
    // join back without adding one.
    spec.directoryPrefix = std::string(pattern.substr(0, cut + 1));
    pattern.remove_prefix(cut + 1);
  }
  spec.pattern = std::string(pattern);
  if (spec.noExtension) {
    const auto point = pattern.find('.');
    if (point != std::string_view::npos) spec.extensionText = std::string(pattern.substr(point));
  }
  return spec;
}

bool TakesEntry(const FileRequest& spec, std::uint8_t attribute) {
  const auto bits = static_cast<std::uint8_t>(attribute & 0x1F);
  if (spec.attributeMask == 0) return bits == 0;
  // One shared bit is enough. NORMAL counts only beside an attribute keyword: alone it leaves the
  // mask 0, which already takes just entries without bits.
  return (bits & spec.attributeMask) != 0 || (spec.normal && bits == 0);
}

}  // namespace korvelin::picklist
