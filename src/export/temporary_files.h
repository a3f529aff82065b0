#pragma once

#include <csignal>
#include <string>

#include "platform/host/host_io.h"

namespace korvelin::exporter {

// The temporary files of outputs not yet complete, known to the signal handlers so that a
// command ended by SIGINT, SIGTERM or SIGHUP leaves none of them behind. An output's
// temporary file is tracked from its creation until it takes its final name or is removed.
void TrackTemporary(const std::string& path);
void ForgetTemporary(const std::string& path);
// Removes the temporary file `path` (errno kept as it was, for the failure being reported),
// forgets it and empties `path`; nothing when `path` is empty.
void RemoveTemporary(host::HostIo& io, std::string& path) noexcept;

// Installs handlers for SIGINT, SIGTERM and SIGHUP that remove the tracked temporary files
// and then end the process by the same signal, so its status says what ended it. A signal
// ignored when this is called (the command run under nohup, or in the background by a shell
// without job control) stays ignored.
void RemoveTemporariesOnSignal();

// Holds SIGINT, SIGTERM and SIGHUP back from this thread while it lives (the helper threads
// never take them), so that a temporary file is created and tracked as one step: a signal
// arriving between the two is acted on once the file is tracked, and removes it.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace korvelin::exporter
