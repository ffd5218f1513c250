#pragma once
// The client's own diagnostic lines (BackendLogger, filtered by the settings'
// level flags) and the log sink that hands everything the engine logs, in
// batches on a worker thread, to overridable send operations. Neither ever
// writes a password, session key, access token or secret key: lines pass
// through RedactSecrets first.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "Backend/Client/BackendHttp.h"
#include "Platform/ScriptRuntime/Iterator.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/Debug.h"

namespace Backend::Client
{
// The text with the values of secret-bearing JSON members ("password",
// "sessionKey", "token", "secret"...) and the client's current credentials
// replaced by a mask.
std::string RedactSecrets(const std::string& text);

struct BackendLogger
{
    enum Level : int32_t
    {
        kDebug = 1,
        kInfo = 2,
        kWarning = 4,
        kError = 8,
    };
    static void Debug(const std::string& message) { Write(kDebug, message); }
    static void Info(const std::string& message) { Write(kInfo, message); }
    static void Warning(const std::string& message) { Write(kWarning, message); }
    static void Error(const std::string& message) { Write(kError, message); }
    // Timestamp, the level's prefix and the message, when the level's flag is set.
    static void Write(Level level, const std::string& message);
};

struct BackendLogSink : Object
{
    Object* destination;
    int32_t port;
    Object* options;

    BackendLogSink();
    virtual ~BackendLogSink() = default;
    // Stops the worker and frees the native state once the sink is unreachable.
    void Finalize() override;

    // The facade's enable, disable and destroy.
    void Activate();
    void Deactivate();
    void Shutdown();
    // Every engine log line, from any thread: queued (redacted) while capture is on.
    void HandleLog(String* message, String* stackTrace, SedgeEngine::LogType type);

    // A concrete sink sends; the default sends nothing. Called on the worker thread.
    virtual void BeginBatch() {}
    virtual void SendLine(const std::string&) {}
    virtual void EndBatch() {}

    // Lines queued and not yet handed over.
    size_t QueuedCount();
    // Waits (bounded) until the worker has handed every queued line over.
    bool Flush(int timeoutMs);

    static inline int s_IdleTimeoutMs = 60000;

private:
    void EnsureWorker();
    void RunWorker();
    // Native state, outside the collected object's fields.
    struct State
    {
        std::mutex lock;
        std::condition_variable wake, drained;
        std::deque<std::string> queue;
        std::thread worker;
        bool running = false;
        bool enabled = true;
        size_t handing = 0;
    };
    State* m_State;
    SedgeEngine::Application::LogMessageHandler* m_Handler;

    sr::Iterator ActivateRoutine();
};

struct DefaultLogSink : BackendLogSink
{
};

void RegisterBackendLogging(sr::Image* image);
}
