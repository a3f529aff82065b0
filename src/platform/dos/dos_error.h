#pragma once

#include <cstdint>
#include <system_error>
#include <utility>
#include <variant>

namespace korvelin::platform {

// What the system was doing when the host refused: the same host error means different DOS
// codes for a lookup, a read or a write.
enum class IoOperation { FindFile, FindPath, Open, Read, Write };

// The DOS code (or runtime I/O result) for a host failure.
std::uint16_t DosErrorFromHost(std::error_code error, IoOperation operation);

struct DosError {
  std::uint16_t code = 0;
};

// A value, or the DOS error that stopped it; errors inside the DOS layer travel as values.
template <typename T>
class DosResult {
 public:
  DosResult(T value) : state_(std::move(value)) {}
  DosResult(DosError error) : state_(error) {}

  bool Ok() const { return std::holds_alternative<T>(state_); }
  std::uint16_t Error() const { return Ok() ? 0 : std::get<DosError>(state_).code; }
  T& operator*() { return std::get<T>(state_); }
  T* operator->() { return &std::get<T>(state_); }

 private:
  std::variant<T, DosError> state_;
};

}  // namespace korvelin::platform
