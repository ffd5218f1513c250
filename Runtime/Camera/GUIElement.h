#pragma once
// GUIElement: a legacy screen-space GUI element (a textured rectangle, a text)
// placed by its game object's transform and drawn by every camera that carries
// a GUILayer. Elements do not join the camera lists directly: becoming active
// and enabled, or stopping being so, queues a request in the one registry that
// all layers share, applied at the next layer rendering. Main thread only.
#include <cstdint>
#include <functional>
#include <set>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Rect.h"

struct ShaderPassContext;
class MemoryPool;

class GUIElement : public Behaviour
{
    DECLARE_OBJECT_CLASS(GUIElement, Behaviour)
public:
    GUIElement(MemLabelId label, ObjectCreationMode mode);
    ~GUIElement() override;

    // Draws the element over the camera's pixel rectangle.
    virtual void RenderGUIElement(const Rectf& cameraRect, ShaderPassContext& context) = 0;
    // The element's rectangle in pixels, y upwards.
    virtual Rectf GetScreenRect(const Rectf& cameraRect) = 0;

    void JoinUpdateManagers() override;
    void LeaveUpdateManagers() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Set nodes come from the fixed-block pool made at start-up instead of the
// general heap. The allocator keeps the pool it was made with, so a set made
// without one (before start-up) stays on the heap for its whole life.
void* AllocateGUIElementNode(MemoryPool* pool, size_t bytes);
void FreeGUIElementNode(MemoryPool* pool, void* p, size_t bytes);
MemoryPool* GetGUIElementNodePool();

template<class T>
struct GUIElementNodeAllocator
{
    typedef T value_type;
    explicit GUIElementNodeAllocator(MemoryPool* p) : pool(p) {}
    template<class U>
    GUIElementNodeAllocator(const GUIElementNodeAllocator<U>& other) : pool(other.pool) {}
    T* allocate(size_t count) { return static_cast<T*>(AllocateGUIElementNode(pool, sizeof(T) * count)); }
    void deallocate(T* p, size_t count) { FreeGUIElementNode(pool, p, sizeof(T) * count); }
    template<class U>
    bool operator==(const GUIElementNodeAllocator<U>& other) const { return pool == other.pool; }
    MemoryPool* pool;
};

class GUIElementRegistry
{
public:
    typedef std::set<int32_t, std::less<int32_t>, GUIElementNodeAllocator<int32_t>> ElementSet;

    // Null before the GUILayer class made it and after its clean-up.
    static GUIElementRegistry* Get();
    static void Create();
    static void Destroy();

    void QueueAdd(int32_t instanceID) { m_Pending.push_back(Request{true, instanceID}); }
    void QueueRemove(int32_t instanceID) { m_Pending.push_back(Request{false, instanceID}); }
    // Applies the queued requests in arrival order, then empties the queue.
    void ApplyPending();

    const ElementSet& GetElements() const { return m_Elements; }
    bool HasPending() const { return !m_Pending.empty(); }

private:
    GUIElementRegistry();

    struct Request
    {
        bool add;
        int32_t instanceID;
    };
    ElementSet m_Elements;
    dynamic_array<Request> m_Pending;
};
