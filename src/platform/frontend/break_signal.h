#pragma once

namespace korvelin::platform {

// Ctrl-Break as the console sees it: SIGINT, SIGTERM and SIGHUP only note it here (the
// handlers are async-signal-safe); the console acts on it at its next key read or write, or
// at the next attention point of long work (attention.h).
void InstallBreakHandlers();
bool BreakPending();
void RequestBreak();  // what the handlers do; tests call it directly
void ClearBreak();

}  // namespace korvelin::platform
