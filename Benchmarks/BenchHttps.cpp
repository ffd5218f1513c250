// A 64 MiB HTTPS download from a server in this process (mbed TLS, certificates
// made at start) against a bare libcurl easy handle writing into a buffer:
// - ScriptDownload: the script-side web request (Get, Send, the main thread
//   turned until the operation is done, then the body read as a script array),
//   over the native request, its jobs, the transport and the shell's session;
// - TransportDownload: the transport and the session alone.
// Ratio = baseline time / ours. Goal: at least 0.90 with the script API on top.
#include <curl/curl.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Benchmarks/BenchSummary.h"
#include "Classes/Tests/HttpsTestServer.h"
#include "Classes/Tests/WaitingHopOwner.h"
#include "Classes/WebRequestDelegate.h"
#include "Modules/SedgeWebRequest/SedgeWebRequest.h"
#include "Modules/SedgeWebRequest/TransportiPhone.h"
#include "Modules/SedgeWebRequest/WebRequestHandlers.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Jobs/BackgroundJobQueue.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/SedgeWebRequestModule/SedgeWebRequest.h"

namespace
{
// 64u << 20 is 67,108,864 bytes. The same constant makes the request path, checks the received
// length, sets the script handler's byte limit and gives the throughput, so the cases stay
// comparable when it changes.
constexpr size_t kBytes = 64u << 20;
// Points at a local of main, set before the benchmarks run and cleared after them. The benchmark
// functions take no arguments of their own, so they reach the server through it.
HttpsTestServer* g_Server = nullptr;

// Takes the body into one buffer sized from the announced length, as a buffer download handler does.
class BufferDownload : public DownloadHandler
{
public:
    size_t OnReceiveData(const uint8_t* data, size_t length) override
    {
        // Does nothing when the length was announced, as the buffer then already has its full
        // size. Otherwise growth at least doubles: with 90 of 100 bytes used, a piece of 50 asks
        // for max(140, 200) = 200, which keeps the number of reallocations low.
        if (m_Used + length > m_Bytes.size())
            m_Bytes.resize(std::max(m_Used + length, m_Bytes.size() * 2));
        std::memcpy(m_Bytes.data() + m_Used, data, length);
        m_Used += length;
        // Reports the whole piece as taken. BareWrite hands this value on to libcurl, which ends a
        // transfer with a write error when the count differs from what it delivered.
        return length;
    }
    // Only grows the buffer and leaves m_Used alone, so bytes already received stay in place if a
    // length is announced late.
    void OnReceiveContentLength(uint64_t length) override
    {
        if (m_Bytes.size() < length)
            m_Bytes.resize(length);
    }
    // The bytes received, not the size of the buffer, which may be larger; the benchmarks compare
    // this with kBytes.
    size_t Used() const { return m_Used; }

private:
    std::vector<uint8_t> m_Bytes;
    size_t m_Used = 0;
};

void TransportDownload(benchmark::State& state)
{
    const std::string url = g_Server->Url("/bytes/" + std::to_string(kBytes));
    for (auto _ : state)
    {
        TransportiPhone transport;
        BufferDownload download;
        StatusHelper response;
        // The outcome comes back through this object and not from Perform. The hop holds pointers
        // to locals of this iteration, so the Wait below has to come before they leave scope.
        WaitingHopOwner owner;
        TransportRequest hop;
        hop.url = url;
        hop.downloadHandler = &download;
        hop.response = &response;
        hop.request = &owner;
        transport.Perform(hop);
        // Starts as a failure, so the check passes only if Wait really stores kWebErrorOK.
        SedgeWebRequestError error = kWebErrorUnknown;
        if (!owner.Wait(error) || error != kWebErrorOK || download.Used() != kBytes)
            state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(TransportDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

void ScriptDownload(benchmark::State& state)
{
    namespace N = SedgeEngine::Networking;
    System::String* url = sr::Str(g_Server->Url("/bytes/" + std::to_string(kBytes)).c_str());
    for (auto _ : state)
    {
        N::SedgeWebRequest* request = N::SedgeWebRequest::Get(url);
        N::SedgeWebRequestAsyncOperation* operation = request->Send();
        // The completion reaches the operation through the main thread's jobs.
        while (!operation->get_isDone())
        {
            // Nothing else runs these jobs on this thread, so without this call the loop would
            // never see the operation finish. The sleep after it leaves the processor to the
            // transfer and the server in this process, at the price of noticing the end about 200
            // microseconds late.
            GetBackgroundJobQueue()->ExecuteMainThreadJobs();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // One more turn for jobs queued between the last turn and the moment isDone was seen.
        GetBackgroundJobQueue()->ExecuteMainThreadJobs();
        // Reading the body as a script array is inside the timing on purpose, as a script pays for
        // it too. A request without a handler gives null here and fails the check below.
        sr::Array<uint8_t>* data = request->get_downloadHandler() ? request->get_downloadHandler()->get_data() : nullptr;
        if (request->get_isNetworkError() || !data || size_t(data->get_Length()) != kBytes)
        {
            state.SkipWithError("download failed");
            request->Dispose();
            break;  // no timing calls after an error
        }
        request->Dispose();
        state.PauseTiming();
        // Garbage from this iteration is dealt with outside the timing: first the collection, then
        // the finalizers that are pending after it, then the main thread's jobs.
        sr::CollectGarbage();
        sr::RunPendingFinalizers();
        GetBackgroundJobQueue()->ExecuteMainThreadJobs();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(ScriptDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

// The write callback for libcurl, with the handler passed as the user pointer. It ends in the same
// OnReceiveData as TransportDownload, so both sides copy the body in the same way.
size_t BareWrite(char* data, size_t size, size_t count, void* user)
{
    return static_cast<BufferDownload*>(user)->OnReceiveData(reinterpret_cast<uint8_t*>(data), size * count);
}

void BareCurlDownload(benchmark::State& state)
{
    const std::string url = g_Server->Url("/bytes/" + std::to_string(kBytes));
    const std::string& ca = HttpsTestServer::TrustedCaPem();
    for (auto _ : state)
    {
        BufferDownload download;
        // The bare handle does not announce a length to the handler, so the buffer is sized by
        // hand and does not grow during the transfer.
        download.OnReceiveContentLength(kBytes);
        // A new handle in each iteration has no connection to reuse, so every baseline download
        // includes its own connection and TLS handshake.
        CURL* easy = curl_easy_init();
        // CURL_BLOB_COPY makes libcurl keep its own copy of the certificate text, so the
        // const_cast leads to no write into the shared string.
        curl_blob blob{const_cast<char*>(ca.data()), ca.size(), CURL_BLOB_COPY};
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, BareWrite);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &download);
        // CURLE_OK alone is not enough: without CURLOPT_FAILONERROR an HTTP error status also
        // counts as success, and the byte count catches that.
        if (curl_easy_perform(easy) != CURLE_OK || download.Used() != kBytes)
            state.SkipWithError("download failed");
        curl_easy_cleanup(easy);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BareCurlDownload)->Unit(benchmark::kMillisecond)->UseRealTime();
}

int main(int argc, char** argv)
{
    static const char* args[] = {"bench-https", "-batchmode"};
    // The engine gets this fixed command line, while the real arguments go to Google Benchmark
    // further down.
    SetupArgv(2, args);
    SetMainThread();
    GetMemoryManager().EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    CreateVirtualFileSystem();
    if (!StartScriptRuntimeForTests([] { SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly)); }))
    {
        std::fprintf(stderr, "The script runtime did not start\n");
        return 1;
    }
    // Created only if the start-up above has not already made one; ScriptDownload turns this queue
    // by hand.
    if (GetBackgroundJobQueue() == nullptr)
        CreateBackgroundJobQueue();
    InitializeWebRequestManager();
    // The body is bigger than what a game keeps by default.
    DownloadHandlerBuffer::SetDefaultByteLimit(kBytes);
    // Global set-up before the benchmarks, so that curl_easy_init need not do it inside the timed
    // loop.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    HttpsTestServer server;
    g_Server = &server;
    // The same certificate that BareCurlDownload passes as its blob, so both sides verify the
    // server against the same authority.
    SedgeSetWebRequestTrustAnchors(HttpsTestServer::TrustedCaPem());

    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double baseline = reporter.RealTimeNs("BareCurlDownload");
    std::printf("\n64 MiB HTTPS download against a bare libcurl easy handle "
                "(ratio = baseline time / ours; goal 0.90 for ScriptDownload)\n");
    for (const char* name : {"ScriptDownload", "TransportDownload"})
    {
        // With a baseline of 100 ms and 110 ms here the ratio is 100 / 110 = 0.909, which meets
        // the goal. The row is left out if either time is missing, which also keeps the division
        // away from zero.
        const double ours = reporter.RealTimeNs(name);
        if (ours > 0 && baseline > 0)
            std::printf("%-28s %9.2f ms %9.2f ms %8.3f\n", name, ours / 1e6, baseline / 1e6, baseline / ours);
    }
    // Done while the server still exists, as that is a local destroyed when main returns.
    ShutdownWebRequestManager();
    g_Server = nullptr;
    return 0;
}
