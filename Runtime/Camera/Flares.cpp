#include "Runtime/Camera/Flares.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
FlareManager* s_FlareManager = nullptr;
FlareRaycastFunction s_Raycast = nullptr;

void DrawLensFlares(Camera& camera, const Matrix4x4f& worldToCamera)
{
    if (s_FlareManager != nullptr)
        s_FlareManager->RenderFlares(camera, worldToCamera);
}

void InitializeFlareManager(void*)
{
    if (s_FlareManager == nullptr)
        s_FlareManager = SEDGE_NEW(FlareManager, kMemRenderer)();
    Camera::SetLensFlareDrawFunction(&DrawLensFlares);
}

void CleanupFlareManager(void*)
{
    Camera::SetLensFlareDrawFunction(nullptr);
    if (s_FlareManager != nullptr)
        SEDGE_DELETE(s_FlareManager, kMemRenderer);
    s_FlareManager = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_FlareManagerInitializer(InitializeFlareManager, CleanupFlareManager, 0);

// Flare assets are not a class of this engine: a reference never resolves.
bool FlareAssetResolves(int32_t instanceID)
{
    (void)instanceID;
    return false;
}
}

FlareManager* GetFlareManagerPtr() { return s_FlareManager; }

void FlareManager::SetRaycastFunction(FlareRaycastFunction function) { s_Raycast = function; }

FlareManager::FlareManager() = default;

FlareManager::~FlareManager()
{
    for (FlareRecord& record : m_Records)
        record.transform = nullptr;
}

int32_t FlareManager::AddFlare(int32_t hierarchySlot)
{
    for (size_t i = 0; i < m_Records.size(); ++i)
        if (!m_Records[i].used)
        {
            m_Records[i].used = true;
            for (auto& state : m_CameraStates)
                state.second[i] = 0.0f;
            return int32_t(i);
        }
    FlareRecord record;
    record.hierarchySlot = hierarchySlot;
    m_Records.push_back(record);
    for (auto& state : m_CameraStates)
        state.second.push_back(0.0f);
    return int32_t(m_Records.size() - 1);
}

void FlareManager::UpdateFlare(int32_t index, int32_t flareAsset, Transform* transform, bool directional,
    const ColorRGBAf& color, int32_t layerMask, int32_t ignoredLayers, float brightness, float fadeSpeed)
{
    if (index < 0 || size_t(index) >= m_Records.size())
        return;
    FlareRecord& record = m_Records[size_t(index)];
    record.used = true;
    SetTransform(record, transform);
    record.flareAsset = flareAsset;
    record.directional = directional;
    record.brightness = brightness;
    record.color = color;
    record.fadeSpeed = fadeSpeed;
    record.layerMask = layerMask;
    record.ignoredLayers = ignoredLayers;
}

void FlareManager::SetTransform(FlareRecord& record, Transform* transform)
{
    // The record reads its transform's world position each frame, so no
    // change tracking is needed beyond the pointer.
    record.transform = transform;
}

void FlareManager::ReleaseFlare(int32_t index)
{
    if (index < 0 || size_t(index) >= m_Records.size())
        return;
    SetTransform(m_Records[size_t(index)], nullptr);
    m_Records[size_t(index)].used = false;
}

void FlareManager::AddCamera(Camera& camera)
{
    m_CameraStates[&camera].assign(m_Records.size(), 0.0f);
}

void FlareManager::RemoveCamera(Camera& camera)
{
    m_CameraStates.erase(&camera);
}

const std::vector<float>* FlareManager::GetCameraState(const Camera& camera) const
{
    auto it = m_CameraStates.find(&camera);
    return it != m_CameraStates.end() ? &it->second : nullptr;
}

float FadeFlareVisibility(float current, float target, float speed, float deltaTime)
{
    const float step = speed * deltaTime;
    if (target > current)
        return std::min(current + step, 1.0f);
    if (target < current)
        return std::max(current - 0.5f * step, 0.0f);
    return current;
}

float FlareTargetVisibility(const Vector3f& viewportPoint, bool directional, float farClip, bool blocked)
{
    const bool onScreen = viewportPoint.x > 0.0f && viewportPoint.x < 1.0f && viewportPoint.y > 0.0f && viewportPoint.y < 1.0f;
    if (!onScreen || (!directional && !(viewportPoint.z < farClip)))
        return 0.0f;
    return blocked ? 0.0f : 1.0f;
}

void FlareManager::UpdateVisibility(Camera& camera, float deltaTime)
{
    auto it = m_CameraStates.find(&camera);
    if (it == m_CameraStates.end())
        return;
    std::vector<float>& visibility = it->second;
    visibility.resize(m_Records.size(), 0.0f);
    const Vector3f cameraPosition = camera.GetPosition();
    const float farClip = camera.GetFar();
    for (size_t i = 0; i < m_Records.size(); ++i)
    {
        FlareRecord& record = m_Records[i];
        if (!record.used)
            continue;
        Vector3f point;
        if (record.directional)
        {
            const Quaternionf rotation = record.transform != nullptr ? record.transform->GetRotation() : Quaternionf::identity();
            record.positionOrDirection = RotateVectorByQuat(rotation, Vector3f(0.0f, 0.0f, 1.0f));
            point = cameraPosition + record.positionOrDirection;
        }
        else
        {
            if (record.transform != nullptr)
                record.positionOrDirection = record.transform->GetPosition();
            point = record.positionOrDirection;
        }
        const Vector3f viewport = camera.WorldToViewportPoint(point);
        bool blocked = false;
        float target = FlareTargetVisibility(viewport, record.directional, farClip, false);
        if (target > 0.0f && s_Raycast != nullptr)
        {
            Vector3f direction = record.directional ? -record.positionOrDirection : point - cameraPosition;
            const float length = record.directional ? 10000.0f : Magnitude(direction);
            if (length > 0.0f)
                direction = direction / Magnitude(direction);
            blocked = s_Raycast(cameraPosition, direction, length, ~record.ignoredLayers);
            target = blocked ? 0.0f : target;
        }
        visibility[i] = FadeFlareVisibility(visibility[i], target, record.fadeSpeed, deltaTime);
    }
}

void FlareManager::RenderFlares(Camera& camera, const Matrix4x4f& viewMatrix)
{
    (void)viewMatrix;
    TimeManager* time = GetTimeManagerPtr();
    UpdateVisibility(camera, time != nullptr ? time->GetDeltaTime() : 1.0f);
    const std::vector<float>* state = GetCameraState(camera);
    if (state == nullptr || m_Records.empty())
        return;
    // Only flares whose asset resolves are drawn; no flare asset class exists,
    // so the visibility is kept up to date and nothing is drawn.
    for (size_t i = 0; i < m_Records.size(); ++i)
        if (m_Records[i].used && (*state)[i] > 0.0f && FlareAssetResolves(m_Records[i].flareAsset))
            return;
}

Rectf FlareImageRect(int32_t layout, int32_t image, const Vector2f& halfTexel)
{
    Rectf r(0.0f, 0.0f, 1.0f, 1.0f);
    bool keepLowerLeft = false;
    if (layout == 0)
    {
        if (image == 0)
            r = Rectf(0.0f, 0.0f, 1.0f, 0.5f);
        else
            r = Rectf(0.5f * float((image - 1) % 2), 0.5f + 0.25f * float((image - 1) / 2), 0.5f, 0.25f);
    }
    else if (layout == 1)
    {
        keepLowerLeft = image <= 2;
        if (image == 0)
            r = Rectf(0.0f, 0.0f, 1.0f, 0.5f);
        else if (image == 1)
            r = Rectf(0.0f, 0.5f, 0.5f, 0.25f);
        else if (image == 2)
            r = Rectf(0.0f, 0.75f, 0.5f, 0.25f);
        else
            r = Rectf(0.5f + 0.25f * float((image - 3) % 2), 0.5f + 0.125f * float((image - 3) / 2), 0.25f, 0.125f);
    }
    else
    {
        const int32_t cells = std::max(layout - 1, 1);
        const float size = 1.0f / float(cells);
        r = Rectf(size * float(image % cells), size * float(image / cells), size, size);
    }
    float left = r.x, bottom = r.y, right = r.x + r.width, top = r.y + r.height;
    if (!keepLowerLeft)
    {
        left += halfTexel.x;
        bottom += halfTexel.y;
    }
    right -= halfTexel.x;
    top -= halfTexel.y;
    return Rectf(left, bottom, right - left, top - bottom);
}

FlareLayer::FlareLayer(MemLabelId label, ObjectCreationMode mode)
    : Behaviour(label, mode)
{
}

void FlareLayer::JoinUpdateManagers()
{
    if (FlareManager* manager = GetFlareManagerPtr())
        if (Camera* camera = GetGameObject().QueryComponent<Camera>())
            manager->AddCamera(*camera);
}

void FlareLayer::LeaveUpdateManagers()
{
    if (FlareManager* manager = GetFlareManagerPtr())
        if (GameObject* go = GetGameObjectPtr())
            if (Camera* camera = go->QueryComponent<Camera>())
                manager->RemoveCamera(*camera);
}

IMPLEMENT_OBJECT_CLASS(FlareLayer, kClassFlareLayer)
IMPLEMENT_OBJECT_SERIALIZE(FlareLayer)
