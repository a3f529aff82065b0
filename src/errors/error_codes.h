#pragma once

#include <array>
#include <cstdint>

namespace korvelin::errors {

// The numbers of the toolkit's own errors, as Errors::Raise takes them. Each has its text in
// the message table (errors.cpp checks that when it compiles).
namespace code {
inline constexpr std::int16_t NotATable = 210;
inline constexpr std::int16_t InvalidFieldType = 211;
inline constexpr std::int16_t RequestBeyondRange = 212;
inline constexpr std::int16_t UnexpectedEndOfFile = 213;
inline constexpr std::int16_t NoDatabaseInUse = 215;
inline constexpr std::int16_t InsufficientMemory = 217;
inline constexpr std::int16_t InvalidParameter = 220;

inline constexpr std::array All{NotATable,           InvalidFieldType, RequestBeyondRange,
                                UnexpectedEndOfFile, NoDatabaseInUse,  InsufficientMemory,
                                InvalidParameter};

// The numbers the batch commands add, beside the toolkit's (their texts are the commands'):
inline constexpr std::int16_t MemoFileDamaged = 230;  // a memo file missing, or a memo damaged
inline constexpr std::int16_t EncryptedTable = 231;   // dBASE IV encryption (header byte 15)
inline constexpr std::int16_t StrictWarnings = 232;   // --strict: converted with warnings
}  // namespace code

}  // namespace korvelin::errors
