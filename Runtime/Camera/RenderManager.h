#pragma once
// The registry of the cameras that render: every enabled and active camera sits
// in one of two depth-sorted lists (screen cameras, texture cameras). Once per
// frame the player renders the texture cameras, then the screen cameras of each
// display; cameras are grouped into render stacks and each enabled camera is
// culled and rendered. List changes asked for while rendering wait until the
// pass ends. Lists hold instance IDs, so a destroyed camera is skipped. Main
// thread only.
#include <cstdint>
#include <list>

#include "Runtime/Containers/dynamic_array.h"

class Camera;
class CameraStackRenderingState;

class RenderManager
{
public:
    typedef void (*PostRenderCallback)(Camera& camera);

    RenderManager();
    ~RenderManager();
    RenderManager(const RenderManager&) = delete;
    RenderManager& operator=(const RenderManager&) = delete;

    void AddCamera(Camera* camera);
    void RemoveCamera(Camera* camera);

    Camera* GetCurrentCamera() const;
    CameraStackRenderingState* GetCurrentRenderStack() const { return m_CurrentRenderStack; }
    void SetCurrentCamera(Camera* camera, CameraStackRenderingState* stack);
    void SetCurrentRenderStack(CameraStackRenderingState* stack) { m_CurrentRenderStack = stack; }

    void RenderOffscreenCameras();
    void RenderCameras(int32_t displayIndex, PostRenderCallback afterFlares, PostRenderCallback afterEffects);

    int32_t GetAllCamerasCount() const { return int32_t(m_ScreenCameras.size() + m_TextureCameras.size()); }
    // Screen cameras, then texture cameras, in list order (null entries included).
    int32_t GetAllCameras(dynamic_array<Camera*>& out) const;
    void StorePreviousViewProjection();
    bool AnyCameraWantsMotionVectors() const;
    void OnScreenResized();
    void ApplyPendingChanges();
    bool IsRendering() const { return m_Rendering; }

    typedef std::list<int32_t> CameraList;
    const CameraList& GetScreenCameras() const { return m_ScreenCameras; }
    const CameraList& GetTextureCameras() const { return m_TextureCameras; }

    // Calls "OnRenderObject" on the script components that joined the list (the
    // rendering module's list, which they join when enabled).
    void InvokeOnRenderObject();

private:
    void RenderCameraList(CameraList& list, bool screen, int32_t displayIndex, PostRenderCallback afterFlares,
        PostRenderCallback afterEffects);
    static void RemoveFromList(CameraList& list, int32_t id);

    int32_t m_CurrentCamera;
    CameraStackRenderingState* m_CurrentRenderStack;
    CameraList m_ScreenCameras;
    CameraList m_TextureCameras;
    CameraList m_PendingAdditions;
    CameraList m_PendingRemovals;
    bool m_Rendering;
};

// Created by the graphics settings' class initialisation, destroyed at its clean-up.
void InitializeRenderManager();
void CleanupRenderManager();
RenderManager& GetRenderManager();
RenderManager* GetRenderManagerPtr();
