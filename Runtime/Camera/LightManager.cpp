/*
 * Keeps the registry of lights as an intrusive circular list and tells listeners when a light is
 * added, removed or changed. A single instance is created and destroyed through the runtime
 * initialize and cleanup callbacks. The manager also registers as a system with the transform
 * change dispatcher: adding a light turns on interest in its transform, removing it turns that
 * off, and UpdateChangedLights passes reported changes on to the Light components. Without a
 * dispatcher the list and the listeners still work, but no transform changes are delivered.
 */
#include "Runtime/Camera/LightManager.h"

#include <algorithm>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
LightManager* s_LightManager = nullptr;

void InitializeLightManager(void*)
{
    if (s_LightManager == nullptr)
        s_LightManager = SEDGE_NEW(LightManager, kMemRenderer)();
}

void CleanupLightManager(void*)
{
    if (s_LightManager != nullptr)
        SEDGE_DELETE(s_LightManager, kMemRenderer);
}

RegisterRuntimeInitializeAndCleanup s_LightManagerInitializer(InitializeLightManager, CleanupLightManager, 0);

TransformAccess LightTransform(const Light& light)
{
    GameObject* go = light.GetGameObjectPtr();
    Transform* t = go != nullptr ? go->QueryTransform() : nullptr;
    return t != nullptr ? t->GetTransformAccess() : TransformAccess::Null();
}
}

LightManager* GetLightManagerPtr() { return s_LightManager; }
// Dereferences without a check, so it needs the manager to exist; GetLightManagerPtr returns null
// before initialization.
LightManager& GetLightManager() { return *s_LightManager; }

LightManager::LightManager()
    : m_Listeners(kMemDynamicArray)
{
    // The head is a sentinel linked to itself, so an empty list needs no null checks and a walk
    // ends on reaching the head again.
    m_Head.m_Next = m_Head.m_Prev = &m_Head;
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
        m_TransformSystem = dispatch->RegisterSystem("LightManager::kSystemTRS",
            kTransformChangePositionMask | kTransformChangeRotationMask | kTransformChangeScaleMask);
}

LightManager::~LightManager()
{
    // Unlinks the lights directly instead of through RemoveLight, so listeners get no
    // OnLightRemoved here.
    while (HasLights())
        m_Head.m_Next->RemoveFromList();
    m_Head.m_Next = m_Head.m_Prev = nullptr;
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
        if (m_TransformSystem != kInvalidTransformChangeSystemHandle)
            dispatch->UnregisterSystem(m_TransformSystem);
    m_TransformSystem = kInvalidTransformChangeSystemHandle;
}

// The cast holds only for elements embedded in a Light; never pass the sentinel head.
Light& LightManager::LightFromElement(ListElement* e)
{
    return *static_cast<Light*>(e);
}

void LightManager::SetTransformInterest(Light& light, bool interested)
{
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    const TransformAccess access = LightTransform(light);
    // A light without a GameObject or Transform is skipped here but stays in the list.
    if (dispatch == nullptr || access.IsNull() || m_TransformSystem == kInvalidTransformChangeSystemHandle)
        return;
    dispatch->SetTransformInterest(*access.hierarchy, access.index, m_TransformSystem, interested);
}

void LightManager::AddLight(Light& light)
{
    light.InsertAfter(m_Head);
    SetTransformInterest(light, true);
    for (size_t i = 0; i < m_Listeners.size(); ++i)
        m_Listeners[i]->OnLightAdded(light);
}

void LightManager::RemoveLight(Light& light)
{
    // Unlinked before the callbacks, so a listener that walks the lights no longer meets this one.
    light.RemoveFromList();
    SetTransformInterest(light, false);
    for (size_t i = 0; i < m_Listeners.size(); ++i)
        m_Listeners[i]->OnLightRemoved(light);
}

bool LightManager::IsLightTransformUnchanged(const Light& light) const
{
    // An unlisted light counts as changed, while a listed one with no transform or no registered
    // system counts as unchanged.
    if (!light.IsInList())
        return false;
    const TransformAccess access = LightTransform(light);
    if (access.IsNull() || m_TransformSystem == kInvalidTransformChangeSystemHandle)
        return true;
    // Each system owns one bit per transform: handle 5 tests mask 32.
    return (access.hierarchy->systemChanged[access.index] & (uint64_t(1) << m_TransformSystem)) == 0;
}

void LightManager::UpdateChangedLights()
{
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    if (dispatch == nullptr || m_TransformSystem == kInvalidTransformChangeSystemHandle)
        return;
    dynamic_array<TransformAccess> changed(kMemTempAlloc);
    dispatch->GetChangedTransforms(m_TransformSystem, changed);
    for (const TransformAccess& access : changed)
    {
        Transform* t = access.hierarchy->transforms[access.index];
        GameObject* go = t != nullptr ? t->GetGameObjectPtr() : nullptr;
        if (Light* light = go != nullptr ? go->QueryComponent<Light>() : nullptr)
            light->OnTransformChanged();
    }
}

void LightManager::AddListener(LightListener* listener)
{
    if (listener == nullptr || std::find(m_Listeners.begin(), m_Listeners.end(), listener) != m_Listeners.end())
        return;
    m_Listeners.push_back(listener);
    // Replays the existing lights, so a late listener starts with the full set; duplicates
    // returned above and get no second replay.
    ForEachLight([&](Light& light) { listener->OnLightAdded(light); });
}

void LightManager::RemoveListener(LightListener* listener)
{
    auto it = std::find(m_Listeners.begin(), m_Listeners.end(), listener);
    if (it == m_Listeners.end())
        return;
    // Mirrors AddListener: the leaving listener sees every listed light removed, though the lights
    // stay registered.
    ForEachLight([&](Light& light) { listener->OnLightRemoved(light); });
    m_Listeners.erase(it);
}

void LightManager::NotifyLightChanged(Light& light)
{
    for (size_t i = 0; i < m_Listeners.size(); ++i)
        m_Listeners[i]->OnLightChanged(light);
}

size_t LightManager::CountLights() const
{
    size_t n = 0;
    // Walks the whole list, so the cost grows with the number of lights.
    for (const ListElement* e = m_Head.m_Next; e != &m_Head; e = e->m_Next)
        ++n;
    return n;
}
