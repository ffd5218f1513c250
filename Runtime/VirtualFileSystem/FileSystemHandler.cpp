/*
 * Supplies default bodies for the virtual operations, so that a concrete handler overrides just
 * what it offers. Defaults that receive an entry mostly record NotSupported in it and answer
 * false, zero or an empty value; those that receive only a path have no entry to mark and simply
 * answer. A few defaults do real work: attaching an entry, cutting out a file name, and routing
 * DeleteRecursive to Delete.
 */
#include "Runtime/VirtualFileSystem/FileSystemHandler.h"

#include <cstring>

// A '/' wins wherever it stands: "a/b\c" gives "b\c", while "a\b" gives "b". A path ending in its
// separator gives an empty name, and the result points into path, so it lives no longer than path
// does.
const char* FileAccessorHandler::AfterLastSeparator(const char* path)
{
    if (path == nullptr)
        return nullptr;
    if (const char* slash = strrchr(path, '/'))
        return slash + 1;
    if (const char* backslash = strrchr(path, '\\'))
        return backslash + 1;
    return path;
}

// Defaults of an operation a handler does not offer.

bool FileAccessorHandler::Open(FileSystemEntry& entry, int32_t, uint32_t) { SetNotSupported(entry); return false; }
// The count is cleared here and in the three defaults below, so a caller that looks only at the
// count sees that nothing was moved.
bool FileAccessorHandler::ReadAt(FileSystemEntry& entry, uint64_t, uint64_t, void*, uint64_t& bytesRead) { bytesRead = 0; SetNotSupported(entry); return false; }
bool FileAccessorHandler::Read(FileSystemEntry& entry, uint64_t, void*, uint64_t& bytesRead) { bytesRead = 0; SetNotSupported(entry); return false; }
bool FileAccessorHandler::WriteAt(FileSystemEntry& entry, uint64_t, uint64_t, const void*, uint64_t& bytesWritten) { bytesWritten = 0; SetNotSupported(entry); return false; }
bool FileAccessorHandler::Write(FileSystemEntry& entry, uint64_t, const void*, uint64_t& bytesWritten) { bytesWritten = 0; SetNotSupported(entry); return false; }
// Leaves handle as it is; a handler that stores an open object there has to override this to
// release it.
bool FileAccessorHandler::Close(FileSystemEntry& entry) { SetNotSupported(entry); return false; }
bool FileAccessorHandler::Seek(FileSystemEntry& entry, int64_t, int32_t) { SetNotSupported(entry); return false; }
// 0 is also a valid position, so the return value alone does not show the failure; lastError does.
int64_t FileAccessorHandler::Position(FileSystemEntry& entry) { SetNotSupported(entry); return 0; }
bool FileAccessorHandler::SetLength(FileSystemEntry& entry, uint64_t) { SetNotSupported(entry); return false; }
uint64_t FileAccessorHandler::Size(FileSystemEntry& entry) { SetNotSupported(entry); return 0; }

// Claims no path until a handler overrides it.
bool FileSystemHandler::HandlesPath(const char*) { return false; }
// Returning the path unchanged has a meaning: HandlerChain::ToAbsolutePath takes it as no answer
// and asks the next handler.
core::string FileSystemHandler::ToAbsolutePath(const char* path) { return core::string(path != nullptr ? path : ""); }
bool FileSystemHandler::IsAbsolutePath(const char*) { return false; }

// One object serves both fields, because a FileSystemHandler is also a FileAccessorHandler.
void FileSystemHandler::AttachEntry(FileSystemEntry& entry)
{
    entry.pathHandler = this;
    entry.fileHandler = this;
}

// The default keeps no state per entry, so there is nothing to undo.
void FileSystemHandler::DetachEntry(FileSystemEntry&) {}
// Leaves parent untouched.
bool FileSystemHandler::GetParentPath(const char*, core::string&) { return false; }

// Looks for '/' only, unlike AfterLastSeparator: "a\b" comes back whole, "a/b" gives "b" and "a/"
// gives an empty name.
const char* FileSystemHandler::GetFileName(const char* path)
{
    if (path == nullptr)
        return nullptr;
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

bool FileSystemHandler::IsDirectory(FileSystemEntry& entry) { SetNotSupported(entry); return false; }
bool FileSystemHandler::IsFlag2Set(FileSystemEntry& entry) { SetNotSupported(entry); return false; }
bool FileSystemHandler::IsSymLink(FileSystemEntry& entry) { SetNotSupported(entry); return false; }
bool FileSystemHandler::IsReadOnly(FileSystemEntry& entry) { SetNotSupported(entry); return false; }
DateTime FileSystemHandler::GetLastModified(FileSystemEntry& entry) { SetNotSupported(entry); return DateTime(); }
bool FileSystemHandler::IsFileLocked(FileSystemEntry& entry) { SetNotSupported(entry); return false; }
bool FileSystemHandler::SetFileFlags(FileSystemEntry& entry, uint32_t, uint32_t) { SetNotSupported(entry); return false; }
bool FileSystemHandler::CreateAsFile(FileSystemEntry& entry) { SetNotSupported(entry); return false; }
bool FileSystemHandler::CreateAsDirectory(FileSystemEntry& entry) { SetNotSupported(entry); return false; }
bool FileSystemHandler::Delete(FileSystemEntry& entry, bool) { SetNotSupported(entry); return false; }
// Calls the virtual Delete, so a handler that overrides Delete gets this one as well.
bool FileSystemHandler::DeleteRecursive(FileSystemEntry& entry) { return Delete(entry, true); }
bool FileSystemHandler::GetCanonicalPath(FileSystemEntry& entry, FileSystemEntry&) { SetNotSupported(entry); return false; }
bool FileSystemHandler::Lock(FileSystemEntry& entry, int32_t) { SetNotSupported(entry); return false; }
bool FileSystemHandler::SetReadOnly(FileSystemEntry& entry, bool) { SetNotSupported(entry); return false; }
// The error goes into the source entry, here and in Move; the target entry is not touched.
bool FileSystemHandler::Copy(FileSystemEntry& from, FileSystemEntry&) { SetNotSupported(from); return false; }
bool FileSystemHandler::Move(FileSystemEntry& from, FileSystemEntry&) { SetNotSupported(from); return false; }

bool FileSystemHandler::GetFileLocation(FileSystemEntry& entry, char* outPath, size_t outPathSize, uint64_t& offset, uint64_t& size)
{
    // The path is emptied only when the buffer has room for the NUL, so a null or zero-sized
    // buffer is accepted.
    if (outPath != nullptr && outPathSize > 0)
        outPath[0] = '\0';
    offset = 0;
    size = 0;
    SetNotSupported(entry);
    return false;
}

// Adds no records and leaves the total alone, so listings gathered from several handlers are not
// disturbed.
bool FileSystemHandler::Enumerate(FileSystemEntry& entry, FileEntryInfoArray&, bool, uint64_t&, uint32_t) { SetNotSupported(entry); return false; }
bool FileSystemHandler::Touch(FileSystemEntry& entry) { SetNotSupported(entry); return false; }
bool FileSystemHandler::SetLastModified(FileSystemEntry& entry, DateTime) { SetNotSupported(entry); return false; }
// In a HandlerChain, a handler that keeps this default is passed over by FindExisting and so is
// not asked for sizes or times.
bool FileSystemHandler::Exists(FileSystemEntry& entry) { SetNotSupported(entry); return false; }
bool FileSystemHandler::ResolvesRelativePaths(const char*) { return false; }
