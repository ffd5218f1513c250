/*
 * Shows the GI texture of one lit object at a time after a camera has rendered. The hook leads to
 * OnCameraRendered, which may step the selection on by time, refreshes the texture for the
 * selected system and hands both to the drawing functions. Stepping sets only the object and its
 * system hash; the texture follows from that hash at the next refresh. Nothing is drawn until the
 * hook is installed, the view exists and an object has been selected.
 */
#include "Runtime/GI/GIDebugTextureView.h"

#include <algorithm>
#include <vector>

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/GI/Enlighten/EnlightenRuntimeManager.h"
#include "Runtime/GI/GIDebugDrawing.h"
#include "Runtime/Graphics/EnlightenSceneMapping.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Profiler/ProfilerManager.h"
#include "Runtime/Utilities/RuntimeStatic.h"

namespace
{
RuntimeStatic<GIDebugTextureView> s_View(kMemGI, 16, "GI", "GIDebugTextureView");

struct Candidate
{
    Object* object;
    Hash128 systemHash;
};

std::vector<Candidate> CandidatesOf(const EnlightenSceneMapping& mapping)
{
    std::vector<Candidate> candidates;
    const auto& renderers = mapping.GetRenderers();
    const auto& systems = mapping.GetSystems();
    for (size_t i = 0; i < renderers.size(); ++i)
    {
        const EnlightenRendererInformation& entry = renderers[i];
        const int32_t id = entry.renderer.GetInstanceID();
        // An object lit by several entries is listed once, at the entry its lookup names.
        const EnlightenRendererInformation* named = mapping.GetRendererInformation(id);
        // An entry the lookup does not know at all is still listed.
        if (named != nullptr && named != &entry)
            continue;
        // A system index outside the list gives the default hash instead of reading past the end.
        const Hash128 hash = entry.systemId >= 0 && size_t(entry.systemId) < systems.size()
                                 ? systems[size_t(entry.systemId)].radiositySystemHash
                                 : Hash128();
        candidates.push_back({Object::IDToPointer(id), hash});
    }
    return candidates;
}

void OnCameraRenderedHook(Camera& camera)
{
    if (GIDebugTextureView::Exists())
        GIDebugTextureView::Get().OnCameraRendered(camera);
}
} // namespace

bool GIDebugTextureView::Exists()
{
    return s_View.Get() != nullptr;
}

GIDebugTextureView& GIDebugTextureView::Get()
{
    return *s_View;
}

void GIDebugTextureView::StepThrough(int32_t step, const EnlightenSceneMapping& mapping)
{
    const std::vector<Candidate> candidates = CandidatesOf(mapping);
    const int32_t n = int32_t(candidates.size());
    if (n == 0)
        return;
    // The remainder lies between -(n-1) and n-1, so one correction wraps an index that was in
    // range. With n = 5, index 4 and step 3 give 7, then 2; index 0 and step -6 give -1, then 4.
    int32_t index = step % n + m_CurrentIndex;
    if (index >= n)
        index -= n;
    if (index < 0)
        index += n;
    // Needed when the list has shrunk since the last step: index 9, step 1 and n = 3 give 10, then
    // 7, which is clamped to 2.
    index = std::clamp(index, 0, n - 1);
    m_CurrentIndex = index;
    const Candidate& chosen = candidates[size_t(index)];
    // An object that no longer exists moves the index but keeps the old selection, so the next
    // step goes on past it.
    if (chosen.object != nullptr)
    {
        m_SelectedObject = chosen.object->GetInstanceID();
        m_SystemHash = chosen.systemHash;
    }
}

void GIDebugTextureView::Step(int32_t step)
{
    if (LightmapSettings* settings = GetLightmapSettings())
        StepThrough(step, settings->GetEnlightenSceneMapping());
}

bool GIDebugTextureView::Cycle(double now, const EnlightenSceneMapping& mapping)
{
    if (!m_Cycling || m_Paused || now <= m_NextStepTime)
        return false;
    // Counted from now and not from the missed time, so a long gap causes one step and not a burst
    // of them.
    m_NextStepTime = now + double(m_Interval);
    StepThrough(1, mapping);
    return true;
}

void GIDebugTextureView::RefreshTexture()
{
    EnlightenRuntimeManager* manager = GetEnlightenRuntimeManager();
    if (manager == nullptr)
        return;
    // The hash covers system and view kind, so an unchanged one means the present texture can
    // stay.
    const Hash128 hash = manager->GetRuntimeTextureHash(m_SystemHash, m_ViewKind);
    if (hash == m_TextureHash)
        return;
    m_TextureHash = Hash128();
    if (m_Texture != nullptr)
        DestroyObjectImmediate(m_Texture);
    m_Texture = manager->CreateSystemRuntimeTexture(m_SystemHash, m_ViewKind);
    // Kept also without a texture: the view asks again only when the content changes.
    m_TextureHash = hash;
}

void GIDebugTextureView::Reset()
{
    if (m_Texture != nullptr && Object::IDToPointer(m_Texture->GetInstanceID()) == m_Texture)
        DestroyObjectImmediate(m_Texture);
    *this = GIDebugTextureView();
}

void GIDebugTextureView::OnCameraRendered(Camera&)
{
    if (!IsPlayModeActive() || GetEnlightenRuntimeManager() == nullptr)
        return;
    // Runs before the selection is read, so a new object is shown in the same call. With several
    // cameras the time check keeps each of them from stepping.
    if (LightmapSettings* settings = GetLightmapSettings())
        Cycle(GetTimeSinceStartup(), settings->GetEnlightenSceneMapping());
    Object* object = m_SelectedObject != 0 ? Object::IDToPointer(m_SelectedObject) : nullptr;
    if (object == nullptr)
        return;
    RefreshTexture();
    if (m_Texture == nullptr)
        return;
    // The texture outlives this call, so its own filter mode is put back after drawing.
    const int32_t filter = m_Texture->GetSettings().m_FilterMode;
    m_Texture->SetFilterMode(m_FilterMode);
    // Only a plain mesh renderer has its bounds here.
    if (object->GetTypeRecord() == MeshRenderer::GetTypeStatic())
        DrawWireBounds(static_cast<MeshRenderer*>(object)->GetWorldAABB());
    // Scale 1 fits the texture to the whole screen, with the white frame.
    DrawGITextureView(m_Texture, object, m_ViewKind, 1.0f);
    m_Texture->SetFilterMode(filter);
}

void InstallGIDebugTextureViewHook(bool install)
{
    // Passing false clears the hook and leaves the view object and its texture as they are.
    Camera::SetRenderedHook(install ? &OnCameraRenderedHook : nullptr);
}
