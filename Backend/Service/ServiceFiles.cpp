/*
 * Carries a service program from its command line to its final wait. Options are registered on a
 * ServiceArguments, each as a setter that reaches into the caller's variables, and Read then walks
 * the arguments and runs those setters. BlockStoppingSignals has to run before other threads
 * start, since threads inherit the signal mask, and the set it returns is the one to hand to
 * AnnounceAndWait. ServiceDataFile picks where a file goes, and WritePrivateFile replaces a file
 * in one step.
 */
#include "Backend/Service/ServiceFiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "Backend/Service/ServiceServer.h"

namespace Backend::Service
{
namespace
{
std::string Environment(const char* name)
{
    // An unset variable reads the same as an empty one, so callers test only for empty.
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}
}

std::string ServiceDataFolder()
{
    std::string data = Environment("XDG_DATA_HOME");
    if (data.empty())
        data = (Environment("HOME").empty() ? std::string("/tmp") : Environment("HOME")) + "/.local/share";
    return data + "/sedge";
}

bool WritePrivateFile(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out << text;
        if (!out.flush())
            return false;
    }
    chmod(temporary.c_str(), 0600);
    // The rename replaces an older file at once, so a reader opening `path` finds the old text or
    // the new, not half of it. This needs both names on one file system, which sharing a folder
    // gives.
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

sigset_t BlockStoppingSignals()
{
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    // Blocked signals stay pending until sigwait takes them; by default they would end the process
    // at once.
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    // Without this, writing to a connection the peer has closed would kill the process; now the
    // write fails with an error instead.
    signal(SIGPIPE, SIG_IGN);
    return stopping;
}

ServiceLog StandardOutputLog(const std::string& program, bool quiet)
{
    if (quiet)
        return [](const std::string&) {};
    // Copies of the returned function share this one lock, so lines from several threads do not
    // mix, and the shared pointer keeps it alive until the last copy is gone.
    auto lock = std::make_shared<std::mutex>();
    return [lock, program](const std::string& line) {
        std::lock_guard<std::mutex> held(*lock);
        std::fprintf(stdout, "%s: %s\n", program.c_str(), line.c_str());
        std::fflush(stdout);
    };
}

bool ParsePort(const std::string& text, long& port)
{
    char* end = nullptr;
    // strtol reports overflow through errno and does not clear it on success, so an old value
    // would refuse a good number.
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    // Text without digits leaves `end` at the start and "80x" leaves it on the x; both are
    // refused, and `port` keeps its old value.
    if (end == text.c_str() || *end != '\0' || errno != 0 || value < 0 || value > 65535)
        return false;
    port = value;
    return true;
}

int ServiceFailure(const std::string& program, const std::string& error)
{
    std::fprintf(stderr, "%s: error: %s\n", program.c_str(), error.c_str());
    return 1;
}

std::string ServiceDataFile(const std::string& given, const std::string& name)
{
    if (!given.empty())
        return given;
    const std::string folder = ServiceDataFolder();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder + "/" + name;
}

bool MakeServerIdentityFile(const std::string& authorityPath, ServerIdentity& identity, std::string& error)
{
    if (!MakeServerIdentity(identity, error))
        return false;
    if (WritePrivateFile(authorityPath, identity.authorityPem))
        return true;
    error = "cannot write " + authorityPath;
    return false;
}

void AnnounceAndWait(const std::string& line, const sigset_t& stopping)
{
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
    int received = 0;
    // sigwait needs these signals blocked in the calling thread. Which one arrived is not passed
    // on.
    sigwait(&stopping, &received);
}

ServiceArguments::ServiceArguments(std::string program, std::string usage) : m_Program(std::move(program)), m_Usage(std::move(usage)) {}

// The variable is captured by reference, so it must outlive every later Read; when the option is
// not given it keeps its value, which serves as the default.
void ServiceArguments::Text(const std::string& name, std::string& into)
{
    m_Options.push_back({name, false, [&into](const std::string& value) {
                             into = value;
                             return true;
                         }, {}});
}

void ServiceArguments::Flag(const std::string& name, bool& into)
{
    m_Options.push_back({name, true, [&into](const std::string&) {
                             into = true;
                             return true;
                         }, {}});
}

void ServiceArguments::Port(const std::string& name, long& into)
{
    m_Options.push_back({name, false, [&into](const std::string& value) { return ParsePort(value, into); }, "takes 0 to 65535"});
}

void ServiceArguments::Number(const std::string& name, long long least, long long most, std::function<void(long long)> set,
                              std::string problem)
{
    if (problem.empty())
        problem = "takes a whole number from " + std::to_string(least) + " to " + std::to_string(most);
    m_Options.push_back({name, false,
                         [least, most, set = std::move(set)](const std::string& text) {
                             char* end = nullptr;
                             errno = 0;
                             const long long value = std::strtoll(text.c_str(), &end, 10);
                             // Both ends of the range are included: with 1 to 10, "10" reaches
                             // `set` while "11" and "5s" do not.
                             if (end == text.c_str() || *end != '\0' || errno != 0 || value < least || value > most)
                                 return false;
                             set(value);
                             return true;
                         },
                         std::move(problem)});
}

void ServiceArguments::Choice(const std::string& name, std::vector<std::pair<std::string, std::function<void()>>> values,
                              std::string problem)
{
    m_Options.push_back({name, false,
                         [values = std::move(values)](const std::string& text) {
                             for (const auto& [value, set] : values)
                                 if (value == text)
                                 {
                                     set();
                                     return true;
                                 }
                             return false;
                         },
                         std::move(problem)});
}

std::string ServiceArguments::Read(int argc, const char* const* argv) const
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        const Option* option = nullptr;
        for (const Option& candidate : m_Options)
            if (candidate.name == argument)
                option = &candidate;
        // A value option in last place has nothing to take; refusing it here keeps the argv[++i]
        // below within argc.
        if (option == nullptr || (!option->flag && i + 1 >= argc))
            return "unknown or incomplete argument " + argument;
        // The ++i steps over the value, so it is not read as an option name: after "--port 80" the
        // next round starts behind the 80. Options before a failing one have already set their
        // variables.
        if (!option->take(option->flag ? std::string() : std::string(argv[++i])))
            return argument + " " + option->problem;
    }
    return {};
}

int ServiceArguments::Usage(const std::string& problem) const
{
    std::fprintf(stderr, "%s: %s\n", m_Program.c_str(), problem.c_str());
    std::fprintf(stderr, "usage: %s %s\n", m_Program.c_str(), m_Usage.c_str());
    return 2;
}
}
