#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/frontend/frontend.h"
#include "platform/pc/pc.h"
#include "platform/runtime/heap.h"

namespace korvelin::platform {

// Thrown by HaltProgram after the exit chain has run; only main and tests catch it, so every
// ending unwinds through one place.
struct ProgramEnd {
  int exitCode = 0;
};

// Runtime I/O result codes (DOS codes 1-18 come through unchanged; critical errors are 150 +).
namespace io {
constexpr std::uint16_t Ok = 0;
constexpr std::uint16_t FileNotFound = 2;
constexpr std::uint16_t PathNotFound = 3;
constexpr std::uint16_t TooManyOpenFiles = 4;
constexpr std::uint16_t AccessDenied = 5;
constexpr std::uint16_t InvalidHandle = 6;
constexpr std::uint16_t InvalidAccessCode = 12;
constexpr std::uint16_t InvalidDrive = 15;
constexpr std::uint16_t NoMoreFiles = 18;
constexpr std::uint16_t DiskReadError = 100;
constexpr std::uint16_t DiskWriteError = 101;
constexpr std::uint16_t FileNotAssigned = 102;
constexpr std::uint16_t FileNotOpen = 103;
constexpr std::uint16_t NotOpenForInput = 104;
constexpr std::uint16_t NotOpenForOutput = 105;
constexpr std::uint16_t InvalidNumericFormat = 106;
constexpr std::uint16_t DriveNotReady = 152;
constexpr std::uint16_t HardwareFailure = 162;
constexpr std::uint16_t HeapOverflow = 203;
}  // namespace io

// The language runtime beneath every subsystem: the pending I/O result and the I/O check,
// the heap, the environment, today's date, software interrupts, and the end of the program
// with its exit chain.
class Runtime {
 public:
  Runtime(Pc& pc, std::uint32_t heapBudget = Heap::DefaultBudget);

  // The newest exit procedure. A module installs its own by keeping the old value and storing
  // its procedure; that procedure puts the kept value back first thing when it runs.
  std::function<void()> ExitChain;

  // Where the runtime writes its own messages (runtime errors). The console points it at its
  // output stream when it starts; before that it goes to standard error.
  std::function<void(std::string_view)> StandardOutput;

  // Runs the exit chain (newest first, until the slot stays empty), then throws ProgramEnd.
  [[noreturn]] void HaltProgram(int exitCode);
  // "Runtime error NNN at SSSS:OOOO." and a line end on StandardOutput, then HaltProgram.
  // `line` stands in for the code position of the failing call.
  [[noreturn]] void RuntimeError(std::uint16_t code, unsigned line = __builtin_LINE());

  // The one pending I/O result. File operations set it; while it is not 0, further file
  // operations do nothing (IoPending()).
  void SetIoResult(std::uint16_t code) {
    if (ioResult_ == 0) ioResult_ = code;
  }
  bool IoPending() const { return ioResult_ != 0; }
  std::uint16_t TakeIoResult();
  // The I/O check after an operation whose result the caller does not take.
  void IoCheck(unsigned line = __builtin_LINE());

  Heap& Memory() { return heap_; }
  std::uint32_t LargestFreeBlock() const { return heap_.LargestFreeBlock(); }
  // Allocates n bytes; no block large enough is runtime error 203.
  HeapBlock GetMem(std::uint32_t n, unsigned line = __builtin_LINE());

  // Name upper-cased (a-z), up to 31 characters; value up to 255; empty when absent.
  std::string GetEnvVar(std::string_view name) const;
  // Where GetEnvVar looks: the process environment unless a test puts its own here.
  std::function<std::optional<std::string>(const std::string& name)> Environment;
  DosDate GetToday() { return pc_.Time().Today(); }
  void CallInterrupt(std::uint8_t n, RegisterRecord& regs) { pc_.CallInterrupt(n, regs); }

 private:
  Pc& pc_;
  Heap heap_;
  std::uint16_t ioResult_ = 0;
};

}  // namespace korvelin::platform
