/*
 * Carries out file, path and folder operations on the device's file system with POSIX calls. Open
 * puts an allocated holder with the descriptor into entry.handle; reads, writes, seeks and locks
 * fetch the descriptor from there, and Close frees the holder. Operations such as Exists, Size and
 * SetLength work on entry.path and need no open file. Many failures are translated from errno into
 * entry.lastError, so errno has to be read before another call can change it. The application path
 * is process-wide state from which the data folders are derived, while the home folder is cached
 * per handler.
 */
#include "Runtime/VirtualFileSystem/LocalFileSystem/LocalFileSystemPosix.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>
#include <utime.h>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/VirtualFileSystem/FileAccessor.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

namespace
{
// Empty until SetLocalApplicationPath runs. It has no lock, so it should be set before other
// threads ask for folders.
char s_ApplicationPath[kMaxPathLength] = "";

// Largest byte count handed to one read() or write().
const uint64_t kMaxIOChunk = 0x7FFFF000ull;

// Errors without a case of their own, such as ENOTEMPTY or EBADF, become kFileSystemErrorFailed.
// EXDEV stays distinct so that a caller of Move can tell a rename across file systems from other
// failures.
int32_t ErrorFromErrno(int error)
{
    switch (error)
    {
        case 0: return kFileSystemErrorNone;
        case ENOENT: return kFileSystemErrorNotFound;
        case EEXIST: return kFileSystemErrorAlreadyExists;
        case EPERM:
        case EACCES: return kFileSystemErrorAccessDenied;
        case EXDEV: return kFileSystemErrorCrossDevice;
        default: return kFileSystemErrorFailed;
    }
}

// The open-file object of a local entry: one descriptor.
inline int32_t* Holder(const FileSystemEntry& entry)
{
    return static_cast<int32_t*>(entry.handle);
}

// Gives -1 both for an entry without a holder and for one whose open failed. Code that must tell
// the two apart looks at Holder instead.
inline int Descriptor(const FileSystemEntry& entry)
{
    const int32_t* holder = Holder(entry);
    return holder != nullptr ? *holder : -1;
}

// O_CLOEXEC keeps the descriptor from leaking into programs started by exec. The mode matters only
// when O_CREAT creates the file, and the process umask is taken off it.
int OpenRetrying(const char* path, int flags, mode_t mode)
{
    int fd;
    do
        fd = open(path, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Returns the new offset from the start of the file, or -1 with errno set. A descriptor of -1 is
// not screened out here: lseek rejects it with EBADF.
off_t SeekRetrying(int fd, off_t offset, int whence)
{
    off_t result;
    do
        result = lseek(fd, offset, whence);
    while (result < 0 && errno == EINTR);
    return result;
}

// With LOCK_NB in operation a conflicting lock fails at once instead of waiting, and that failure
// is not retried because its errno is not EINTR.
int FlockRetrying(int fd, int operation)
{
    int result;
    do
        result = flock(fd, operation);
    while (result != 0 && errno == EINTR);
    return result;
}

bool EndsWithIgnoringCase(const char* name, size_t length, const char* suffix)
{
    // The length test comes first so that the pointer never lands before the name. For "a.TMP" and
    // ".tmp", 5 >= 4 holds and the comparison starts at index 1.
    const size_t suffixLength = strlen(suffix);
    return length >= suffixLength && strcasecmp(name + length - suffixLength, suffix) == 0;
}

bool IsLinkPath(const char* path)
{
    struct stat st;
    // lstat examines the link itself where stat would follow it, so a link with a missing target
    // still counts. A path that cannot be examined is reported as no link.
    return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}
}

void SetLocalApplicationPath(const char* path)
{
    // Null clears the stored path. A path refused for its length leaves the earlier value in
    // place.
    const char* source = path != nullptr ? path : "";
    if (RefuseLongPath(source))
        return;
    memcpy(s_ApplicationPath, source, strlen(source) + 1);
}

LocalFileSystemPosix::LocalFileSystemPosix()
    : m_HomeFolder(kMemString)
{
}

LocalFileSystemPosix::~LocalFileSystemPosix()
{
}

// ---------------------------------------------------------------------------
// File operations

bool LocalFileSystemPosix::Open(FileSystemEntry& entry, int32_t permission, uint32_t)
{
    // The entry must not hold an open file already, because its handle is overwritten without
    // being freed. The flags argument has no effect here.
    int fd;
    switch (permission)
    {
        case kWritePermission:
            // Write access empties an existing file as soon as it is opened, before the first
            // Write.
            fd = OpenRetrying(entry.path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
            break;
        case kReadWritePermission:
            fd = OpenRetrying(entry.path, O_RDWR, 0666);
            // Created when missing; never truncated, so a file that appeared in
            // between keeps its contents.
            if (fd < 0)
                fd = OpenRetrying(entry.path, O_RDWR | O_CREAT, 0666);
            break;
        case kAppendPermission:
            // With O_APPEND the system moves each write to the current end of the file, so even
            // WriteAt on such an entry appends. The seek makes Position report the end before
            // anything is written.
            fd = OpenRetrying(entry.path, O_WRONLY | O_CREAT | O_APPEND, 0666);
            if (fd >= 0)
                SeekRetrying(fd, 0, SEEK_END);
            break;
        default:
            fd = OpenRetrying(entry.path, O_RDONLY, 0666);
            break;
    }
    // Saved now because the allocation below may change errno.
    const int openError = fd < 0 ? errno : 0;

    // The holder is allocated even when the open failed. For a missing file opened for reading it
    // holds -1, lastError becomes kFileSystemErrorNotFound and the result is false, yet the caller
    // still has to call Close to free it.
    int32_t* holder = static_cast<int32_t*>(SEDGE_MALLOC_ALIGNED(kMemFile, sizeof(int32_t), 16));
    if (holder == nullptr)
    {
        // Without a holder nothing could reach the descriptor again, so it is closed here.
        if (fd >= 0)
            close(fd);
        entry.lastError = kFileSystemErrorFailed;
        return false;
    }
    *holder = fd;
    entry.handle = holder;
    entry.pathHandler = this;
    entry.fileHandler = this;
    entry.lastError = fd < 0 ? ErrorFromErrno(openError) : kFileSystemErrorNone;
    return entry.lastError == kFileSystemErrorNone;
}

bool LocalFileSystemPosix::Read(FileSystemEntry& entry, uint64_t size, void* buffer, uint64_t& bytesRead)
{
    bytesRead = 0;
    const int fd = Descriptor(entry);
    if (fd < 0)
        return false;
    // One call transfers at most kMaxIOChunk bytes and may transfer fewer, so callers with more to
    // read must loop on bytesRead. A 3 GiB request (3221225472 bytes) is passed on as 2147479552.
    const size_t request = size_t(size < kMaxIOChunk ? size : kMaxIOChunk);
    ssize_t got;
    do
        got = read(fd, buffer, request);
    while (got < 0 && errno == EINTR);
    // Reading at the end of the file returns false with bytesRead at 0 and lastError unchanged;
    // only a real error sets lastError.
    if (got > 0)
    {
        bytesRead = uint64_t(got);
        return true;
    }
    if (got < 0)
        entry.lastError = ErrorFromErrno(errno);
    return false;
}

bool LocalFileSystemPosix::Write(FileSystemEntry& entry, uint64_t size, const void* data, uint64_t& bytesWritten)
{
    bytesWritten = 0;
    const int fd = Descriptor(entry);
    if (fd < 0)
        return false;
    const size_t request = size_t(size < kMaxIOChunk ? size : kMaxIOChunk);
    ssize_t written;
    do
        written = write(fd, data, request);
    while (written < 0 && errno == EINTR);
    if (written < 0)
    {
        entry.lastError = ErrorFromErrno(errno);
        return false;
    }
    // A short write counts as success, so the caller must compare bytesWritten with size and write
    // the rest, as Copy does.
    bytesWritten = uint64_t(written);
    return true;
}

bool LocalFileSystemPosix::ReadAt(FileSystemEntry& entry, uint64_t offset, uint64_t size, void* buffer, uint64_t& bytesRead)
{
    bytesRead = 0;
    // This moves the entry's file position, which afterwards stands behind the bytes read. An
    // offset too large for int64_t turns negative and the seek refuses it.
    if (!Seek(entry, int64_t(offset), kFileOriginBegin))
        return false;
    return Read(entry, size, buffer, bytesRead);
}

bool LocalFileSystemPosix::WriteAt(FileSystemEntry& entry, uint64_t offset, uint64_t size, const void* data, uint64_t& bytesWritten)
{
    bytesWritten = 0;
    if (!Seek(entry, int64_t(offset), kFileOriginBegin))
        return false;
    return Write(entry, size, data, bytesWritten);
}

bool LocalFileSystemPosix::Seek(FileSystemEntry& entry, int64_t offset, int32_t origin)
{
    // No holder means false with lastError untouched. A holder with -1 goes on to lseek, whose
    // EBADF is then recorded as a failure.
    if (Holder(entry) == nullptr)
        return false;
    // An origin other than end or current counts from the beginning.
    const int whence = origin == kFileOriginEnd ? SEEK_END : (origin == kFileOriginCurrent ? SEEK_CUR : SEEK_SET);
    const off_t position = SeekRetrying(Descriptor(entry), off_t(offset), whence);
    if (position < 0)
        entry.lastError = ErrorFromErrno(errno);
    return position >= 0;
}

int64_t LocalFileSystemPosix::Position(FileSystemEntry& entry)
{
    const int fd = Descriptor(entry);
    if (fd < 0)
        return 0;
    // Moving by 0 from the current place changes nothing and returns the offset. A descriptor that
    // cannot seek, such as a pipe, gives -1, whereas an entry that is not open gives 0.
    return int64_t(SeekRetrying(fd, 0, SEEK_CUR));
}

bool LocalFileSystemPosix::Close(FileSystemEntry& entry)
{
    // Closing twice is harmless: the first call clears the handle and the second returns true
    // here.
    int32_t* holder = Holder(entry);
    if (holder == nullptr)
        return true;
    const int fd = *holder;
    SEDGE_FREE(kMemFile, holder);
    entry.handle = nullptr;
    // Returning before lastError is assigned keeps the error of the failed Open readable after the
    // holder has been freed.
    if (fd < 0)
        return true;
    // Not repeated on EINTR: Linux has released the descriptor already, and a
    // second close could hit a descriptor another thread just opened.
    const int result = close(fd);
    entry.lastError = result == 0 || errno == EINTR ? kFileSystemErrorNone : ErrorFromErrno(errno);
    return entry.lastError == kFileSystemErrorNone;
}

bool LocalFileSystemPosix::SetLength(FileSystemEntry& entry, uint64_t length)
{
    // Works by path, so the entry need not be open and the position of an open descriptor does not
    // move. A longer length extends the file with zero bytes.
    return truncate(entry.path, off_t(length)) == 0;
}

uint64_t LocalFileSystemPosix::Size(FileSystemEntry& entry)
{
    // Asks by path and follows links; 0 stands for an empty file as well as for one that cannot be
    // examined.
    struct stat st;
    if (stat(entry.path, &st) != 0)
        return 0;
    return uint64_t(st.st_size);
}

// ---------------------------------------------------------------------------
// Path operations

bool LocalFileSystemPosix::HandlesPath(const char*)
{
    return true;
}

core::string LocalFileSystemPosix::FindHomeFolder()
{
    const char* home = getenv("HOME");
    if (home != nullptr && home[0] != '\0')
        return core::string(home);
    // getpwuid_r stores its strings in the local buffer, so pw_dir must be copied into the
    // returned string before this function ends. A missing user record is reported as 0 with a
    // null result, hence both tests.
    struct passwd pwd;
    struct passwd* result = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &pwd, buffer, sizeof(buffer), &result) == 0 && result != nullptr && result->pw_dir != nullptr)
        return core::string(result->pw_dir);
    return core::string();
}

const core::string& LocalFileSystemPosix::GetHomeFolder()
{
    // Filled once, on first use; any thread may be first.
    std::call_once(m_HomeFolderOnce, [this] { m_HomeFolder = FindHomeFolder(); });
    // The reference stays valid as long as the handler. A later change of HOME is not seen here,
    // while GetUserConfigPath reads the variable on each call.
    return m_HomeFolder;
}

core::string LocalFileSystemPosix::ToAbsolutePath(const char* path)
{
    const char* input = path != nullptr ? path : "";
    // Absolute paths pass unchanged, a leading '~' is replaced by the home folder, and other paths
    // are joined to the current directory. With the home folder "/home/u", "~/save" becomes
    // "/home/u/save".
    if (IsAbsolutePath(input))
        return core::string(input);
    if (input[0] == '~')
    {
        const core::string& home = GetHomeFolder();
        if (home.empty())
        {
            // Dropping the '~' would name a folder under the root instead.
            ErrorStringMsg("Cannot resolve '%s': no home folder", input);
            return core::string();
        }
        core::string result(home);
        result.append(input + 1);
        return result;
    }
    return JoinPath(VirtualFileSystem::GetCurrentDirectoryBuffer(), input);
}

bool LocalFileSystemPosix::IsAbsolutePath(const char* path)
{
    return path != nullptr && path[0] == '/';
}

void LocalFileSystemPosix::AttachEntry(FileSystemEntry& entry)
{
    entry.pathHandler = this;
    entry.fileHandler = this;
}

void LocalFileSystemPosix::DetachEntry(FileSystemEntry&)
{
}

bool LocalFileSystemPosix::GetParentPath(const char* path, core::string& parent)
{
    // Works on a copy in which backslashes count as separators and trailing slashes are dropped.
    // "/data/a/" is cut to length 7, the last '/' before that is at index 5, and parent becomes
    // "/data". "/data" gives true with an empty parent; "data" and "/" give false and leave parent
    // alone.
    core::string copy(path != nullptr ? path : "");
    for (char& c : copy)
    {
        if (c == '\\')
            c = '/';
    }
    size_t length = copy.size();
    while (length > 0 && copy[length - 1] == '/')
        --length;
    for (size_t i = length; i-- > 0;)
    {
        if (copy[i] == '/')
        {
            parent.assign(copy.c_str(), i);
            return true;
        }
    }
    return false;
}

const char* LocalFileSystemPosix::GetFileName(const char* path)
{
    return AfterLastSeparator(path);
}

bool LocalFileSystemPosix::IsDirectory(FileSystemEntry& entry)
{
    struct stat st;
    // stat follows links, so a link to a folder counts as a folder. Delete and IsFileLocked
    // therefore test for links separately.
    return stat(entry.path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool LocalFileSystemPosix::IsFlag2Set(FileSystemEntry&)
{
    return false;
}

bool LocalFileSystemPosix::IsSymLink(FileSystemEntry& entry)
{
    return IsLinkPath(entry.path);
}

bool LocalFileSystemPosix::IsReadOnly(FileSystemEntry& entry)
{
    struct stat st;
    // Only the owner's write bit counts, not whether this process may write. A path that cannot be
    // examined is reported as writable.
    return lstat(entry.path, &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

DateTime LocalFileSystemPosix::GetLastModified(FileSystemEntry& entry)
{
    struct stat st;
    if (stat(entry.path, &st) != 0)
        return DateTime();
    return DateTimeFromUnixSeconds(int64_t(st.st_mtime));
}

bool LocalFileSystemPosix::IsFileLocked(FileSystemEntry& entry)
{
    // A folder counts as locked as soon as one item in it does. The listing is not recursive,
    // because each subfolder is asked through its own entry.
    if (VirtualFileSystem::DirectoryExists(entry))
    {
        FileEntryInfoArray items(kMemTempAlloc);
        uint64_t totalSize = 0;
        Enumerate(entry, items, false, totalSize, 0);
        for (const FileEntryInfo& item : items)
        {
            // A linked folder may lead back up the tree; its files are checked where they live.
            if (item.isDirectory && IsLinkPath(item.path))
                continue;
            const FileSystemEntry itemEntry(item.path);
            if (itemEntry.IsFileLocked())
                return true;
        }
        return false;
    }
    // A missing file is not locked, but one that exists and cannot be opened for reading is
    // reported as locked below.
    if (!Exists(entry))
        return false;

    // The test uses an entry of its own, so a file the caller has open keeps its handle, position
    // and lastError.
    FileSystemEntry probe;
    probe.SetPathOnly(entry.path);
    AttachEntry(probe);
    if (!Open(probe, kReadPermission, 0))
    {
        Close(probe);
        return true;
    }
    const int fd = Descriptor(probe);
    // flock locks belong to the open file and not to the process, so a lock taken through another
    // open in this same process is noticed too. An exclusive request conflicts with shared and
    // exclusive locks alike; if it succeeds, it is given back at once.
    const bool exclusiveFailed = FlockRetrying(fd, LOCK_EX | LOCK_NB) != 0;
    FlockRetrying(fd, LOCK_UN | LOCK_NB);
    Close(probe);
    return exclusiveFailed;
}

bool LocalFileSystemPosix::SetFileFlags(FileSystemEntry&, uint32_t, uint32_t)
{
    return true;
}

bool LocalFileSystemPosix::CreateAsFile(FileSystemEntry& entry)
{
    // An existing file gives false without setting lastError; one that appears after this test is
    // reported as kFileSystemErrorAlreadyExists by the exclusive create.
    if (Exists(entry))
        return false;
    // Exclusive create: a file that appeared in the meantime is never truncated.
    const int fd = OpenRetrying(entry.path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0)
    {
        entry.lastError = ErrorFromErrno(errno);
        return false;
    }
    close(fd);
    return true;
}

bool LocalFileSystemPosix::CreateAsDirectory(FileSystemEntry& entry)
{
    // Makes one level only: a missing parent gives kFileSystemErrorNotFound, and an existing
    // folder gives false with kFileSystemErrorAlreadyExists.
    const bool created = mkdir(entry.path, 0755) == 0;
    entry.lastError = created ? kFileSystemErrorNone : ErrorFromErrno(errno);
    return created;
}

bool LocalFileSystemPosix::Delete(FileSystemEntry& entry, bool recursive)
{
    if (IsDirectory(entry))
    {
        // A link to a folder must skip the folder branch: it is removed by unlink below, and the
        // folder it points to keeps its contents.
        const bool isLink = IsSymLink(entry);
        if (!isLink)
        {
            if (recursive)
            {
                FileEntryInfoArray items(kMemTempAlloc);
                uint64_t totalSize = 0;
                // The list is complete before the first deletion, so the folder is not changed
                // while it is being read.
                Enumerate(entry, items, false, totalSize, 0);
                for (const FileEntryInfo& item : items)
                {
                    FileSystemEntry itemEntry(item.path);
                    // The result of a single item is not looked at. Whatever remains makes the
                    // rmdir below fail, and that becomes the result.
                    itemEntry.Delete(true);
                }
            }
            if (rmdir(entry.path) == 0)
                return true;
            entry.lastError = ErrorFromErrno(errno);
            return false;
        }
    }
    if (unlink(entry.path) == 0)
        return true;
    entry.lastError = ErrorFromErrno(errno);
    return false;
}

bool LocalFileSystemPosix::DeleteRecursive(FileSystemEntry& entry)
{
    // Reports the real outcome: a folder that could not be removed is not success.
    return Delete(entry, true);
}

bool LocalFileSystemPosix::GetCanonicalPath(FileSystemEntry& entry, FileSystemEntry& result)
{
    // realpath needs a buffer of PATH_MAX bytes and an existing path. Resolving links can lengthen
    // a path, so the length is checked again before result is assigned.
    char resolved[PATH_MAX];
    if (realpath(entry.path, resolved) == nullptr)
    {
        entry.lastError = ErrorFromErrno(errno);
        return false;
    }
    if (RefuseLongPath(resolved))
        return false;
    result = FileSystemEntry(resolved);
    return true;
}

bool LocalFileSystemPosix::Lock(FileSystemEntry& entry, int32_t lockType)
{
    if (lockType == kFileLockShared || lockType == kFileLockExclusive)
    {
        // A lock needs a descriptor, so a closed entry is opened here, which also creates a
        // missing file. The entry stays open while locked, since closing its descriptor would drop
        // the lock.
        if (entry.handle == nullptr && !Open(entry, kReadWritePermission, 1))
        {
            Close(entry);
            return false;
        }
        // LOCK_NB makes a conflict return false at once instead of waiting.
        const int operation = (lockType == kFileLockShared ? LOCK_SH : LOCK_EX) | LOCK_NB;
        if (FlockRetrying(Descriptor(entry), operation) == 0)
            return true;
        // A refused lock closes the entry, including one the caller had opened before.
        Close(entry);
        return false;
    }
    if (lockType == kFileLockUnlock)
    {
        if (entry.handle == nullptr || FlockRetrying(Descriptor(entry), LOCK_UN) != 0)
            return false;
        // Unlocking also closes the file, so the entry must be opened again before further reads
        // or writes.
        return Close(entry);
    }
    return false;
}

bool LocalFileSystemPosix::SetReadOnly(FileSystemEntry& entry, bool readOnly)
{
    struct stat st;
    if (lstat(entry.path, &st) != 0)
        return false;
    mode_t mode = st.st_mode & 07777;
    // Read-only removes all three write bits, while undoing it restores the owner's alone: 0664
    // becomes 0444 and then 0644.
    mode = readOnly ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
    return chmod(entry.path, mode) == 0;
}

bool LocalFileSystemPosix::Copy(FileSystemEntry& from, FileSystemEntry& to)
{
    // Each side finds its own handler, so a file can be copied out of an archive.
    FileAccessor source;
    FileAccessor target;
    // The source is opened first, so when it is missing the target is neither created nor emptied.
    if (!source.Open(from.path, kReadPermission) || !target.Open(to.path, kWritePermission))
        return false;

    const uint64_t size = source.GetSize();
    if (size > 0)
    {
        // The buffer is no larger than the file needs, up to 65536 bytes. A file of 150000 bytes
        // goes through in pieces of 65536, 65536 and 18928 if each read fills the buffer as far as
        // it can.
        const uint64_t bufferSize = size < 65536 ? size : 65536;
        void* buffer = SEDGE_MALLOC(kMemTempAlloc, size_t(bufferSize));
        if (buffer == nullptr)
            return false;
        bool ok = true;
        uint64_t total = 0;
        while (ok && total < size)
        {
            uint64_t got = 0;
            if (!source.Read(bufferSize, buffer, got))
            {
                ok = false;
                break;
            }
            // A short write leaves the rest of the chunk to write, not to drop.
            uint64_t chunkWritten = 0;
            while (chunkWritten < got)
            {
                uint64_t written = 0;
                // A write that succeeds with 0 bytes counts as failure; otherwise this loop could
                // go on forever.
                if (!target.Write(got - chunkWritten, static_cast<const uint8_t*>(buffer) + chunkWritten, written) || written == 0)
                {
                    ok = false;
                    break;
                }
                chunkWritten += written;
            }
            total += chunkWritten;
        }
        SEDGE_FREE(kMemTempAlloc, buffer);
        if (!ok)
            return false;
    }

    struct stat st;
    if (stat(from.path, &st) != 0)
    {
        from.lastError = ErrorFromErrno(errno);
        return false;
    }
    // The mask keeps the permission, set-id and sticky bits and drops the file type. An explicit
    // chmod is needed because the umask was applied when the target was created, and an existing
    // target kept its old mode.
    if (chmod(to.path, st.st_mode & 07777) != 0)
    {
        to.lastError = ErrorFromErrno(errno);
        return false;
    }
    return true;
}

bool LocalFileSystemPosix::Move(FileSystemEntry& from, FileSystemEntry& to)
{
    const core::string fromPath = ToAbsolutePath(from.path);
    const core::string toPath = ToAbsolutePath(to.path);
    // rename replaces an existing target file in one step but cannot cross file systems; that case
    // is left to the caller as kFileSystemErrorCrossDevice. The outcome is recorded in from only.
    const bool moved = rename(fromPath.c_str(), toPath.c_str()) == 0;
    from.lastError = moved ? kFileSystemErrorNone : ErrorFromErrno(errno);
    return moved;
}

bool LocalFileSystemPosix::GetFileLocation(FileSystemEntry& entry, char* outPath, size_t outPathSize, uint64_t& offset, uint64_t& size)
{
    // A local file is not embedded in another one, so its data starts at offset 0. Both outputs
    // are also 0 whenever the call fails.
    offset = 0;
    size = 0;
    if (!Exists(entry))
        return false;
    if (outPath != nullptr && outPathSize > 0)
    {
        // A path cut to the buffer would name another file.
        const size_t length = strlen(entry.path);
        // The terminator needs a byte too: a path of 10 characters requires outPathSize of at
        // least 11. A null outPath skips the copy and still yields the size.
        if (length >= outPathSize)
        {
            outPath[0] = '\0';
            return false;
        }
        memcpy(outPath, entry.path, length + 1);
    }
    size = Size(entry);
    return true;
}

bool LocalFileSystemPosix::Enumerate(FileSystemEntry& entry, FileEntryInfoArray& records, bool recursive, uint64_t& totalSize, uint32_t flags)
{
    DIR* directory = opendir(entry.path);
    if (directory == nullptr)
    {
        entry.lastError = ErrorFromErrno(errno);
        return false;
    }

    // One buffer serves the whole folder: the prefix stays and each name is written behind it.
    // "/data" has length 5, the added '/' makes it 6, and "a.txt" is placed at index 6.
    char itemPath[kMaxPathLength];
    size_t folderLength = strnlen(entry.path, kMaxPathLength - 1);
    memcpy(itemPath, entry.path, folderLength);
    if (folderLength == 0 || itemPath[folderLength - 1] != '/')
    {
        if (folderLength + 1 >= kMaxPathLength)
        {
            closedir(directory);
            return false;
        }
        itemPath[folderLength++] = '/';
    }
    itemPath[folderLength] = '\0';

    bool completed = true;
    while (const dirent* item = readdir(directory))
    {
        const char* name = item->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        const size_t nameLength = strnlen(name, 1024);
        // A path that does not fit would name some other file: leave the item out.
        if (folderLength + nameLength >= kMaxPathLength)
            continue;
        memcpy(itemPath + folderLength, name, nameLength);
        itemPath[folderLength + nameLength] = '\0';

        struct stat st;
        // Following links makes a linked folder count as a folder. If stat fails, as for a link
        // without a target, the item is treated as a file, with no date and no size.
        const bool statOk = stat(itemPath, &st) == 0;
        const bool isDirectory = statOk && S_ISDIR(st.st_mode);
        const bool isHidden = name[0] == '.';

        // A folder left out by one of these filters is not entered either, because continue also
        // skips the recursion below.
        if (flags != 0)
        {
            if (isHidden && !isDirectory && (flags & kEnumerateSkipHiddenFiles))
                continue;
            if (isHidden && isDirectory && (flags & kEnumerateSkipHiddenDirectories))
                continue;
            if (!isHidden && !isDirectory && (flags & kEnumerateSkipFiles))
                continue;
            if (!isHidden && isDirectory && (flags & kEnumerateSkipDirectories))
                continue;
            if ((flags & kEnumerateSkipHiddenAndBackupNames) &&
                (isHidden || strcasecmp(name, "cvs") == 0 || name[nameLength - 1] == '~'))
                continue;
            if ((flags & kEnumerateSkipTempFiles) && !isDirectory && EndsWithIgnoringCase(name, nameLength, ".tmp"))
                continue;
        }

        if ((flags & kEnumerateSizesOnly) != 0)
        {
            // totalSize is added to and never reset, so the caller has to start it at 0. Without
            // kEnumerateSizesOnly it stays unchanged and the items go into records instead.
            if (!isDirectory && statOk)
                totalSize += uint64_t(st.st_size);
        }
        else
        {
            FileEntryInfo& info = records.emplace_back();
            memcpy(info.path, itemPath, folderLength + nameLength + 1);
            info.isDirectory = isDirectory;
            info.isSymLink = statOk && S_ISLNK(st.st_mode); // stat follows links
            info.isHidden = isHidden;
            info.lastModified = statOk ? DateTimeFromUnixSeconds(int64_t(st.st_mtime)) : DateTime();
        }

        // Linked folders are listed but not entered, so a link back up the tree cannot loop.
        if (isDirectory && recursive && !IsLinkPath(itemPath))
        {
            FileSystemEntry child;
            child.SetPathOnly(itemPath);
            AttachEntry(child);
            // A folder's own record precedes those of its contents. If a subfolder cannot be
            // listed, the walk stops and returns false, with the records gathered so far kept and
            // the error noted in child rather than in entry. Each level keeps its directory open
            // during the recursion.
            if (!Enumerate(child, records, recursive, totalSize, flags))
            {
                completed = false;
                break;
            }
        }
        itemPath[folderLength] = '\0';
    }
    closedir(directory);
    return completed;
}

bool LocalFileSystemPosix::Touch(FileSystemEntry& entry)
{
    // A null time sets both access and modification time to now. A missing file is not created.
    return utime(entry.path, nullptr) == 0;
}

bool LocalFileSystemPosix::SetLastModified(FileSystemEntry& entry, DateTime time)
{
    utimbuf times;
    // The access time is set along with the modification time, both in whole seconds.
    times.actime = time_t(DateTimeToUnixSeconds(time));
    times.modtime = times.actime;
    return utime(entry.path, &times) == 0;
}

bool LocalFileSystemPosix::Exists(FileSystemEntry& entry)
{
    // access follows links, so a link whose target is gone counts as missing. lastError is not
    // changed.
    return access(entry.path, F_OK) == 0;
}

bool LocalFileSystemPosix::ResolvesRelativePaths(const char*)
{
    return true;
}

// ---------------------------------------------------------------------------
// Folder queries

core::string LocalFileSystemPosix::GetApplicationPath()
{
    // The contents, data and managed paths are each built on the one before, starting here, so
    // SetLocalApplicationPath has to run before they are asked for.
    return core::string(s_ApplicationPath);
}

core::string LocalFileSystemPosix::GetApplicationContentsPath()
{
    return GetParentDirectory(GetApplicationPath());
}

core::string LocalFileSystemPosix::GetManagedPath()
{
    return JoinPath(GetDataPath(), "Managed");
}

core::string LocalFileSystemPosix::GetDataPath()
{
    return JoinPath(GetApplicationContentsPath(), "Data");
}

core::string LocalFileSystemPosix::GetCachesPath()
{
    const core::string library = GetUserLibraryPath();
    // Without HOME there is no library path; the empty result is passed on and no folder is
    // created.
    if (library.empty())
        return core::string();
    core::string caches = JoinPath(library, "Caches");
    if (!IsDirectoryCreated(caches))
        CreateDirectory(caches);
    return caches;
}

core::string LocalFileSystemPosix::GetUserLibraryPath()
{
    return GetUserConfigPath();
}

core::string LocalFileSystemPosix::GetUserConfigPath()
{
    // Only HOME counts here; the user database that FindHomeFolder falls back on is not consulted.
    const char* home = getenv("HOME");
    if (home == nullptr || home[0] == '\0')
        return core::string();
    core::string folder = JoinPath(home, ".config/sedge3d");
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    {
        PrintConsole("Creating user config folder: %s\n", folder.c_str());
        // Mode 0700 gives access to the owner alone.
        mkdir(folder.c_str(), 0700);
    }
    return folder;
}

core::string LocalFileSystemPosix::GetLastErrorText()
{
    return core::string();
}

bool LocalFileSystemPosix::GetAvailableDiskSpace(FileSystemEntry& entry, uint64_t& bytes)
{
    struct statvfs info;
    if (statvfs(entry.path, &info) != 0)
    {
        PrintConsole("statvfs failed with errno=%d; path was %s\n", errno, entry.path);
        return false;
    }
    // f_bavail counts the blocks open to ordinary users, leaving out those reserved for root, in
    // units of f_frsize: 1000000 blocks of 4096 bytes give 4096000000. Both factors are widened
    // first because that product does not fit in 32 bits where the fields are that narrow. On
    // failure bytes is left unchanged.
    bytes = uint64_t(info.f_frsize) * uint64_t(info.f_bavail);
    return true;
}
