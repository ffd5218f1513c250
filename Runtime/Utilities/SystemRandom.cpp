/*
 * Asks the operating system for random bytes with one completed read, treating a short result as
 * failure rather than reading on for the rest.
 */
#include "Runtime/Utilities/SystemRandom.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

bool ReadRandomBytesFromDevice(const char* device, const char* fallbackDevice, void* buffer, size_t size)
{
    int fd = device != nullptr ? open(device, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0 && fallbackDevice != nullptr)
        fd = open(fallbackDevice, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t got;
    // A signal that arrives before any byte is delivered makes read fail with EINTR, so that case
    // alone is retried.
    do
        got = read(fd, buffer, size);
    while (got < 0 && errno == EINTR);
    close(fd);
    return got >= 0 && size_t(got) == size;
}

bool ReadSystemRandomBytes(void* buffer, size_t size)
{
    return ReadRandomBytesFromDevice("/dev/urandom", "/dev/random", buffer, size);
}
