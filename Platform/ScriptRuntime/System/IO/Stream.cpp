#include "Platform/ScriptRuntime/System/IO/Stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace System::IO
{
namespace
{
[[noreturn]] void RaiseNotSupported(const char* what)
{
    sr::Raise<NotSupportedException>(what);
}

[[noreturn]] void RaiseClosed()
{
    sr::Raise(sr::New<ObjectDisposedException>(sr::Str("Cannot access a closed Stream.")));
}

// The class library's exception for an errno of a file operation on `path`.
[[noreturn]] void RaiseForErrno(int error, const std::string& what, const std::string& path)
{
    std::string message = what + " '" + path + "': " + std::strerror(error);
    switch (error)
    {
    case ENOENT:
        sr::Raise<FileNotFoundException>(message.c_str());
    case ENOTDIR:
        sr::Raise<DirectoryNotFoundException>(message.c_str());
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        sr::Raise<UnauthorizedAccessException>(message.c_str());
    default:
        sr::Raise<IOException>(message.c_str());
    }
}

std::string PathText(String* path, const char* parameter)
{
    if (path == nullptr)
        sr::Raise(sr::NewArgumentNullException(parameter));
    if (path->m_Length == 0)
        sr::Raise(sr::New<ArgumentException>(sr::Str("Empty path name is not legal."), sr::Str(parameter)));
    return sr::ToUtf8(path);
}

void CheckSpan(sr::Array<uint8_t>* buffer, int32_t offset, int32_t count)
{
    if (buffer == nullptr)
        sr::Raise(sr::NewArgumentNullException("buffer"));
    if (offset < 0 || count < 0)
        sr::Raise(sr::New<ArgumentOutOfRangeException>(sr::Str(offset < 0 ? "offset" : "count")));
    if (buffer->get_Length() - offset < count)
        sr::Raise(sr::New<ArgumentException>(sr::Str("Offset and length were out of bounds for the array.")));
}
}

// --- Stream

int64_t Stream::get_Length()
{
    RaiseNotSupported("Stream does not support seeking.");
}

int64_t Stream::get_Position()
{
    RaiseNotSupported("Stream does not support seeking.");
}

void Stream::set_Position(int64_t)
{
    RaiseNotSupported("Stream does not support seeking.");
}

int64_t Stream::Seek(int64_t, SeekOrigin)
{
    RaiseNotSupported("Stream does not support seeking.");
}

int32_t Stream::ReadBytes(uint8_t*, int32_t)
{
    RaiseNotSupported("Stream does not support reading.");
}

void Stream::WriteBytes(const uint8_t*, int32_t)
{
    RaiseNotSupported("Stream does not support writing.");
}

int32_t Stream::Read(sr::Array<uint8_t>* buffer, int32_t offset, int32_t count)
{
    CheckSpan(buffer, offset, count);
    return ReadBytes(buffer->data() + offset, count);
}

void Stream::Write(sr::Array<uint8_t>* buffer, int32_t offset, int32_t count)
{
    CheckSpan(buffer, offset, count);
    WriteBytes(buffer->data() + offset, count);
}

int32_t Stream::ReadByte()
{
    uint8_t value = 0;
    return ReadBytes(&value, 1) == 1 ? value : -1;
}

void Stream::WriteByte(uint8_t value)
{
    WriteBytes(&value, 1);
}

// --- MemoryStream

MemoryStream::MemoryStream() : MemoryStream(0)
{
}

MemoryStream::MemoryStream(int32_t capacity)
{
    if (capacity < 0)
        sr::Raise(sr::New<ArgumentOutOfRangeException>(sr::Str("capacity")));
    _buffer = sr::Array<uint8_t>::New(capacity);
    _expandable = true;
    _writable = true;
    _isOpen = true;
}

MemoryStream::MemoryStream(sr::Array<uint8_t>* buffer, bool writable)
{
    if (buffer == nullptr)
        sr::Raise(sr::NewArgumentNullException("buffer"));
    _buffer = buffer;
    _length = buffer->get_Length();
    _writable = writable;
    _isOpen = true;
}

void MemoryStream::EnsureOpen()
{
    if (!_isOpen)
        RaiseClosed();
}

int64_t MemoryStream::get_Length()
{
    EnsureOpen();
    return _length;
}

int64_t MemoryStream::get_Position()
{
    EnsureOpen();
    return _position;
}

void MemoryStream::set_Position(int64_t value)
{
    EnsureOpen();
    if (value < 0 || value > INT32_MAX)
        sr::Raise(sr::New<ArgumentOutOfRangeException>(sr::Str("value")));
    _position = static_cast<int32_t>(value);
}

int64_t MemoryStream::Seek(int64_t offset, SeekOrigin origin)
{
    EnsureOpen();
    int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? _position : _length;
    int64_t target = base + offset;
    if (target < 0)
        sr::Raise<IOException>("An attempt was made to move the position before the beginning of the stream.");
    set_Position(target);
    return _position;
}

int32_t MemoryStream::ReadBytes(uint8_t* destination, int32_t count)
{
    EnsureOpen();
    int32_t available = _length - _position;
    if (available <= 0 || count <= 0)
        return 0;
    int32_t n = count < available ? count : available;
    std::memcpy(destination, _buffer->data() + _position, static_cast<size_t>(n));
    _position += n;
    return n;
}

void MemoryStream::WriteBytes(const uint8_t* source, int32_t count)
{
    EnsureOpen();
    if (!_writable)
        RaiseNotSupported("Stream does not support writing.");
    if (count <= 0)
        return;
    if (count > INT32_MAX - _position)
        sr::Raise<IOException>("Stream was too long.");
    int32_t end = _position + count;
    if (end > _buffer->get_Length())
    {
        if (!_expandable)
            RaiseNotSupported("Memory stream is not expandable.");
        int64_t grown = static_cast<int64_t>(_buffer->get_Length()) * 2;
        int32_t capacity = static_cast<int32_t>(grown > INT32_MAX ? INT32_MAX : grown);
        if (capacity < 256)
            capacity = 256;
        if (capacity < end)
            capacity = end;
        auto* buffer = sr::Array<uint8_t>::New(capacity);
        std::memcpy(buffer->data(), _buffer->data(), static_cast<size_t>(_length));
        _buffer = buffer;
    }
    if (_position > _length)
        std::memset(_buffer->data() + _length, 0, static_cast<size_t>(_position - _length));
    std::memcpy(_buffer->data() + _position, source, static_cast<size_t>(count));
    _position = end;
    if (end > _length)
        _length = end;
}

sr::Array<uint8_t>* MemoryStream::ToArray()
{
    auto* copy = sr::Array<uint8_t>::New(_length);
    std::memcpy(copy->data(), _buffer->data(), static_cast<size_t>(_length));
    return copy;
}

// --- FileStream

FileStream::FileStream(String* path, FileMode mode)
{
    Open(path, mode, mode == FileMode::Append ? FileAccess::Write : FileAccess::ReadWrite, 4096);
}

FileStream::FileStream(String* path, FileMode mode, FileAccess access)
{
    Open(path, mode, access, 4096);
}

FileStream::FileStream(String* path, FileMode mode, FileAccess access, FileShare, int32_t bufferSize)
{
    Open(path, mode, access, bufferSize);
}

void FileStream::Open(String* path, FileMode mode, FileAccess access, int32_t bufferSize)
{
    _fd = -1;
    std::string file = PathText(path, "path");
    if (bufferSize <= 0)
        sr::Raise(sr::New<ArgumentOutOfRangeException>(sr::Str("bufferSize"), sr::Str("Positive number required.")));
    int accessBits = static_cast<int32_t>(access);
    if (accessBits < 1 || accessBits > 3)
        sr::Raise(sr::New<ArgumentOutOfRangeException>(sr::Str("access")));
    int flags = O_CLOEXEC | (accessBits == 1 ? O_RDONLY : accessBits == 2 ? O_WRONLY : O_RDWR);
    bool writes = (accessBits & 2) != 0;
    switch (mode)
    {
    case FileMode::CreateNew:
        flags |= O_CREAT | O_EXCL;
        break;
    case FileMode::Create:
        flags |= O_CREAT | O_TRUNC;
        break;
    case FileMode::Open:
        break;
    case FileMode::OpenOrCreate:
        flags |= O_CREAT;
        break;
    case FileMode::Truncate:
        flags |= O_TRUNC;
        break;
    case FileMode::Append:
        flags |= O_CREAT;
        break;
    default:
        sr::Raise(sr::New<ArgumentOutOfRangeException>(sr::Str("mode")));
    }
    if (mode != FileMode::Open && mode != FileMode::OpenOrCreate && !writes)
        sr::Raise(sr::New<ArgumentException>(sr::Str("Combining this file mode with read-only access is not valid."), sr::Str("access")));
    int fd = ::open(file.c_str(), flags, 0666);
    if (fd < 0)
        RaiseForErrno(errno, "Could not open file", file);
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
    {
        ::close(fd);
        sr::Raise<UnauthorizedAccessException>(("Access to the path '" + file + "' is denied: it is a folder.").c_str());
    }
    _fd = fd;
    _path = path;
    _access = access;
    _bufferSize = bufferSize;
    _buffer = sr::Array<uint8_t>::New(bufferSize);
    _isOpen = true;
    if (mode == FileMode::Append)
        _filePos = ::lseek(fd, 0, SEEK_END);
}

void FileStream::EnsureOpen()
{
    if (!_isOpen)
        RaiseClosed();
}

void FileStream::FlushWriteBuffer()
{
    const uint8_t* data = _buffer->data();
    int32_t done = 0;
    while (done < _writePos)
    {
        ssize_t n = ::pwrite(_fd, data + done, static_cast<size_t>(_writePos - done), _filePos + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            int error = n < 0 ? errno : EIO;
            _writePos = 0;
            RaiseForErrno(error, "Could not write file", sr::ToUtf8(_path));
        }
        done += static_cast<int32_t>(n);
    }
    _filePos += _writePos;
    _writePos = 0;
}

void FileStream::DropReadBuffer()
{
    // The descriptor position stays at the buffer's start; the logical position
    // moves by what was consumed.
    _filePos += _readPos;
    _readPos = _readLen = 0;
}

int64_t FileStream::get_Length()
{
    EnsureOpen();
    struct stat info;
    if (::fstat(_fd, &info) != 0)
        RaiseForErrno(errno, "Could not read the length of", sr::ToUtf8(_path));
    int64_t length = info.st_size;
    int64_t pendingEnd = _filePos + _writePos;
    return pendingEnd > length ? pendingEnd : length;
}

int64_t FileStream::get_Position()
{
    EnsureOpen();
    return _filePos + _readPos + _writePos;
}

int64_t FileStream::Seek(int64_t offset, SeekOrigin origin)
{
    EnsureOpen();
    int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? get_Position() : get_Length();
    int64_t target = base + offset;
    if (target < 0)
        sr::Raise<IOException>("An attempt was made to move the position before the beginning of the stream.");
    if (_writePos > 0)
        FlushWriteBuffer();
    _readPos = _readLen = 0;
    _filePos = target;
    return target;
}

void FileStream::Flush()
{
    Flush(false);
}

void FileStream::Flush(bool flushToDisk)
{
    EnsureOpen();
    if (_writePos > 0)
        FlushWriteBuffer();
    if (flushToDisk && get_CanWrite() && ::fsync(_fd) != 0)
        RaiseForErrno(errno, "Could not flush file", sr::ToUtf8(_path));
}

void FileStream::Close()
{
    if (!_isOpen)
        return;
    _isOpen = false;
    try
    {
        if (_writePos > 0)
            FlushWriteBuffer();
    }
    catch (...)
    {
        ::close(_fd);
        _fd = -1;
        throw;
    }
    int result = ::close(_fd);
    int error = errno;
    _fd = -1;
    if (result != 0 && error != EINTR)
        RaiseForErrno(error, "Could not close file", sr::ToUtf8(_path));
}

void FileStream::Finalize()
{
    if (_isOpen && _fd >= 0)
    {
        _isOpen = false;
        ::close(_fd);
        _fd = -1;
    }
}

int32_t FileStream::ReadBytes(uint8_t* destination, int32_t count)
{
    EnsureOpen();
    if (!get_CanRead())
        RaiseNotSupported("Stream does not support reading.");
    if (_writePos > 0)
        FlushWriteBuffer();
    int32_t copied = 0;
    while (copied < count)
    {
        if (_readPos == _readLen)
        {
            DropReadBuffer();
            // Large reads skip the buffer.
            if (count - copied >= _bufferSize)
            {
                ssize_t n = ::pread(_fd, destination + copied, static_cast<size_t>(count - copied), _filePos);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    RaiseForErrno(errno, "Could not read file", sr::ToUtf8(_path));
                if (n == 0)
                    break;
                _filePos += n;
                copied += static_cast<int32_t>(n);
                continue;
            }
            ssize_t n = ::pread(_fd, _buffer->data(), static_cast<size_t>(_bufferSize), _filePos);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                RaiseForErrno(errno, "Could not read file", sr::ToUtf8(_path));
            if (n == 0)
                break;
            _readLen = static_cast<int32_t>(n);
        }
        int32_t take = std::min(count - copied, _readLen - _readPos);
        std::memcpy(destination + copied, _buffer->data() + _readPos, static_cast<size_t>(take));
        _readPos += take;
        copied += take;
    }
    return copied;
}

void FileStream::WriteBytes(const uint8_t* source, int32_t count)
{
    EnsureOpen();
    if (!get_CanWrite())
        RaiseNotSupported("Stream does not support writing.");
    if (_readLen > 0)
    {
        _filePos += _readPos;
        _readPos = _readLen = 0;
    }
    while (count > 0)
    {
        if (_writePos == _bufferSize)
            FlushWriteBuffer();
        int32_t take = std::min(count, _bufferSize - _writePos);
        std::memcpy(_buffer->data() + _writePos, source, static_cast<size_t>(take));
        _writePos += take;
        source += take;
        count -= take;
    }
}

// --- File, Directory, Path

bool File::Exists(String* path)
{
    if (path == nullptr || path->m_Length == 0)
        return false;
    struct stat info;
    return ::stat(sr::ToUtf8(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void File::Delete(String* path)
{
    std::string file = PathText(path, "path");
    if (::unlink(file.c_str()) != 0 && errno != ENOENT)
        RaiseForErrno(errno, "Could not delete", file);
}

void File::Move(String* source, String* destination, bool overwrite)
{
    std::string from = PathText(source, "sourceFileName");
    std::string to = PathText(destination, "destFileName");
    struct stat info;
    if (::stat(from.c_str(), &info) != 0)
        RaiseForErrno(errno, "Could not find file", from);
    if (!overwrite && ::stat(to.c_str(), &info) == 0)
        sr::Raise<IOException>(("Cannot create '" + to + "' because a file with the same name already exists.").c_str());
    if (::rename(from.c_str(), to.c_str()) != 0)
        RaiseForErrno(errno, "Could not move file to", to);
}

sr::Array<uint8_t>* File::ReadAllBytes(String* path)
{
    auto* stream = sr::New<FileStream>(path, FileMode::Open, FileAccess::Read, FileShare::Read, 4096);
    int64_t length = stream->get_Length();
    if (length > INT32_MAX)
    {
        stream->Close();
        sr::Raise<IOException>("The file is too long.");
    }
    auto* bytes = sr::Array<uint8_t>::New(static_cast<int32_t>(length));
    int32_t got = stream->ReadBytes(bytes->data(), static_cast<int32_t>(length));
    stream->Close();
    if (got != length)
        sr::Raise<IOException>("The file changed while it was read.");
    return bytes;
}

void File::WriteAllBytes(String* path, sr::Array<uint8_t>* bytes)
{
    if (bytes == nullptr)
        sr::Raise(sr::NewArgumentNullException("bytes"));
    auto* stream = sr::New<FileStream>(path, FileMode::Create, FileAccess::Write, FileShare::Read, 4096);
    stream->WriteBytes(bytes->data(), bytes->get_Length());
    stream->Close();
}

bool Directory::Exists(String* path)
{
    if (path == nullptr || path->m_Length == 0)
        return false;
    struct stat info;
    return ::stat(sr::ToUtf8(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void Directory::CreateDirectory(String* path)
{
    std::string folder = PathText(path, "path");
    for (size_t i = 1; i <= folder.size(); ++i)
    {
        if (i != folder.size() && folder[i] != '/')
            continue;
        std::string part = folder.substr(0, i);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            RaiseForErrno(errno, "Could not create folder", part);
    }
    if (!Exists(path))
        sr::Raise<IOException>(("Could not create folder '" + folder + "': a file has that name.").c_str());
}

String* Path::Combine(String* a, String* b)
{
    if (a == nullptr || b == nullptr)
        sr::Raise(sr::NewArgumentNullException(a == nullptr ? "path1" : "path2"));
    if (b->m_Length == 0)
        return a;
    if (a->m_Length == 0 || b->m_FirstChar[0] == DirectorySeparatorChar)
        return b;
    if (a->m_FirstChar[a->m_Length - 1] == DirectorySeparatorChar)
        return String::Concat(a, b);
    return String::Concat(a, sr::Str("/"), b);
}

String* Path::GetFileName(String* path)
{
    if (path == nullptr)
        return nullptr;
    for (int32_t i = path->m_Length - 1; i >= 0; --i)
        if (path->m_FirstChar[i] == DirectorySeparatorChar)
            return path->Substring(i + 1);
    return path;
}

String* Path::GetDirectoryName(String* path)
{
    if (path == nullptr || path->m_Length == 0)
        return nullptr;
    for (int32_t i = path->m_Length - 1; i >= 0; --i)
        if (path->m_FirstChar[i] == DirectorySeparatorChar)
            return i == 0 ? sr::Str("/") : path->Substring(0, i);
    return sr::EmptyString();
}
}

namespace sr
{
void RegisterIOLibrary()
{
    using namespace System;
    using namespace System::IO;
    Image* core = CoreImage();
    DefineClass<UnauthorizedAccessException, SystemException>(core, "System", "UnauthorizedAccessException");
    DefineClass<FileNotFoundException, IOException>(core, "System.IO", "FileNotFoundException");
    DefineClass<DirectoryNotFoundException, IOException>(core, "System.IO", "DirectoryNotFoundException");
    DefineClass<EndOfStreamException, IOException>(core, "System.IO", "EndOfStreamException");
    DefineEnum<FileMode>(core, "System.IO", "FileMode")
        .EnumValue("CreateNew", FileMode::CreateNew)
        .EnumValue("Create", FileMode::Create)
        .EnumValue("Open", FileMode::Open)
        .EnumValue("OpenOrCreate", FileMode::OpenOrCreate)
        .EnumValue("Truncate", FileMode::Truncate)
        .EnumValue("Append", FileMode::Append);
    DefineEnum<FileAccess>(core, "System.IO", "FileAccess")
        .EnumValue("Read", FileAccess::Read)
        .EnumValue("Write", FileAccess::Write)
        .EnumValue("ReadWrite", FileAccess::ReadWrite);
    DefineEnum<FileShare>(core, "System.IO", "FileShare")
        .EnumValue("None", FileShare::None)
        .EnumValue("Read", FileShare::Read)
        .EnumValue("Write", FileShare::Write)
        .EnumValue("ReadWrite", FileShare::ReadWrite)
        .EnumValue("Delete", FileShare::Delete);
    DefineEnum<SeekOrigin>(core, "System.IO", "SeekOrigin")
        .EnumValue("Begin", SeekOrigin::Begin)
        .EnumValue("Current", SeekOrigin::Current)
        .EnumValue("End", SeekOrigin::End);
    DefineClass<Stream, Object>(core, "System.IO", "Stream")
        .Flags(kClassAbstract)
        .Method<&Stream::Read>("Read", {"buffer", "offset", "count"})
        .Method<&Stream::Write>("Write", {"buffer", "offset", "count"})
        .Method<&Stream::ReadByte>("ReadByte")
        .Method<&Stream::WriteByte>("WriteByte", {"value"})
        .VirtualMethod<&Stream::Flush>("Flush")
        .VirtualMethod<&Stream::Close>("Close")
        .Method<&Stream::Dispose>("Dispose")
        .VirtualMethod<&Stream::get_Length>("get_Length")
        .VirtualMethod<&Stream::get_Position>("get_Position")
        .VirtualMethod<&Stream::set_Position>("set_Position", {"value"});
    DefineClass<MemoryStream, Stream>(core, "System.IO", "MemoryStream")
        .Field("_buffer", &MemoryStream::_buffer, kFieldPrivate)
        .Field("_length", &MemoryStream::_length, kFieldPrivate)
        .Field("_position", &MemoryStream::_position, kFieldPrivate)
        .Method<&MemoryStream::ToArray>("ToArray");
    DefineClass<FileStream, Stream>(core, "System.IO", "FileStream")
        .Field("_path", &FileStream::_path, kFieldPrivate)
        .Method<&FileStream::get_Name>("get_Name");
}
}
