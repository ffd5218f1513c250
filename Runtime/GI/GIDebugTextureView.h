#pragma once
// The GI debug texture view: for one selected object of the scene's GI
// mapping, one kind of its system's GI data drawn over the camera image with
// the object's bounds, optionally stepping through the mapped objects on its
// own. One object for the process; every camera calls its hook after rendering.
#include <cstdint>

#include "Runtime/Utilities/Hash128.h"

class Camera;
class EnlightenSceneMapping;
class Texture2D;

class GIDebugTextureView
{
public:
    static bool Exists();
    static GIDebugTextureView& Get();

    // The per-camera hook: cycling, then the selection's texture and bounds.
    void OnCameraRendered(Camera& camera);
    // Moves the selection through the scene's GI mapping.
    void Step(int32_t step);
    // The same over a given mapping.
    void StepThrough(int32_t step, const EnlightenSceneMapping& mapping);
    // The cycling part of the hook at a time since start-up: true when it stepped.
    bool Cycle(double now, const EnlightenSceneMapping& mapping);

    // The view's state: nothing in the engine changes selection or cycling;
    // tools and tests set them.
    int32_t GetSelectedObject() const { return m_SelectedObject; }
    void SetSelectedObject(int32_t instanceID, const Hash128& systemHash)
    {
        m_SelectedObject = instanceID;
        m_SystemHash = systemHash;
    }
    const Hash128& GetSystemHash() const { return m_SystemHash; }
    int32_t GetViewKind() const { return m_ViewKind; }
    void SetViewKind(int32_t kind) { m_ViewKind = kind; }
    int32_t GetCurrentIndex() const { return m_CurrentIndex; }
    void SetCycling(bool on) { m_Cycling = on; }
    void SetPaused(bool on) { m_Paused = on; }
    void SetInterval(float seconds) { m_Interval = seconds; }
    void SetNextStepTime(double time) { m_NextStepTime = time; }
    Texture2D* GetTexture() const { return m_Texture; }
    const Hash128& GetTextureHash() const { return m_TextureHash; }
    // Forgets the selection and the texture (destroyed), back to the defaults.
    void Reset();

    // Asks for a new texture when the runtime-texture hash changed.
    void RefreshTexture();

private:
    int32_t m_SelectedObject = 0;
    int32_t m_ViewKind = 3;
    Hash128 m_SystemHash;
    Hash128 m_TextureHash;
    Texture2D* m_Texture = nullptr;
    int32_t m_FilterMode = 0;
    bool m_Cycling = false;
    bool m_Paused = false;
    int32_t m_CurrentIndex = 0;
    float m_Interval = 2.0f;
    double m_NextStepTime = 0.0;
};

// Installs the view's hook on the cameras (the GI module's start) or removes it.
void InstallGIDebugTextureViewHook(bool install);
