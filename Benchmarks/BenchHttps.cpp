// A 64 MiB HTTPS download from a server in this process (mbed TLS, certificates
// made at start) through the web-request transport and the shell's session
// (libcurl on its own thread, every byte reported through the transport into a
// buffer) against a bare libcurl easy handle writing into a buffer.
// Ratio = baseline time / ours. Goal: at least 0.90.
#include <curl/curl.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Benchmarks/BenchSummary.h"
#include "Classes/Tests/HttpsTestServer.h"
#include "Classes/Tests/WaitingHopOwner.h"
#include "Classes/WebRequestDelegate.h"
#include "Modules/SedgeWebRequest/TransportiPhone.h"

namespace
{
constexpr size_t kBytes = 64u << 20;
HttpsTestServer* g_Server = nullptr;

// Takes the body into one buffer sized from the announced length, as a buffer download handler does.
class BufferDownload : public DownloadHandler
{
public:
    size_t OnReceiveData(const uint8_t* data, size_t length) override
    {
        if (m_Used + length > m_Bytes.size())
            m_Bytes.resize(std::max(m_Used + length, m_Bytes.size() * 2));
        std::memcpy(m_Bytes.data() + m_Used, data, length);
        m_Used += length;
        return length;
    }
    void OnReceiveContentLength(uint64_t length) override
    {
        if (m_Bytes.size() < length)
            m_Bytes.resize(length);
    }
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
        WaitingHopOwner owner;
        TransportRequest hop;
        hop.url = url;
        hop.downloadHandler = &download;
        hop.response = &response;
        hop.request = &owner;
        transport.Perform(hop);
        SedgeWebRequestError error = kWebErrorUnknown;
        if (!owner.Wait(error) || error != kWebErrorOK || download.Used() != kBytes)
            state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(TransportDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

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
        download.OnReceiveContentLength(kBytes);
        CURL* easy = curl_easy_init();
        curl_blob blob{const_cast<char*>(ca.data()), ca.size(), CURL_BLOB_COPY};
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, BareWrite);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &download);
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
    curl_global_init(CURL_GLOBAL_DEFAULT);
    HttpsTestServer server;
    g_Server = &server;
    SedgeSetWebRequestTrustAnchors(HttpsTestServer::TrustedCaPem());

    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.RealTimeNs("TransportDownload"), baseline = reporter.RealTimeNs("BareCurlDownload");
    std::printf("\n64 MiB HTTPS download through transport and session against a bare libcurl easy handle "
                "(ratio = baseline time / ours; goal 0.90)\n");
    if (ours > 0 && baseline > 0)
        std::printf("%-28s %9.2f ms %9.2f ms %8.3f\n", "TransportDownload", ours / 1e6, baseline / 1e6, baseline / ours);
    g_Server = nullptr;
    return 0;
}
