/*
 * Passes the words after the program name to Main.
 */
#include <string>
#include <vector>

#include "app/korvelin_main.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return korvelin::app::Main(args);
}
