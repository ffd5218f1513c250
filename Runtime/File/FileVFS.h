#pragma once
// A file opened for reading through the virtual file system, with its own
// position: what the open-file caches hold.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"

class FileAccessor;
struct FileSystemEntry;

class FileVFS
{
public:
    FileVFS();
    ~FileVFS();
    FileVFS(const FileVFS&) = delete;
    FileVFS& operator=(const FileVFS&) = delete;

    // Resolves the path through the file system, builds an entry and opens it.
    bool Open(const char* path, int32_t permission, uint32_t flags = 0);
    // Repeats reads from position until size bytes arrived, a read fails or
    // returns nothing; answers the bytes read and leaves the position after them.
    uint64_t ReadAt(uint64_t position, void* buffer, uint64_t size);
    // Logs "Closing file <path>" when the close fails; frees entry and accessor either way.
    bool Close();
    bool IsOpen() const { return m_Entry != nullptr && m_Accessor != nullptr; }

    uint64_t GetPosition() const { return m_Position; }
    const core::string& GetPath() const { return m_Path; }

private:
    FileSystemEntry* m_Entry;
    FileAccessor* m_Accessor;
    uint64_t m_Position;
    core::string m_Path;
};
