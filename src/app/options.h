#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/pc/pc.h"

namespace korvelin::app {

// What the command line asks for. Options come before the start directory.
struct Options {
  platform::PcConfig pc;
  std::vector<std::pair<char, std::filesystem::path>> drives;
  std::optional<std::uint32_t> heapBytes;
  std::optional<std::filesystem::path> startDirectory;
  bool help = false;
  bool version = false;
};

struct ParseResult {
  std::optional<Options> options;
  std::string error;  // one line, for a usage error (exit code 2)
};

ParseResult ParseOptions(const std::vector<std::string>& args);
std::string UsageText();

}  // namespace korvelin::app
