#include "Runtime/BaseClasses/LoadedObjectConsistency.h"

#include <algorithm>
#include <atomic>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// The fields the passes read lie in an object's first 64 bytes, which span two
// cache lines unless the object starts one.
void FetchObject(const Object* o)
{
    __builtin_prefetch(o);
    __builtin_prefetch(reinterpret_cast<const char*>(o) + 63);
}

// The object at i of a batch, the one a few places ahead fetched meanwhile: a
// large load's objects are long out of the cache.
Object* FetchingAhead(const dynamic_array<Object*>& objects, size_t i)
{
    const size_t kAhead = 24;
    if (i + kAhead < objects.size())
        FetchObject(objects[i + kAhead]);
    return objects[i];
}

// Runs f on each object of a batch, fetching ahead.
template<class F>
void ForEachObject(const dynamic_array<Object*>& objects, F f)
{
    for (size_t i = 0, n = objects.size(); i < n; ++i)
        f(FetchingAhead(objects, i));
}
}

class LoadedGraphRepair
{
public:
    static size_t CountLinked(const dynamic_array<Object*>& objects)
    {
        size_t linked = 0;
        ForEachObject(objects, [&](Object* o) { linked += IsLinked(*o); });
        return linked;
    }

    static bool ClaimMarks()
    {
        int idle = 0;
        return s_MarkingRepairs.compare_exchange_strong(idle, 1, std::memory_order_acquire);
    }

    // premarked: the caller claimed the marks and marked the batch's game objects and components.
    LoadedGraphRepair(const dynamic_array<Object*>& objects, const LoadedBatchCounts& counts, bool premarked)
        : m_Objects(objects), m_Batch(kMemTempAlloc), m_Strays(kMemTempAlloc), m_StrayStates(kMemTempAlloc)
    {
        const size_t linked = counts.linked;
        m_HasChecks = counts.checking != 0;
        // Only game objects and components are ever looked up: a batch of assets
        // builds no set at all.
        m_HasLinked = linked != 0;
        if (premarked)
        {
            m_Marked = true;
            m_Unmarked = linked == 0; // nothing was marked
            return;
        }
        if (linked == 0)
            return;
        // The batch's objects carry a mark while the repair runs, unless another
        // repair (one a check started, or another thread's) marks its own: then
        // membership comes from a set.
        m_Marked = ClaimMarks();
        if (m_Marked)
        {
            ForEachObject(objects, [](Object* o) {
                if (IsLinked(*o))
                    o->SetScratchMark(true);
            });
            return;
        }
        m_Batch.reserve(linked);
        for (Object* o : objects)
            if (IsLinked(*o))
                m_Batch.insert(std::make_pair(static_cast<const Object*>(o), uint8_t(0)));
    }

    ~LoadedGraphRepair()
    {
        if (!m_Marked)
            return;
        if (!m_Unmarked)
            for (Object* o : m_Objects)
                o->SetScratchMark(false);
        s_MarkingRepairs.store(0, std::memory_order_release);
    }

    void Run()
    {
        // Without game objects or components only the objects' own checks apply.
        if (!m_HasLinked)
        {
            if (m_HasChecks)
                ForEachObject(m_Objects, [](Object* o) { o->CheckConsistency(); });
            return;
        }
        DropOneSidedLinksToObjectsInUse();
        // Cycles go first: the objects' own checks may walk up the hierarchy
        // (a component re-attached is woken, and asks whether it is active).
        // Nothing after this links a transform to a new parent.
        CutParentCycles();
        if (m_Marked)
            CheckEachMarkingTransformsAgain();
        else
            ForEachObject(m_Objects, [](Object* o) { o->CheckConsistency(); });
        KeepOneTransformPerGameObject();
        DetachStrays();
    }

private:
    enum : uint8_t { kUnvisited = 0, kOnPath = 1, kDone = 2, kStray = 3 };

    static bool IsLinked(const Object& o) { return o.Is<GameObject>() || o.Is<Sedge::Component>(); }
    bool InBatch(const Object* o) const { return m_Marked ? o->HasScratchMark() : m_Batch.find(o) != m_Batch.end(); }
    bool IsStray(const Transform* t) const
    {
        if (m_Marked)
            return m_StrayStates.find(t) != m_StrayStates.end();
        auto it = m_Batch.find(t);
        return it != m_Batch.end() && it->second == kStray;
    }

    // Integrated before this batch: the rest of the engine may already walk it.
    bool IsInUse(const Object* o) const { return !InBatch(o) && Object::IDToPointer(o->GetInstanceID()) == o; }

    static void RemoveChild(Transform& parent, const Transform* child)
    {
        dynamic_array<Transform*>& list = parent.m_Children;
        for (size_t i = 0; i < list.size();)
        {
            if (list[i] == child)
                list.erase(list.begin() + i);
            else
                ++i;
        }
    }

    static void RemoveComponent(GameObject& go, const Sedge::Component* c)
    {
        GameObject::Container& list = go.m_Component;
        for (size_t i = 0; i < list.size();)
        {
            if (list[i].component == c)
                list.erase(list.begin() + i);
            else
                ++i;
        }
    }

    void DropOneSidedLinksToObjectsInUse()
    {
        for (size_t i = 0; i < m_Objects.size(); ++i)
        {
            Object* o = FetchingAhead(m_Objects, i);
            if (o->Is<Sedge::Component>())
            {
                Sedge::Component& c = *static_cast<Sedge::Component*>(o);
                GameObject* go = c.m_GameObject;
                // The link itself first: a short list scan, cheaper than asking
                // whether the game object is in use (both only read the objects);
                // in a marked batch the mark answers first, in the header word.
                if (go != nullptr && !(m_Marked && go->HasScratchMark()) && go->GetComponentIndex(&c) < 0 && IsInUse(go))
                {
                    WarningStringObject(FormatText("A loaded %s names the game object '%s', which does not list it; the link is dropped.",
                        c.GetClassName(), go->GetName()), &c);
                    c.m_GameObject = nullptr;
                }
            }
            if (o->Is<Transform>())
            {
                Transform& t = *static_cast<Transform*>(o);
                Transform* parent = t.m_Father;
                if (parent != nullptr && IsInUse(parent) && parent->FindChildInList(&t) == parent->GetChildrenCount())
                {
                    WarningStringObject(FormatText("The loaded Transform of '%s' names a parent that does not list it; it becomes a root.",
                        t.GetName()), &t);
                    t.m_Father = nullptr;
                }
            }
            if (o->Is<GameObject>())
            {
                GameObject& go = *static_cast<GameObject*>(o);
                for (size_t i = 0; i < go.m_Component.size();)
                {
                    Sedge::Component* c = go.m_Component[i].component;
                    if (c != nullptr && c->m_GameObject != &go && IsInUse(c))
                    {
                        WarningStringObject(FormatText("The loaded game object '%s' lists a %s that belongs elsewhere; it is removed from the list.",
                            go.GetName(), c->GetClassName()), &go);
                        go.m_Component.erase(go.m_Component.begin() + i);
                    }
                    else
                        ++i;
                }
            }
        }
    }

    void MarkStray(Transform& t)
    {
        if (!InBatch(&t) || IsStray(&t))
            return;
        if (m_Marked)
            m_StrayStates.insert(std::make_pair(static_cast<const Transform*>(&t), uint8_t(kStray)));
        else
            m_Batch.find(&t)->second = kStray;
        m_Strays.push_back(&t);
    }

    void KeepOneTransformPerGameObject()
    {
        for (size_t i = 0; i < m_Objects.size(); ++i)
        {
            Object* o = FetchingAhead(m_Objects, i);
            if (!o->Is<GameObject>())
                continue;
            GameObject& go = *static_cast<GameObject*>(o);
            int kept = -1;
            // Each entry's class from its cached type index (the checks just set
            // them all): the components themselves are long out of the cache.
            const TypeRecord* transformType = Transform::GetTypeStatic();
            for (size_t i = 0; i < go.m_Component.size();)
            {
                Sedge::Component* c = go.m_Component[i].component;
                if (c == nullptr
                    || uint32_t(go.m_Component[i].typeIndex - transformType->runtimeTypeIndex) >= transformType->descendantCount)
                {
                    ++i;
                    continue;
                }
                if (kept < 0)
                {
                    kept = int(i++);
                    continue;
                }
                WarningStringObject(FormatText("The loaded game object '%s' has more than one Transform; the extra %s is detached.",
                    go.GetName(), c->GetClassName()), &go);
                go.m_Component.erase(go.m_Component.begin() + i);
                MarkStray(*static_cast<Transform*>(c)); // one of another batch is cut when that batch comes
            }
            if (kept > 0)
            {
                const ComponentPair pair = go.m_Component[size_t(kept)];
                go.m_Component.erase(go.m_Component.begin() + kept);
                go.m_Component.insert(go.m_Component.begin(), pair);
            }
        }
        // The last pass over the batch takes the marks off too (a large load's
        // objects are long out of the cache): each object asks only for its own.
        for (size_t i = 0; i < m_Objects.size(); ++i)
        {
            Object* o = FetchingAhead(m_Objects, i);
            if (o->Is<Transform>())
                KeepIfTheTransformOfItsGameObject(*static_cast<Transform*>(o));
            if (m_Marked)
                o->SetScratchMark(false);
        }
        m_Unmarked = m_Marked;
    }

    void KeepIfTheTransformOfItsGameObject(Transform& t)
    {
        GameObject* go = t.m_GameObject;
        if (go != nullptr && go->QueryTransform() == &t)
            return;
        if (!IsStray(&t))
            WarningStringObject(FormatText("A loaded Transform of '%s' is not its game object's Transform; it is detached.",
                t.GetName()), &t);
        MarkStray(t);
    }

    // Strays leave their game object and the hierarchy (their children become
    // roots). They are not destroyed: objects still waiting for integration may
    // point at them, and detached they are harmless.
    void DetachStrays()
    {
        for (Transform* t : m_Strays)
        {
            if (GameObject* go = t->m_GameObject)
                RemoveComponent(*go, t);
            t->m_GameObject = nullptr;
            if (t->m_TransformAccess.hierarchy != nullptr)
                t->RemoveFromParentForDestroy();
            else if (t->m_Father != nullptr)
                RemoveChild(*t->m_Father, t);
            t->m_Father = nullptr;
            for (Transform* child : t->m_Children)
                if (child != nullptr && child->m_Father == t)
                    child->m_Father = nullptr;
            t->m_Children.clear();
        }
        m_Strays.clear();
    }

    // The walk reached 'parent' again: the link from 'last' (the walk's latest
    // transform) closes the loop and goes.
    static void CutLoopAt(Transform& parent, Transform& last)
    {
        ErrorStringObject(FormatText("The loaded Transform of '%s' is its own ancestor; it becomes a root.",
            last.GetName()), &last);
        RemoveChild(parent, &last);
        last.m_Father = nullptr;
    }

    // Walks each parent chain once; a chain that comes back to a transform on the
    // current walk is cut where it closes.
    void CutParentCycles()
    {
        if (m_Marked)
        {
            CutParentCyclesOfMarkedBatch();
            return;
        }
        // A batch transform keeps its walk state in its batch entry (one look-up
        // answers both questions); others not in use keep theirs here.
        core::hash_map<const Transform*, uint8_t> others(kMemTempAlloc);
        auto stateOf = [&](Transform* t) -> uint8_t* {
            auto it = m_Batch.find(t);
            if (it != m_Batch.end())
                return &it->second;
            if (Object::IDToPointer(t->GetInstanceID()) == t)
                return nullptr; // in use
            return &others[t];
        };
        dynamic_array<Transform*> path(kMemTempAlloc);
        for (size_t i = 0; i < m_Objects.size(); ++i)
        {
            Object* o = FetchingAhead(m_Objects, i);
            if (!o->Is<Transform>())
                continue;
            path.clear();
            Transform* t = static_cast<Transform*>(o);
            uint8_t* state = nullptr;
            while (t != nullptr && (state = stateOf(t)) != nullptr)
            {
                uint8_t& s = *state;
                if (s == kDone)
                    break;
                if (s == kOnPath)
                {
                    CutLoopAt(*t, *path.back());
                    break;
                }
                s = kOnPath;
                path.push_back(t);
                t = t->m_Father;
            }
            for (Transform* p : path)
                if (uint8_t* done = stateOf(p))
                    *done = kDone;
        }
    }

    // The same walk over a marked batch: a batch transform loses its mark when a
    // walk reaches it (on the walk's path, or done), and gets it back in the
    // checks' pass (CheckEachMarkingTransformsAgain).
    void CutParentCyclesOfMarkedBatch()
    {
        core::hash_map<const Transform*, uint8_t> others(kMemTempAlloc);
        dynamic_array<Transform*> path(kMemTempAlloc);
        for (size_t i = 0; i < m_Objects.size(); ++i)
        {
            Object* o = FetchingAhead(m_Objects, i);
            if (!o->Is<Transform>() || !o->HasScratchMark())
                continue;
            path.clear();
            Transform* t = static_cast<Transform*>(o);
            while (t != nullptr)
            {
                if (t->HasScratchMark())
                {
                    t->SetScratchMark(false);
                    path.push_back(t);
                    t = t->m_Father;
                    continue;
                }
                // Unmarked and registered: a batch transform on this walk's path or
                // done by an earlier walk, or one in use. The path is searched once,
                // where the walk ends.
                bool onPath;
                if (Object::IDToPointer(t->GetInstanceID()) == t)
                {
                    onPath = std::find(path.begin(), path.end(), t) != path.end();
                    if (!onPath)
                        break;
                }
                else
                {
                    // Outside the batch and not in use.
                    uint8_t& s = others[t];
                    if (s == kDone)
                        break;
                    onPath = s == kOnPath;
                    if (!onPath)
                    {
                        s = kOnPath;
                        path.push_back(t);
                        t = t->m_Father;
                        continue;
                    }
                }
                CutLoopAt(*t, *path.back());
                break;
            }
            if (!others.empty())
                for (Transform* p : path)
                {
                    auto it = others.find(p);
                    if (it != others.end())
                        it->second = kDone;
                }
        }
    }

    // The walk above took the batch transforms' marks: they come back a few
    // places ahead of the objects' own checks, in the pass the checks make
    // anyway. (A game object's check that meets a component not marked yet
    // looks it up: registered, it is found.)
    void CheckEachMarkingTransformsAgain()
    {
        const size_t kMarkAhead = 16, kFetchAhead = 2 * kMarkAhead;
        const size_t n = m_Objects.size();
        auto markAgain = [&](size_t j) {
            if (m_Objects[j]->Is<Transform>())
                m_Objects[j]->SetScratchMark(true);
        };
        for (size_t j = 0; j < n && j < kMarkAhead; ++j)
            markAgain(j);
        for (size_t i = 0; i < n; ++i)
        {
            if (i + kFetchAhead < n)
                FetchObject(m_Objects[i + kFetchAhead]);
            if (i + kMarkAhead < n)
                markAgain(i + kMarkAhead);
            m_Objects[i]->CheckConsistency();
        }
    }

    const dynamic_array<Object*>& m_Objects;
    core::hash_map<const Object*, uint8_t> m_Batch;
    dynamic_array<Transform*> m_Strays;
    // Marked batches: the strays' states (rare), the batch itself is marked.
    core::hash_map<const Transform*, uint8_t> m_StrayStates;
    bool m_HasLinked = false;
    bool m_HasChecks = true;
    bool m_Marked = false;
    bool m_Unmarked = false;
    static std::atomic<int> s_MarkingRepairs;
};

std::atomic<int> LoadedGraphRepair::s_MarkingRepairs{0};

void MakeLoadedObjectsConsistent(const dynamic_array<Object*>& objects)
{
    if (objects.empty())
        return;
    LoadedBatchCounts counts;
    counts.linked = LoadedGraphRepair::CountLinked(objects);
    counts.checking = objects.size(); // not counted: every object is checked
    LoadedGraphRepair(objects, counts, false).Run();
}

void MakeLoadedObjectsConsistent(const dynamic_array<Object*>& objects, const LoadedBatchCounts& counts,
    bool batchMarked)
{
    // An empty batch still lets go of a claim.
    LoadedGraphRepair repair(objects, counts, batchMarked);
    if (!objects.empty())
        repair.Run();
}

bool ClaimLoadedBatchMarks()
{
    return LoadedGraphRepair::ClaimMarks();
}
