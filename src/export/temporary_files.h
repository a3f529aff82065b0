#pragma once

#include <string>

namespace korvelin::exporter {

// The temporary files of outputs not yet complete, known to the signal handlers so that a
// command ended by SIGINT, SIGTERM or SIGHUP leaves none of them behind. An output's
// temporary file is tracked from its creation until it takes its final name or is removed.
void TrackTemporary(const std::string& path);
void ForgetTemporary(const std::string& path);

// Installs handlers for SIGINT, SIGTERM and SIGHUP that remove the tracked temporary files
// and then end the process by the same signal, so its status says what ended it.
void RemoveTemporariesOnSignal();

}  // namespace korvelin::exporter
