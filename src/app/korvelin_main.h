#pragma once

#include <string>
#include <vector>

namespace korvelin::app {

// The whole command line after the program name; returns the exit code.
int Main(const std::vector<std::string>& args);

// For a command line the dialogue refuses that meant a command and left it out or mistyped it
// (a table given where the dialogue takes a directory, an option of convert, a near-miss of a
// command's name): the line that says what was meant, or empty.
std::string DidYouMean(const std::vector<std::string>& args);

}  // namespace korvelin::app
