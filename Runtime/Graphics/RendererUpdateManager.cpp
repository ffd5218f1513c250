/*
 * Tracks which renderers need their transform-dependent data recomputed and runs the callbacks of
 * their type to do it. Adding or dirtying a renderer sets change bits on its transform's slot and
 * queues the hierarchy; UpdateAll and UpdateType then have the dispatcher pass the changed
 * transforms to the type's update callback, between its prepare and finalize. UpdateRenderer does
 * the same for one renderer at once and consumes its bits. A type has to be registered before its
 * renderers are added, as an entry without a system refuses them. The single manager instance
 * lives between Create and Destroy.
 */
#include "Runtime/Graphics/RendererUpdateManager.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformChangeDispatch.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace renderer_update_detail
{
// Not in the unnamed namespace, because the header's inline accessor reads it.
RendererUpdateManager* g_Manager = nullptr;
}

namespace
{
using renderer_update_detail::g_Manager;

// Kinds a renderer type follows: position, rotation, scale and renderer changes.
constexpr uint32_t kRendererSystemChangeKinds = 15;
// The bit that asks the dispatcher which systems follow renderer changes.
constexpr uint32_t kRendererChangeKind = 1u << kTransformChangeRenderer;
// Goes to prepare and finalize alike, so job data is freed under the label it was allocated with.
const MemLabelId kJobDataLabel = kMemTempAlloc;

void CreateManager(void*) { RendererUpdateManager::Create(); }
void DestroyManager(void*) { RendererUpdateManager::Destroy(); }
RegisterRuntimeInitializeAndCleanup s_ManagerInitializer(&CreateManager, &DestroyManager);

// Markers for profiler listeners (category 8: rendering).
NativeProfilerMarker s_GrabPixelsMarker(8, "RenderTexture.GrabPixels", 0);
NativeProfilerMarker s_SetActiveMarker(8, "RenderTexture.SetActive", 0);
NativeProfilerMarker s_ResolveAAMarker(8, "RenderTexture.ResolveAA", 0);
NativeProfilerMarker s_PrepareMarker(8, "PrepareUpdateRendererBoundingVolumes", 0);
NativeProfilerMarker s_UpdateMarker(8, "UpdateRendererBoundingVolumes", 0);
NativeProfilerMarker s_FinalizeMarker(8, "FinalizeUpdateRendererBoundingVolumes", 0);
NativeProfilerMarker s_DebugDataAllocMarker(8, "Renderers.DebugDataAlloc", 0);
NativeProfilerMarker s_OncePerFrameMarker(8, "Renderers.OncePerFrameUpdate", 0);

// Gives null access for a renderer without a transform; callers test for it before touching the
// hierarchy.
TransformAccess AccessOf(Renderer& renderer)
{
    Transform* transform = renderer.GetTransformForRendering();
    return transform != nullptr ? transform->GetTransformAccess() : TransformAccess::Null();
}

// The renderer-change systems interested in the slot take it as changed; the
// caller queues the hierarchy.
void MarkChangedAt(uint64_t rendererChangeSystems, const TransformAccess& access)
{
    TransformHierarchy& h = *access.hierarchy;
    // Only systems that registered interest in this slot are marked. With renderer-change systems
    // 0b0110 and interest 0b0011, just 0b0010 is set.
    const uint64_t changed = rendererChangeSystems & h.systemInterested[access.index];
    h.systemChanged[access.index] |= changed;
    // The hierarchy-wide union has to be updated too, since queueing looks at it and not at the
    // single slots.
    h.combinedSystemChanged |= changed;
}

// Here rather than a member: a renderer's join calls it, and it folds in.
void MarkDirtyAt(uint64_t rendererChangeSystems, TransformChangeDispatch& dispatch, const TransformAccess& access)
{
    // Marking comes first because queueing reads the combined bits set here.
    MarkChangedAt(rendererChangeSystems, access);
    dispatch.QueueHierarchy(*access.hierarchy);
}
} // namespace

namespace RendererUpdateUtility
{
// Fits the prepare callback's signature, so a type without data of its own can register it
// directly. The data is released by DestroyJobData with the same label.
RendererUpdateJobData* CreateJobData(const RendererUpdateContext& context, MemLabelId label)
{
    RendererUpdateJobData* data = SEDGE_NEW(RendererUpdateJobData, label)();
    InitJobData(*data, context);
    return data;
}

// The matching callback for prepareOne; the renderer makes no difference to the data.
RendererUpdateJobData* CreateJobDataForRenderer(const RendererUpdateContext& context, Renderer&, MemLabelId label)
{
    return CreateJobData(context, label);
}

void DestroyJobData(RendererUpdateJobData* data, MemLabelId label) { SEDGE_DELETE(data, label); }

// Only the scene is final here. Prepare and UpdateRenderer store the real counter and system bit
// once the prepare callback has returned, so that callback can't rely on them.
void InitJobData(RendererUpdateJobData& data, const RendererUpdateContext& context)
{
    data.scene = context.scene;
    data.counter = 0xFFFFFFFFu;
    data.systemBit = 0;
}
} // namespace RendererUpdateUtility

// A second call keeps the existing manager and its registrations.
void RendererUpdateManager::Create()
{
    if (g_Manager == nullptr)
        g_Manager = SEDGE_NEW_ALIGNED(RendererUpdateManager, kMemRenderer, 16)();
}

void RendererUpdateManager::Destroy()
{
    if (g_Manager == nullptr)
        return;
    // Systems are handed back while the entries holding their handles still exist.
    g_Manager->UnregisterAllTypes();
    SEDGE_DELETE(g_Manager, kMemRenderer);
    // Makes GetRendererUpdateManagerPtr answer null and a repeated Destroy do nothing.
    g_Manager = nullptr;
}

void RendererUpdateManager::UnregisterAllTypes()
{
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    for (TypeEntry& entry : m_Entries)
    {
        // The dispatcher may be gone already at clean-up; the entries are reset all the same.
        if (entry.registered && entry.system >= 0 && dispatch != nullptr)
        {
            TransformChangeSystemHandle handle = TransformChangeSystemHandle(entry.system);
            dispatch->UnregisterSystem(handle);
        }
        // This also drops optional callbacks, including those of types that were not registered.
        entry = TypeEntry();
    }
    m_RendererChangeSystems = 0;
}

// Valid only between Create and Destroy. Code that may run outside that span should use
// GetRendererUpdateManagerPtr and test for null.
RendererUpdateManager& GetRendererUpdateManager() { return *g_Manager; }

bool RendererUpdateManager::RegisterRendererType(uint32_t typeIndex, uint64_t extraSystems, RendererUpdateFunction update,
    RendererUpdatePrepareFunction prepare, RendererUpdatePrepareOneFunction prepareOne,
    RendererUpdateFinalizeFunction finalize)
{
    // prepareOne is left out of the test because it may be null; UpdateRenderer then does nothing
    // for the type.
    if (typeIndex >= kTypeCount || m_Entries[typeIndex].registered || update == nullptr || prepare == nullptr ||
        finalize == nullptr)
    {
        ErrorString(FormatText("Renderer type %u cannot be registered for transform updates", typeIndex));
        return false;
    }
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    if (dispatch == nullptr)
        return false;
    // The last step that can fail. The entry is written only after it, so a failed registration
    // can be tried again.
    const TransformChangeSystemHandle system =
        dispatch->RegisterSystem(GetRendererTypeName(typeIndex), kRendererSystemChangeKinds);
    if (system == kInvalidTransformChangeSystemHandle)
    {
        ErrorString(FormatText("No transform-change system left for renderer type %s", GetRendererTypeName(typeIndex)));
        return false;
    }
    TypeEntry& entry = m_Entries[typeIndex];
    entry.system = int32_t(system);
    entry.update = update;
    entry.prepare = prepare;
    entry.prepareOne = prepareOne;
    entry.finalize = finalize;
    // The type is dispatched for its own system and the extra ones: system 3 with extraSystems
    // 0b0001 gives 0b1001. The shift is done in 64 bits because a system number can exceed 31.
    entry.dispatchMask = extraSystems | (uint64_t(1) << system);
    entry.registered = true;
    // Asked after RegisterSystem so that the new system is included; marking a renderer dirty
    // filters by this mask.
    m_RendererChangeSystems = dispatch->SystemsInterestedIn(kRendererChangeKind);
    return true;
}

// Independent of registration: CallOptionalCallbacks looks at the pointer alone. Null removes the
// callback, and an index out of range is ignored.
void RendererUpdateManager::SetOptionalCallback(uint32_t typeIndex, RendererUpdateOptionalFunction callback)
{
    if (typeIndex < kTypeCount)
        m_Entries[typeIndex].optional = callback;
}

bool RendererUpdateManager::AddRenderer(Renderer& renderer)
{
    const TypeEntry* entry = EntryOfType(renderer.GetRendererType());
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    if (entry == nullptr || entry->system < 0 || dispatch == nullptr)
        return false;
    const TransformAccess access = AccessOf(renderer);
    if (access.IsNull())
        return false;
    // Interest has to be set before the mark, which skips systems not interested in the slot. The
    // mark makes the next update compute the new renderer's data even if its transform doesn't
    // move.
    dispatch->SetTransformInterest(*access.hierarchy, access.index, TransformChangeSystemHandle(entry->system), true);
    MarkDirtyAt(m_RendererChangeSystems, *dispatch, access);
    return true;
}

void RendererUpdateManager::AddRenderers(Renderer* const* renderers, size_t count, uint8_t* marked)
{
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    // A run of renderers on one hierarchy: the dispatcher's kind masks copied
    // into it once (SetTransformInterest copies the same ones each time), and it
    // is queued once after the run's last mark (queueing reads only its
    // combined bits).
    TransformHierarchy* run = nullptr;
    for (size_t i = 0; i < count; ++i)
    {
        marked[i] = 0;
        const TypeEntry* entry = EntryOfType(renderers[i]->GetRendererType());
        if (entry == nullptr || entry->system < 0 || dispatch == nullptr)
            continue;
        const TransformAccess access = AccessOf(*renderers[i]);
        if (access.IsNull())
            continue;
        TransformHierarchy& h = *access.hierarchy;
        // Only neighbours in the list share a run: hierarchies A, A, B, A are queued as A, B, A.
        // Skipped renderers don't end a run.
        if (run != &h)
        {
            if (run != nullptr)
                dispatch->QueueHierarchy(*run);
            run = &h;
            // AddInterestAfterKindCopy relies on this copy, so it must happen before the first
            // renderer of the run is added.
            dispatch->CopyKindMasks(h);
        }
        TransformChangeDispatch::AddInterestAfterKindCopy(h, access.index, TransformChangeSystemHandle(entry->system));
        MarkChangedAt(m_RendererChangeSystems, access);
        marked[i] = 1;
    }
    // The loop queues a hierarchy when the next one starts, which leaves the last run to be queued
    // here.
    if (run != nullptr)
        dispatch->QueueHierarchy(*run);
}

// Drops the interest of the type's own system only. It finds the slot through the renderer's
// current transform, so it must be called while the renderer still has that transform.
void RendererUpdateManager::RemoveRenderer(Renderer& renderer)
{
    const TypeEntry* entry = EntryOfType(renderer.GetRendererType());
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    if (entry == nullptr || entry->system < 0 || dispatch == nullptr)
        return;
    const TransformAccess access = AccessOf(renderer);
    if (!access.IsNull())
        dispatch->SetTransformInterest(*access.hierarchy, access.index, TransformChangeSystemHandle(entry->system), false);
}

// Doesn't look at the renderer's type: it marks each renderer-change system interested in the
// slot.
void RendererUpdateManager::MarkRendererDirty(Renderer& renderer)
{
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    if (dispatch == nullptr)
        return;
    const TransformAccess access = AccessOf(renderer);
    if (!access.IsNull())
        MarkDirtyAt(m_RendererChangeSystems, *dispatch, access);
}

// Runs the type's prepare and then fills in the fields the manager owns. A null result is passed
// on to update and finalize, so a type whose prepare can return null must accept it in both.
RendererUpdateJobData* RendererUpdateManager::Prepare(const TypeEntry& entry, const RendererUpdateContext& context)
{
    RendererUpdateJobData* data = entry.prepare(context, kJobDataLabel);
    if (data != nullptr)
    {
        data->counter = m_Counter;
        data->systemBit = uint64_t(1) << entry.system;
    }
    return data;
}

void RendererUpdateManager::Dispatch(const TypeEntry& entry, RendererUpdateJobData* data)
{
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
        dispatch->DispatchChangedTransforms(entry.dispatchMask, entry.update, data);
}

// Three separate passes, so all job data exists before the first dispatch and none is released
// until the last dispatch call has returned. entries and data are parallel arrays holding just the
// registered types.
void RendererUpdateManager::UpdateAll(const RendererUpdateContext& context)
{
    // The registered types in order, each with its job data: the steps after
    // the first walk these alone.
    const TypeEntry* entries[kTypeCount];
    RendererUpdateJobData* data[kTypeCount];
    uint32_t count = 0;
    s_PrepareMarker.Begin();
    for (const TypeEntry& entry : m_Entries)
        if (entry.registered)
        {
            entries[count] = &entry;
            data[count++] = Prepare(entry, context);
        }
    s_PrepareMarker.End();
    s_UpdateMarker.Begin();
    for (uint32_t i = 0; i < count; ++i)
        Dispatch(*entries[i], data[i]);
    s_UpdateMarker.End();
    s_FinalizeMarker.Begin();
    for (uint32_t i = 0; i < count; ++i)
        entries[i]->finalize(data[i], kJobDataLabel);
    s_FinalizeMarker.End();
}

// The three steps of UpdateAll for one type. Other types keep their pending changes unless their
// systems are in this type's dispatch mask.
void RendererUpdateManager::UpdateType(const RendererUpdateContext& context, uint32_t typeIndex)
{
    if (typeIndex >= kTypeCount || !m_Entries[typeIndex].registered)
        return;
    const TypeEntry& entry = m_Entries[typeIndex];
    RendererUpdateJobData* data = Prepare(entry, context);
    Dispatch(entry, data);
    entry.finalize(data, kJobDataLabel);
}

// True only if the renderer is followed and has nothing pending. False also covers an unregistered
// type, a missing transform and missing interest, so it doesn't prove that a change is waiting.
bool RendererUpdateManager::IsRendererUpToDate(Renderer& renderer) const
{
    const TypeEntry* entry = EntryOfType(renderer.GetRendererType());
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    if (entry == nullptr || !entry->registered || dispatch == nullptr)
        return false;
    const TransformAccess access = AccessOf(renderer);
    if (access.IsNull() ||
        !dispatch->IsTransformInterested(*access.hierarchy, access.index, TransformChangeSystemHandle(entry->system)))
        return false;
    // The whole dispatch mask counts: with mask 0b1001, a pending bit 0 from an extra system makes
    // the renderer out of date.
    return (access.hierarchy->systemChanged[access.index] & entry->dispatchMask) == 0;
}

// Brings one renderer up to date at once, without the dispatcher. The entry and access are tested
// again because a false from IsRendererUpToDate may mean that either is missing.
void RendererUpdateManager::UpdateRenderer(Renderer& renderer, const RendererUpdateContext& context)
{
    if (IsRendererUpToDate(renderer))
        return;
    const TypeEntry* entry = EntryOfType(renderer.GetRendererType());
    if (entry == nullptr || !entry->registered || entry->prepareOne == nullptr)
        return;
    const TransformAccess access = AccessOf(renderer);
    if (access.IsNull())
        return;
    RendererUpdateJobData* data = entry->prepareOne(context, renderer, kJobDataLabel);
    if (data == nullptr)
        return;
    data->counter = m_Counter;
    data->systemBit = uint64_t(1) << entry->system;
    // A scene handle of -1 means the callback gets no scene, whatever the context holds.
    if (renderer.GetSceneHandle() == -1)
        data->scene = nullptr;
    // The renderer's own changes are consumed here; the type's bits leave the mask.
    uint64_t& changed = access.hierarchy->systemChanged[access.index];
    // With pending bits 0b1011 and dispatch mask 0b1001, 0b1001 is consumed and 0b0010 stays for
    // its own system. Bits left set would make the next dispatch repeat this work.
    const uint64_t consumed = changed & entry->dispatchMask;
    changed &= ~entry->dispatchMask;
    // The type's own bit is added so that the callback sees a non-zero mask even when nothing was
    // pending, as for a renderer without interest.
    const uint64_t mask = consumed | data->systemBit;
    // access and mask are locals passed by address, so the callback must be done with them when it
    // returns. finalize then releases the data.
    entry->update(data, 0, &access, &mask, 1);
    entry->finalize(data, kJobDataLabel);
}

void RendererUpdateManager::CallOptionalCallbacks(const RendererUpdateContext& context)
{
    // Runs in type order and includes types that have a callback but no registration.
    for (const TypeEntry& entry : m_Entries)
        if (entry.optional != nullptr)
            entry.optional(context, m_Counter);
}
