/*
 * Gathers a response body in memory, serves a request body from its own copy, and keeps a
 * process-wide table of byte limits by URL prefix. Appending to the body and reading it take the
 * same lock, so progress and copies can be asked for while data still arrives. Passing the limit
 * sets a flag that nothing here clears: later data is refused and GetFinalError reports the
 * failure. The upload side moves through its bytes by a position, which PeekData leaves alone and
 * Read advances.
 */
#include "Modules/SedgeWebRequest/WebRequestHandlers.h"

#include <algorithm>
#include <cstring>
#include <new>

size_t DownloadHandlerBuffer::OnReceiveData(const uint8_t* data, size_t length)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    const size_t needed = m_Buffer.size() + length;
    // The last test catches a sum that wrapped around. A block is taken whole or not at all: with
    // a limit of 100 and 90 bytes held, 10 more fit, while 11 are refused and set the flag.
    if (m_OverLimit.load() || needed > m_ByteLimit || needed < length)
    {
        m_OverLimit.store(true);
        return 0;
    }
    // Without an announced length the scale doubles, so progress can drop: 100 bytes of 100 give
    // 1.0, and one byte more gives 101 of 200.
    if (needed > m_Capacity)
        m_Capacity = std::max(needed, m_Capacity * 2);
    // Memory follows the bytes that arrived, never the capacity alone: the
    // vector grows geometrically on its own.
    m_Buffer.insert(m_Buffer.end(), data, data + length);
    m_ReceivedBytes.fetch_add(int64_t(length), std::memory_order_relaxed);
    return length;
}

void DownloadHandlerBuffer::OnReceiveContentLength(uint64_t length)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (length > m_ByteLimit)
    {
        m_OverLimit.store(true);
        return;
    }
    // An announced length is the server's word only. The capacity, and so the
    // progress, follows it; memory is reserved up front only to a bound, and past
    // that the buffer grows as the bytes really arrive.
    if (m_Capacity < length && length <= uint64_t(m_Buffer.max_size()))
    {
        m_Capacity = size_t(length);
        // The reservation only saves later regrowth. If it fails, the vector is unchanged and
        // OnReceiveData allocates as bytes come.
        try
        {
            m_Buffer.reserve(std::min(m_Capacity, kMaxUpFrontReserve));
        }
        catch (const std::bad_alloc&)
        {
        }
    }
}

float DownloadHandlerBuffer::GetProgress()
{
    // Completion comes first, so an empty body or one shorter than announced still ends at 1.
    if (m_Complete)
        return 1.0f;
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Capacity == 0)
        return 0.0f;
    return std::min(1.0f, float(double(m_Buffer.size()) / double(m_Capacity)));
}

size_t DownloadHandlerBuffer::GetDataLength()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Buffer.size();
}

uint32_t DownloadHandlerBuffer::GetFinalError() { return m_OverLimit.load() ? kWebErrorOutOfMemory : kWebErrorOK; }

size_t DownloadHandlerBuffer::GetCapacity()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Capacity;
}

std::vector<uint8_t> DownloadHandlerBuffer::CopyData()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Buffer;
}

uint64_t UploadHandlerRaw::Read(uint8_t* destination, size_t size, size_t count)
{
    if (m_Data.empty())
        return UINT32_MAX;
    // A product too large for size_t is held at the largest value instead of wrapping to a small
    // one; the next line cuts it to what remains.
    const uint64_t wanted = size != 0 && count > SIZE_MAX / size ? SIZE_MAX : uint64_t(size) * count;
    const uint64_t n = std::min<uint64_t>(wanted, GetRemaining());
    if (n == 0)
        return 0;
    std::memcpy(destination, m_Data.data() + m_Position, size_t(n));
    m_Position += n;
    return n;
}

const uint8_t* UploadHandlerRaw::PeekData(size_t wanted, size_t* given)
{
    const uint64_t remaining = GetRemaining();
    if (remaining == 0)
    {
        *given = 0;
        return nullptr;
    }
    *given = size_t(std::min<uint64_t>(wanted, remaining));
    // The pointer leads into m_Data and the position stays put, so a repeated peek gives the same
    // bytes until Advance is called.
    return m_Data.data() + m_Position;
}

namespace
{
struct PrefixLimits
{
    std::mutex lock;
    std::vector<std::pair<std::string, uint64_t>> limits;
};
PrefixLimits& Prefixes()
{
    // Never deleted, so the table can still be used while other statics are being destroyed at
    // exit.
    static PrefixLimits* s_Prefixes = new PrefixLimits();
    return *s_Prefixes;
}
constexpr size_t kMaxPrefixes = 16;
}

void SedgeSetWebRequestByteLimitForPrefix(const std::string& prefix, uint64_t limit)
{
    PrefixLimits& prefixes = Prefixes();
    std::lock_guard<std::mutex> lock(prefixes.lock);
    auto& list = prefixes.limits;
    // Removing the old entry first keeps each prefix once and makes a prefix that is set again the
    // newest, so the oldest setting is the one dropped when the list is full.
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->first == prefix)
        {
            list.erase(it);
            break;
        }
    if (limit == 0 || prefix.empty())
        return;
    if (list.size() == kMaxPrefixes)
        list.erase(list.begin());
    list.emplace_back(prefix, limit);
}

uint64_t SedgeWebRequestByteLimitFor(const std::string& url)
{
    PrefixLimits& prefixes = Prefixes();
    std::lock_guard<std::mutex> lock(prefixes.lock);
    uint64_t limit = ~uint64_t(0);
    // The comparison is by exact bytes, case included. With "ab" at 100 and "abc" at 50, "abcd"
    // gets 50 and "abx" gets 100.
    for (const auto& [prefix, bytes] : prefixes.limits)
        if (url.compare(0, prefix.size(), prefix) == 0)
            limit = std::min(limit, bytes);
    return limit;
}
