#include "Runtime/Misc/Instantiate.h"

#include "Runtime/Serialize/AwakeFromLoadQueue.h"

#include <algorithm>
#include <optional>
#include <typeinfo>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectActiveStamp.h"
#include "Runtime/BaseClasses/InstanceIDReservation.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Scripting/ManagedMonoBehaviourRef.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformSpatial.h"

namespace
{
struct ClonePair
{
    int32_t source;
    int32_t clone;
    Object* sourceObject;
    Object* cloneObject;
    // The source's class, read while it was being cloned (still in the cache):
    // the later passes skip game objects and transforms without touching them.
    const TypeRecord* sourceType;
};
// The pairs, sorted by source ID once produced, and the registry epoch read while
// the clones were produced under the object-map lock: while it holds, no object
// has left the instance-ID map and the pointers need no lookup.
struct ClonePairs : dynamic_array<ClonePair>
{
    explicit ClonePairs(MemLabelId label) : dynamic_array<ClonePair>(label)
    {
        const TypeRecord* scriptClass = FindTypeRecordByClassID(kClassMonoBehaviour);
        scriptFirst = scriptClass != nullptr ? scriptClass->runtimeTypeIndex : 0u;
        scriptCount = scriptClass != nullptr ? scriptClass->descendantCount : ~0u;
    }
    uint64_t epoch = 0;
    // Only script components host a script (each is of the script component's
    // class or one derived from it): without a source of those classes the
    // clones take no script before their data is copied. Without the class
    // registered, every source counts as one.
    // The script classes' run of class indices (all of them when unregistered).
    uint32_t scriptFirst = 0, scriptCount = 0;
    bool anyScriptSource = false;

    // Under the object-map lock. The source counts as what its ID resolves to, as
    // a lookup later would.
    // `sourceType` is the source's class, as read to make the clone.
    void Append(const Object& source, const TypeRecord* sourceType, Object& clone)
    {
        Object* resolved = Object::IDToPointerNoLock(source.GetInstanceID());
        if (resolved != &source)
            sourceType = resolved != nullptr ? resolved->GetTypeRecord() : nullptr;
        if (sourceType != nullptr)
            anyScriptSource |= uint32_t(sourceType->runtimeTypeIndex - scriptFirst) < scriptCount;
        push_back(ClonePair{source.GetInstanceID(), clone.GetInstanceID(), resolved, &clone, sourceType});
    }
    bool PointersHold() const { return epoch != 0 && Object::GetRegistryEpoch() == epoch; }
    // The live source and clone of a pair and the source's class (nulls for
    // what is gone), looked up only once the pointers no longer hold.
    struct Resolved
    {
        Object* source;
        Object* clone;
        const TypeRecord* sourceType;
    };
    // `hold`: PointersHold() as last asked (nothing since could have left the map).
    Resolved Resolve(const ClonePair& p, bool hold) const
    {
        if (hold)
            return Resolved{p.sourceObject, p.cloneObject, p.sourceType};
        Object* source = Object::IDToPointer(p.source);
        return Resolved{source, Object::IDToPointer(p.clone), source != nullptr ? source->GetTypeRecord() : nullptr};
    }
};

// The remap of a clone's references: binary search in the pairs.
class RemapFunctorClonePairs : public GenerateIDFunctor
{
public:
    explicit RemapFunctorClonePairs(const ClonePairs& pairs)
        : m_Pairs(pairs), m_Lowest(pairs.empty() ? 0 : pairs.front().source),
        m_Highest(pairs.empty() ? -1 : pairs.back().source)
    {
    }
    int32_t GenerateInstanceID(int32_t oldInstanceID, uint32_t) override
    {
        // Most references are empty or point outside the cloned set.
        if (oldInstanceID < m_Lowest || oldInstanceID > m_Highest)
            return oldInstanceID;
        auto it = std::lower_bound(m_Pairs.begin(), m_Pairs.end(), oldInstanceID,
            [](const ClonePair& p, int32_t id) { return p.source < id; });
        return it != m_Pairs.end() && it->source == oldInstanceID ? it->clone : oldInstanceID;
    }

private:
    const ClonePairs& m_Pairs;
    int32_t m_Lowest;
    int32_t m_Highest;
};

// Reader flags of an object copy: copying, game release, reading a clone.
const uint32_t kCloneReadFlags = kCloningObjectRead | kPerformObjectCopy | kSerializeGameRelease;
const uint32_t kCloneRemapFlags = kPerformObjectCopy | kSerializeGameRelease;

// IDs taken for a whole tree of clones in one step, handed out in the order the
// clones are made (the IDs they would have taken one by one); none left: each
// clone takes its own.
struct CloneIDs
{
    int32_t next = 0;
    int32_t lowest = 0;
    size_t left = 0;

    // Under the object-map lock.
    void Reserve(size_t count)
    {
        if (count == 0)
            return;
        next = ReserveInstanceIDsNoLock(count);
        lowest = next - 2 * int32_t(count - 1);
        left = count;
    }
    // The IDs not handed out go back (when no other was taken since).
    void ReturnLeft()
    {
        if (left != 0)
            ReturnInstanceIDsNoLock(lowest, left);
        left = 0;
    }
};

// The caller holds the object-map lock. With reserved IDs the clone is left
// unregistered: the whole tree enters the instance-ID map in one step after.
Object* ProduceClone(Object& source, const TypeRecord*& type, CloneIDs* ids = nullptr)
{
    type = source.GetTypeRecord();
    if (ids == nullptr || ids->left == 0)
        return Object::Produce(type, type, 0, kMemBaseObject, kCreateObjectLockHeld);
    Object* clone = Object::ProduceUnregisteredNoLock(type, ids->next, kMemBaseObject);
    // A class that could not be made takes no ID.
    if (clone != nullptr)
    {
        ids->next -= 2;
        --ids->left;
    }
    return clone;
}

const TypeRecord* TransformType()
{
    return FindTypeRecordByClassID(kClassTransform);
}

// A game object and its components, field by field; transforms are not
// serialised (they are copied with their hierarchy block).
GameObject* CloneGameObjectAlone(GameObject& source, ClonePairs& pairs, CloneIDs* ids = nullptr)
{
    const TypeRecord* type = nullptr;
    GameObject* clone = static_cast<GameObject*>(ProduceClone(source, type, ids));
    if (clone == nullptr)
        return nullptr;
    pairs.Append(source, type, *clone);
    // The active-state change is noted once for the whole set of clones.
    GameObject::CopyGameObjectFields(source, *clone, false);
    clone->ReserveComponents(size_t(source.GetComponentCount()));
    for (int i = 0; i < source.GetComponentCount(); ++i)
    {
        Sedge::Component* component = source.GetComponentPtrAtIndex(i);
        if (component == nullptr)
            continue;
        Object* copy = ProduceClone(*component, type, ids);
        if (copy == nullptr)
        {
            ErrorStringObject(FormatText("Could not clone component of class '%s'.", component->GetClassName()), component);
            continue;
        }
        clone->AttachComponentNoAwake(static_cast<Sedge::Component*>(copy));
        pairs.Append(*component, type, *copy);
    }
    return clone;
}

// A source transform and the transform of its clone, in pre-order.
struct TransformLink
{
    Transform* source;
    Transform* clone;
};
typedef dynamic_array<TransformLink> TransformLinks;

void CloneHierarchy(Transform& source, ClonePairs& pairs, TransformLinks& links)
{
    GameObject* go = source.GetGameObjectPtr();
    if (go == nullptr)
        return;
    GameObject* clone = CloneGameObjectAlone(*go, pairs);
    if (clone == nullptr)
        return;
    links.push_back(TransformLink{&source, clone->QueryTransform()});
    for (int i = 0; i < source.GetChildrenCount(); ++i)
        CloneHierarchy(source.GetChild(i), pairs, links);
}

// Gives the cloned transforms the source's local values and tree shape.
void LinkClonedTransforms(const TransformLinks& links)
{
    for (size_t i = 0; i < links.size(); ++i)
    {
        const TransformLink& link = links[i];
        if (link.clone == nullptr)
            continue;
        const Vector3f position = link.source->GetLocalPosition();
        const Quaternionf rotation = link.source->GetLocalRotation();
        const Vector3f scale = link.source->GetLocalScale();
        link.clone->SetSerializedLocalValues(position, rotation, scale);
        if (i == 0)
            continue; // the clone's root stays a root
        Transform* parentClone = nullptr;
        for (size_t j = 0; j < i; ++j)
            if (links[j].source == link.source->GetParent())
                parentClone = links[j].clone;
        if (parentClone == nullptr)
            continue;
        link.clone->SetParent(parentClone, Transform::kLocalPositionStays);
        link.clone->SetLocalPosition(position);
        link.clone->SetLocalRotation(rotation);
        link.clone->SetLocalScale(scale);
    }
}

// Scratch array on the stack up to N entries, else a temporary allocation.
template<class V, size_t N>
class ScratchArray
{
public:
    explicit ScratchArray(size_t count)
        : m_Data(count <= N ? m_Stack : static_cast<V*>(SEDGE_MALLOC(kMemTempAlloc, sizeof(V) * count)))
    {
    }
    ~ScratchArray()
    {
        if (m_Data != m_Stack)
            SEDGE_FREE(kMemTempAlloc, m_Data);
    }
    ScratchArray(const ScratchArray&) = delete;
    ScratchArray& operator=(const ScratchArray&) = delete;
    V& operator[](size_t i) { return m_Data[i]; }
    V* data() { return m_Data; }

private:
    V m_Stack[N];
    V* m_Data;
};

// How many objects of each class a tree is about to clone (the first few
// classes seen), so that their memory is readied class by class in one step.
class ClassCounts
{
public:
    void Add(RuntimeTypeIndex type)
    {
        for (size_t i = 0; i < m_Used; ++i)
            if (m_Types[i] == type)
            {
                ++m_Counts[i];
                return;
            }
        if (m_Used < kClasses)
        {
            m_Types[m_Used] = type;
            m_Counts[m_Used++] = 1;
        }
    }
    void ReserveMemory() const
    {
        for (size_t i = 0; i < m_Used; ++i)
            if (const TypeRecord* type = TypeOfRuntimeIndex(m_Types[i]))
                if (type->factory != nullptr && type->size > 0)
                    ReserveBlocksWithLabel(size_t(type->size), m_Counts[i], kMemBaseObject);
    }

private:
    enum { kClasses = 8 };
    RuntimeTypeIndex m_Types[kClasses];
    size_t m_Counts[kClasses];
    size_t m_Used = 0;
};

// The tree under a live root: its hierarchy block is copied (local values, scale
// flags, interest and change bits), a game object with its components is made
// per slot in depth-first order, and the copies' transforms take over the slots.
// False when the tree is not live (it is then linked through SetParent).
bool CloneLiveHierarchy(Transform& root, ClonePairs& pairs)
{
    const TransformAccess source = root.GetTransformAccess();
    if (source.IsNull())
        return false;
    const TransformHierarchy& from = *source.hierarchy;
    const uint32_t n = from.deepChildCount[source.index];
    TransformHierarchy* copy = CreateTransformHierarchyCopy(from, int32_t(source.index), kMemTransform);
    if (copy == nullptr)
        return false;

    ScratchArray<Transform*, 250> sources(n);
    ScratchArray<int32_t, 500> copySlotOf(from.capacity);
    // One pair per game object and component: the list grows once.
    const size_t firstPair = pairs.size();
    size_t expected = pairs.size();
    int32_t s = int32_t(source.index);
    for (uint32_t slot = 0; slot < n; ++slot, s = from.nextIndices[s])
    {
        sources[slot] = from.transforms[s];
        __builtin_prefetch(sources[slot]);
    }
    const uint32_t kAhead = 4;
    ClassCounts classes;
    // Each slot's game object, read once here: the cloning pass below then
    // fetches ahead without chasing the transforms again.
    ScratchArray<GameObject*, 250> gameObjects(n);
    for (uint32_t slot = 0; slot < n; ++slot)
    {
        if (slot + kAhead < n && sources[slot + kAhead] != nullptr)
            __builtin_prefetch(sources[slot + kAhead]->GetGameObjectPtr());
        // The component lists are read here too: each one asked for a little
        // after its game object, which has arrived by then.
        if (slot + 2 < n && sources[slot + 2] != nullptr)
            if (const GameObject* soon = sources[slot + 2]->GetGameObjectPtr())
                __builtin_prefetch(soon->GetComponentContainer().data());
        GameObject* go = sources[slot] != nullptr ? sources[slot]->GetGameObjectPtr() : nullptr;
        gameObjects[slot] = go;
        if (go != nullptr)
        {
            expected += 1 + size_t(go->GetComponentCount());
            classes.Add(go->GetTypeRecord()->runtimeTypeIndex);
            for (const ComponentPair& c : go->GetComponentContainer())
                classes.Add(c.typeIndex);
        }
    }
    // The tree's IDs in one step, and the memory of its objects.
    CloneIDs ids;
    ids.Reserve(expected - pairs.size());
    pairs.reserve(expected);
    classes.ReserveMemory();
    // Each clone's active state in the hierarchy (0, 1, unknown 0xFF), parent
    // slots coming before their children.
    ScratchArray<uint8_t, 250> activeOf(n);
    s = int32_t(source.index);
    for (uint32_t slot = 0; slot < n; ++slot, s = from.nextIndices[s])
    {
        copySlotOf[size_t(s)] = int32_t(slot);
        // A large prefab's sources are out of the cache by now: the game object
        // two slots ahead is fetched, then the components of the next one (its
        // game object asked for a slot ago), while this one is cloned.
        if (slot + 2 < n && gameObjects[slot + 2] != nullptr)
            __builtin_prefetch(gameObjects[slot + 2]);
        if (slot + 1 < n && gameObjects[slot + 1] != nullptr)
            for (const ComponentPair& c : gameObjects[slot + 1]->GetComponentContainer())
                __builtin_prefetch(c.component);
        GameObject* go = gameObjects[slot];
        GameObject* clone = go != nullptr ? CloneGameObjectAlone(*go, pairs, &ids) : nullptr;
        copy->transforms[slot] = clone != nullptr ? clone->QueryTransform() : nullptr;
        // The clone's root is a root; a slot whose parent slot has no clone
        // (or no answer) is left to be worked out when asked.
        uint8_t active = 0xFF;
        if (copy->transforms[slot] != nullptr)
        {
            const int32_t parent = copy->parentIndices[slot];
            const uint8_t parentActive = slot == 0 ? 1 : parent >= 0 && uint32_t(parent) < slot ? activeOf[size_t(parent)] : 0xFF;
            if (!clone->IsActive() || clone->IsPersistent())
                active = 0;
            else if (parentActive <= 1)
                active = parentActive;
            if (active <= 1)
                clone->SetActiveInHierarchyKnown(active != 0);
        }
        activeOf[slot] = active;
    }
    ids.ReturnLeft();
    // The clones enter the instance-ID map and their class lists in the order made.
    {
        const size_t made = pairs.size() - firstPair;
        ScratchArray<Object*, 1000> clones(made);
        for (size_t i = 0; i < made; ++i)
            clones[i] = pairs[firstPair + i].cloneObject;
        Object::RegisterObjectsNoLock(clones.data(), made);
    }
    // Parent slots were mapped into the copy by CreateTransformHierarchyCopy.
    Transform::RebuildPointersFromSource(*copy, sources.data(), copySlotOf.data(), 0);
    // The copy belongs where its source is, not in the scene loaded last.
    Transform* cloneRoot = copy->transforms[0];
    SedgeScene* scene = root.GetScene();
    if (cloneRoot != nullptr && scene != nullptr && !cloneRoot->IsPersistent())
    {
        cloneRoot->JoinSceneAsRoot(*scene);
        GameObjectSceneChanged(cloneRoot->GetGameObjectPtr(), scene, nullptr);
    }
    QueueTransformHierarchy(*copy);
    return true;
}

// Sorts the pairs by source ID. A prefab's IDs usually fill a narrow range,
// often every other ID: the pairs are then placed by ID into a table of the
// range in one pass (its empty places closed up after) instead of sorted.
void SortBySource(ClonePairs& pairs)
{
    const size_t n = pairs.size();
    if (n < 2)
        return;
    auto bySource = [](const ClonePair& a, const ClonePair& b) { return a.source < b.source; };
    if (std::is_sorted(pairs.begin(), pairs.end(), bySource))
        return;
    int32_t lowest = pairs[0].source, highest = pairs[0].source;
    uint32_t anyBits = 0, allBits = ~0u;
    for (const ClonePair& p : pairs)
    {
        lowest = std::min(lowest, p.source);
        highest = std::max(highest, p.source);
        anyBits |= uint32_t(p.source);
        allBits &= uint32_t(p.source);
    }
    // IDs that all share their lowest bit lie two apart at least.
    const uint32_t shift = ((anyBits ^ allBits) & 1u) == 0 ? 1u : 0u;
    const uint64_t range = ((uint64_t(int64_t(highest) - int64_t(lowest))) >> shift) + 1;
    if (range <= 4 * uint64_t(n))
    {
        // Each place holds only the ID it stands for; an empty one holds another.
        auto idAt = [&](size_t r) { return int32_t(int64_t(lowest) + (int64_t(r) << shift)); };
        dynamic_array<ClonePair> table(pairs.get_memory_label());
        table.resize_uninitialized(size_t(range));
        for (size_t r = 0; r < table.size(); ++r)
            table[r].source = ~idAt(r);
        bool unique = true;
        for (size_t i = 0; i < n && unique; ++i)
        {
            ClonePair& place = table[size_t(uint64_t(int64_t(pairs[i].source) - lowest) >> shift)];
            unique = place.source != pairs[i].source;
            place = pairs[i];
        }
        // Two pairs of one source ID: sorted below instead.
        if (unique)
        {
            if (range != n)
            {
                size_t out = 0;
                for (size_t r = 0; r < table.size(); ++r)
                    if (table[r].source == idAt(r))
                        table[out++] = table[r];
                table.resize_uninitialized(n);
            }
            pairs.swap(table);
            return;
        }
    }
    std::sort(pairs.begin(), pairs.end(), bySource);
}

void CollectAndProduceClones(Object& source, ClonePairs& pairs)
{
    TransformLinks links(kMemTempAlloc);
    pairs.reserve(64);
    {
        ObjectMapWriteLock lock;
        GameObject* go = nullptr;
        if (source.Is<GameObject>())
            go = static_cast<GameObject*>(&source);
        else if (source.Is<Sedge::Component>())
            go = static_cast<Sedge::Component&>(source).GetGameObjectPtr();

        if (go != nullptr)
        {
            // A game object with a transform brings its descendants.
            if (Transform* root = go->QueryTransform())
            {
                if (!CloneLiveHierarchy(*root, pairs))
                    CloneHierarchy(*root, pairs, links);
            }
            else
                CloneGameObjectAlone(*go, pairs);
        }
        else if (const TypeRecord* type = nullptr; Object* clone = ProduceClone(source, type))
        {
            pairs.Append(source, type, *clone);
        }
        // Once for every game object cloned above (their active states are unknown).
        NoteGameObjectActiveChange();
        pairs.epoch = Object::GetRegistryEpoch();
    }
    LinkClonedTransforms(links);
    SortBySource(pairs);
}

int32_t FindClone(const ClonePairs& pairs, int32_t source)
{
    auto it = std::lower_bound(pairs.begin(), pairs.end(), source,
        [](const ClonePair& p, int32_t id) { return p.source < id; });
    return it != pairs.end() && it->source == source ? it->clone : 0;
}

// Both objects are exactly of C++ class T (not merely of its type record,
// which another class may stand in for).
template<class T>
bool BothExactly(const Object& source, const Object& clone)
{
    return typeid(source) == typeid(T) && typeid(clone) == typeid(T);
}

// The commonest component classes copy their stored fields straight across:
// the same result as writing and reading them, without the bytes. Exact class
// only (a derived class stores more).
bool CopyStoredFieldsDirectly(const TypeRecord* type, const Object& source, Object& clone, GenerateIDFunctor& remap)
{
    if (type == MeshRenderer::GetTypeStatic() && BothExactly<MeshRenderer>(source, clone))
        static_cast<MeshRenderer&>(clone).CopyStoredFieldsForClone(static_cast<const MeshRenderer&>(source), remap);
    else if (type == MeshFilter::GetTypeStatic() && BothExactly<MeshFilter>(source, clone))
        static_cast<MeshFilter&>(clone).CopyStoredFieldsForClone(static_cast<const MeshFilter&>(source), remap);
    else
        return false;
    return true;
}

// True when every clone is a game object, a transform or a direct copy (an
// exact mesh renderer or filter): none of their awakes looks at the renderer
// scene or runs a script, so their renderers may join it together after them.
bool CopyData(const ClonePairs& pairs)
{
    bool plain = true;
    RemapFunctorClonePairs functor(pairs);
    const TypeRecord* transformType = TransformType();
    // Every script clone takes its script before any data is read, so that a
    // reference to it from another clone, read earlier, finds an instance of
    // the right class (a prefab loaded from a file meets its referring root
    // before the children it refers to). A script component added from code
    // has a script class but no script asset, and its stream names no script.
    // Whether a class hosts a script is a property of the class: the cast is
    // tried once per class, not per object (a failed cross-cast is slow).
    enum { kRecentTypes = 8 };
    const TypeRecord* notHostTypes[kRecentTypes] = {};
    size_t nextNotHost = 0, lastNotHost = 0;
    bool hold = pairs.PointersHold();
    // The classes noted when the pairs were made hold while the pointers do.
    const size_t scriptPasses = pairs.anyScriptSource || !hold ? pairs.size() : 0;
    for (size_t i = 0; i < scriptPasses; ++i)
    {
        const ClonePair& p = pairs[i];
        const ClonePairs::Resolved r = pairs.Resolve(p, hold);
        const TypeRecord* type = r.sourceType;
        if (type == GameObject::GetTypeStatic() || type == transformType || type == notHostTypes[lastNotHost])
            continue;
        if (type != nullptr && std::find(notHostTypes, notHostTypes + kRecentTypes, type) != notHostTypes + kRecentTypes)
            continue;
        Object* source = r.source;
        Object* clone = source != nullptr ? r.clone : nullptr;
        if (clone == nullptr)
            continue;
        if (auto* host = dynamic_cast<IManagedObjectHost*>(source))
        {
            if (auto* cloneHost = dynamic_cast<IManagedObjectHost*>(clone))
            {
                const ManagedMonoBehaviourRef& script = host->GetScriptReference();
                if (script.GetScriptInstanceID() != 0 || script.GetScriptClass() != nullptr)
                {
                    cloneHost->GetScriptReference().SetScriptFrom(*clone, script);
                    hold = pairs.PointersHold();
                }
            }
        }
        else if (type != nullptr)
        {
            lastNotHost = nextNotHost;
            notHostTypes[nextNotHost] = type;
            nextNotHost = (nextNotHost + 1) % kRecentTypes;
        }
    }
    dynamic_array<uint8_t> stream(kMemTempAlloc);
    // The objects a few pairs ahead are fetched while this one is copied (a
    // prefetch of a pointer that no longer holds is harmless).
    const size_t kAhead = 4;
    for (size_t i = 0; i < pairs.size(); ++i)
    {
        if (i + kAhead < pairs.size())
        {
            __builtin_prefetch(pairs[i + kAhead].sourceObject);
            __builtin_prefetch(pairs[i + kAhead].cloneObject);
        }
        const ClonePairs::Resolved r = pairs.Resolve(pairs[i], hold);
        const TypeRecord* type = r.sourceType;
        if (type == GameObject::GetTypeStatic() || type == transformType)
            continue;
        Object* source = r.source;
        Object* clone = r.clone;
        // Both exactly of a direct class: the clone is of the source's class.
        if (source != nullptr && clone != nullptr && CopyStoredFieldsDirectly(type, *source, *clone, functor))
            continue;
        plain = false;
        if (source == nullptr || clone == nullptr)
            continue;
        stream.clear();
        SequentialBinaryWrite writer(stream, kPerformObjectCopy);
        source->WriteBinary(writer);
        SequentialBinaryRead reader(stream.data(), stream.size(), kCloneReadFlags, clone->GetMemoryLabel());
        clone->ReadBinary(reader);
        InstanceIDRemapTransfer remap(functor, true, kCloneRemapFlags);
        clone->RemapInstanceIDs(remap);
        // A class's own read may have destroyed objects; the direct copies cannot.
        hold = pairs.PointersHold();
    }
    return plain;
}

// `plain`: CopyData's answer for the pairs.
Object* AwakeAndActivateClones(Object* result, const ClonePairs& pairs, bool plain)
{
    const TypeRecord* transformType = TransformType();
    int32_t resultGameObject = 0;
    if (transformType != nullptr && result->Is(transformType))
        resultGameObject = static_cast<Sedge::Component*>(result)->GetGameObjectInstanceID();
    const int32_t resultID = result->GetInstanceID();

    // Game objects first so that their components find them active; within a
    // kind, table order. Script components wake in the queue's script pass.
    AwakeFromLoadQueue queue;
    // One pass: game objects fill the first half of the list, the rest the
    // second; each item carries the class read here, so that the queue need not
    // read the clones again. The queue takes the halves in turn, which places
    // them in their buckets as the two joined would.
    dynamic_array<AwakeFromLoadQueue::Item> clones(kMemTempAlloc);
    clones.resize_uninitialized(2 * pairs.size());
    AwakeFromLoadQueue::Item* const gameObjects = clones.data();
    AwakeFromLoadQueue::Item* const others = clones.data() + pairs.size();
    size_t gameObjectCount = 0, otherCount = 0;
    const bool hold = pairs.PointersHold();
    for (const ClonePair& p : pairs)
        if (Object* clone = hold ? p.cloneObject : Object::IDToPointer(p.clone))
        {
            const AwakeFromLoadQueue::Item item{clone, p.clone, clone->GetTypeRecord()};
            // Clearing flags that are clear already changes nothing (neither
            // setter does more than store them): most clones skip the call.
            const bool flagged = clone->GetHideFlags() != 0;
            if (clone->Is<GameObject>())
            {
                // A cloned game object's components are all clones and take
                // their own flags below: its own are enough.
                if (flagged)
                    static_cast<GameObject*>(clone)->SetHideFlags(0, GameObject::kHideFlagsOwnOnly);
                gameObjects[gameObjectCount++] = item;
            }
            else
            {
                if (flagged)
                    clone->SetHideFlags(0);
                others[otherCount++] = item;
            }
        }
    queue.AddItems(gameObjects, gameObjectCount);
    queue.AddItems(others, otherCount);
    if (hold)
        queue.NoteRegistered(pairs.epoch);
    {
        // A plain tree's renderers join the scene together as the batch ends, after every awake.
        std::optional<RendererSceneJoinBatch> joins;
        if (plain)
            joins.emplace(kMemTempAlloc);
        queue.AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    }

    Object* alive = Object::IDToPointer(resultID);
    if (alive == nullptr)
        return nullptr;
    if (resultGameObject != 0)
    {
        GameObject* go = static_cast<GameObject*>(Object::IDToPointer(resultGameObject));
        return go != nullptr ? go->QueryTransform() : nullptr;
    }
    return alive;
}
}

namespace
{
// Steps shared by cloning and instantiation: produce, copy data (`plain`: its
// answer), name.
Object* ProduceCopyAndName(Object& source, ClonePairs& pairs, bool& plain)
{
    CollectAndProduceClones(source, pairs);
    plain = CopyData(pairs);
    Object* result = Object::IDToPointer(FindClone(pairs, source.GetInstanceID()));
    if (result == nullptr)
        return nullptr;
    core::string name(result->GetName());
    name += "(Clone)";
    result->SetName(name.c_str());
    return result;
}
}

Object* CloneObject(Object& source)
{
    ClonePairs pairs(kMemTempAlloc);
    bool plain = false;
    Object* result = ProduceCopyAndName(source, pairs, plain);
    return result != nullptr ? AwakeAndActivateClones(result, pairs, plain) : nullptr;
}

Object* InstantiateObject(Object& source, const Vector3f& position, const Quaternionf& rotation)
{
    ClonePairs pairs(kMemTempAlloc);
    bool plain = false;
    Object* result = ProduceCopyAndName(source, pairs, plain);
    if (result == nullptr)
        return nullptr;
    GameObject* go = result->Is<GameObject>() ? static_cast<GameObject*>(result)
        : result->Is<Sedge::Component>() ? static_cast<Sedge::Component*>(result)->GetGameObjectPtr() : nullptr;
    if (Transform* t = go != nullptr ? go->QueryTransform() : nullptr)
    {
        t->SetPosition(position);
        t->SetRotation(rotation);
    }
    return AwakeAndActivateClones(result, pairs, plain);
}
