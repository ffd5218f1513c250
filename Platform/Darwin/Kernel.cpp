/*
 * Answers a few Darwin kernel and loader calls with facts from Linux. The sysctl calls find a
 * value by number or by name and pass it through Answer, which keeps the size and error rules in
 * one place. The image calls walk the loader's list afresh each time and hand out names that are
 * kept for good.
 */
#include "Platform/Darwin/Kernel.h"

#include "Platform/Darwin/FoundationBase.h"

#include <link.h>
#include <sched.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace
{
// Counts queries, failed ones included. Relaxed order is enough because no other data depends on
// it.
std::atomic<uint64_t> s_SysctlReads {0};

// Copies a fact of `size` bytes out the way the phone's sysctl does.
int Answer(const void* value, size_t size, void* oldp, size_t* oldlenp, const void* newp)
{
    // Writing is refused before anything else is looked at. With a null oldp the call only reports
    // the size: for a 4-byte int it sets *oldlenp to 4 and returns 0. A 2-byte buffer fails with
    // ENOMEM and leaves *oldlenp as it was.
    if (newp != nullptr)
    {
        errno = EPERM;
        return -1;
    }
    if (oldlenp == nullptr)
    {
        errno = EINVAL;
        return -1;
    }
    if (oldp != nullptr)
    {
        if (*oldlenp < size)
        {
            errno = ENOMEM;
            return -1;
        }
        std::memcpy(oldp, value, size);
    }
    *oldlenp = size;
    return 0;
}

int64_t Nanoseconds(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The wall-clock time the boot clock started from: moves with the wall clock,
// as the phone's boot time does when the time of day is set.
timeval BootTime()
{
    // CLOCK_BOOTTIME also counts time spent suspended, so sleeping does not shift the result.
    const int64_t boot = Nanoseconds(CLOCK_REALTIME) - Nanoseconds(CLOCK_BOOTTIME);
    // Adding 500 rounds to the nearest microsecond: 1499 ns gives 1 and 1500 ns gives 2.
    const int64_t micro = (boot + 500) / 1000;
    timeval tv {};
    tv.tv_sec = time_t(micro / 1000000);
    tv.tv_usec = suseconds_t(micro % 1000000);
    return tv;
}

// Counts the processors this process may run on: limited to 2 of 8, it answers 2. The online count
// is the fallback, and the result is never below 1.
int ProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int(online) : 1;
}

// Image names handed out stay valid for the life of the process.
const char* KeepName(const std::string& name)
{
    // A set does not move its strings when it grows, so earlier pointers hold, and a repeated name
    // gets the same pointer. The set is never freed, so names last through exit.
    static std::mutex s_Lock;
    static std::set<std::string>* s_Names = new std::set<std::string>();
    std::lock_guard<std::mutex> lock(s_Lock);
    return s_Names->insert(name).first->c_str();
}

std::string ExecutablePath()
{
    const NSStringPtr path = NSBundle::mainBundle().executablePath();
    return path ? path->UTF8String() : "";
}

// The loader's images now: the executable (which the loader lists unnamed) first.
std::vector<const char*> Images()
{
    std::vector<const char*> images;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto& out = *static_cast<std::vector<const char*>*>(data);
            // The first image is added even if no name is found, which keeps the executable at
            // index 0. Later unnamed images are skipped, so indexes here can differ from the
            // loader's own.
            if (out.empty())
                out.push_back(KeepName(info->dlpi_name && info->dlpi_name[0] ? info->dlpi_name : ExecutablePath()));
            else if (info->dlpi_name != nullptr && info->dlpi_name[0] != 0)
                out.push_back(KeepName(info->dlpi_name));
            // Zero tells the loader to go on to the next image; another value would end the walk.
            return 0;
        },
        &images);
    return images;
}
}

uint64_t mach_absolute_time()
{
    // Unlike the clock behind BootTime, this one stands still while the system is suspended.
    return uint64_t(Nanoseconds(CLOCK_MONOTONIC));
}

int mach_timebase_info(mach_timebase_info_data_t* info)
{
    if (info == nullptr)
        return 4; // KERN_INVALID_ARGUMENT
    // The monotonic clock counts nanoseconds already.
    info->numer = 1;
    info->denom = 1;
    return 0;
}

// Knows two names, boot time and processor count; others fail with ENOENT but are still counted.
int sysctl(const int* name, unsigned namelen, void* oldp, size_t* oldlenp, const void* newp, size_t)
{
    s_SysctlReads.fetch_add(1, std::memory_order_relaxed);
    if (name != nullptr && namelen == 2 && name[0] == CTL_KERN && name[1] == KERN_BOOTTIME)
    {
        const timeval boot = BootTime();
        return Answer(&boot, sizeof(boot), oldp, oldlenp, newp);
    }
    if (name != nullptr && namelen == 2 && name[0] == CTL_HW && name[1] == HW_NCPU)
    {
        const int count = ProcessorCount();
        return Answer(&count, sizeof(count), oldp, oldlenp, newp);
    }
    errno = ENOENT;
    return -1;
}

int sysctlbyname(const char* name, void* oldp, size_t* oldlenp, const void* newp, size_t newlen)
{
    if (name != nullptr && std::strcmp(name, "hw.machine") == 0)
    {
        // Counted here because this branch does not go through sysctl; the two branches that do
        // are counted there, so no query counts twice.
        s_SysctlReads.fetch_add(1, std::memory_order_relaxed);
        utsname names {};
        if (uname(&names) != 0)
            names.machine[0] = 0;
        // The size includes the closing zero: "x86_64" takes 7 bytes. If uname fails, the answer
        // is an empty string of 1 byte.
        return Answer(names.machine, std::strlen(names.machine) + 1, oldp, oldlenp, newp);
    }
    if (name != nullptr && std::strcmp(name, "hw.ncpu") == 0)
    {
        const int mib[2] = {CTL_HW, HW_NCPU};
        return sysctl(mib, 2, oldp, oldlenp, newp, newlen);
    }
    if (name != nullptr && std::strcmp(name, "kern.boottime") == 0)
    {
        const int mib[2] = {CTL_KERN, KERN_BOOTTIME};
        return sysctl(mib, 2, oldp, oldlenp, newp, newlen);
    }
    s_SysctlReads.fetch_add(1, std::memory_order_relaxed);
    errno = ENOENT;
    return -1;
}

uint64_t SysctlReadCount() { return s_SysctlReads.load(std::memory_order_relaxed); }

uint32_t _dyld_image_count() { return uint32_t(Images().size()); }

// The list is built anew, so an index can mean another image after a library is loaded or
// unloaded. An index past the end gives null.
const char* _dyld_get_image_name(uint32_t index)
{
    const std::vector<const char*> images = Images();
    return index < images.size() ? images[index] : nullptr;
}
