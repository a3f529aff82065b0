#pragma once

#include <ostream>
#include <span>
#include <string>

#include "platform/host/host_io.h"

namespace korvelin::app {

// `korvelin info [--json] [--encoding NAME] TABLE...`: what each table is (flavour, dates,
// counts, lengths, flags, code page and why, memo file, fields), as text or one JSON object a
// line. Returns 0, 1 when a table could not be read (its error number is in its message), 2 for
// a usage error.
int RunInfoCommand(std::span<const std::string> args);
int RunInfoCommand(std::span<const std::string> args, std::ostream& out, std::ostream& messages,
                   host::HostIo& io);

}  // namespace korvelin::app
