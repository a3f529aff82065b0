/*
 * Keeps the budget in step with the blocks charged to it: TryTake charges the bytes, a HeapBlock
 * then owns the storage, and its Release gives the same count back.
 */
#include "platform/runtime/heap.h"

#include <utility>

namespace korvelin::platform {

bool Heap::TryTake(std::uint32_t n) {
  if (n > LargestFreeBlock()) return false;
  used_ += n;
  if (OnTake) OnTake(used_ - n, n);
  return true;
}

// Giving back more than is in use stops at 0 instead of wrapping to a huge count.
void Heap::Give(std::uint32_t n) { used_ = n > used_ ? 0 : used_ - n; }

HeapBlock::HeapBlock(Heap& heap, std::uint32_t size)
    : heap_(&heap), data_(std::make_unique<std::uint8_t[]>(size == 0 ? 1 : size)), size_(size) {}

HeapBlock::HeapBlock(HeapBlock&& other) noexcept
    : heap_(std::exchange(other.heap_, nullptr)),
      data_(std::move(other.data_)),
      size_(std::exchange(other.size_, 0)) {}

HeapBlock& HeapBlock::operator=(HeapBlock&& other) noexcept {
  // Without this test, a self-move would release the block's own storage.
  if (this != &other) {
    Release();
    heap_ = std::exchange(other.heap_, nullptr);
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void HeapBlock::Release() {
  if (heap_ != nullptr) heap_->Give(size_);
  heap_ = nullptr;
  data_.reset();
  size_ = 0;
}

}  // namespace korvelin::platform
