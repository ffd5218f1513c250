#pragma once
// What the service programs share: their data folder, files only their owner
// reads, the stopping signals and the log on standard output.
#include <signal.h>

#include <string>

#include "Backend/Service/ServiceHttp.h"

namespace Backend::Service
{
// $XDG_DATA_HOME/sedge (else ~/.local/share/sedge, else /tmp/.local/share/sedge).
std::string ServiceDataFolder();
// Written beside, then moved in place, readable by its owner only.
bool WritePrivateFile(const std::string& path, const std::string& text);
// SIGINT and SIGTERM blocked (for sigwait on the returned set), SIGPIPE ignored.
sigset_t BlockStoppingSignals();
// "<program>: <line>" on standard output, one line at a time; nothing when quiet.
ServiceLog StandardOutputLog(const std::string& program, bool quiet);
// A whole decimal port number, 0 (any free port) to 65535.
bool ParsePort(const std::string& text, long& port);
}
