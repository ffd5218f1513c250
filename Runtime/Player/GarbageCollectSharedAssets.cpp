/*
 * Finds and deletes loaded objects that nothing reaches, by marking from roots and sweeping the
 * rest. UnloadUnusedAssets fills a MarkContext in fixed phases: it lists the live objects and
 * marks the first roots, maps the IDs of the entries still unmarked, adds managers and listener
 * roots, follows references until both stacks are used up, then deletes what stayed unmarked.
 * VisitEntry and the generic reference walk both lead back to MarkInstanceID, which finds entries
 * through the mapping alone, so the mapping must be complete before a reference is followed.
 */
#include "Runtime/Player/GarbageCollectSharedAssets.h"

#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/BatchDelete.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/ManagedObjectHandle.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Transform/Transform.h"

namespace
{
Mutex s_CollectionMutex;

// Maps an instance ID to its number of holders; an ID is present only while that number is above
// 0. Built on first use, so it does not depend on the order of static initialisers.
core::hash_map<int32_t, int32_t>& AssetReferenceStorage()
{
    static core::hash_map<int32_t, int32_t> s_Storage(kMemAssetReference);
    return s_Storage;
}

void MarkAssetReferences(MarkContext& context)
{
    for (auto& kv : AssetReferenceStorage())
        MarkInstanceID(kv.first, context);
}

struct AssetReferenceListener
{
    AssetReferenceListener() { GetGlobalCallbacks().collectExtraRoots.Register(&MarkAssetReferences); }
} s_AssetReferenceListener;

double MsSince(uint64_t start)
{
    return double(PlatformTicksToNanoseconds(PlatformClockTicks() - start)) / 1000000.0;
}

// Compares the type record itself, so an object of a derived class fails the test and takes the
// generic path in VisitEntry.
bool IsExactly(const Object& object, const TypeRecord* type)
{
    return object.GetTypeRecord() == type;
}

// Follows the references of one reached object by its exact class.
void VisitEntry(MarkContext& context, int32_t index)
{
    Object* object = context.entries[size_t(index)].object;
    const bool persistent = (context.entries[size_t(index)].bits & MarkContext::kPersistentBit) != 0;
    if (IsExactly(*object, GameObject::GetTypeStatic()))
    {
        GameObject& go = *static_cast<GameObject*>(object);
        for (int i = 0; i < go.GetComponentCount(); ++i)
            if (Sedge::Component* c = go.GetComponentPtrAtIndex(i))
                MarkInstanceID(c->GetInstanceID(), context);
        return;
    }
    // Following the parent as well as the children means that reaching one Transform of a
    // persistent hierarchy keeps the whole of it: each Transform leads to its GameObject, and that
    // to its components.
    if (IsExactly(*object, Transform::GetTypeStatic()))
    {
        Transform& t = *static_cast<Transform*>(object);
        if (persistent)
            if (GameObject* go = t.GetGameObjectPtr())
                MarkInstanceID(go->GetInstanceID(), context);
        for (int i = 0; i < t.GetChildrenCount(); ++i)
            MarkInstanceID(t.GetChild(i).GetInstanceID(), context);
        if (Transform* parent = t.GetParent())
            MarkInstanceID(parent->GetInstanceID(), context);
        return;
    }
    if (IsExactly(*object, MonoBehaviour::GetTypeStatic()) && context.scriptReferencesAsRoots)
    {
        MonoBehaviour& behaviour = *static_cast<MonoBehaviour*>(object);
        if (persistent)
            if (GameObject* go = behaviour.GetGameObjectPtr())
                MarkInstanceID(go->GetInstanceID(), context);
        // The script asset: the behaviour's own walk reaches its references through its script
        // instance, which the script runtime's reachability already covered.
        if (MonoScript* script = behaviour.GetScriptReference().GetScript())
            MarkInstanceID(script->GetInstanceID(), context);
        return;
    }
    // Other classes are walked through their own reference transfer, which hands each ID to
    // GenerateInstanceID; that marks it and returns it unchanged, so the object keeps its
    // references.
    object->RemapInstanceIDs(context.transfer);
}
}

int32_t GenericSlowGarbageCollector::GenerateInstanceID(int32_t instanceID, uint32_t)
{
    MarkInstanceID(instanceID, m_Context);
    return instanceID;
}

// Members initialise in declaration order, so collector exists when transfer receives it. The
// collector holds a reference to this context, which must therefore stay at one address during the
// collection.
MarkContext::MarkContext()
    : entries(kMemGarbageCollector)
    , rootStack(kMemDynamicArray)
    , rootCounter(0)
    , mapping(kMemGarbageCollector)
    , workStack(kMemGarbageCollector)
    , collector(*this)
    , transfer(collector, false, 0x2002000)
    , scriptReferencesAsRoots(false)
{
}

void MarkContext::MarkEntry(int32_t index, dynamic_array<int32_t>& stack)
{
    Entry& e = entries[size_t(index)];
    // The bit is set before the push, so objects that refer to each other in a cycle are stacked
    // once and marking ends.
    e.bits |= kMarkedBit;
    // No-follow classes survive when reached but are never walked.
    if (!e.object->ClassQueryA())
        stack.push_back(index);
}

void MarkInstanceID(int32_t instanceID, MarkContext& context)
{
    if (instanceID == 0)
        return;
    // Roots marked before the mapping was built are absent from it, as are objects that were not
    // listed, so an ID that is not found needs no work.
    auto it = context.mapping.find(instanceID);
    if (it == context.mapping.end())
        return;
    const int32_t index = it->second;
    if ((context.entries[size_t(index)].bits & MarkContext::kMarkedBit) != 0)
        return;
    context.MarkEntry(index, context.workStack);
}

void UnloadUnusedAssets(bool scriptReferencesAsRoots, bool runtimeObjectsAsRoots)
{
    Mutex::AutoLock lock(s_CollectionMutex);
    const uint64_t start = PlatformClockTicks();
    const size_t countAtStart = Object::GetLiveObjectCount();
    if (scriptReferencesAsRoots)
        CollectManagedGarbageAndFinalize(); // weak wrappers of unreachable script objects clear, their finalizers run

    MarkContext context;
    context.scriptReferencesAsRoots = scriptReferencesAsRoots;

    // Find the live objects.
    const uint64_t findStart = PlatformClockTicks();
    dynamic_array<Object*> live(kMemTempAlloc);
    Object::CollectObjectsOfType(Object::GetTypeStatic(), live);
    context.entries.reserve(live.size());
    const TypeRecord* componentType = Sedge::Component::GetTypeStatic();
    for (Object* object : live)
    {
        const bool persistent = object->IsPersistent();
        const bool root = (object->GetHideFlags() & kHideFlagsDontUnloadUnusedAsset) != 0 ||
            (runtimeObjectsAsRoots && !persistent);
        if (!persistent && (IsExactly(*object, GameObject::GetTypeStatic()) || IsExactly(*object, Transform::GetTypeStatic())))
            continue; // neither roots nor candidates
        MarkContext::Entry e;
        e.object = object;
        // A persistent object with type index 5 and no root flag gets 0x40000005; marking it later
        // makes that 0x60000005.
        e.bits = (uint32_t(object->GetTypeIndex()) & MarkContext::kTypeIndexMask) |
            (persistent ? MarkContext::kPersistentBit : 0u) | (root ? MarkContext::kRootBit : 0u);
        context.entries.push_back(e);
        const int32_t index = int32_t(context.entries.size() - 1);
        bool markedAsRoot = root;
        // Run-time components count as roots by themselves, which keeps the assets they refer to.
        // A MonoBehaviour without a GameObject is the exception: it is a root only through its
        // hide flag or runtimeObjectsAsRoots, so an unreferenced one can be deleted.
        if (!persistent && object->Is(componentType))
        {
            const bool detachedScript = IsExactly(*object, MonoBehaviour::GetTypeStatic()) &&
                static_cast<Sedge::Component*>(object)->GetGameObjectPtr() == nullptr;
            markedAsRoot = detachedScript ? root : true;
        }
        if (markedAsRoot)
            context.MarkEntry(index, context.rootStack);
    }
    const double findMs = MsSince(findStart);

    // The mapping of the candidates.
    const uint64_t mappingStart = PlatformClockTicks();
    for (size_t i = 0; i < context.entries.size(); ++i)
        if ((context.entries[i].bits & MarkContext::kMarkedBit) == 0)
            context.mapping.insert(context.entries[i].object->GetInstanceID(), int32_t(i));
    const double mappingMs = MsSince(mappingStart);

    // Mark.
    const uint64_t markStart = PlatformClockTicks();
    for (int slot = 0; slot < kGlobalManagerCount; ++slot)
    {
        Object* manager = ManagerInstanceAt(slot);
        if (manager == nullptr)
            continue;
        auto it = context.mapping.find(manager->GetInstanceID());
        if (it != context.mapping.end() && (context.entries[size_t(it->second)].bits & MarkContext::kMarkedBit) == 0)
            context.MarkEntry(it->second, context.rootStack);
    }
    // An index is pushed only when its entry turns marked, so the stack cannot outgrow the number
    // of entries and this one reservation is enough.
    context.workStack.reserve(context.entries.size());
    // The first roots must be on rootStack by now, because the counter fixes how many are taken
    // from it. What the listeners mark next goes to workStack.
    context.rootCounter.store(int32_t(context.rootStack.size()), std::memory_order_seq_cst);
    GetGlobalCallbacks().collectExtraRoots.Invoke(context);
    if (scriptReferencesAsRoots)
    {
        // What script code still reaches keeps its script wrapper alive after the collection above.
        for (size_t i = 0; i < context.entries.size(); ++i)
        {
            Object* object = context.entries[i].object;
            if (object->HasScriptingWrapper() && object->GetCachedScriptingObject() != nullptr)
                MarkInstanceID(object->GetInstanceID(), context);
        }
    }
    // Takes one root at a time from the top and drains workStack before the next. With 2 roots,
    // next is 1, then 0, then -1; the last round visits no root but still drains workStack, which
    // matters when there are no roots and only a listener or a script wrapper marked something.
    for (;;)
    {
        const int32_t next = context.rootCounter.fetch_sub(1, std::memory_order_seq_cst) - 1;
        if (next >= 0)
            VisitEntry(context, context.rootStack[size_t(next)]);
        while (!context.workStack.empty())
        {
            const int32_t index = context.workStack.back();
            context.workStack.pop_back();
            VisitEntry(context, index);
        }
        if (next < 0)
            break;
    }
    const double markMs = MsSince(markStart);

    // Something loaded while marking: what was found unreachable may be referenced by
    // the new objects, so nothing is deleted this time.
    const bool loadedDuringMark = Object::GetLiveObjectCount() != countAtStart;
    if (loadedDuringMark)
        ErrorString("UnloadUnusedAssets incorrect caused some assets to load. This can easily cause deadlocks or crashes.");

    // Delete what was not reached.
    const uint64_t deleteStart = PlatformClockTicks();
    if (!loadedDuringMark)
    {
        dynamic_array<int32_t> unused(kMemTempAlloc);
        for (const MarkContext::Entry& e : context.entries)
            if ((e.bits & MarkContext::kMarkedBit) == 0)
                unused.push_back(e.object->GetInstanceID());
        // The pointer is looked up anew from the ID, so an object destroyed by an earlier call in
        // this loop is skipped. The calls come before the batch delete, while the objects still
        // exist.
        for (int32_t id : unused)
            if (Object* object = Object::IDToPointer(id))
                if (object->Is<MonoBehaviour>())
                    static_cast<MonoBehaviour*>(object)->GetScriptReference().CallScriptableDisable(*object);
        BatchDeleteObjects(unused.data(), unused.size());
    }
    const double deleteMs = MsSince(deleteStart);

    const size_t now = Object::GetLiveObjectCount();
    PrintConsole("\nUnloading %d unused Assets to reduce memory usage. Loaded Objects now: %d.\n",
        int(countAtStart) - int(now), int(now));
    PrintConsole("Total: %f ms (FindLiveObjects: %f ms CreateObjectMapping: %f ms MarkObjects: %f ms  DeleteObjects: %f ms)\n\n",
        MsSince(start), findMs, mappingMs, markMs, deleteMs);
    GetGlobalCallbacks().didUnloadUnusedAssets.Invoke();
}

void RetainAssetReference(int32_t instanceID)
{
    if (instanceID == 0)
        return;
    // An existing count is left alone by try_emplace: a first call stores 0 and raises it to 1, a
    // second makes it 2, and two releases are then needed to drop the ID.
    auto r = AssetReferenceStorage().try_emplace(instanceID, 0);
    ++r.first->second;
}

void ReleaseAssetReference(int32_t instanceID)
{
    if (instanceID == 0)
        return;
    core::hash_map<int32_t, int32_t>& storage = AssetReferenceStorage();
    auto it = storage.find(instanceID);
    if (it == storage.end())
        return;
    if (--it->second <= 0)
        storage.erase(it);
}
