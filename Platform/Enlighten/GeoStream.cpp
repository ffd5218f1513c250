/*
 * Moves bytes at a single position shared by reads and writes, and passes formatted error messages
 * to one process-wide handler. A stream over a given byte range refuses writes, while a
 * default-made one grows its own vector until the first non-empty read turns it into a view of
 * what was written.
 */
#include "Platform/Enlighten/GeoStream.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Geo
{
size_t MemoryStream::Read(void* destination, size_t size, size_t count)
{
    const size_t n = size * count;
    if (n == 0)
        return 0;
    // From here on Write refuses, so no resize can move the vector's bytes away from under m_Data.
    if (m_Data == nullptr && !m_Written.empty())
    {
        m_Data = m_Written.data();
        m_Size = m_Written.size();
    }
    // The position may have been set past the end, so it is tested first to keep the subtraction
    // from wrapping. A request that does not fit copies nothing and leaves the position where it
    // was.
    if (m_Position > m_Size || n > m_Size - m_Position)
    {
        m_Ok = false;
        m_Eof = true;
        return 0;
    }
    std::memcpy(destination, m_Data + m_Position, n);
    m_Position += n;
    return count;
}

int64_t MemoryStream::GetRemaining() const
{
    const size_t size = m_Data != nullptr ? m_Size : m_Written.size();
    return m_Position < size ? int64_t(size - m_Position) : 0;
}

bool MemoryStream::SetPosition(int64_t position)
{
    if (position < 0)
        return false;
    m_Position = size_t(position);
    return true;
}

size_t MemoryStream::Write(const void* source, size_t size, size_t count)
{
    const size_t n = size * count;
    if (m_Data != nullptr)
    {
        m_Ok = false;
        return 0;
    }
    // After a seek past the end, the resize fills the gap with zeros.
    if (m_Written.size() < m_Position + n)
        m_Written.resize(m_Position + n);
    if (n != 0)
        std::memcpy(m_Written.data() + m_Position, source, n);
    m_Position += n;
    return count;
}

namespace
{
std::atomic<ErrorHandler> s_Handler {nullptr};
}

void SetErrorHandler(ErrorHandler handler)
{
    s_Handler.store(handler);
}

void ReportError(const char* format, ...)
{
    const ErrorHandler handler = s_Handler.load();
    if (handler == nullptr)
        return;
    // Longer messages are cut to 511 characters and the terminator.
    char message[512];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    handler(message);
}
}
