/*
 * Keeps a lock-free, newest-first list of created markers and passes marker events along a chain
 * of listeners. Creation fills a marker and pushes it on the list first, then registers it if a
 * profiler manager exists; the list lets a manager made later find the markers that came before
 * it.
 */
#include "Runtime/Profiler/ProfilerMarker.h"

#include "Runtime/Profiler/ProfilerManager.h"

namespace
{
// Zero-initialised before any static constructor runs, so markers in any
// translation unit can push themselves during static initialisation.
std::atomic<NativeProfilerMarker*> s_FirstMarker { nullptr };
}

NativeProfilerMarker::NativeProfilerMarker(uint16_t category, const char* name, uint16_t flags)
{
    Create(this, category, name, flags);
}

void NativeProfilerMarker::Create(NativeProfilerMarker* marker, uint16_t category, const char* name, uint16_t flags)
{
    marker->m_Listeners.store(nullptr, std::memory_order_relaxed);
    marker->m_Id = -1;
    marker->m_Flags = flags;
    marker->m_Category = category;
    marker->m_Name = name ? name : "";
    marker->m_Metadata = nullptr;
    NativeProfilerMarker* head = s_FirstMarker.load(std::memory_order_relaxed);
    // A failed exchange reloads head, so the link is written again before each retry. Release
    // order publishes the filled fields to readers that load the head with acquire.
    do
        marker->m_Next = head;
    while (!s_FirstMarker.compare_exchange_weak(head, marker, std::memory_order_release, std::memory_order_relaxed));
    if (ProfilerManager* manager = GetProfilerManager())
        manager->RegisterMarker(marker);
}

NativeProfilerMarker* NativeProfilerMarker::GetFirstMarker()
{
    return s_FirstMarker.load(std::memory_order_acquire);
}

void NativeProfilerMarker::CallListeners(ProfilerMarkerListener* listener, int event) const
{
    // The link is read after the callback returns, so a listener must stay valid throughout its
    // own call.
    for (; listener != nullptr; listener = __atomic_load_n(&listener->next, __ATOMIC_ACQUIRE))
        listener->callback(this, event, 0, 0, listener->userData);
}
