/*
 * Carries the program's failures to one ending: a pending I/O result or a refused allocation
 * becomes a runtime error, which prints its message, runs the exit chain and throws ProgramEnd.
 */
#include "platform/runtime/runtime.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace korvelin::platform {

Runtime::Runtime(Pc& pc, std::uint32_t heapBudget) : pc_(pc), heap_(heapBudget) {
  StandardOutput = [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
  };
  Environment = [](const std::string& name) -> std::optional<std::string> {
    if (const char* value = std::getenv(name.c_str())) return std::string(value);
    return std::nullopt;
  };
}

void Runtime::HaltProgram(int exitCode) {
  // Each procedure puts back the one it replaced, so this runs the chain newest first.
  while (ExitChain) {
    // The slot is emptied before the call, so a procedure that puts nothing back ends the loop
    // instead of running again forever.
    auto procedure = std::exchange(ExitChain, nullptr);
    procedure();
  }
  throw ProgramEnd{exitCode};
}

void Runtime::RuntimeError(std::uint16_t code, unsigned line) {
  char text[48];
  std::snprintf(text, sizeof text, "Runtime error %03u at 0000:%04X.\r\n", code,
                line & 0xFFFFu);
  if (StandardOutput) StandardOutput(text);
  HaltProgram(code);
}

std::uint16_t Runtime::TakeIoResult() { return std::exchange(ioResult_, 0); }

void Runtime::IoCheck(unsigned line) {
  // Taking the result clears it first, so exit procedures don't find the old error still pending.
  if (ioResult_ != 0) RuntimeError(TakeIoResult(), line);
}

HeapBlock Runtime::GetMem(std::uint32_t n, unsigned line) {
  // RuntimeError never returns, so the block below is built only on bytes already charged.
  if (!heap_.TryTake(n)) RuntimeError(io::HeapOverflow, line);
  return HeapBlock(heap_, n);
}

std::string Runtime::GetEnvVar(std::string_view name) const {
  std::string key(name.substr(0, 31));
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (!Environment) return {};
  auto value = Environment(key);
  if (!value) return {};
  return value->substr(0, 255);
}

}  // namespace korvelin::platform
