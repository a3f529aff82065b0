#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace korvelin::converter {

// The converter's five full-screen images (rows 2-25), stored run-length coded as ShowScreen
// reads them.
std::span<const std::uint8_t> TitleScreen();
std::span<const std::uint8_t> FinishedScreen();
std::span<const std::uint8_t> AnotherScreen();
std::span<const std::uint8_t> StatusScreen();
std::span<const std::uint8_t> PathScreen();

}  // namespace korvelin::converter
