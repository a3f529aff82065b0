#pragma once

#include <string>

#include "platform/host/host_io.h"

namespace korvelin::exporter {

// Where an output named `path` goes: one of this process's own descriptors, when the name or a
// link on its way leads to one (/dev/stdout, /dev/fd/N, /proc/self/fd/N), which is written to
// as standard output is; else the file the name's links lead to, which takes the text while
// the links stay as they are (a temporary file renamed over a link would replace the link).
struct OutputTarget {
  int descriptor = -1;  // the descriptor, or -1 for a file
  std::string path;     // the file, links followed; it need not exist yet
};

// Throws OutputError for a name whose links cannot be followed (a loop, a failed look) and for
// a descriptor that is not open.
OutputTarget ResolveOutput(host::HostIo& io, const std::string& path);

}  // namespace korvelin::exporter
