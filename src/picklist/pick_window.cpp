#include "picklist/pick_window.h"

#include <algorithm>
#include <utility>

namespace korvelin::picklist {

namespace {

constexpr std::size_t MaxTitle = 255;
constexpr std::uint8_t LastColumn = 79;  // counted from 0

std::int16_t InnerWidth(const PickWindowRecord& w) {
  return static_cast<std::int16_t>(w.right - w.left - 1);
}

}  // namespace

PickWindowRecord MakePickWindow(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d,
                                std::uint8_t style, std::string_view title, bool zeroBased) {
  PickWindowRecord w;
  w.title = std::string(title.substr(0, MaxTitle));

  std::uint8_t top = zeroBased ? a : b;
  std::uint8_t left = zeroBased ? b : a;
  std::uint8_t bottom = zeroBased ? c : d;
  std::uint8_t right = zeroBased ? d : c;
  if (zeroBased) {
    // A left column past the screen is what a caller's value below zero wraps to.
    if (left > LastColumn) left = 0;
    if (right > LastColumn) right = LastColumn;
  } else {
    left = std::max<std::uint8_t>(left, 1);
    right = std::min<std::uint8_t>(right, LastColumn + 1);
    // Rows are not limited, but a row 0 would wrap to 255 once counted from 0 and leave the
    // window upside down; it counts as row 1.
    top = std::max<std::uint8_t>(top, 1);
    bottom = std::max<std::uint8_t>(bottom, 1);
  }
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  if (!zeroBased) {
    // A right column 0 or a left column past 80 only becomes an edge by the swap: limit it
    // too, or the window would start at column 255 counted from 0.
    left = std::max<std::uint8_t>(left, 1);
    right = std::min<std::uint8_t>(right, LastColumn + 1);
  }
  const std::uint8_t base = zeroBased ? 0 : 1;
  w.top = static_cast<std::uint8_t>(top - base);
  w.bottom = static_cast<std::uint8_t>(bottom - base);
  w.left = static_cast<std::uint8_t>(left - base);
  w.right = static_cast<std::uint8_t>(right - base);

  w.style = style <= 2 ? style : 1;
  w.innerWidth = InnerWidth(w);
  // A long title widens the window to the right; the left edge never moves.
  if (std::cmp_greater(w.title.size(), w.innerWidth)) {
    const std::size_t wanted = w.left + w.title.size() + 1;
    w.right = static_cast<std::uint8_t>(std::min<std::size_t>(wanted, LastColumn));
    w.innerWidth = InnerWidth(w);
  }
  return w;
}

}  // namespace korvelin::picklist
