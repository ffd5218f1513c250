#pragma once
// Named profiler markers placed around work. Begin and end cost one load and
// one test while nobody listens; listeners attached to a marker see its events.
#include <atomic>
#include <cstdint>

class NativeProfilerMarker;

enum ProfilerMarkerEvent { kProfilerMarkerBegin = 0, kProfilerMarkerEnd = 1 };

typedef void (*ProfilerMarkerEventCallback)(const NativeProfilerMarker* marker, int event, int arg0, int arg1, void* userData);

struct ProfilerMarkerListener
{
    ProfilerMarkerEventCallback callback;
    void* userData;
    ProfilerMarkerListener* next;
};

struct ProfilerMarkerMetadataNode;

class NativeProfilerMarker
{
public:
    // For static markers: fills the fields and registers the marker.
    NativeProfilerMarker(uint16_t category, const char* name, uint16_t flags);
    NativeProfilerMarker() = default;
    NativeProfilerMarker(const NativeProfilerMarker&) = delete;
    NativeProfilerMarker& operator=(const NativeProfilerMarker&) = delete;

    // Listeners null, id -1; pushed on the global marker list; registered at
    // once when the profiler manager exists.
    static void Create(NativeProfilerMarker* marker, uint16_t category, const char* name, uint16_t flags);

    void Begin() const
    {
        if (ProfilerMarkerListener* listener = m_Listeners.load(std::memory_order_acquire))
            CallListeners(listener, kProfilerMarkerBegin);
    }
    void End() const
    {
        if (ProfilerMarkerListener* listener = m_Listeners.load(std::memory_order_acquire))
            CallListeners(listener, kProfilerMarkerEnd);
    }
    static void Begin(const NativeProfilerMarker* marker) { marker->Begin(); }
    static void End(const NativeProfilerMarker* marker) { marker->End(); }

    int32_t GetId() const { return m_Id; }
    uint16_t GetFlags() const { return m_Flags; }
    uint16_t GetCategory() const { return m_Category; }
    const char* GetName() const { return m_Name; }
    NativeProfilerMarker* GetNextInGlobalList() const { return m_Next; }
    std::atomic<ProfilerMarkerListener*>* GetListenerChain() { return &m_Listeners; }

    // Head of the global list of every marker (newest first).
    static NativeProfilerMarker* GetFirstMarker();

private:
    friend class ProfilerManager;
    void CallListeners(ProfilerMarkerListener* listener, int event) const;

    std::atomic<ProfilerMarkerListener*> m_Listeners { nullptr };
    int32_t m_Id = -1;
    uint16_t m_Flags = 0;
    uint16_t m_Category = 0;
    const char* m_Name = "";
    ProfilerMarkerMetadataNode* m_Metadata = nullptr;
    NativeProfilerMarker* m_Next = nullptr;
};

// Scope guard: Begin in the constructor, End in the destructor.
class ProfilerMarkerScope
{
public:
    explicit ProfilerMarkerScope(const NativeProfilerMarker& marker) : m_Marker(marker) { m_Marker.Begin(); }
    ~ProfilerMarkerScope() { m_Marker.End(); }
    ProfilerMarkerScope(const ProfilerMarkerScope&) = delete;
    ProfilerMarkerScope& operator=(const ProfilerMarkerScope&) = delete;
private:
    const NativeProfilerMarker& m_Marker;
};
