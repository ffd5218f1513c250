#pragma once
// Services of the platform layer that the engine core uses: clocks, device
// information, per-user folders, identifiers, console output, the fatal-error
// hook and the program entry. On Linux the per-user folders follow the XDG base
// directories, so tests can point them at a temporary folder through
// XDG_DATA_HOME, XDG_CACHE_HOME, XDG_CONFIG_HOME or HOME.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Clocks

// Monotonic clock ticks. Multiply by the time base (numerator / denominator)
// to get nanoseconds.
uint64_t PlatformClockTicks();

struct PlatformTimebase
{
    uint32_t numerator;
    uint32_t denominator;
};

// The time base of PlatformClockTicks (constant for the life of the process).
PlatformTimebase ReadTimebase();

// Nanoseconds per tick: numerator / denominator of the time base.
double GetPlatformTicksToNanosecondsFactor();

// Converts a tick count or a tick difference to nanoseconds or seconds.
uint64_t PlatformTicksToNanoseconds(uint64_t ticks);
double PlatformTicksToSeconds(uint64_t ticks);

// Seconds since the program was loaded, counting on while the machine sleeps:
// the time of day less the kernel's boot time. Any thread.
double SecondsSinceClockStart();

// ---------------------------------------------------------------------------
// Device information

// Processors available to the process (at least 1).
int GetProcessorCount();

// Physical memory of the machine in MB (cached after the first call).
int GetPhysicalMemoryMB();

// The device's unique identifier: 32 lower-case hexadecimal digits, random on
// the first run and kept in the persistent-data folder from then on. Cached for
// the life of the process; never null.
const char* GetDeviceUniqueIdentifier();

// The advertising identifier as a UUID string, newly allocated with malloc (the
// caller frees it with free). Empty: this platform has no advertising identifier.
char* AdvertisingIdentifier();

// Whether advertising tracking is enabled: never on this platform.
bool IsAdvertisingTrackingEnabled();

// ---------------------------------------------------------------------------
// Folders (UTF-8 C strings, computed once and cached; null when unavailable)

// Persistent per-user data: $XDG_DATA_HOME/sedge3d, else $HOME/.local/share/sedge3d.
const char* GetDocumentsDirectory();

// Per-user caches: $XDG_CACHE_HOME/sedge3d, else $HOME/.cache/sedge3d.
const char* GetCachesDirectory();
const char* GetCachesFolder(); // same as GetCachesDirectory

// Per-user settings and preferences: $XDG_CONFIG_HOME/sedge3d, else $HOME/.config/sedge3d.
const char* GetLibraryFolder();

// The application's folder: the directory that holds the running executable.
const char* GetBundlePath();

// Forgets the cached folders and device identifier so that the next call reads
// the environment again. For tests that redirect the folders; not thread-safe
// against concurrent readers of the old strings.
void ResetPlatformFolderCacheForTests();

// Sets or clears the exclude-from-backup mark (an extended attribute) of a path.
// Returns false when the file system refuses the attribute.
bool SetExcludedFromBackup(const char* path, bool exclude);

// ---------------------------------------------------------------------------
// Console

// Writes the text to standard output as it is and flushes.
void PlatformConsoleWrite(const char* text);

// Console hook for the application shell to install (SetConsoleHook) when no
// debugger is attached: copies each text to the system log and returns 1, so
// that the text also goes to standard output.
int PlatformSystemLogConsoleHook(int level, const char* format, va_list args);

// Whether a debugger (a tracer) is attached to the process.
bool IsDebuggerAttached();

// ---------------------------------------------------------------------------
// Fatal errors

// Callback for fatal errors: returns non-zero when it handled the error, in
// which case the process goes on.
typedef int (*FatalErrorCallback)(uint32_t code, void* userData);

void SetFatalErrorCallback(FatalErrorCallback callback, void* userData);

// Reports a fatal error to the installed callback; aborts the process unless
// the callback reports it handled.
void ReportFatalError(uint32_t code);

// ---------------------------------------------------------------------------
// Program entry

// Prints "Built from '%s' branch, Version '%s', Build type '%s', Scripting Backend '%s'".
void PrintStartupBanner();

// What the program's entry does before the engine's runtime initialisation:
// prints the banner and hands the arguments to the command-line module.
void ProgramEntry(int argc, char** argv);
