#pragma once
// Counts every call into the C heap of the test program that includes this
// (include it in one file of a test program only: it defines the C library's
// allocation entry points). Counting runs while s_Counting is set. Sanitizer
// builds keep their own heap: there SEDGE_COUNT_HEAP is 0 and nothing is counted.
#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SEDGE_COUNT_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SEDGE_COUNT_HEAP 0
#endif
#endif
#ifndef SEDGE_COUNT_HEAP
#define SEDGE_COUNT_HEAP 1
#endif

namespace
{
std::atomic<long> s_HeapCalls{0};
std::atomic<bool> s_Counting{false};
[[maybe_unused]] void Count()
{
    if (s_Counting.load(std::memory_order_relaxed))
        s_HeapCalls.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

#if SEDGE_COUNT_HEAP
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void* malloc(size_t size) { Count(); return __libc_malloc(size); }
void* calloc(size_t n, size_t size) { Count(); return __libc_calloc(n, size); }
void* realloc(void* p, size_t size) { Count(); return __libc_realloc(p, size); }
void* memalign(size_t alignment, size_t size) { Count(); return __libc_memalign(alignment, size); }
void* aligned_alloc(size_t alignment, size_t size) { Count(); return __libc_memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size)
{
    Count();
    *out = __libc_memalign(alignment, size);
    return *out != nullptr ? 0 : 12;
}
}
#endif
