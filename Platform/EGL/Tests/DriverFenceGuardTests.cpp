#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "Platform/EGL/DriverFenceGuardEGL.h"

namespace
{
enum class Holder
{
    Nobody,
    ReleasesOnceWaitedFor, // as a rasteriser thread inside its unlock
    KeepsItPastTheDestroy  // a mutex held for good
};

void PinTo(pthread_t thread, int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    pthread_setaffinity_np(thread, sizeof(set), &set);
}
}

// The guard waits for a holder to let go, and gives up on one that does not, even
// on a processor another thread keeps busy (where every yield hands it a time slice).
TEST(DriverFenceGuard, DestroyWaitsForTheHoldersReleaseAndNotForEver)
{
    struct Case
    {
        Holder holder;
        bool waits;
        bool misses;
        int result; // glibc's destroy of a mutex still held refuses it
    };
    const Case cases[] = {
        {Holder::Nobody, false, false, 0},
        {Holder::ReleasesOnceWaitedFor, true, false, 0},
#if !defined(SEDGE_TSAN)
        // tsan reports the destroy of a held mutex itself (and the holder's later unlock):
        // the very call this case makes on purpose.
        {Holder::KeepsItPastTheDestroy, true, true, EBUSY},
#endif
    };
    ASSERT_TRUE(IsDriverFenceGuardOn());
    cpu_set_t allowed;
    ASSERT_EQ(0, pthread_getaffinity_np(pthread_self(), sizeof(allowed), &allowed));
    const int cpu = sched_getcpu();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.holder));
        pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
        std::atomic<bool> locked {false}, released {false}, destroyed {false}, stop {false};
        const uint64_t waits = GetDriverFenceGuardWaits();
        const uint64_t misses = GetDriverFenceGuardMisses();
        std::thread holder;
        if (c.holder != Holder::Nobody)
            holder = std::thread([&] {
                pthread_mutex_lock(&mutex);
                locked.store(true);
                // The first holder lets go once the destroy waits for it, the second once it is over.
                while (c.holder == Holder::ReleasesOnceWaitedFor ? GetDriverFenceGuardWaits() == waits : !destroyed.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                released.store(true);
                pthread_mutex_unlock(&mutex);
            });
        while (c.holder != Holder::Nobody && !locked.load())
            std::this_thread::yield();
        // A busy thread on the destroying thread's processor.
        std::thread busy([&] {
            while (!stop.load(std::memory_order_relaxed))
            {
            }
        });
        PinTo(busy.native_handle(), cpu);
        PinTo(pthread_self(), cpu);
        const int result = pthread_mutex_destroy(&mutex);
        pthread_setaffinity_np(pthread_self(), sizeof(allowed), &allowed);
        destroyed.store(true);
        stop.store(true);
        busy.join();
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.waits, GetDriverFenceGuardWaits() != waits);
        EXPECT_EQ(c.misses, GetDriverFenceGuardMisses() != misses);
        EXPECT_TRUE(c.holder != Holder::ReleasesOnceWaitedFor || released.load()) << "the destroy went ahead while the mutex was held";
        if (holder.joinable())
            holder.join();
        // Refused while held: destroyed for good once its holder let go.
        EXPECT_EQ(0, result == EBUSY ? pthread_mutex_destroy(&mutex) : 0);
    }
}
