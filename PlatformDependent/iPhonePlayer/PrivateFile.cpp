/*
 * Reads and writes whole files through POSIX calls, refusing a symbolic link as the last part of
 * the path. A read yields the complete content or nothing. A write fills a temporary file beside
 * the target and renames it into place, so the target holds either the old content or the new.
 */
#include "PlatformDependent/iPhonePlayer/PrivateFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool MakeFolders(const std::string& folder)
{
    // Starting at 1 skips a leading slash: "/a/b" makes "/a", then "/a/b" when no slash is left.
    for (size_t slash = folder.find('/', 1); ; slash = folder.find('/', slash + 1))
    {
        const std::string part = folder.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}
}

bool ReadPrivateFile(const std::string& path, size_t maxSize, std::vector<uint8_t>& out, bool& exists)
{
    exists = false;
    out.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
    {
        exists = errno != ENOENT; // there but unreadable (a link, no permission)
        // An absent file counts as success with no bytes.
        return !exists;
    }
    exists = true;
    struct stat info;
    // Checking the open descriptor, not the path, ensures that the file examined is the one read.
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && size_t(info.st_size) <= maxSize;
    if (ok)
    {
        out.resize(size_t(info.st_size));
        size_t got = 0;
        while (ok && got < out.size())
        {
            const ssize_t n = read(fd, out.data() + got, out.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            // Zero bytes before the expected size means the file shrank, which fails the read.
            ok = n > 0;
            if (ok)
                got += size_t(n);
        }
    }
    close(fd);
    if (!ok)
        out.clear();
    return ok;
}

bool WritePrivateFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes)
{
    const size_t slash = path.rfind('/');
    // A bare name or a file directly under the root needs no folders made.
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash)))
        return false;
    const std::string temporary = path + ".tmp";
    unlink(temporary.c_str()); // a leftover of a crash, or a link planted there
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    size_t written = 0;
    bool ok = true;
    while (ok && written < bytes.size())
    {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            written += size_t(n);
    }
    // Flushed before the rename, so the final name is not given to content that is still
    // unwritten.
    ok = ok && fsync(fd) == 0;
    // close stands first so that it runs even after a failure.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
        unlink(temporary.c_str());
    return ok;
}
