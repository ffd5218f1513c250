/*
 * Answers the engine's platform queries with system calls: clocks, device facts, per-user folders,
 * the device identifier, console output and fatal errors. Folder paths and the identifier are
 * computed on first request under one mutex, and their strings are kept for the whole process, so
 * callers may hold the returned pointers. The identifier is stored in the documents folder, so
 * that path is settled first. Uptime is wall-clock time minus the kernel's boot time, with an
 * origin taken at load. Fatal errors go to a registered callback first and abort the process
 * unless it returns nonzero.
 */
#include "PlatformDependent/iPhonePlayer/PlatformServices.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <forward_list>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <syslog.h>
#include <unistd.h>

#include "Platform/Darwin/Kernel.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/SedgeVersion.h"

// ---------------------------------------------------------------------------
// Clocks

uint64_t PlatformClockTicks()
{
    return mach_absolute_time();
}

// Falls back to 1/1 when the query fails or gives a zero denominator, so the factor below never
// divides by zero and ticks then count as nanoseconds.
PlatformTimebase ReadTimebase()
{
    mach_timebase_info_data_t info {1, 1};
    if (mach_timebase_info(&info) != 0 || info.denom == 0)
        return PlatformTimebase{ 1, 1 };
    return PlatformTimebase{ info.numer, info.denom };
}

namespace
{
// The timebase, read once at load.
const uint32_t timebaseNumer = ReadTimebase().numerator;
const uint32_t timebaseDenom = ReadTimebase().denominator;
const double ticksToNanoseconds = double(timebaseNumer) / double(timebaseDenom);
}

double GetPlatformTicksToNanosecondsFactor()
{
    return ticksToNanoseconds;
}

// A 1/1 timebase returns the ticks untouched, keeping all 64 bits; other ratios go through double
// and round to nearest. At 125/3, 3 ticks give 125 and 1 tick gives 42 (41.67 rounded).
uint64_t PlatformTicksToNanoseconds(uint64_t ticks)
{
    if (timebaseNumer == timebaseDenom)
        return ticks;
    return uint64_t(double(ticks) * GetPlatformTicksToNanosecondsFactor() + 0.5);
}

double PlatformTicksToSeconds(uint64_t ticks)
{
    return double(PlatformTicksToNanoseconds(ticks)) * 1e-9;
}

namespace
{
// A time of day or the boot time, as one unit for the clock's atomic reads.
struct ClockPair
{
    int64_t seconds;
    int64_t microseconds;
};
std::atomic<ClockPair> lastClockRead {ClockPair{0, 0}};
std::atomic<ClockPair> cachedBootTime {ClockPair{0, 0}};

// The kernel's boot time is re-read at most every 33 ms; reads in between cost one time of day.
constexpr int64_t kBootTimeReuseMicroseconds = 33000;

// The gap is measured from the previous call, not from the previous kernel read, so calls less
// than 33 ms apart keep using the cached boot time.
double Uptime()
{
    timeval tv {};
    gettimeofday(&tv, nullptr);
    const ClockPair now {int64_t(tv.tv_sec), int64_t(tv.tv_usec)};
    const ClockPair last = lastClockRead.load();
    const int64_t sinceLast = (now.seconds - last.seconds) * 1000000 + (now.microseconds - last.microseconds);
    ClockPair boot = cachedBootTime.load();
    // The zero initial values make the first gap huge, which forces the first kernel read. A
    // negative gap means the wall clock went back, and the boot time is then read again too. If
    // the read fails, the cached value stays in use.
    if (sinceLast < 0 || sinceLast > kBootTimeReuseMicroseconds)
    {
        timeval bootTime {};
        size_t size = sizeof(bootTime);
        const int mib[2] = {CTL_KERN, KERN_BOOTTIME};
        if (sysctl(mib, 2, &bootTime, &size, nullptr, 0) == 0)
        {
            boot = ClockPair{int64_t(bootTime.tv_sec), int64_t(bootTime.tv_usec)};
            cachedBootTime.store(boot);
        }
    }
    // Stored after the boot time, so a reader that sees this read also sees its boot time.
    lastClockRead.store(now);
    int64_t seconds = now.seconds - boot.seconds;
    int64_t microseconds = now.microseconds - boot.microseconds;
    // Borrows a second: 100 s 200000 us minus 40 s 700000 us gives 60 s and -500000 us, then 59 s
    // and 500000 us, or 59.5.
    if (microseconds < 0)
    {
        seconds -= 1;
        microseconds += 1000000;
    }
    return double(seconds) + double(microseconds) * 1e-6;
}

double ClockOrigin()
{
    // Fixed by whichever call comes first; s_LoadTime makes one during static initialisation, and
    // an earlier caller from another file would set it instead.
    static const double clockOrigin = Uptime();
    return clockOrigin;
}

// The origin is the moment the program was loaded.
[[maybe_unused]] const double s_LoadTime = ClockOrigin();
}

double SecondsSinceClockStart()
{
    // The origin is taken before the new Uptime reading; if this call were the one to set it, the
    // reverse order could give a negative result.
    const double origin = ClockOrigin();
    return Uptime() - origin;
}

// ---------------------------------------------------------------------------
// Device information

int GetProcessorCount()
{
    // The affinity mask reflects what this process may use (containers, taskset).
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
    {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int(online) : 1;
}

// Computed once; 0 means the system did not say. The product is taken in 64 bits: 4194304 pages of
// 4096 bytes give 16384 MB.
int GetPhysicalMemoryMB()
{
    static const int s_MemoryMB = []
    {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGESIZE);
        if (pages <= 0 || pageSize <= 0)
            return 0;
        return int((uint64_t(pages) * uint64_t(pageSize)) / (1024ull * 1024ull));
    }();
    return s_MemoryMB;
}

namespace
{
// Guards the cached values and the kept strings. It isn't recursive, so a compute function passed
// to CachedValue must not ask for another cached value.
std::mutex s_FolderMutex;
// Strings handed out stay alive for the life of the process, even across a reset.
std::forward_list<std::string> s_KeptStrings;

// A null value with computed set records an empty lookup, so a failure is remembered too and not
// retried until a reset.
struct CachedText
{
    const char* value = nullptr;
    bool computed = false;
};

CachedText s_Documents;
CachedText s_Caches;
CachedText s_Library;
CachedText s_Bundle;
CachedText s_DeviceId;

// List nodes never move, so the returned characters stay put as more strings are added. Callers
// hold s_FolderMutex.
const char* Keep(std::string text)
{
    s_KeptStrings.push_front(std::move(text));
    return s_KeptStrings.front().c_str();
}

std::string HomeFolder()
{
    const char* home = getenv("HOME");
    if (home != nullptr && home[0] != '\0')
        return home;
    struct passwd pwd;
    struct passwd* result = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &pwd, buffer, sizeof(buffer), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr && result->pw_dir[0] != '\0')
        return result->pw_dir;
    return std::string();
}

// XDG base directory: the variable when it holds an absolute path (relative
// values are ignored as the XDG rules ask), else HOME joined with the fallback.
std::string XdgFolder(const char* variable, const char* homeRelativeFallback)
{
    const char* value = getenv(variable);
    std::string base;
    if (value != nullptr && value[0] == '/')
        base = value;
    else
    {
        const std::string home = HomeFolder();
        if (home.empty())
            return std::string();
        base = home;
        if (base.back() != '/')
            base += '/';
        base += homeRelativeFallback;
    }
    // Trailing slashes go before the one separator is added: "/data/" becomes "/data/sedge3d", and
    // a bare "/" becomes "/sedge3d". The folder isn't created here.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base != "/")
        base += '/';
    base += "sedge3d";
    return base;
}

template<class F>
const char* CachedValue(CachedText& cache, F compute)
{
    std::lock_guard<std::mutex> lock(s_FolderMutex);
    if (!cache.computed)
    {
        std::string text = compute();
        cache.value = text.empty() ? nullptr : Keep(std::move(text));
        cache.computed = true;
    }
    return cache.value;
}

// Fills from getrandom and, if that fails, lets /dev/urandom continue at the offset already
// reached. True only when the whole buffer was filled.
bool FillRandom(void* buffer, size_t size)
{
    uint8_t* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < size)
    {
        const ssize_t got = getrandom(out + done, size - done, 0);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        done += size_t(got);
    }
    if (done == size)
        return true;

    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    while (done < size)
    {
        const ssize_t got = read(fd, out + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += size_t(got);
    }
    close(fd);
    return done == size;
}

// Creates the folder and its missing parents (mode 0700 for per-user data).
bool MakeFolders(const std::string& path)
{
    if (path.empty())
        return false;
    std::string partial;
    partial.reserve(path.size());
    // Runs one step past the last character so the full path is created as well: "/a/b" makes "/a"
    // at i = 2 and "/a/b" at i = 4. The leading slash is skipped.
    for (size_t i = 0; i <= path.size(); ++i)
    {
        if (i == path.size() || (path[i] == '/' && i > 0))
        {
            partial.assign(path, 0, i);
            if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
    }
    // mkdir also reports EEXIST for a plain file, so the end result is checked to be a folder.
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsHexIdentifier(const char* text, size_t length)
{
    if (length != 32)
        return false;
    for (size_t i = 0; i < length; ++i)
    {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

const char kDeviceIdFileName[] = ".device-id";

// Returns the stored id if it is 32 lowercase hex digits, else makes a new one and tries to save
// it. Saving may fail silently: the new id is still returned, and the next run then makes another.
// A null folder skips both reading and saving.
std::string LoadOrCreateDeviceId(const char* folder)
{
    std::string filePath;
    if (folder != nullptr)
    {
        filePath = folder;
        filePath += '/';
        filePath += kDeviceIdFileName;
        const int fd = open(filePath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
        {
            char text[64];
            ssize_t got;
            do
                got = read(fd, text, sizeof(text));
            while (got < 0 && errno == EINTR);
            close(fd);
            size_t length = got > 0 ? size_t(got) : 0;
            while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r'))
                --length;
            if (IsHexIdentifier(text, length))
                return std::string(text, length);
        }
    }

    uint8_t bytes[16];
    if (!FillRandom(bytes, sizeof(bytes)))
    {
        // No entropy source: derive something unique enough for this process.
        const uint64_t a = PlatformClockTicks() ^ (uint64_t(getpid()) << 32);
        const uint64_t b = uint64_t(time(nullptr)) * 0x9E3779B97F4A7C15ull ^ a;
        memcpy(bytes, &a, 8);
        memcpy(bytes + 8, &b, 8);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string id(32, '0');
    for (int i = 0; i < 16; ++i)
    {
        id[i * 2] = kHex[bytes[i] >> 4];
        id[i * 2 + 1] = kHex[bytes[i] & 15];
    }

    // Written under a temporary name and renamed, so a crash never leaves half an id.
    if (folder != nullptr && MakeFolders(folder))
    {
        const std::string tempPath = filePath + ".tmp";
        const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0)
        {
            const std::string line = id + "\n";
            ssize_t written;
            do
                written = write(fd, line.data(), line.size());
            while (written < 0 && errno == EINTR);
            // A short write counts as failure. fsync puts the text on disk before the rename makes
            // it visible under the final name.
            const bool ok = written == ssize_t(line.size()) && fsync(fd) == 0;
            close(fd);
            if (!ok || rename(tempPath.c_str(), filePath.c_str()) != 0)
                unlink(tempPath.c_str());
        }
    }
    return id;
}
}

const char* GetDeviceUniqueIdentifier()
{
    // Fetched before CachedValue takes the lock; calling it inside the lambda would lock
    // s_FolderMutex twice on one thread.
    const char* documents = GetDocumentsDirectory();
    return CachedValue(s_DeviceId, [documents] { return LoadOrCreateDeviceId(documents); });
}

char* AdvertisingIdentifier()
{
    char* text = static_cast<char*>(malloc(1));
    if (text != nullptr)
        text[0] = '\0';
    return text;
}

bool IsAdvertisingTrackingEnabled()
{
    return false;
}

// ---------------------------------------------------------------------------
// Folders

const char* GetDocumentsDirectory()
{
    return CachedValue(s_Documents, [] { return XdgFolder("XDG_DATA_HOME", ".local/share"); });
}

const char* GetCachesDirectory()
{
    return CachedValue(s_Caches, [] { return XdgFolder("XDG_CACHE_HOME", ".cache"); });
}

const char* GetCachesFolder()
{
    return GetCachesDirectory();
}

const char* GetLibraryFolder()
{
    return CachedValue(s_Library, [] { return XdgFolder("XDG_CONFIG_HOME", ".config"); });
}

const char* GetBundlePath()
{
    return CachedValue(s_Bundle, []
    {
        char buffer[4096];
        // readlink writes no terminator, so the path is built from the returned length.
        // "/opt/game/player" gives "/opt/game", and a program in the root gives "/".
        const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
        if (length <= 0)
            return std::string();
        std::string path(buffer, size_t(length));
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            return std::string();
        path.resize(slash == 0 ? 1 : slash);
        return path;
    });
}

// Forgets the values but keeps s_KeptStrings, so pointers given out earlier stay valid while the
// next call reads the environment again.
void ResetPlatformFolderCacheForTests()
{
    std::lock_guard<std::mutex> lock(s_FolderMutex);
    s_Documents = CachedText();
    s_Caches = CachedText();
    s_Library = CachedText();
    s_Bundle = CachedText();
    s_DeviceId = CachedText();
}

bool SetExcludedFromBackup(const char* path, bool exclude)
{
    if (path == nullptr)
        return false;
    // Linux keeps user attributes in the "user." namespace.
    static const char kAttribute[] = "user.com.apple.MobileBackup";
    if (exclude)
    {
        const uint8_t value = 1;
        return setxattr(path, kAttribute, &value, 1, 0) == 0;
    }
    return removexattr(path, kAttribute) == 0;
}

// ---------------------------------------------------------------------------
// Console

void PlatformConsoleWrite(const char* text)
{
    if (text == nullptr)
        return;
    fputs(text, stdout);
    fflush(stdout);
}

int PlatformSystemLogConsoleHook(int, const char* format, va_list args)
{
    if (format != nullptr)
    {
        va_list copy;
        // vsyslog uses up the list it is given; the copy leaves the caller's args usable.
        va_copy(copy, args);
        vsyslog(LOG_USER | LOG_INFO, format, copy);
        va_end(copy);
    }
    return 1;
}

// Reads the TracerPid entry of the process status, which is 0 when nothing traces it: 4242 answers
// true, 0 false. A failure on the way also answers false.
bool IsDebuggerAttached()
{
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[4096];
    ssize_t got;
    do
        got = read(fd, buffer, sizeof(buffer) - 1);
    while (got < 0 && errno == EINTR);
    close(fd);
    if (got <= 0)
        return false;
    buffer[got] = '\0';
    const char* tracer = strstr(buffer, "TracerPid:");
    if (tracer == nullptr)
        return false;
    tracer += strlen("TracerPid:");
    while (*tracer == ' ' || *tracer == '\t')
        ++tracer;
    return *tracer != '\0' && *tracer != '0';
}

// ---------------------------------------------------------------------------
// Fatal errors

namespace
{
struct FatalErrorHandler
{
    FatalErrorCallback callback;
    void* userData;
};
std::mutex s_FatalMutex;
FatalErrorHandler s_FatalHandler = { nullptr, nullptr };
}

void SetFatalErrorCallback(FatalErrorCallback callback, void* userData)
{
    std::lock_guard<std::mutex> lock(s_FatalMutex);
    s_FatalHandler.callback = callback;
    s_FatalHandler.userData = userData;
}

void ReportFatalError(uint32_t code)
{
    FatalErrorHandler handler;
    {
        std::lock_guard<std::mutex> lock(s_FatalMutex);
        // Copied so that the callback runs with the mutex released and may itself call
        // SetFatalErrorCallback. A copied pair can still be called after another thread replaces
        // it, so userData must outlive that call.
        handler = s_FatalHandler;
    }
    if (handler.callback != nullptr && handler.callback(code, handler.userData) != 0)
        return;
    fprintf(stderr, "Fatal error 0x%x\n", code);
    fflush(stderr);
    abort();
}

// ---------------------------------------------------------------------------
// Program entry

void PrintStartupBanner()
{
    printf("Built from '%s' branch, Version '%s', Build type '%s', Scripting Backend '%s'\n",
        GetSedgeBuildBranch(), GetSedgeBuildFullVersion(), GetSedgeBuildType(), GetSedgeScriptingBackend());
    // Flushed at once, since a later abort() need not write out buffered output.
    fflush(stdout);
}

void ProgramEntry(int argc, char** argv)
{
    PrintStartupBanner();
    SetupArgv(argc, argv);
}
