#pragma once
// The GI kit's stream interface, through which its readers and writers move
// data, a stream over memory, and the kit's error channel.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Geo
{
class IGeoStream
{
public:
    virtual ~IGeoStream() = default;
    // Elements read (count, or 0 on failure).
    virtual size_t Read(void* destination, size_t size, size_t count) = 0;
    // The kit's own operation: the bytes left before the end of the stream, or
    // -1 when the stream cannot tell; readers bound lengths read from data by it.
    virtual int64_t GetRemaining() const { return -1; }
    virtual int64_t GetPosition() const = 0;
    virtual bool SetPosition(int64_t position) = 0;
    virtual bool IsEof() const = 0;
    virtual bool IsOk() const = 0;
    virtual size_t Write(const void* source, size_t size, size_t count) = 0;

    template<class T>
    bool ReadValue(T& value) { return Read(&value, sizeof(T), 1) == 1; }
    template<class T>
    bool WriteValue(const T& value) { return Write(&value, sizeof(T), 1) == 1; }
};

// Reads from a byte range (not owned) or writes into its own byte vector.
class MemoryStream : public IGeoStream
{
public:
    MemoryStream() = default;
    MemoryStream(const void* data, size_t size) : m_Data(static_cast<const uint8_t*>(data)), m_Size(size) {}

    size_t Read(void* destination, size_t size, size_t count) override;
    int64_t GetRemaining() const override;
    int64_t GetPosition() const override { return int64_t(m_Position); }
    bool SetPosition(int64_t position) override;
    bool IsEof() const override { return m_Eof; }
    bool IsOk() const override { return m_Ok; }
    size_t Write(const void* source, size_t size, size_t count) override;

    const std::vector<uint8_t>& Written() const { return m_Written; }

private:
    const uint8_t* m_Data = nullptr;
    size_t m_Size = 0;
    size_t m_Position = 0;
    bool m_Ok = true;
    bool m_Eof = false;
    std::vector<uint8_t> m_Written;
};

// The kit reports errors through one handler (none: they are dropped).
typedef void (*ErrorHandler)(const char* message);
void SetErrorHandler(ErrorHandler handler);
void ReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));
}
