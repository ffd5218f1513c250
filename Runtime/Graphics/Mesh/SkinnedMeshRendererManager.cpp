/*
 * Supplies bone and skin matrices for registered renderers, from a flattened record of the bone
 * hierarchy when one exists and otherwise from the bone transforms or the animator's skeleton. A
 * renderer's index addresses parallel arrays holding its pointer, its record, its link in a hash
 * chain keyed by the hierarchy root, and a dirty bit. Update builds records for dirty renderers,
 * while hierarchy events and renderer changes discard them and set the bit again. Between calls a
 * dirty renderer has no record, yet its matrices can still be asked for because the direct path
 * needs none.
 */
#include "Runtime/Graphics/Mesh/SkinnedMeshRendererManager.h"

#include "Runtime/Jobs/JobQueue.h"

#include <new>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Containers/hash_set.h"
#include "Runtime/Graphics/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
SkinnedMeshRendererManager* s_Manager = nullptr;

void InitializeManager(void*) { SkinnedMeshRendererManager::Create(); }
void CleanupManager(void*) { SkinnedMeshRendererManager::Destroy(); }
// After the transform hierarchy change dispatch (order -2), whose systems it registers.
RegisterRuntimeInitializeAndCleanup s_ManagerInitializer(InitializeManager, CleanupManager, -1);

// Any structural change under a root can move bone slots.
const uint32_t kRootEvents = kHierarchyEventMoved | kHierarchyEventChildrenChanged | kHierarchyEventParentChanged |
    kHierarchyEventDestroyed | kHierarchyEventReplaced | kHierarchyEventCleared;
// The renderer's own transform: only its own move, reparenting or removal.
const uint32_t kRendererEvents = kHierarchyEventMoved | kHierarchyEventParentChanged | kHierarchyEventDestroyed |
    kHierarchyEventReplaced | kHierarchyEventCleared;

// Records keep instance IDs rather than pointers, so an object destroyed in the meantime shows up
// as a failed lookup and the caller gets null.
Transform* TransformOfGameObject(int32_t gameObjectID)
{
    Object* o = Object::IDToPointer(gameObjectID);
    if (o == nullptr || !o->Is(GameObject::GetTypeStatic()))
        return nullptr;
    return static_cast<GameObject*>(o)->QueryTransform();
}

// The record and its three arrays in one block under the label Default.
CachedBoneHierarchy* AllocateRecord(uint32_t entryCount, uint32_t boneCount)
{
    // The header is rounded up to 16 bytes so the arrays start aligned; a size of 56 would become
    // 64. With 5 entries and 3 bones, 5 + 5 + 3 = 13 integers follow, 52 bytes.
    const size_t header = (sizeof(CachedBoneHierarchy) + 15) & ~size_t(15);
    const size_t size = header + sizeof(uint32_t) * (size_t(entryCount) * 2 + boneCount);
    void* block = SEDGE_MALLOC_ALIGNED(kMemDefault, size, 16);
    if (block == nullptr)
        return nullptr;
    CachedBoneHierarchy* record = new (block) CachedBoneHierarchy();
    uint32_t* arrays = reinterpret_cast<uint32_t*>(static_cast<char*>(block) + header);
    record->entryCount = entryCount;
    record->boneCount = boneCount;
    record->parentEntries = arrays;
    record->hierarchySlots = arrays + entryCount;
    record->boneEntries = arrays + entryCount * 2;
    return record;
}

void FreeRecord(CachedBoneHierarchy* record)
{
    // The record was built with placement new, so it needs an explicit destructor call before the
    // block is freed. Its arrays lie in the same block and go with it.
    record->~CachedBoneHierarchy();
    SEDGE_FREE(kMemDefault, record);
}
}

SkinnedMeshRendererManager* SkinnedMeshRendererManager::Get() { return s_Manager; }

void SkinnedMeshRendererManager::Create()
{
    if (s_Manager == nullptr)
        s_Manager = SEDGE_NEW(SkinnedMeshRendererManager, kMemRenderer)();
}

void SkinnedMeshRendererManager::Destroy()
{
    if (s_Manager == nullptr)
        return;
    // The destructor runs while s_Manager is still set. It gives the remaining renderers index -1,
    // so when they leave later they do not look for a manager.
    SEDGE_DELETE(s_Manager, kMemRenderer);
    s_Manager = nullptr;
}

SkinnedMeshRendererManager::SkinnedMeshRendererManager()
    : m_DirtyRenderers(kMemRenderer)
    , m_DirtyCount(0)
    , m_Renderers(kMemRenderer)
    , m_CachedHierarchies(kMemRenderer)
    , m_BucketNext(kMemRenderer)
    , m_FreeIndices(kMemRenderer)
    , m_RendererSystem(kInvalidTransformHierarchyChangeSystemHandle)
    , m_RootSystem(kInvalidTransformHierarchyChangeSystemHandle)
{
    // In heads and links -1 ends a chain, since 0 is a valid renderer index.
    for (int32_t& head : m_BucketHeads)
        head = -1;
    // Without these systems a record would outlive the hierarchy layout it
    // describes (reparented, reordered or destroyed bones): no system, no records.
    if (TransformHierarchyChangeDispatch* d = GetTransformHierarchyChangeDispatch())
    {
        m_RendererSystem = d->RegisterSystem("SkinnedMeshRendererManager::kRendererSystem", kRendererEvents,
            &OnRendererHierarchyChanged);
        m_RootSystem = d->RegisterSystem("SkinnedMeshRendererManager::kRootSystem", kRootEvents,
            &OnRootHierarchyChanged);
    }
}

SkinnedMeshRendererManager::~SkinnedMeshRendererManager()
{
    for (size_t i = 0; i < m_Renderers.size(); ++i)
    {
        // Records go first: removing one uses the renderer pointer and both system handles to
        // withdraw interest, so the systems are unregistered only after the loop.
        RemoveCachedHierarchy(int32_t(i));
        if (m_Renderers[i] != nullptr)
            m_Renderers[i]->SetManagerIndex(-1);
    }
    if (TransformHierarchyChangeDispatch* d = GetTransformHierarchyChangeDispatch())
    {
        d->UnregisterSystem(m_RendererSystem);
        d->UnregisterSystem(m_RootSystem);
    }
}

uint32_t SkinnedMeshRendererManager::BucketOf(int32_t rootID)
{
    // The mask keeps the low bits of the hash, which covers all buckets evenly only while
    // kBucketCount is a power of two.
    return core::IntegerHash(uint32_t(rootID)) & (kBucketCount - 1);
}

bool SkinnedMeshRendererManager::IsDirty(int32_t index) const
{
    if (index < 0 || size_t(index) >= m_Renderers.size())
        return false;
    // One bit per renderer, 32 to a word: index 37 is bit 5 of word 1.
    return (m_DirtyRenderers[size_t(index) / 32] >> (uint32_t(index) % 32)) & 1u;
}

void SkinnedMeshRendererManager::SetDirtyBit(int32_t index)
{
    uint32_t& word = m_DirtyRenderers[size_t(index) / 32];
    const uint32_t bit = 1u << (uint32_t(index) % 32);
    // The count moves only when the bit really changes. Update skips all work when it is 0, so
    // counting a repeated call twice would leave it wrong for good.
    if ((word & bit) == 0)
    {
        word |= bit;
        ++m_DirtyCount;
    }
}

void SkinnedMeshRendererManager::ClearDirtyBit(int32_t index)
{
    uint32_t& word = m_DirtyRenderers[size_t(index) / 32];
    const uint32_t bit = 1u << (uint32_t(index) % 32);
    if ((word & bit) != 0)
    {
        word &= ~bit;
        --m_DirtyCount;
    }
}

void SkinnedMeshRendererManager::AddRenderer(SkinnedMeshRenderer& renderer)
{
    if (renderer.GetManagerIndex() != -1)
        return;
    int32_t index;
    if (!m_FreeIndices.empty())
    {
        // A reused index needs no resetting: RemoveRenderer has already dropped its record, which
        // also resets the link, and cleared its dirty bit.
        index = m_FreeIndices.back();
        m_FreeIndices.pop_back();
    }
    else
    {
        // The three arrays grow together so that one index is valid in each. A dirty word is added
        // only when the bits run out, so the 33rd renderer adds the second word.
        index = int32_t(m_Renderers.size());
        m_Renderers.push_back(nullptr);
        m_CachedHierarchies.push_back(nullptr);
        m_BucketNext.push_back(-1);
        if (m_DirtyRenderers.size() * 32 < m_Renderers.size())
            m_DirtyRenderers.push_back(0u);
    }
    m_Renderers[size_t(index)] = &renderer;
    renderer.SetManagerIndex(index);
    // A new renderer has no record yet. The bit makes the next Update try to build one, and until
    // then its matrices come from the direct path.
    SetDirtyBit(index);
}

void SkinnedMeshRendererManager::RemoveRenderer(SkinnedMeshRenderer& renderer)
{
    const int32_t index = renderer.GetManagerIndex();
    // The pointer comparison rejects a renderer whose index now belongs to another, so a stale
    // index cannot free someone else's slot.
    if (index < 0 || size_t(index) >= m_Renderers.size() || m_Renderers[size_t(index)] != &renderer)
        return;
    // Must come before the pointer is set to null, because RemoveCachedHierarchy finds the
    // renderer's transform through it to clear the interest there.
    RemoveCachedHierarchy(index);
    ClearDirtyBit(index);
    m_Renderers[size_t(index)] = nullptr;
    m_FreeIndices.push_back(index);
    renderer.SetManagerIndex(-1);
}

void SkinnedMeshRendererManager::InvalidateRendererCache(SkinnedMeshRenderer& renderer)
{
    const int32_t index = renderer.GetManagerIndex();
    if (index == -1)
        return;
    // The bit is set even when there is no record to drop, so a renderer that could not be cached
    // before is tried again with its new bones.
    SetDirtyBit(index);
    RemoveCachedHierarchy(index);
}

void SkinnedMeshRendererManager::ClearInterest(int32_t gameObjectID, TransformHierarchyChangeSystemHandle handle)
{
    TransformHierarchyChangeDispatch* d = GetTransformHierarchyChangeDispatch();
    Transform* t = TransformOfGameObject(gameObjectID);
    if (d == nullptr || t == nullptr || handle == kInvalidTransformHierarchyChangeSystemHandle)
        return;
    // Peek: a transform being destroyed keeps its slot until the event is over,
    // and one without a hierarchy holds no interest.
    const TransformAccess a = t->PeekTransformAccess();
    if (a.hierarchy != nullptr)
        d->SetTransformInterest(*a.hierarchy, a.index, handle, false);
}

void SkinnedMeshRendererManager::RemoveCachedHierarchy(int32_t index)
{
    CachedBoneHierarchy* record = m_CachedHierarchies[size_t(index)];
    if (record == nullptr)
        return;
    const int32_t rootID = record->rootID;
    const uint32_t bucket = BucketOf(rootID);

    // link points at whichever integer refers to the current entry, the bucket head or a
    // predecessor's link, so the first entry and later ones are unlinked by the same assignment.
    int32_t* link = &m_BucketHeads[bucket];
    while (*link != -1 && *link != index)
        link = &m_BucketNext[size_t(*link)];
    if (*link == index)
        *link = m_BucketNext[size_t(index)];
    m_BucketNext[size_t(index)] = -1;

    // The root's interest is shared by all records with that root. It is withdrawn only when no
    // other such record is left; otherwise the remaining ones would miss changes to their
    // hierarchy. The removed entry is already unlinked, so the scan does not find it.
    bool rootShared = false;
    // A bucket can mix different roots whose hashes collide, so the IDs are compared as well.
    for (int32_t i = m_BucketHeads[bucket]; i != -1; i = m_BucketNext[size_t(i)])
        if (m_CachedHierarchies[size_t(i)]->rootID == rootID)
        {
            rootShared = true;
            break;
        }
    if (!rootShared)
        ClearInterest(rootID, m_RootSystem);
    if (SkinnedMeshRenderer* r = m_Renderers[size_t(index)])
        ClearInterest(r->GetGameObjectInstanceID(), m_RendererSystem);

    FreeRecord(record);
    m_CachedHierarchies[size_t(index)] = nullptr;
}

void SkinnedMeshRendererManager::InvalidateRoot(int32_t rootID)
{
    const uint32_t bucket = BucketOf(rootID);
    // Each removal unlinks the found entry, so restart from the head.
    for (;;)
    {
        int32_t found = -1;
        for (int32_t i = m_BucketHeads[bucket]; i != -1; i = m_BucketNext[size_t(i)])
            if (m_CachedHierarchies[size_t(i)]->rootID == rootID)
            {
                found = i;
                break;
            }
        if (found == -1)
            return;
        // Marking the renderer dirty along with the removal queues a rebuild in the next Update.
        SetDirtyBit(found);
        RemoveCachedHierarchy(found);
    }
}

namespace
{
// The game object of a transform the hierarchy-change dispatch reports, or null.
GameObject* GameObjectAt(const TransformAccess& a)
{
    Transform* t = a.hierarchy != nullptr ? a.hierarchy->transforms[a.index] : nullptr;
    return t != nullptr ? t->GetGameObjectPtr() : nullptr;
}
}

void SkinnedMeshRendererManager::OnRootHierarchyChanged(const TransformAccess* transforms, uint32_t count)
{
    SkinnedMeshRendererManager* m = Get();
    if (m == nullptr)
        return;
    // The reported transform is matched by its game object's instance ID, the same key
    // BuildCachedHierarchy stored in the record.
    for (uint32_t i = 0; i < count; ++i)
        if (GameObject* go = GameObjectAt(transforms[i]))
            m->InvalidateRoot(go->GetInstanceID());
}

void SkinnedMeshRendererManager::OnRendererHierarchyChanged(const TransformAccess* transforms, uint32_t count)
{
    SkinnedMeshRendererManager* m = Get();
    if (m == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        GameObject* go = GameObjectAt(transforms[i]);
        if (go == nullptr)
            continue;
        // Looks through all components, since the event names a transform and a renderer's cache
        // is reached through the component itself. A renderer that is not registered is ignored by
        // InvalidateRendererCache.
        for (int c = 0; c < go->GetComponentCount(); ++c)
        {
            Sedge::Component* component = go->GetComponentPtrAtIndex(c);
            if (component != nullptr && component->Is(SkinnedMeshRenderer::GetTypeStatic()))
                m->InvalidateRendererCache(*static_cast<SkinnedMeshRenderer*>(component));
        }
    }
}

// Flattens the bones and their ancestors into a parent-first list, links it under its root and
// registers interest in changes. Returning false leaves nothing behind: the renderer keeps its
// dirty bit, is answered by the direct path and is tried again in the next Update. The caller must
// have removed any earlier record.
bool SkinnedMeshRendererManager::BuildCachedHierarchy(int32_t index)
{
    SkinnedMeshRenderer* renderer = m_Renderers[size_t(index)];
    TransformHierarchyChangeDispatch* d = GetTransformHierarchyChangeDispatch();
    if (renderer == nullptr || d == nullptr || m_RootSystem == kInvalidTransformHierarchyChangeSystemHandle)
        return false;
    const uint32_t boneCount = renderer->GetBoneCount();
    // Skeletons without bone transforms are evaluated by the animation system.
    if (boneCount == 0 || renderer->GetSkinningSourceBoneCount() > 0)
        return false;

    // Every bone that resolves must live in one hierarchy; a missing bone reads
    // entry 0 (the identity), as the direct path does.
    TransformHierarchy* h = nullptr;
    dynamic_array<int32_t> boneSlots(kMemTempAlloc);
    boneSlots.resize_uninitialized(boneCount);
    bool anyFound = false;
    for (uint32_t i = 0; i < boneCount; ++i)
    {
        boneSlots[i] = -1;
        Transform* bone = renderer->GetBones()[i].Get();
        if (bone == nullptr)
            continue;
        const TransformAccess a = bone->GetTransformAccess();
        // Slots have meaning only within one hierarchy, so bones spread over two cannot share a
        // record and the renderer stays on the direct path.
        if (a.hierarchy == nullptr || (h != nullptr && a.hierarchy != h))
            return false;
        h = a.hierarchy;
        boneSlots[i] = int32_t(a.index);
        anyFound = true;
    }
    // With no bone at all the direct path already answers identities.
    if (!anyFound)
        return false;

    // Entries: every bone slot and all its ancestors up to the root, parents first.
    dynamic_array<uint32_t> entryOfSlot(kMemTempAlloc);
    dynamic_array<uint32_t> slotOfEntry(kMemTempAlloc);
    slotOfEntry.push_back(0u); // entry 0: the result space, no slot
    {
        // Indexed by slot, so it needs the full capacity. Zero can mean "not visited" because
        // entry 0 never belongs to a slot.
        entryOfSlot.resize_uninitialized(h->capacity);
        for (uint32_t s = 0; s < h->capacity; ++s)
            entryOfSlot[s] = 0;
        dynamic_array<int32_t> path(kMemTempAlloc);
        for (uint32_t i = 0; i < boneCount; ++i)
        {
            path.clear();
            // Climbs until the root is passed or an ancestor already has an entry, so shared
            // ancestors are stored once and a repeated bone adds nothing.
            for (int32_t s = boneSlots[i]; s != -1 && entryOfSlot[size_t(s)] == 0; s = h->parentIndices[s])
                path.push_back(s);
            // The path was gathered from bone to root; reading it backwards gives a parent a lower
            // entry than its child. Say Hips (slot 1) hangs under root slot 0 and carries Spine
            // (2) and Leg (3). Bones Spine and Leg give slots 0, 1, 2 entries 1, 2, 3, and then
            // Leg adds entry 4.
            for (size_t k = path.size(); k-- > 0;)
            {
                entryOfSlot[size_t(path[k])] = uint32_t(slotOfEntry.size());
                slotOfEntry.push_back(uint32_t(path[k]));
            }
        }
    }

    const uint32_t entryCount = uint32_t(slotOfEntry.size());
    CachedBoneHierarchy* record = AllocateRecord(entryCount, boneCount);
    if (record == nullptr)
        return false;
    uint32_t* parents = const_cast<uint32_t*>(record->parentEntries);
    uint32_t* slots = const_cast<uint32_t*>(record->hierarchySlots);
    uint32_t* bones = const_cast<uint32_t*>(record->boneEntries);
    // Entry 0 is its own parent and its slot value is just a filler.
    parents[0] = 0;
    slots[0] = 0;
    for (uint32_t e = 1; e < entryCount; ++e)
    {
        const int32_t parentSlot = h->parentIndices[slotOfEntry[e]];
        // The root's parent becomes entry 0. In the example above parentEntries is 0, 0, 1, 2, 2
        // and boneEntries is 3, 4. An ancestor always has an entry by now because the walk above
        // added it.
        parents[e] = parentSlot == -1 ? 0u : entryOfSlot[size_t(parentSlot)];
        slots[e] = slotOfEntry[e];
    }
    for (uint32_t i = 0; i < boneCount; ++i)
        bones[i] = boneSlots[i] == -1 ? 0u : entryOfSlot[size_t(boneSlots[i])];
    record->hierarchy = h;
    record->resultFlag = true;

    // The key: the game object of the hierarchy's root.
    record->rootID = h->transforms[0] != nullptr ? h->transforms[0]->GetGameObjectInstanceID() : 0;
    // Interest is set on the root's slot, once per record that shares it; setting it again for a
    // further renderer changes nothing, and RemoveCachedHierarchy clears it with the last one.
    d->SetTransformInterest(*h, 0, m_RootSystem, true);
    if (Transform* own = TransformOfGameObject(renderer->GetGameObjectInstanceID()))
    {
        // The renderer's own transform may lie outside the bones' hierarchy, so it gets a separate
        // interest under the other system.
        const TransformAccess a = own->PeekTransformAccess();
        if (a.hierarchy != nullptr)
            d->SetTransformInterest(*a.hierarchy, a.index, m_RendererSystem, true);
    }

    const uint32_t bucket = BucketOf(record->rootID);
    m_CachedHierarchies[size_t(index)] = record;
    // Inserted at the head of the chain. The index must not be in a chain already, or its old link
    // would be overwritten and that chain broken.
    m_BucketNext[size_t(index)] = m_BucketHeads[bucket];
    m_BucketHeads[bucket] = index;
    return true;
}

void SkinnedMeshRendererManager::Update()
{
    if (m_DirtyCount == 0)
        return;
    for (size_t w = 0; w < m_DirtyRenderers.size(); ++w)
    {
        // Works on a copy of the word, since ClearDirtyBit changes the stored one during the loop.
        uint32_t bits = m_DirtyRenderers[w];
        while (bits != 0)
        {
            const uint32_t b = uint32_t(__builtin_ctz(bits));
            // Removes the lowest set bit. For word 1 with bits 2 and 4 set, the loop visits index
            // 34 and then 36.
            bits &= bits - 1;
            const int32_t index = int32_t(w * 32 + b);
            if (m_Renderers[size_t(index)] == nullptr)
                continue;
            // BuildCachedHierarchy overwrites the record pointer and the chain link, so whatever
            // is there must be released first.
            RemoveCachedHierarchy(index);
            // A renderer that cannot be cached stays dirty, so m_DirtyCount stays above 0 and the
            // build is attempted again in each Update.
            if (BuildCachedHierarchy(index))
                ClearDirtyBit(index);
        }
    }
}

bool SkinnedMeshRendererManager::CalculateBoneWorldMatrices(SkinnedMeshRenderer& renderer, Matrix4x4f* out,
    uint32_t count)
{
    const uint32_t boneRefs = renderer.GetBoneCount();
    // Bone transforms take precedence: bound skeleton indices are used here only when the renderer
    // references no bones.
    if (boneRefs == 0 && renderer.GetSkinningSourceBoneCount() > 0)
    {
        // Returns null when more matrices are wanted than indices are bound, or when no hook is
        // installed; nothing has been written to out in that case.
        SkinMatricesJobData* request = renderer.PrepareSkinMatricesJobData(out, count);
        if (request == nullptr)
            return false;
        // World matrices, as for bone transforms: the base and bind poses are applied below.
        request->poseSpace = 1;
        // A job of its own: it runs after the animators' writes of the frame.
        JobFence fence;
        ScheduleJob(fence, [](void* data) {
            const SkinMatricesJobData& r = *static_cast<const SkinMatricesJobData*>(data);
            // Read again inside the job, because the hook may have been removed since the request
            // was prepared. In that case out is left unwritten.
            if (SkinMatricesHook hook = GetSkinMatricesHook())
                hook(r);
        }, request);
        // Waits at once: out belongs to the caller, the request borrows the renderer's index
        // array, and the next line frees the request.
        CompleteJobFence(fence);
        SkinnedMeshRenderer::ReleaseSkinMatricesJobData(request);
        return true;
    }

    const int32_t index = renderer.GetManagerIndex();
    // A dirty renderer goes the direct way even if the array were to hold a record for it.
    const CachedBoneHierarchy* record =
        (index != -1 && !IsDirty(index)) ? m_CachedHierarchies[size_t(index)] : nullptr;
    if (record == nullptr)
    {
        // Each matrix needs a bone reference. A mesh with 20 bind poses on a renderer with 18
        // bones fails here instead of reading past the list.
        if (count == 0 || count > boneRefs)
            return false;
        bool anyFound = false;
        for (uint32_t i = 0; i < count; ++i)
        {
            if (Transform* bone = renderer.GetBones()[i].Get())
            {
                out[i] = bone->GetLocalToWorldMatrix();
                anyFound = true;
            }
            else
                out[i] = Matrix4x4f::identity;
        }
        // Some missing bones are tolerated as identities, but with none found the result is false,
        // although out has been filled by then.
        return anyFound;
    }
    return CalculateBoneMatricesFromCache(*record, out, count);
}

// With a record, base and bind poses are applied along with the hierarchy walk. Without one, out
// first receives world matrices and is then multiplied in place, so its content is meaningful only
// when the function returns true.
bool SkinnedMeshRendererManager::CalculateSkinMatrices(SkinnedMeshRenderer& renderer, const Matrix4x4f& base,
    const Matrix4x4f* bindPoses, Matrix4x4f* out, uint32_t count)
{
    const int32_t index = renderer.GetManagerIndex();
    const bool skeletonOnly = renderer.GetBoneCount() == 0 && renderer.GetSkinningSourceBoneCount() > 0;
    const CachedBoneHierarchy* record =
        (index != -1 && !IsDirty(index) && !skeletonOnly) ? m_CachedHierarchies[size_t(index)] : nullptr;
    if (record != nullptr)
        return CalculateSkinMatricesFromCache(*record, base, bindPoses, out, count);

    if (!CalculateBoneWorldMatrices(renderer, out, count))
        return false;
    // out is both the bone input and the result, so no second array is needed. Each matrix becomes
    // base times bone times bind pose.
    MultiplyMatrixArrayWithBase4x4_NEON(&base, out, bindPoses, out, count);
    return true;
}

// Checks the rules the other methods rely on and changes nothing. It visits all buckets and
// renderers, so its cost grows with their number.
bool SkinnedMeshRendererManager::CheckConsistency() const
{
    uint32_t bits = 0;
    for (uint32_t w : m_DirtyRenderers)
        bits += uint32_t(__builtin_popcount(w));
    // A count that is too low could make Update return early with work pending; one that is too
    // high would make it scan for nothing.
    if (bits != m_DirtyCount)
        return false;
    dynamic_array<uint8_t> seen(kMemTempAlloc);
    seen.resize_uninitialized(m_Renderers.size());
    for (size_t i = 0; i < seen.size(); ++i)
        seen[i] = 0;
    for (uint32_t b = 0; b < kBucketCount; ++b)
        for (int32_t i = m_BucketHeads[b]; i != -1; i = m_BucketNext[size_t(i)])
        {
            // Marking visited entries also ends the walk: a damaged chain that loops back meets a
            // marked entry and returns false.
            if (i < 0 || size_t(i) >= m_Renderers.size() || seen[size_t(i)] != 0)
                return false; // out of range, or a cycle / an entry in two chains
            seen[size_t(i)] = 1;
            const CachedBoneHierarchy* record = m_CachedHierarchies[size_t(i)];
            if (record == nullptr || BucketOf(record->rootID) != b || m_Renderers[size_t(i)] == nullptr)
                return false;
        }
    for (size_t i = 0; i < m_Renderers.size(); ++i)
    {
        // A record and membership of a chain go together: a record outside the chains would be
        // missed by InvalidateRoot and outlive the layout it describes.
        const bool chained = seen[i] != 0;
        if (chained != (m_CachedHierarchies[i] != nullptr))
            return false;
        if (!chained && m_BucketNext[i] != -1)
            return false;
        if (m_CachedHierarchies[i] != nullptr && IsDirty(int32_t(i)))
            return false;
        if (m_Renderers[i] != nullptr && m_Renderers[i]->GetManagerIndex() != int32_t(i))
            return false;
    }
    return true;
}
