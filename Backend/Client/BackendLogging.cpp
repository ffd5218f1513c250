/*
 * Writes level-filtered diagnostic lines to the engine log and, on a second path, gathers engine
 * log lines in a queue that a worker thread sends in batches. Text on both paths goes through
 * RedactSecrets first. Activate attaches HandleLog, which queues a line and makes sure a worker
 * runs; the worker takes the whole queue, calls the overridable send methods without holding the
 * lock, and ends when idle or shut down. The queue and the flags in State are guarded by one
 * mutex.
 */
#include "Backend/Client/BackendLogging.h"

#include <chrono>
#include <ctime>
#include <regex>

#include "Backend/Client/BackendApi.h"
#include "Backend/Client/BackendReports.h"
#include "Platform/ScriptRuntime/Declare.h"

namespace Backend::Client
{
namespace
{
const char* const kMask = "***";

void MaskValue(std::string& text, const std::string& value)
{
    // This also stops the empty string that Utf8 gives for null: find would match it at each
    // position and the loop would insert masks without end.
    if (value.size() < 4)
        return; // too short to find without masking ordinary words
    // The step of 3 is the length of kMask, so the two must change together. With value "abcd",
    // "xabcdabcd" becomes "x***abcd", the search resumes at 4, and the result is "x******".
    for (size_t at = text.find(value); at != std::string::npos; at = text.find(value, at + 3))
        text.replace(at, value.size(), kMask);
}

std::string Utf8(String* text) { return text != nullptr ? sr::ToUtf8(text) : std::string(); }

// Local time as the client's log lines carry it.
std::string Timestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S ", &parts);
    return text;
}
}

std::string RedactSecrets(const std::string& text)
{
    // "key":"value" for the members that carry secrets, whatever their case.
    static const std::regex kMember(R"re(("(?:password|sessionKey|sessionTicket|token|accessToken|secret|secretKey|encryptedRequest)"\s*:\s*")((?:[^"\\]|\\.)*)")re",
                                    std::regex::icase);
    // Only string values match, but members of a nested object are still searched:
    // {"accessToken":{"token":"ab"}} becomes {"accessToken":{"token":"***"}}.
    std::string out = std::regex_replace(text, kMember, std::string("$1") + kMask + "\"");
    // And the values themselves wherever they stand (headers, messages).
    if (BackendHttp::Transport != nullptr)
    {
        MaskValue(out, Utf8(BackendHttp::Transport->get_SessionKey()));
        MaskValue(out, Utf8(BackendHttp::Transport->get_AccessToken()));
    }
    if (BackendSettings::s_Asset != nullptr)
        MaskValue(out, Utf8(BackendSettings::s_Asset->SecretKey));
    return out;
}

void BackendLogger::Write(Level level, const std::string& message)
{
    // Levels are bit flags: a LogLevel of 12 passes warnings (4) and errors (8) and drops info,
    // since 12 & 2 is 0.
    if ((BackendSettings::get_Asset()->LogLevel & level) == 0)
        return;
    const char* prefix = level == kDebug ? "[backend debug] " : level == kInfo ? "[backend] " : level == kWarning ? "[backend warning] " : "[backend error] ";
    String* line = sr::Str((Timestamp() + prefix + RedactSecrets(message)).c_str());
    if (level == kWarning)
        SedgeEngine::Debug::LogWarning(line);
    else if (level == kError)
        SedgeEngine::Debug::LogError(line);
    else
        SedgeEngine::Debug::Log(line);
}

BackendLogSink::BackendLogSink()
{
    m_State = new State();
    // The first line describes the device.
    std::string device = RedactSecrets(Utf8(DumpPublicFields(sr::New<DeviceInfo>())));
    std::lock_guard<std::mutex> lock(m_State->lock);
    m_State->queue.push_back(std::move(device));
}

SR_ITERATOR_METHOD sr::Iterator BackendLogSink::ActivateRoutine()
{
    // On a later frame than the enabling, never during it.
    co_yield nullptr;
    String* host = BackendSettings::get_Asset()->LogHost;
    if (host == nullptr || host->get_Length() == 0)
        co_return;
    if (m_Handler == nullptr)
        m_Handler = SedgeEngine::Application::LogMessageHandler::New<&BackendLogSink::HandleLog>(this);
    SedgeEngine::Application::add_logMessageReceivedAnyThread(m_Handler);
}

void BackendLogSink::Activate()
{
    BackendHttp::EnsureInstance()->StartCoroutine(static_cast<System::Collections::IEnumerator*>(ActivateRoutine()));
}

void BackendLogSink::Deactivate()
{
    String* host = BackendSettings::get_Asset()->LogHost;
    if (host == nullptr || host->get_Length() == 0 || m_Handler == nullptr)
        return;
    SedgeEngine::Application::remove_logMessageReceivedAnyThread(m_Handler);
}

void BackendLogSink::Shutdown()
{
    std::thread worker;
    {
        std::lock_guard<std::mutex> lock(m_State->lock);
        m_State->enabled = false;
        // The thread is moved out under the lock but joined after its release, because the worker
        // needs that lock to wake and finish. A second call finds nothing joinable, so Finalize
        // may follow an earlier Shutdown.
        worker = std::move(m_State->worker);
    }
    m_State->wake.notify_all();
    if (worker.joinable())
        worker.join();
}

void BackendLogSink::Finalize()
{
    Shutdown();
    // The worker holds a reference to this state, so it may be freed only after the join in
    // Shutdown.
    delete m_State;
    m_State = nullptr;
}

void BackendLogSink::HandleLog(String* message, String* stackTrace, SedgeEngine::LogType type)
{
    if (BackendSettings::get_Asset()->LogCapture == 0)
        return;
    std::string line;
    switch (type)
    {
    case SedgeEngine::LogType::Warning: line = "Warning: " + Utf8(message); break;
    case SedgeEngine::LogType::Log: line = "Log: " + Utf8(message); break;
    case SedgeEngine::LogType::Error: line = "Error: " + Utf8(message) + "\n" + Utf8(stackTrace); break;
    case SedgeEngine::LogType::Exception: line = "Exception: " + Utf8(message) + "\n" + Utf8(stackTrace); break;
    default: break;
    }
    if (!line.empty())
    {
        std::lock_guard<std::mutex> lock(m_State->lock);
        m_State->queue.push_back(RedactSecrets(line));
    }
    // Called after the block above has released the lock: EnsureWorker takes the same mutex, which
    // is not recursive.
    EnsureWorker();
}

size_t BackendLogSink::QueuedCount()
{
    std::lock_guard<std::mutex> lock(m_State->lock);
    return m_State->queue.size();
}

bool BackendLogSink::Flush(int timeoutMs)
{
    EnsureWorker();
    std::unique_lock<std::mutex> lock(m_State->lock);
    // An empty queue is not enough, since the worker swaps it out before sending. With three lines
    // taken, the queue is empty but handing stays 3 until EndBatch returns. The result is false if
    // the time runs out first.
    return m_State->drained.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [this] { return m_State->queue.empty() && m_State->handing == 0; });
}

void BackendLogSink::EnsureWorker()
{
    std::lock_guard<std::mutex> lock(m_State->lock);
    if (!m_State->enabled)
        return;
    if (m_State->running)
    {
        m_State->wake.notify_all();
        return;
    }
    // Joining under the lock cannot deadlock here: the worker clears running while holding the
    // lock and takes it no more after releasing it.
    if (m_State->worker.joinable())
        m_State->worker.join(); // ended when idle
    m_State->running = true;
    m_State->worker = std::thread([this] { RunWorker(); });
}

void BackendLogSink::RunWorker()
{
    State& state = *m_State;
    std::unique_lock<std::mutex> lock(state.lock);
    for (;;)
    {
        // False means the timeout passed with the sink enabled and the queue empty, so no line is
        // left behind.
        if (!state.wake.wait_for(lock, std::chrono::milliseconds(s_IdleTimeoutMs), [&] { return !state.enabled || !state.queue.empty(); }))
            break; // idle
        // Shut down with lines still queued: a running worker sends them before it ends.
        if (!state.enabled && state.queue.empty())
            break;
        std::deque<std::string> batch;
        batch.swap(state.queue);
        state.handing = batch.size();
        // Sending runs unlocked so that HandleLog can go on queuing; those lines form the next
        // batch.
        lock.unlock();
        BeginBatch();
        for (const std::string& line : batch)
            SendLine(line);
        EndBatch();
        lock.lock();
        state.handing = 0;
        state.drained.notify_all();
    }
    state.running = false;
    state.drained.notify_all();
}

void RegisterBackendLogging(sr::Image* image)
{
    sr::DefineClass<BackendLogSink, Object>(image, "Backend.Client", "BackendLogSink")
        .Field("destination", &BackendLogSink::destination)
        .Field("port", &BackendLogSink::port)
        .Field("options", &BackendLogSink::options);
    sr::DefineClass<DefaultLogSink, BackendLogSink>(image, "Backend.Client", "DefaultLogSink");
}
}
