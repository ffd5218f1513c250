#include "Backend/Service/ServiceFiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>

namespace Backend::Service
{
namespace
{
std::string Environment(const char* name)
{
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
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

sigset_t BlockStoppingSignals()
{
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return stopping;
}

ServiceLog StandardOutputLog(const std::string& program, bool quiet)
{
    if (quiet)
        return [](const std::string&) {};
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
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || errno != 0 || value < 0 || value > 65535)
        return false;
    port = value;
    return true;
}
}
