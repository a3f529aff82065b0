#pragma once

#include <string>
#include <vector>

namespace korvelin::platform {

// The DOS name of every host name of one directory listing, in the order given. A host name
// that is a valid DOS name once converted to code page 437 shows upper-cased; every other one
// (too long, a leading point, a character DOS does not allow in names or one with no code page
// 437 form) shows only under an alias NAME~N.EXT. Numbers are given in the byte order of the
// host names, so the result does not depend on the order the listing came in.
std::vector<std::string> DosNamesOf(const std::vector<std::string>& hostNames);

}  // namespace korvelin::platform
