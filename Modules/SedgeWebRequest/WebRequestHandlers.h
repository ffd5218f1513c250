#pragma once
// The module's own handlers: a download handler that collects the body in a
// byte buffer, and an upload handler that sends a private copy of given bytes.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Modules/SedgeWebRequest/WebRequestTypes.h"

class DownloadHandlerBuffer : public DownloadHandler
{
public:
    // Takes nothing once the body would pass the byte limit: the request then
    // fails with "Out of memory" (13) and what arrived stays as it was.
    size_t OnReceiveData(const uint8_t* data, size_t length) override;
    // Most memory reserved ahead of the bytes for an announced length.
    static constexpr size_t kMaxUpFrontReserve = size_t(64) << 20;
    // The largest body kept unless the owner sets another limit: what a game
    // client fetches is small, and a body that never ends must end somewhere.
    static constexpr uint64_t kDefaultByteLimit = uint64_t(8) << 20;
    // The limit new handlers start with (the program may set another).
    static void SetDefaultByteLimit(uint64_t limit) { s_DefaultByteLimit.store(limit); }
    static uint64_t GetDefaultByteLimit() { return s_DefaultByteLimit.load(); }

    // An announced length sets the progress's scale; memory is reserved for
    // it only up to the bound above, and a length past the byte limit fails
    // the request before any byte of it is kept.
    void OnReceiveContentLength(uint64_t length) override;
    uint32_t GetFinalError() override;
    void SetByteLimit(uint64_t limit) { m_ByteLimit.store(limit); }
    uint64_t GetByteLimit() const { return m_ByteLimit.load(); }
    float GetProgress() override;
    size_t GetDataLength() override;
    size_t GetCapacity();
    // A copy of the body so far, taken under the buffer's lock (the transport
    // may still be appending).
    std::vector<uint8_t> CopyData();
    // Hands the bytes so far to `read` (data, size) under the buffer's lock: one
    // copy into the reader's own memory, never a buffer being moved.
    template <typename Reader>
    void ReadData(Reader&& read)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        read(m_Buffer.data(), m_Buffer.size());
    }

private:
    std::mutex m_Lock;
    std::vector<uint8_t> m_Buffer;
    size_t m_Capacity = 0;
    static inline std::atomic<uint64_t> s_DefaultByteLimit{kDefaultByteLimit};
    // Set by the owner while the transport may already read it.
    std::atomic<uint64_t> m_ByteLimit{s_DefaultByteLimit.load()};
    std::atomic<bool> m_OverLimit{false};
};

// A smaller limit for the buffers of requests whose URL begins with `prefix`
// (the backend client's base address: its answers are a few kilobytes), applied
// when such a request begins; 0 removes it. At most a few prefixes are kept.
void SedgeSetWebRequestByteLimitForPrefix(const std::string& prefix, uint64_t limit);
// The smallest limit of the prefixes `url` begins with, or none (the largest value).
uint64_t SedgeWebRequestByteLimitFor(const std::string& url);

class UploadHandlerRaw : public UploadHandler
{
public:
    UploadHandlerRaw(const uint8_t* data, size_t size) : m_Data(data, data + (data ? size : 0)) {}
    void Rewind() override { m_Position = 0; }
    // Up to size * count bytes; 0 when nothing remains, all ones when there is no data.
    uint64_t Read(uint8_t* destination, size_t size, size_t count);
    const uint8_t* PeekData(size_t wanted, size_t* given) override;
    void Advance(size_t count) override { m_Position += count; }
    uint64_t GetRemaining() const override { return m_Position < m_Data.size() ? m_Data.size() - m_Position : 0; }
    uint64_t GetSentBytes() const override { return m_Position; }
    float GetProgress() const override { return m_Data.empty() ? 1.0f : float(double(m_Position) / double(m_Data.size())); }
    const uint8_t* GetDataPointer() const { return m_Data.empty() ? nullptr : m_Data.data(); }

private:
    std::vector<uint8_t> m_Data;
    uint64_t m_Position = 0;
};
