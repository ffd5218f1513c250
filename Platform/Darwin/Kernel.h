#pragma once
// The phone system's kernel services the platform layer reads, answered from
// this system: the absolute clock and its time base, the sysctl facts (boot
// time, processor count, hardware model) and the dynamic loader's image list.
// Same shapes and results as the phone's calls.
#include <cstddef>
#include <cstdint>

// Ticks of the monotonic clock; nanoseconds at the time base below.
uint64_t mach_absolute_time();

struct mach_timebase_info_data_t
{
    uint32_t numer;
    uint32_t denom;
};
// Fills the time base of mach_absolute_time; 0 on success.
int mach_timebase_info(mach_timebase_info_data_t* info);

// The sysctl names answered here.
constexpr int CTL_KERN = 1;
constexpr int CTL_HW = 6;
constexpr int KERN_BOOTTIME = 21; // a timeval: the wall-clock time of the boot
constexpr int HW_NCPU = 3;        // an int: the processors this process may use

// Reads a fact: with a null `oldp`, stores its size in `*oldlenp`; else copies it
// there when `*oldlenp` is large enough (and stores the size). Facts are read-only.
// 0 on success, else -1 with errno: ENOENT unknown name, ENOMEM buffer too small,
// EPERM a new value, EINVAL no length.
int sysctl(const int* name, unsigned namelen, void* oldp, size_t* oldlenp, const void* newp, size_t newlen);
// The same by dotted name: "hw.machine" (a string), "hw.ncpu", "kern.boottime".
int sysctlbyname(const char* name, void* oldp, size_t* oldlenp, const void* newp, size_t newlen);
// How many sysctl reads this process made, either way (to see what a caller caches).
uint64_t SysctlReadCount();

// The loaded images in the loader's order, the executable first (by its full path).
uint32_t _dyld_image_count();
// The image's path; null for an index past the end.
const char* _dyld_get_image_name(uint32_t index);
