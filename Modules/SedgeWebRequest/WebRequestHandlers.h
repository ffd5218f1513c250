#pragma once
// The module's own handlers: a download handler that collects the body in a
// byte buffer, and an upload handler that sends a private copy of given bytes.
#include <cstdint>
#include <mutex>
#include <vector>

#include "Modules/SedgeWebRequest/WebRequestTypes.h"

class DownloadHandlerBuffer : public DownloadHandler
{
public:
    size_t OnReceiveData(const uint8_t* data, size_t length) override;
    // Most memory reserved ahead of the bytes for an announced length.
    static constexpr size_t kMaxUpFrontReserve = size_t(64) << 20;

    // Sized once to an announced length, so a correct length (up to the bound
    // above) needs no growth.
    void OnReceiveContentLength(uint64_t length) override;
    float GetProgress() override;
    size_t GetDataLength() override;
    size_t GetCapacity();
    // A copy of the body so far, taken under the buffer's lock (the transport
    // may still be appending).
    std::vector<uint8_t> CopyData();

private:
    std::mutex m_Lock;
    std::vector<uint8_t> m_Buffer;
    size_t m_Capacity = 0;
};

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
