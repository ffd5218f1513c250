/*
 * Light callbacks convert nothing themselves: they flag the light's transform in the change
 * dispatch, and Update later collects the flagged transforms, has the script layer turn their
 * lights into records and merges these into a map keyed by instance ID. Removal erases from the
 * map at once. A change to the map sets a dirty flag, and GetLights rebuilds its list and hash
 * only when that flag is set, so Update must run before GetLights for a changed light to show.
 */
#include "Runtime/GI/Enlighten/SceneLights.h"

#include <algorithm>
#include <cstring>

#include "Bindings/ScriptingClasses/CoreScriptingClasses.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/GI/GIHashes.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Transform/Transform.h"

namespace
{
constexpr uint32_t kLightChangeMask = 1u << kTransformChangeLight;

// Compares the first word and uses the second only on a tie, so equal hashes end up next to each
// other after a sort, which GetLights relies on.
bool HashLess(const Hash128& a, const Hash128& b)
{
    return a.hashData.u64[0] != b.hashData.u64[0] ? a.hashData.u64[0] < b.hashData.u64[0]
                                                  : a.hashData.u64[1] < b.hashData.u64[1];
}

// A record's first four bytes are the light's instance ID, the same key OnLightRemoved erases by.
// They are copied out because a byte array need not be aligned for an int32_t.
int32_t KeyOf(const SceneLights::Record& record)
{
    int32_t id;
    std::memcpy(&id, record.data(), 4);
    return id;
}

Transform* TransformOf(Light& light)
{
    GameObject* go = light.GetGameObjectPtr();
    return go != nullptr ? go->QueryComponent<Transform>() : nullptr;
}
}

SceneLights::SceneLights(const char* name, bool realtimeOnly) : m_RealtimeOnly(realtimeOnly)
{
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
    {
        const std::string system = std::string(name) + ".m_TCSHandle";
        m_TCSHandle = dispatch->RegisterSystem(system.c_str(), kTransformChangePositionMask |
                                                                   kTransformChangeRotationMask |
                                                                   kTransformChangeScaleMask | kLightChangeMask);
    }
}

SceneLights::~SceneLights()
{
    // The dispatch may already be gone at teardown; then the handle is only forgotten.
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
        if (m_TCSHandle != kInvalidTransformChangeSystemHandle)
            dispatch->UnregisterSystem(m_TCSHandle);
    m_TCSHandle = kInvalidTransformChangeSystemHandle;
}

bool SceneLights::Accepts(uint8_t mode) const
{
    // Modes above 3 pass for both kinds of list. Otherwise a real-time list takes mode 0 and the
    // other kind takes 1 and 2, so mode 3 is refused by both.
    if (mode > 3)
        return true;
    return m_RealtimeOnly ? mode == 0 : (mode == 1 || mode == 2);
}

void SceneLights::OnLightAdded(Light& light)
{
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    Transform* transform = TransformOf(light);
    if (dispatch != nullptr && transform != nullptr && m_TCSHandle != kInvalidTransformChangeSystemHandle)
    {
        const TransformAccess access = transform->GetTransformAccess();
        dispatch->SetTransformInterest(*access.hierarchy, access.index, m_TCSHandle, true);
    }
    // Must follow the interest call above: OnLightChanged returns early for a transform this
    // system is not interested in.
    OnLightChanged(light);
}

void SceneLights::OnLightRemoved(Light& light)
{
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    Transform* transform = TransformOf(light);
    if (dispatch != nullptr && transform != nullptr && m_TCSHandle != kInvalidTransformChangeSystemHandle)
    {
        const TransformAccess access = transform->GetTransformAccess();
        dispatch->SetTransformInterest(*access.hierarchy, access.index, m_TCSHandle, false);
    }
    // A light that never had an accepted record leaves the list and its hash untouched.
    if (m_Lights.erase(light.GetInstanceID()) != 0)
        m_LightsDirty = true;
}

void SceneLights::OnLightChanged(Light& light)
{
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    GameObject* go = light.GetGameObjectPtr();
    Transform* transform = TransformOf(light);
    if (dispatch == nullptr || go == nullptr || !go->IsActiveInHierarchy() || transform == nullptr ||
        m_TCSHandle == kInvalidTransformChangeSystemHandle)
        return;
    const TransformAccess access = transform->GetTransformAccess();
    TransformHierarchy& h = *access.hierarchy;
    if (!dispatch->IsTransformInterested(h, access.index, m_TCSHandle))
        return;
    // Reported to every light-change system at its next collection, as a moved light is.
    const uint64_t systems = dispatch->SystemsInterestedIn(kLightChangeMask) & h.systemInterested[access.index];
    // The bits go on the transform and on its hierarchy's combined mask before the hierarchy is
    // queued. Only systems that want light changes and watch this transform are in the mask.
    h.systemChanged[access.index] |= systems;
    h.combinedSystemChanged |= systems;
    dispatch->QueueHierarchy(h);
}

void SceneLights::Update()
{
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    if (dispatch == nullptr || m_TCSHandle == kInvalidTransformChangeSystemHandle)
        return;
    dynamic_array<TransformAccess> changed(kMemTempAlloc);
    dispatch->GetChangedTransforms(m_TCSHandle, changed);
    if (changed.empty())
        return;
    std::vector<Object*> lights;
    for (const TransformAccess& access : changed)
    {
        Transform* t = access.hierarchy->transforms[access.index];
        GameObject* go = t != nullptr ? t->GetGameObjectPtr() : nullptr;
        // A transform without a light still adds a null, so the array keeps one entry per changed
        // transform and matches the record count.
        lights.push_back(go != nullptr ? go->QueryComponent<Light>() : nullptr);
    }
    const size_t count = lights.size();
    std::vector<Record> records(count, Record {});
    sr::Class* lightClass = FindManagedClass("SedgeEngine.CoreModule.dll", "SedgeEngine", "Light");
    System::Exception* exception = nullptr;
    if (lightClass == nullptr)
    {
        // No script layer yet: asked again at the next update.
        for (Object* light : lights)
            if (light != nullptr)
                OnLightChanged(*static_cast<Light*>(light));
        return;
    }
    System::Array* array = ScriptingArrayFromObjects(lightClass, lights.data(), count);
    // The converter writes straight into the records' memory, so the vector must already hold
    // count entries of 88 bytes; three lights need 264.
    CoreScriptingClassesInvoker::Lightmapping_RequestLights(array, records.data(), int32_t(count), &exception);
    if (exception != nullptr)
    {
        LogManagedException(exception, 0, nullptr);
        // Asked again at the next update; the kept records stay as they were.
        for (Object* light : lights)
            if (light != nullptr)
                OnLightChanged(*static_cast<Light*>(light));
        return;
    }
    for (const Record& record : records)
    {
        const int32_t key = KeyOf(record);
        // Byte 85 is the light's mode. A light that switched to a refused mode must lose its
        // earlier record here, or the list would keep lighting with it.
        if (!Accepts(record[85]))
        {
            if (m_Lights.erase(key) != 0)
                m_LightsDirty = true;
            continue;
        }
        auto found = m_Lights.find(key);
        if (found == m_Lights.end())
        {
            m_Lights.emplace(key, record);
            m_LightsDirty = true;
        }
        else if (LightDataGIContentHash(found->second.data()) != LightDataGIContentHash(record.data()))
        {
            // Reached only when the GI content differs, so a change that leaves the content hash
            // alone does not force a rebuild.
            found->second = record;
            m_LightsDirty = true;
        }
    }
}

const std::vector<SceneLights::Record>& SceneLights::GetLights(Hash128& hash, bool realtimeGIEnabled)
{
    if (!realtimeGIEnabled)
    {
        // The dirty flag is left as it is, so a change made while real-time GI is off is still
        // picked up once it is on again.
        hash = Hash128();
        return m_NoLights;
    }
    if (m_LightsDirty)
    {
        m_SortedLights.clear();
        m_SortedLights.reserve(m_Lights.size());
        for (const auto& entry : m_Lights)
            m_SortedLights.push_back(entry.second);
        // Sorted by content; records equal but for the light's ID count once.
        std::vector<std::pair<Hash128, size_t>> order;
        // Sorting pairs of hash and index avoids moving whole records about.
        for (size_t i = 0; i < m_SortedLights.size(); ++i)
            order.emplace_back(LightDataGIContentHash(m_SortedLights[i].data()), i);
        // The map's iteration order is unspecified; sorting makes the set's hash independent of
        // it.
        std::sort(order.begin(), order.end(),
                  [](const auto& a, const auto& b) { return HashLess(a.first, b.first); });
        std::vector<Record> sorted;
        Hash128 state;
        for (size_t k = 0; k < order.size(); ++k)
        {
            // Equal hashes are neighbours now, so comparing with the previous one is enough: A, A,
            // B keeps the first A and B, and feeds the set's hash with A and B.
            if (k > 0 && order[k].first == order[k - 1].first)
                continue;
            sorted.push_back(m_SortedLights[order[k].second]);
            FeedHash(state, &order[k].first.hashData.u64[0], 16);
        }
        m_SortedLights.swap(sorted);
        // With no lights the loop feeds nothing and the state stays zero, which already means
        // real-time GI is off; all ones keeps the two cases apart.
        m_LightsHash = state == Hash128() ? Hash128(~0ull, ~0ull) : state;
        m_LightsDirty = false;
    }
    hash = m_LightsHash;
    return m_SortedLights;
}
