#pragma once

#include <string>
#include <vector>

namespace korvelin::app {

// The whole command line after the program name; returns the exit code.
int Main(const std::vector<std::string>& args);

}  // namespace korvelin::app
