#pragma once

namespace korvelin::app {

// Filled in by the build: the project's version (the one in CMakeLists.txt) and the commit the
// program was built from ("unknown" outside a git checkout, "-modified" after uncommitted
// changes).
extern const char* const BuildVersion;
extern const char* const BuildCommit;

}  // namespace korvelin::app
