#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace korvelin::platform {

// The program's heap as a byte budget. Blocks are counted, not placed, so the largest free
// block is simply what is left of the budget; that is enough for every "is there room?" rule
// of the system, and a small budget makes each "Insufficient memory" path reachable in tests.
class Heap {
 public:
  static constexpr std::uint32_t DefaultBudget = 64u << 20;

  explicit Heap(std::uint32_t budgetBytes = DefaultBudget) : budget_(budgetBytes) {}

  std::uint32_t LargestFreeBlock() const { return used_ >= budget_ ? 0 : budget_ - used_; }
  std::uint32_t Used() const { return used_; }
  // Takes n bytes from the budget; false (nothing taken) when there is no such block.
  bool TryTake(std::uint32_t n);
  // Gives back n bytes taken before.
  void Give(std::uint32_t n);

  // For fault-injection tests: OnTake hears of every block taken (what was in use before it,
  // its size), and SetBudget moves the budget at any point, so each allocation of a run can be
  // made to find no room in turn.
  std::function<void(std::uint32_t usedBefore, std::uint32_t size)> OnTake;
  void SetBudget(std::uint32_t budgetBytes) { budget_ = budgetBytes; }

 private:
  std::uint32_t budget_;
  std::uint32_t used_ = 0;
};

// An owned heap block of `size` bytes: storage plus its share of the budget. Moving it moves
// the ownership; destroying it (or Release) gives the bytes back.
class HeapBlock {
 public:
  HeapBlock() = default;
  HeapBlock(Heap& heap, std::uint32_t size);  // the bytes must already be taken from heap
  HeapBlock(HeapBlock&& other) noexcept;
  HeapBlock& operator=(HeapBlock&& other) noexcept;
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;
  ~HeapBlock() { Release(); }

  std::uint8_t* data() { return data_.get(); }
  const std::uint8_t* data() const { return data_.get(); }
  std::uint32_t size() const { return size_; }
  bool empty() const { return heap_ == nullptr; }
  void Release();

 private:
  Heap* heap_ = nullptr;
  std::unique_ptr<std::uint8_t[]> data_;
  std::uint32_t size_ = 0;
};

}  // namespace korvelin::platform
