#pragma once
// System.IO: byte streams (memory and file), File, Directory and Path, as much
// of the class library as the script layer's stores use.
#include "Platform/ScriptRuntime/Declare.h"

namespace System::IO
{
struct FileNotFoundException : IOException
{
    FileNotFoundException() {}
    explicit FileNotFoundException(String* message, Exception* inner = nullptr) : IOException(message, inner) {}
};
struct DirectoryNotFoundException : IOException
{
    DirectoryNotFoundException() {}
    explicit DirectoryNotFoundException(String* message, Exception* inner = nullptr) : IOException(message, inner) {}
};
struct EndOfStreamException : IOException
{
    EndOfStreamException() {}
    explicit EndOfStreamException(String* message, Exception* inner = nullptr) : IOException(message, inner) {}
};
}

namespace System
{
struct UnauthorizedAccessException : SystemException
{
    UnauthorizedAccessException() {}
    explicit UnauthorizedAccessException(String* message, Exception* inner = nullptr) : SystemException(message, inner) {}
};
}

namespace System::IO
{
enum class FileMode : int32_t
{
    CreateNew = 1,
    Create = 2,
    Open = 3,
    OpenOrCreate = 4,
    Truncate = 5,
    Append = 6,
};

enum class FileAccess : int32_t
{
    Read = 1,
    Write = 2,
    ReadWrite = 3,
};

// Sharing is advisory on this platform: other openers are not refused.
enum class FileShare : int32_t
{
    None = 0,
    Read = 1,
    Write = 2,
    ReadWrite = 3,
    Delete = 4,
};

enum class SeekOrigin : int32_t
{
    Begin = 0,
    Current = 1,
    End = 2,
};

struct Stream : Object
{
    virtual bool get_CanRead() { return false; }
    virtual bool get_CanWrite() { return false; }
    virtual bool get_CanSeek() { return false; }
    virtual int64_t get_Length();
    virtual int64_t get_Position();
    virtual void set_Position(int64_t value);
    virtual int64_t Seek(int64_t offset, SeekOrigin origin);
    virtual void Flush() {}
    virtual void Close() {}
    void Dispose() { Close(); }

    // Script members over the byte-span forms below.
    int32_t Read(sr::Array<uint8_t>* buffer, int32_t offset, int32_t count);
    void Write(sr::Array<uint8_t>* buffer, int32_t offset, int32_t count);
    int32_t ReadByte();
    void WriteByte(uint8_t value);

    // What a stream implements: up to `count` bytes read (0 at the end), all
    // `count` bytes written or an exception.
    virtual int32_t ReadBytes(uint8_t* destination, int32_t count);
    virtual void WriteBytes(const uint8_t* source, int32_t count);
};

// A stream over a byte array in the collected heap; grows when made without one.
struct MemoryStream : Stream
{
    sr::Array<uint8_t>* _buffer;
    int32_t _length;
    int32_t _position;
    bool _expandable;
    bool _writable;
    bool _isOpen;

    MemoryStream();
    explicit MemoryStream(int32_t capacity);
    // Reads and writes inside `buffer` without growing it.
    explicit MemoryStream(sr::Array<uint8_t>* buffer, bool writable = true);

    bool get_CanRead() override { return _isOpen; }
    bool get_CanWrite() override { return _isOpen && _writable; }
    bool get_CanSeek() override { return _isOpen; }
    int64_t get_Length() override;
    int64_t get_Position() override;
    void set_Position(int64_t value) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    void Close() override { _isOpen = false; }
    int32_t ReadBytes(uint8_t* destination, int32_t count) override;
    void WriteBytes(const uint8_t* source, int32_t count) override;

    sr::Array<uint8_t>* ToArray();
    int32_t get_Capacity() const { return _buffer == nullptr ? 0 : _buffer->get_Length(); }

private:
    void EnsureOpen();
};

// A file through POSIX descriptors with one buffer for reads or writes.
struct FileStream : Stream
{
    String* _path;
    sr::Array<uint8_t>* _buffer; // pointer-free bytes in the collected heap
    int32_t _fd;
    int32_t _bufferSize;
    int32_t _readPos;   // next unread byte of the read buffer
    int32_t _readLen;   // bytes in the read buffer
    int32_t _writePos;  // bytes waiting in the write buffer
    FileAccess _access;
    bool _isOpen;
    int64_t _filePos;   // descriptor position (start of the read buffer's bytes, or of the pending write)

    FileStream() { _fd = -1; }
    FileStream(String* path, FileMode mode);
    FileStream(String* path, FileMode mode, FileAccess access);
    FileStream(String* path, FileMode mode, FileAccess access, FileShare share, int32_t bufferSize = 4096);

    bool get_CanRead() override { return _isOpen && (static_cast<int32_t>(_access) & 1) != 0; }
    bool get_CanWrite() override { return _isOpen && (static_cast<int32_t>(_access) & 2) != 0; }
    bool get_CanSeek() override { return _isOpen; }
    String* get_Name() { return _path; }
    int64_t get_Length() override;
    int64_t get_Position() override;
    void set_Position(int64_t value) override { Seek(value, SeekOrigin::Begin); }
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    void Flush() override;
    // flushToDisk: also asks the system to put the bytes on the storage device.
    void Flush(bool flushToDisk);
    void Close() override;
    void Finalize() override;
    int32_t ReadBytes(uint8_t* destination, int32_t count) override;
    void WriteBytes(const uint8_t* source, int32_t count) override;

private:
    void Open(String* path, FileMode mode, FileAccess access, int32_t bufferSize);
    void EnsureOpen();
    void FlushWriteBuffer();
    void DropReadBuffer();
};

struct File
{
    static bool Exists(String* path);
    static void Delete(String* path); // a missing file is not an error
    // Renames; an existing destination fails unless overwrite, which replaces
    // it in one step (a reader sees the old file or the new one, never a mix).
    static void Move(String* source, String* destination, bool overwrite = false);
    static sr::Array<uint8_t>* ReadAllBytes(String* path);
    static void WriteAllBytes(String* path, sr::Array<uint8_t>* bytes);
};

struct Directory
{
    static bool Exists(String* path);
    // Creates the folder and its missing parents.
    static void CreateDirectory(String* path);
};

struct Path
{
    static constexpr char16_t DirectorySeparatorChar = u'/';
    static String* Combine(String* a, String* b);
    static String* GetFileName(String* path);
    static String* GetDirectoryName(String* path);
};
}
