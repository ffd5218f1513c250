#pragma once
// Crash reports: our own async-signal-safe handler on an alternate stack writes
// a live report while the process dies (the signal, the crashing thread's
// frames through libunwind's local unwinder, the loaded images) and appends the
// engine's sections: the script exception that caused the crash, the recent log
// lines and the user metadata. At the next launch the live report is the
// pending one: it is saved into the crash-reports folder and read back.
//
// The report is a Protocol Buffers message; top-level fields: 1 signal
// {1 name, 2 code, 3 address}, 2 thread {1 number, 2 crashed, 3 frame address
// (repeated)}, 3 image {1 base, 2 size, 3 name, 4 build id}, 10 script
// exception {1 type, 2 message, 3 stack trace}, 11 log line {1 text,
// 2 timestamp, 3 frame, 4 log type}, 12 metadata {1 key, 2 value}, 15 format.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Utilities/CrashReportStacks.h"

struct CrashReporterPaths
{
    std::string cachesFolder;     // the user's caches folder
    std::string bundleIdentifier; // "/" become "_" in the live report's folder
};

// The report file's extension and the reporter's folder under the caches folder.
inline constexpr char kCrashReportExtension[] = ".sedgecrash";
inline constexpr char kCrashReporterFolder[] = "SedgeCrashReporter";

// Starts the reporter: saves a pending report (printing "CrashReporter: saved
// pending crash report." and its signal and frames), then arms the handler. A
// second call logs "Crash callback already added!" and arms nothing more.
void StartCrashReporter(const CrashReporterPaths& paths);
// The terminate handler StartCrashReporter installs: an uncaught exception is
// logged ("Uncaught exception: <type>: <reason>") before the previous handler
// runs (and the process aborts, which the report then records).
void LogUncaughtException();
// Only the pending-report half of the start (tests; the handler stays unarmed).
void SavePendingCrashReport(const CrashReporterPaths& paths);
// Disarms the handler (tests and shutdown); the log ring and metadata stay.
void StopCrashReporter();
bool IsCrashReporterArmed();

std::string GetCrashReportsPath();
std::string GetLiveCrashReportPath();

// The script exception of a crash the program raises itself: on the main thread
// the texts are kept and the process stops with a trap; elsewhere nothing happens.
void RecordManagedExceptionAndCrash(const char* type, const char* message, const char* stackTrace);

// Text that must never reach a report (tokens, passwords): masked with '*' as
// log lines enter the crash ring. At most 16 secrets of up to 127 bytes.
bool RegisterCrashReportSecret(const char* secret);
// Appends a line to the crash ring (the engine's log feeds it once started).
void AddCrashLogLine(const char* text, int32_t logType, int32_t frame);
// User metadata of the report, kept in key order (at most 32 entries).
bool SetCrashReportMetadata(const char* key, const char* value);
void ClearCrashReportData();
// The engine's sections as the crash callback appends them, written to `fd`
// (async-signal-safe: no allocation, no lock). Entries that change while they
// are read are left out, so every section written is whole.
void AppendCrashEngineSections(int fd);

// A parsed report, as the cloud crash reporting reads it.
struct CrashReportLogEntry
{
    std::string text;
    uint64_t timestamp = 0;
    int32_t frame = 0;
    int32_t type = 0;
};
struct CrashReportRecord
{
    bool nativeCrash = true;
    std::string signalName;
    std::string signalCode;
    uint64_t faultAddress = 0;
    std::vector<CrashReportThread> threads;
    bool hasManagedException = false;
    std::string exceptionType;
    std::string exceptionMessage;
    std::string exceptionStackTrace;
    std::vector<CrashReportLogEntry> logs;
    std::map<std::string, std::string> metadata;
};

// Parses report bytes; false (with the reason) for a damaged report.
bool ParseCrashReport(const uint8_t* data, size_t size, CrashReportRecord& out, std::string* error = nullptr);
// Reads and deletes the "crash-pending" copy; false when there is none or it is damaged.
bool ReadPendingCrashReport(CrashReportRecord& out);
// One line per fact: the signal, then each thread's frames.
std::string DescribeCrashReport(const CrashReportRecord& record);
