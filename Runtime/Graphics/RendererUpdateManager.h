#pragma once
// RendererUpdateManager: keeps the transform-dependent data of renderers (their
// bounds and what is derived from them) up to date for every renderer type at
// once. Each type registers one transform-change system and its callbacks;
// renderers register their transform's interest in it; once per culling pass
// the manager hands each type the transforms that changed since the last pass.
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Transform/TransformHierarchy.h"

class Renderer;
class TransformChangeDispatch;

// What the culling side hands through to the callbacks.
struct RendererUpdateContext
{
    void* scene = nullptr; // copied into every batch's job data
};

// A batch's data: made by prepare, released by finalize. Types that need more
// derive from it.
struct RendererUpdateJobData
{
    void* scene;
    uint32_t counter;
    uint64_t systemBit;
};

typedef RendererUpdateJobData* (*RendererUpdatePrepareFunction)(const RendererUpdateContext& context, MemLabelId label);
typedef RendererUpdateJobData* (*RendererUpdatePrepareOneFunction)(const RendererUpdateContext& context,
    Renderer& renderer, MemLabelId label);
typedef void (*RendererUpdateFinalizeFunction)(RendererUpdateJobData* data, MemLabelId label);
// Same shape as the transform-change dispatcher's callback, the job data as user data.
typedef void (*RendererUpdateFunction)(void* data, unsigned startIndex, const TransformAccess* transforms,
    const uint64_t* changedMasks, uint32_t count);
typedef void (*RendererUpdateOptionalFunction)(const RendererUpdateContext& context, uint32_t counter);

// Callbacks for types that need no data of their own.
namespace RendererUpdateUtility
{
RendererUpdateJobData* CreateJobData(const RendererUpdateContext& context, MemLabelId label);
RendererUpdateJobData* CreateJobDataForRenderer(const RendererUpdateContext& context, Renderer& renderer, MemLabelId label);
void DestroyJobData(RendererUpdateJobData* data, MemLabelId label);
void InitJobData(RendererUpdateJobData& data, const RendererUpdateContext& context);
}

class RendererUpdateManager
{
public:
    enum { kTypeCount = 16 };

    struct TypeEntry
    {
        bool registered = false;
        RendererUpdateOptionalFunction optional = nullptr;
        int32_t system = -1;
        uint64_t dispatchMask = 0;
        RendererUpdatePrepareFunction prepare = nullptr;
        RendererUpdatePrepareOneFunction prepareOne = nullptr;
        RendererUpdateFinalizeFunction finalize = nullptr;
        RendererUpdateFunction update = nullptr;
    };

    // The runtime initializer and clean-up pair (registered at program start).
    static void Create();
    static void Destroy();

    // Registers the type's system (named after the renderer type, interested in
    // position, rotation, scale and renderer changes) and its callbacks. A type
    // registers once; a second registration is refused.
    bool RegisterRendererType(uint32_t typeIndex, uint64_t extraSystems, RendererUpdateFunction update,
        RendererUpdatePrepareFunction prepare, RendererUpdatePrepareOneFunction prepareOne,
        RendererUpdateFinalizeFunction finalize);
    void SetOptionalCallback(uint32_t typeIndex, RendererUpdateOptionalFunction callback);
    // Gives every registered type's system back to the dispatcher (Destroy does this).
    void UnregisterAllTypes();

    // True when the renderer was marked changed (its type has a transform update).
    bool AddRenderer(Renderer& renderer);
    // AddRenderer of each renderer in order (marked[i] its answer); a hierarchy
    // is queued for dispatch once per run of renderers on it.
    void AddRenderers(Renderer* const* renderers, size_t count, uint8_t* marked);
    void RemoveRenderer(Renderer& renderer);
    void MarkRendererDirty(Renderer& renderer);

    // Prepare every registered type, then dispatch each, then finalize each.
    void UpdateAll(const RendererUpdateContext& context);
    void UpdateType(const RendererUpdateContext& context, uint32_t typeIndex);
    bool IsRendererUpToDate(Renderer& renderer) const;
    void UpdateRenderer(Renderer& renderer, const RendererUpdateContext& context);
    void CallOptionalCallbacks(const RendererUpdateContext& context);

    uint32_t GetCounter() const { return m_Counter; }
    void SetCounter(uint32_t counter) { m_Counter = counter; }
    const TypeEntry& GetEntry(uint32_t typeIndex) const { return m_Entries[typeIndex]; }
    uint64_t GetRendererChangeSystems() const { return m_RendererChangeSystems; }

private:
    RendererUpdateJobData* Prepare(const TypeEntry& entry, const RendererUpdateContext& context);
    void Dispatch(const TypeEntry& entry, RendererUpdateJobData* data);
    const TypeEntry* EntryOfType(uint32_t type) const { return type < kTypeCount ? &m_Entries[type] : nullptr; }

    TypeEntry m_Entries[kTypeCount];
    uint64_t m_RendererChangeSystems = 0; // systems interested in renderer changes
    uint32_t m_Counter = 0;
};

namespace renderer_update_detail
{
extern RendererUpdateManager* g_Manager;
}
// Null before the runtime initializers ran and after clean-up.
inline RendererUpdateManager* GetRendererUpdateManagerPtr() { return renderer_update_detail::g_Manager; }
RendererUpdateManager& GetRendererUpdateManager();
