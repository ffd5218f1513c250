// Loaded into a program with LD_PRELOAD by the tests of its crash reports: after
// SEDGE_FAULT_AFTER_SECONDS seconds a thread of the program writes through a
// null pointer, a real memory fault in the running process, which the
// program's own crash handling then meets as it would any other.
#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{
// Kept out of the optimiser's sight so that the store is made as written, and out
// of the undefined-behaviour checks of a sanitizer build, which would end the
// program before the store instead of letting it fault.
[[gnu::noipa]] __attribute__((no_sanitize("undefined"))) void WriteThroughNull(volatile int* at) { *at = 1; }

[[gnu::constructor]] void StartFaultTimer()
{
    const char* seconds = std::getenv("SEDGE_FAULT_AFTER_SECONDS");
    if (seconds == nullptr || std::atof(seconds) <= 0)
        return;
    const double delay = std::atof(seconds);
    std::thread([delay] {
        std::this_thread::sleep_for(std::chrono::duration<double>(delay));
        WriteThroughNull(nullptr);
    }).detach();
}
}
