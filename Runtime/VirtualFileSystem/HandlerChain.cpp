/*
 * Answers handler calls by walking a list of handlers from the newest to the oldest. Queries such
 * as size or directory status first find the handler in which the entry exists and ask that one;
 * many other operations are offered to each handler in turn until one succeeds. A successful Open
 * is expected to point the entry at the handler that took it, so the chain's own read, write and
 * seek just report failure. Enumerate differs: it asks all handlers and merges their records.
 */
#include "Runtime/VirtualFileSystem/HandlerChain.h"

#include <cstring>
#include <set>
#include <string>

HandlerChain::HandlerChain()
    : m_Handlers(kMemDynamicArray)
{
}

// Null is ignored. A handler added twice is kept twice and can be asked twice.
void HandlerChain::Add(FileSystemHandler* handler)
{
    if (handler != nullptr)
        m_Handlers.push_back(handler);
}

// Newest first.
#define FOR_EACH_HANDLER(h) \
    for (size_t index_ = m_Handlers.size(); index_-- > 0;) \
        if (FileSystemHandler* h = m_Handlers[index_])

// The probes run on the caller's entry, so a handler that lacks the path may leave its error in
// lastError even when an older one has it.
FileSystemHandler* HandlerChain::FindExisting(FileSystemEntry& entry)
{
    // The index is tested before it is lowered: two handlers are visited as 1, then 0, and an
    // empty list ends at once.
    FOR_EACH_HANDLER(handler)
    {
        if (handler->Exists(entry))
            return handler;
    }
    return nullptr;
}

// An entry opened through the chain is re-pointed by the handler that opened
// it, so later file operations go straight to that handler.
bool HandlerChain::Open(FileSystemEntry& entry, int32_t permission, uint32_t flags)
{
    FOR_EACH_HANDLER(handler)
    {
        if (handler->Open(entry, permission, flags))
            return true;
        // A failed attempt may leave its open-file object; release it before the next.
        if (entry.handle != nullptr && entry.fileHandler != nullptr && entry.fileHandler != this)
            entry.fileHandler->Close(entry);
        // Gives the next handler a closed entry that belongs to the chain. After the last failure
        // the entry still points here, so it can be opened again.
        entry.handle = nullptr;
        entry.pathHandler = this;
        entry.fileHandler = this;
    }
    return false;
}

// These calls arrive for an entry that is attached to the chain but was not opened by a handler.
// They fail without setting lastError, unlike the base defaults.
bool HandlerChain::ReadAt(FileSystemEntry&, uint64_t, uint64_t, void*, uint64_t& bytesRead) { bytesRead = 0; return false; }
bool HandlerChain::Read(FileSystemEntry&, uint64_t, void*, uint64_t& bytesRead) { bytesRead = 0; return false; }
bool HandlerChain::WriteAt(FileSystemEntry&, uint64_t, uint64_t, const void*, uint64_t& bytesWritten) { bytesWritten = 0; return false; }
bool HandlerChain::Write(FileSystemEntry&, uint64_t, const void*, uint64_t& bytesWritten) { bytesWritten = 0; return false; }
// The chain holds no open object itself, so closing an entry whose open failed counts as success.
bool HandlerChain::Close(FileSystemEntry&) { return true; }
bool HandlerChain::Seek(FileSystemEntry&, int64_t, int32_t) { return false; }
int64_t HandlerChain::Position(FileSystemEntry&) { return 0; }
bool HandlerChain::SetLength(FileSystemEntry&, uint64_t) { return false; }

// Works without opening the entry. 0 also stands for a path that no handler has.
uint64_t HandlerChain::Size(FileSystemEntry& entry)
{
    FileSystemHandler* handler = FindExisting(entry);
    return handler != nullptr ? handler->Size(entry) : 0;
}

bool HandlerChain::HandlesPath(const char* path)
{
    FOR_EACH_HANDLER(handler)
    {
        if (handler->HandlesPath(path))
            return true;
    }
    return false;
}

core::string HandlerChain::ToAbsolutePath(const char* path)
{
    const char* input = path != nullptr ? path : "";
    FOR_EACH_HANDLER(handler)
    {
        core::string result = handler->ToAbsolutePath(input);
        // An unchanged path means this handler did not resolve it. A path that is already absolute
        // may therefore pass through all handlers and come back as it was given.
        if (!(result == input))
            return result;
    }
    return core::string(input);
}

bool HandlerChain::IsAbsolutePath(const char* path)
{
    FOR_EACH_HANDLER(handler)
    {
        if (handler->IsAbsolutePath(path))
            return true;
    }
    return false;
}

// Path operations on the entry then search the whole list each time, so a handler added later is
// asked too.
void HandlerChain::AttachEntry(FileSystemEntry& entry)
{
    entry.pathHandler = this;
    entry.fileHandler = this;
}

void HandlerChain::DetachEntry(FileSystemEntry&) {}

bool HandlerChain::GetParentPath(const char* path, core::string& parent)
{
    FOR_EACH_HANDLER(handler)
    {
        if (handler->GetParentPath(path, parent))
            return true;
    }
    return false;
}

// The default GetFileName answers for any path but null, so a handler that keeps it ends the
// search.
const char* HandlerChain::GetFileName(const char* path)
{
    FOR_EACH_HANDLER(handler)
    {
        if (const char* name = handler->GetFileName(path))
            return name;
    }
    return nullptr;
}

// A path that no handler has gives false; the chain adds no error of its own.
bool HandlerChain::IsDirectory(FileSystemEntry& entry)
{
    FileSystemHandler* handler = FindExisting(entry);
    return handler != nullptr && handler->IsDirectory(entry);
}

bool HandlerChain::IsFlag2Set(FileSystemEntry& entry)
{
    FileSystemHandler* handler = FindExisting(entry);
    return handler != nullptr && handler->IsFlag2Set(entry);
}

bool HandlerChain::IsSymLink(FileSystemEntry& entry)
{
    FileSystemHandler* handler = FindExisting(entry);
    return handler != nullptr && handler->IsSymLink(entry);
}

// Not passed on to the handlers, whatever they support.
bool HandlerChain::IsReadOnly(FileSystemEntry& entry)
{
    SetNotSupported(entry);
    return false;
}

DateTime HandlerChain::GetLastModified(FileSystemEntry& entry)
{
    FileSystemHandler* handler = FindExisting(entry);
    return handler != nullptr ? handler->GetLastModified(entry) : DateTime();
}

// Forms the whole rest of a method body, including the final return, so no statement may follow
// it. A true result can still come with a lastError left by a handler that was asked earlier.
#define FIRST_TRUE(call) \
    FOR_EACH_HANDLER(handler) \
    { \
        if (handler->call) \
            return true; \
    } \
    return false

// True as soon as one handler reports a lock; the chain does not first check which handler has the
// file.
bool HandlerChain::IsFileLocked(FileSystemEntry& entry) { FIRST_TRUE(IsFileLocked(entry)); }
bool HandlerChain::SetFileFlags(FileSystemEntry& entry, uint32_t mask, uint32_t values) { FIRST_TRUE(SetFileFlags(entry, mask, values)); }
bool HandlerChain::CreateAsFile(FileSystemEntry& entry) { FIRST_TRUE(CreateAsFile(entry)); }
bool HandlerChain::CreateAsDirectory(FileSystemEntry& entry) { FIRST_TRUE(CreateAsDirectory(entry)); }
// Stops at the first success, so an item with the same path in an older handler is not deleted by
// this call.
bool HandlerChain::Delete(FileSystemEntry& entry, bool recursive) { FIRST_TRUE(Delete(entry, recursive)); }
bool HandlerChain::GetCanonicalPath(FileSystemEntry& entry, FileSystemEntry& result) { FIRST_TRUE(GetCanonicalPath(entry, result)); }
bool HandlerChain::Lock(FileSystemEntry& entry, int32_t lockType) { FIRST_TRUE(Lock(entry, lockType)); }
// Each handler is given both entries. The chain itself does not carry data from one handler to
// another.
bool HandlerChain::Copy(FileSystemEntry& from, FileSystemEntry& to) { FIRST_TRUE(Copy(from, to)); }
bool HandlerChain::Move(FileSystemEntry& from, FileSystemEntry& to) { FIRST_TRUE(Move(from, to)); }
bool HandlerChain::Exists(FileSystemEntry& entry) { FIRST_TRUE(Exists(entry)); }

bool HandlerChain::GetFileLocation(FileSystemEntry& entry, char* outPath, size_t outPathSize, uint64_t& offset, uint64_t& size)
{
    FIRST_TRUE(GetFileLocation(entry, outPath, outPathSize, offset, size));
}

// Uses the chain's Delete, so the handlers see Delete with recursive set and their own
// DeleteRecursive is not called.
bool HandlerChain::DeleteRecursive(FileSystemEntry& entry)
{
    return Delete(entry, true);
}

bool HandlerChain::SetReadOnly(FileSystemEntry& entry, bool)
{
    SetNotSupported(entry);
    return false;
}

// Every handler lists what it has, so a listing holds the items of all of them.
bool HandlerChain::Enumerate(FileSystemEntry& entry, FileEntryInfoArray& records, bool recursive, uint64_t& totalSize, uint32_t flags)
{
    // Every handler's items, the newest handler's first. An item a newer handler
    // already listed hides the same path of an older one, as it does for reads.
    bool any = false;
    // Paths are compared byte for byte: "A.txt" and "a.txt" count as two items.
    std::set<std::string> listed;
    // Records the caller already had in the array lie before start and are neither compared nor
    // moved.
    const size_t start = records.size();
    FOR_EACH_HANDLER(handler)
    {
        const size_t before = records.size();
        if (handler->Enumerate(entry, records, recursive, totalSize, flags))
            any = true;
        // Closes the gaps in place. With before 2, five records and record 3 a repeat, record 2
        // stays, record 4 moves to 3, and kept ends at 4.
        size_t kept = before;
        for (size_t i = before; i < records.size(); ++i)
        {
            // While before equals start nothing has been kept yet, so the lookup is skipped.
            // Repeats within one handler's own records stay, since its paths join the set only
            // after this loop.
            if (before > start && listed.count(records[i].path) != 0)
                continue;
            if (kept != i)
                records[kept] = records[i];
            ++kept;
        }
        // kept is never above the current size, so this only shrinks the array and exposes no
        // unset record.
        records.resize_uninitialized(kept);
        for (size_t i = before; i < kept; ++i)
            listed.insert(records[i].path);
    }
    // True when at least one handler succeeded, even if it listed nothing.
    return any;
}

// Fails without setting lastError, whereas SetLastModified below records NotSupported.
bool HandlerChain::Touch(FileSystemEntry&) { return false; }

bool HandlerChain::SetLastModified(FileSystemEntry& entry, DateTime)
{
    SetNotSupported(entry);
    return false;
}

bool HandlerChain::ResolvesRelativePaths(const char*) { return false; }

#undef FIRST_TRUE
#undef FOR_EACH_HANDLER
