#pragma once
// What the service programs share: their command line, their data folder,
// files only their owner reads, the stopping signals and the log on standard
// output.
#include <signal.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Backend/Service/ServiceHttp.h"

namespace Backend::Service
{
struct ServerIdentity;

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

// "<program>: error: <error>" on standard error; the exit status 1.
int ServiceFailure(const std::string& program, const std::string& error);
// `given`, else `name` in the data folder (made when missing).
std::string ServiceDataFile(const std::string& given, const std::string& name);
// A new identity, its authority written to `authorityPath` for clients to trust.
bool MakeServerIdentityFile(const std::string& authorityPath, ServerIdentity& identity, std::string& error);
// Prints `line` (always: whoever started the service reads its port from it),
// then waits for one of the `stopping` signals.
void AnnounceAndWait(const std::string& line, const sigset_t& stopping);

// A service program's command line: "--name value" options and "--name" flags,
// each at most as often as it is given (the last one counts).
class ServiceArguments
{
public:
    // `usage` lists the options after the program's name.
    ServiceArguments(std::string program, std::string usage);
    void Text(const std::string& name, std::string& into);
    void Flag(const std::string& name, bool& into);
    void Port(const std::string& name, long& into);
    // A whole decimal number from `least` to `most`; else `problem` follows the
    // name ("takes a whole number from <least> to <most>" when empty).
    void Number(const std::string& name, long long least, long long most, std::function<void(long long)> set,
                std::string problem = {});
    // One of the named values, each with what it sets.
    void Choice(const std::string& name, std::vector<std::pair<std::string, std::function<void()>>> values,
                std::string problem);
    // The first problem of the command line, "" when it has none.
    std::string Read(int argc, const char* const* argv) const;
    // The problem and the usage line on standard error; the exit status 2.
    int Usage(const std::string& problem) const;

private:
    struct Option
    {
        std::string name;
        bool flag;
        std::function<bool(const std::string&)> take;
        std::string problem;
    };
    std::string m_Program, m_Usage;
    std::vector<Option> m_Options;
};
}
