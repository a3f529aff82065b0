#include <uchardet.h>

#include <memory>

#include "codepage/page_table.h"

namespace korvelin::codepage {

// The detector weighs every byte against the language models of the pages it knows and names
// the best only when its confidence clears its own threshold; below it, the name is empty.
std::string DetectCharset(std::string_view sample) {
  const std::unique_ptr<uchardet, void (*)(uchardet_t)> detector(uchardet_new(), uchardet_delete);
  if (!detector) return {};
  if (uchardet_handle_data(detector.get(), sample.data(), sample.size()) != 0) return {};
  uchardet_data_end(detector.get());
  const char* name = uchardet_get_charset(detector.get());
  return name == nullptr ? std::string() : std::string(name);
}

}  // namespace korvelin::codepage
