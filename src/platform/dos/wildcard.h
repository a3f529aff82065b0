#pragma once

#include <string_view>

namespace korvelin::platform {

// DOS search-pattern matching. Name and extension are matched separately, each padded with
// blanks to 8 and 3 characters: '*' fills the rest of its part with '?', and '?' matches any
// one character or the blank padding. So "*.*" matches TEST, "*" does not match TEST.EXE,
// and "TEST?" matches TEST and TESTA. Case does not matter.
bool MatchesPattern(std::string_view pattern, std::string_view name);

}  // namespace korvelin::platform
