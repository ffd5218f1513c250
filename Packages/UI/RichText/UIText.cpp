/*
 * Builds and draws rich text on a canvas, with one mesh and renderer for the first material and a
 * child sub-mesh for each further one. Changes raise flags and queue the component with the canvas
 * registry; its rebuild stage then runs preRenderRebuild, which parses the text if needed,
 * prepares the size and builds the geometry. prepareCharacterArrays matches the sub-meshes to the
 * materials in use, and uploadGeometry hands the buffers to the meshes and renderers. Index 0
 * means the text's own mesh, so sub-meshes fill their array from slot 1 without gaps, and the
 * loops over them stop at the first empty slot. Until Awake has finished, enabling, disabling and
 * rebuilding do nothing.
 */
#include "Packages/UI/RichText/UIText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "Packages/UI/Layout/LayoutCore.h"
#include "Packages/UI/RichText/Assets.h"
#include "Packages/UI/RichText/FontAsset.h"
#include "Packages/UI/RichText/MaterialManager.h"
#include "Packages/UI/RichText/MeshInfo.h"
#include "Packages/UI/RichText/SubMeshTargeting.h"
#include "Packages/UI/RichText/Settings.h"
#include "Packages/UI/RichText/ShaderProperties.h"
#include "Packages/UI/RichText/UISubMesh.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Graphics.h"
#include "ScriptAPI/CoreModule/Texture.h"

namespace RichText
{
namespace
{
using SedgeEngine::Object;
using SedgeEngine::UI::CanvasRebuildRegistry;
bool Live(Object* o) { return Object::op_Implicit(o); }

// Sends only the arrays whose bits are set, for example the colours alone after a tint. Indices,
// normals and tangents are not among them; they reach the mesh through Rebind. If an array's
// length has changed since the last upload, Rebind has to run first.
void AssignChannels(SedgeEngine::Mesh* target, const Weft_MeshInfo& buffer, int32_t channels)
{
    if ((channels & Weft_VertexChannels::Positions) != 0)
        target->set_vertices(buffer.positions);
    if ((channels & Weft_VertexChannels::TexCoords0) != 0)
        target->set_uv(buffer.texCoords0);
    if ((channels & Weft_VertexChannels::TexCoords1) != 0)
        target->set_uv2(buffer.texCoords1);
    if ((channels & Weft_VertexChannels::Colors) != 0)
        target->set_colors32(buffer.vertexColors);
    target->RecalculateBounds();
}

// A buffer whose length the mesh does not know yet: no indices while the vertices change.
void Rebind(SedgeEngine::Mesh* target, const Weft_MeshInfo& buffer)
{
    static sr::Array<int32_t>* s_NoIndices = sr::Array<int32_t>::New(0);
    // A buffer shrinking from 8 quads to 2 leaves 8 vertices, while the old indices still reach up
    // to 31. Emptying the index list first keeps the mesh from holding indices beyond its
    // vertices.
    target->SetIndices(s_NoIndices, int32_t(SedgeEngine::MeshTopology::Triangles), 0, false);
    target->set_vertices(buffer.positions);
    target->set_normals(buffer.vertexNormals);
    target->set_tangents(buffer.vertexTangents);
    target->SetIndices(buffer.indices, int32_t(SedgeEngine::MeshTopology::Triangles), 0, false);
}

constexpr int32_t kAllChannels = Weft_VertexChannels::Positions | Weft_VertexChannels::TexCoords0 | Weft_VertexChannels::TexCoords1 | Weft_VertexChannels::Colors;
}  // namespace

Weft_UIText::Weft_UIText()
{
    // Room for seven further materials, in slots 1 to 7; prepareCharacterArrays doubles the array
    // when a text needs more.
    subMeshes = sr::Array<Weft_UISubMesh*>::New(8);
    initialCodePointCapacity = 8;
    orthographic = true;
}

SedgeEngine::CanvasRenderer* Weft_UIText::get_canvasRendererCache()
{
    if (!Live(canvasRendererCache))
        canvasRendererCache = get_canvasRenderer();
    return canvasRendererCache;
}

SedgeEngine::Canvas* Weft_UIText::findCanvas()
{
    // The walk starts at the text's own object, so the nearest usable canvas wins. Inactive
    // objects and disabled canvases are stepped over, and null means that nothing up the hierarchy
    // can draw the text.
    for (SedgeEngine::Transform* t = get_transform(); Live(t); t = t->GetParent())
    {
        if (!t->get_gameObject()->get_activeInHierarchy())
            continue;
        auto* canvas = static_cast<SedgeEngine::Canvas*>(t->GetComponent(sr::TypeObjectOf(sr::ClassOf<SedgeEngine::Canvas>())));
        if (Live(canvas) && canvas->get_isActiveAndEnabled())
            return canvas;
    }
    return nullptr;
}

void Weft_UIText::Awake()
{
    hostCanvas = get_owningCanvas();
    orthographic = true;
    get_rectTransform();
    get_canvasRendererCache();
    mesh();
    textInfo();
    applyDefaultSettings(false);
    resolveFontAsset();
    if (codePointBuffer == nullptr)
        codePointBuffer = sr::Array<Weft_SourceCodePoint>::New(initialCodePointCapacity);
    firstAllocationDone = true;
    // A text without a font stays asleep; a font given later wakes it on its first rebuild.
    SedgeEngine::Transform* self = get_transform();
    // The subMeshes array is not serialized, so a loaded or copied text can have sub-mesh children
    // that the fresh array does not know. They are taken over in child order without gaps: with
    // the children sub-mesh, image, sub-mesh, slots 1 and 2 are filled. Making new ones instead
    // would leave the old children behind.
    for (int32_t i = 0, k = 1; Live(self) && i < self->get_childCount() && k < subMeshes->get_Length(); ++i)
    {
        auto* sub = static_cast<Weft_UISubMesh*>(
            self->GetChild(i)->GetComponent(sr::TypeObjectOf(sr::ClassOf<Weft_UISubMesh>())));
        if (Live(sub))
            (*subMeshes)[k++] = sub;
    }
    reparsePending = rebuildPending = sizeRecalcPending = true;
    // Raised last: until then OnEnable, OnDisable and preRenderRebuild return at once, so none of
    // them works on half-built state.
    initialized = true;
}

void Weft_UIText::OnEnable()
{
    if (!initialized)
        return;
    registeredOnce = true;
    hostCanvas = findCanvas();
    enableSubMeshes(true);
    updateMarginArea();
    // Lowered before the base enable marks everything: a flag left up from before the disable
    // would make markVerticesDirty and markLayoutDirty return without queueing anything.
    verticesQueued = layoutQueued = false;
    shouldRecalculateStencil() = true;
    reparsePending = true;
    Weft_WorldRebuildQueue::enrolForUpdate(this);
    // The maskable graphic registers with its canvas and clip parent and marks everything dirty.
    ClippableGraphic::OnEnable();
}

void Weft_UIText::OnDisable()
{
    if (!initialized)
        return;
    // The mask copy goes back to the manager it came from. Clearing the pointer keeps
    // stencilMaterialFor from releasing it a second time after the next enable.
    if (maskMaterial() != nullptr)
    {
        Weft_MaterialManager::releaseMaskingMaterial(maskMaterial());
        maskMaterial() = nullptr;
    }
    ClippableGraphic::OnDisable();
    Weft_WorldRebuildQueue::withdrawFromUpdate(this);
    enableSubMeshes(false);
    // The text no longer takes up space, so the layout around it has to be worked out again.
    SedgeEngine::UI::LayoutRebuildJob::MarkForRebuild(get_rectTransform());
}

void Weft_UIText::OnDestroy()
{
    registeredOnce = false;
    Weft_WorldRebuildQueue::withdrawFromUpdate(this);
    Weft_Text::OnDestroy();
}

void Weft_UIText::OnRectTransformDimensionsChange()
{
    if (!get_gameObject()->get_activeInHierarchy())
        return;
    updateMarginArea();
    copyPivotToSubMeshes();
    MarkGeometryDirty();
    MarkLayoutDirty();
}

void Weft_UIText::OnTransformParentChanged()
{
    ClippableGraphic::OnTransformParentChanged();
    // The new parent can lie under another canvas, whose mode and scale enter lossyScaleFactor.
    hostCanvas = get_owningCanvas();
    updateMarginArea();
    rebuildPending = true;
}

void Weft_UIText::OnCanvasHierarchyChanged()
{
    ClippableGraphic::OnCanvasHierarchyChanged();
    hostCanvas = get_owningCanvas();
}

void Weft_UIText::OnDidApplyAnimationProperties()
{
    // An animation writes the fields directly and bypasses the setters, so no flag is up yet.
    // Which field changed is not known here, hence both marks below.
    rebuildPending = true;
    MarkGeometryDirty();
    MarkLayoutDirty();
}

void Weft_UIText::markAllDirty()
{
    // Without this flag the next rebuild would reuse the code points of the last parse, unless
    // that text was truncated.
    reparsePending = true;
    MarkLayoutDirty();
    MarkGeometryDirty();
    MarkMaterialDirty();
}

void Weft_UIText::markVerticesDirty()
{
    // One queue entry per rebuild is enough, and verticesQueued stays up until rebuildStage has
    // run. Marks made during the graphic pass are dropped, because the queue is being worked
    // through at that time.
    if (verticesQueued || HasBeenDestroyed() || !IsOperational() || CanvasRebuildRegistry::IsGraphicPassRunning())
        return;
    // The graphic's own mark too: what reads a graphic's state sees a pending rebuild.
    verticesQueued = m_GeometryDirty = true;
    CanvasRebuildRegistry::QueueGraphicRebuild(this);
    if (m_GeometryDirtyListeners != nullptr)
        m_GeometryDirtyListeners->Invoke();
}

void Weft_UIText::markLayoutDirty()
{
    // Set before the guard: even when the component is inactive or already queued, the cached
    // preferred sizes must not be used again.
    preferredWidthStale = preferredHeightStale = true;
    if (layoutQueued || HasBeenDestroyed() || !IsOperational())
        return;
    layoutQueued = true;
    SedgeEngine::UI::LayoutRebuildJob::MarkForRebuild(get_rectTransform());
    // Lets preRenderRebuild pass its pending test even when rebuildPending is down.
    layoutChanged = true;
    if (m_LayoutDirtyListeners != nullptr)
        m_LayoutDirtyListeners->Invoke();
}

void Weft_UIText::markMaterialDirty()
{
    // Unlike the vertex and layout marks, this one has no test for being queued already, so the
    // listeners hear of several marks before a single rebuild.
    if (HasBeenDestroyed() || !IsOperational() || CanvasRebuildRegistry::IsGraphicPassRunning())
        return;
    materialUpdatePending = true;
    CanvasRebuildRegistry::QueueGraphicRebuild(this);
    if (m_MaterialDirtyListeners != nullptr)
        m_MaterialDirtyListeners->Invoke();
}

void Weft_UIText::PerformRebuild(SedgeEngine::UI::RebuildStage stage) { rebuildStage(static_cast<int32_t>(stage)); }

void Weft_UIText::rebuildStage(int32_t stage)
{
    if (HasBeenDestroyed())
        return;
    if (stage == 3)
    {
        preRenderRebuild();
        // Lowered even when preRenderRebuild returned early, for example for want of a canvas.
        // rebuildPending survives that case, so the next mark can queue the component again and
        // the work is still done.
        verticesQueued = layoutQueued = m_GeometryDirty = false;
        if (materialUpdatePending)
        {
            applyMaterialToRenderer();
            materialUpdatePending = false;
        }
    }
}

SedgeEngine::Material* Weft_UIText::get_baseMaterial()
{
    // A material set on the text wins over the font's own, and the base graphic's material is the
    // last resort.
    if (Live(sharedMaterialValue))
        return sharedMaterialValue;
    if (fontAsset != nullptr && Live(fontAsset->material))
        return fontAsset->material;
    return ClippableGraphic::get_baseMaterial();
}

SedgeEngine::Texture* Weft_UIText::get_drawTexture()
{
    SedgeEngine::Material* material = get_baseMaterial();
    if (!Weft_ShaderProperties::propertyIdsReady)
        Weft_ShaderProperties::resolvePropertyIds();
    auto* texture = Live(material) ? dynamic_cast<SedgeEngine::Texture*>(material->GetTexture(Weft_ShaderProperties::idMainTexture)) : nullptr;
    return Live(texture) ? texture : ClippableGraphic::get_drawTexture();
}

SedgeEngine::Material* Weft_UIText::get_renderMaterial() { return Weft_MaterialManager::applyMaterialModifiers(this, get_baseMaterial()); }

void Weft_UIText::fadeSubMeshColor(Color target, float duration, bool ignoreTimeScale, bool useAlpha)
{
    // Starts at 1 because slot 0 has no child; the text's own renderer is not faded here.
    for (int32_t k = 1; k < subMeshes->get_Length() && Live((*subMeshes)[k]); ++k)
        (*subMeshes)[k]->FadeTintTo(target, duration, ignoreTimeScale, useAlpha);
}

void Weft_UIText::fadeSubMeshAlpha(float alpha, float duration, bool ignoreTimeScale)
{
    for (int32_t k = 1; k < subMeshes->get_Length() && Live((*subMeshes)[k]); ++k)
        (*subMeshes)[k]->FadeAlphaTo(alpha, duration, ignoreTimeScale);
}

void Weft_UIText::applyMaterialToRenderer()
{
    SedgeEngine::CanvasRenderer* renderer = get_canvasRendererCache();
    if (!Live(renderer) || fontAsset == nullptr)
        return;
    renderer->set_materialCount(1);
    renderer->SetMaterial(get_renderMaterial(), 0);
    renderer->SetTexture(get_drawTexture());
}

void Weft_UIText::preRenderRebuild()
{
    if (!initialized)
        return;
    // rebuildNowEvenIfInactive raises the flag that lets an inactive text through this gate.
    if (!IsOperational() && !rebuildWhenInactive)
        return;
    // A text can wake before it is placed under a canvas, so the lookup is tried again on each
    // pass until it succeeds.
    if (!Live(hostCanvas))
        hostCanvas = get_owningCanvas();
    if (!Live(hostCanvas))
        return;
    rebuildLoopCount = 0;
    if (!rebuildPending && !layoutChanged)
        return;
    // Returning here leaves the pending flags up, so the text is built on the first pass after it
    // gets a font.
    if (fontAsset == nullptr)
    {
        // Said once per component: the text has nothing to draw its characters from.
        if (!autoSizeWarningShown)
            SedgeEngine::Debug::LogWarning(
                sr::Str(("The text on " + sr::ToUtf8(get_gameObject()->get_name()) + " has no font asset and draws nothing.").c_str()), this);
        autoSizeWarningShown = true;
        return;
    }
    // Done ahead of the build, so that the geometry is made with the padding of the current
    // material.
    if (paddingCheckPending)
    {
        refreshPadding();
        paddingCheckPending = false;
    }
    updateMarginArea();
    // wasTruncated still holds the result of the last pass here, so a truncated text is parsed
    // again even when it has not changed.
    if (reparsePending || wasTruncated)
        rebuildCodePoints();
    prepareAutoSize();
    // Lowered before the build and not after it, so that a flag raised during the build survives
    // until the next pass.
    charWrapActive = wasTruncated = rebuildPending = layoutChanged = rebuildWhenInactive = false;
    buildTextGeometry();
}

void Weft_UIText::rebuildNow()
{
    // This satisfies the pending test only. Before Awake, or without an active object, a canvas or
    // a font, the call still returns with nothing built.
    rebuildPending = true;
    preRenderRebuild();
}

void Weft_UIText::rebuildNowEvenIfInactive()
{
    // The flag holds until a pass gets as far as the build, which lowers it again.
    rebuildWhenInactive = true;
    rebuildNow();
}

// Lays out another string with this component's settings by lending it the component's own state.
// The info returned is the component's own and not a copy, so the next rebuild overwrites it; read
// what is needed before then.
Weft_TextInfo* Weft_UIText::textInfoFor(System::String* value)
{
    // The pass runs on the mesh buffers without their meshes, so nothing reaches the engine; a
    // buffer it resized is re-bound to its mesh, indices and all, at the next upload.
    Weft_TextInfo* info = textInfo();
    const int32_t buffers = info->meshInfo->get_Length();
    // Keeps each buffer's mesh in order to give it back, and its positions array in order to
    // notice a reallocation.
    std::vector<std::pair<SedgeEngine::Mesh*, sr::Array<SedgeEngine::Vector3>*>> lent;
    for (int32_t i = 0; i < buffers; ++i)
    {
        lent.emplace_back((*info->meshInfo)[i].mesh, (*info->meshInfo)[i].positions);
        (*info->meshInfo)[i].mesh = nullptr;
    }
    // The field is swapped directly, so no dirty marks or listeners fire for a string that is
    // there only for this pass.
    System::String* kept = text;
    text = value;
    rebuildCodePoints();
    renderMode = 0;
    updateMarginArea();
    if (!Live(hostCanvas))
        hostCanvas = get_owningCanvas();
    prepareAutoSize();
    buildTextGeometry();
    renderMode = 255;
    // The component's own text is parsed again at its next rebuild.
    text = kept;
    reparsePending = true;
    // The pass can have added buffers for further materials: with 2 before and 3 after, the third
    // has no lent mesh and is left as it is.
    for (int32_t i = 0; i < buffers && i < info->meshInfo->get_Length(); ++i)
    {
        Weft_MeshInfo& buffer = (*info->meshInfo)[i];
        if (buffer.mesh == nullptr)
            buffer.mesh = lent[size_t(i)].first;
        // A different array means that the buffer was reallocated, so the vertex count and indices
        // in the mesh may no longer fit it.
        if (buffer.positions != lent[size_t(i)].second)
            meshesRebindPending = true;
    }
    return info;
}

void Weft_UIText::prepareCharacterArrays(sr::Array<Weft_SourceCodePoint>* codePoints)
{
    // Read before recordCharacters runs, so the state at entry decides. A measuring pass needs the
    // character records only and must not create or change child objects.
    const bool measuring = isMeasuring;
    recordCharacters(codePoints);
    if (measuring)
        return;
    Weft_TextInfo* info = textInfo();
    // Every further material gets a sub-mesh object with buffers for its characters.
    for (int32_t k = 1; k < info->materialCount; ++k)
    {
        // Slot k must exist before it is used: with 8 slots and 9 materials, k reaches 8 and the
        // array grows to 16.
        if (k >= subMeshes->get_Length())
        {
            auto* grown = sr::Array<Weft_UISubMesh*>::New(subMeshes->get_Length() * 2);
            std::copy(subMeshes->data(), subMeshes->data() + subMeshes->get_Length(), grown->data());
            subMeshes = grown;
        }
        const MaterialReference& reference = (*materialReferences)[k];
        // A reference into the array, taken after any growth because growing replaces the array.
        // Assigning to it below stores the new child in its slot.
        Weft_UISubMesh*& sub = (*subMeshes)[k];
        Weft_MeshInfo& buffer = (*info->meshInfo)[k];
        if (!Live(sub))
        {
            sub = Weft_UISubMesh::createSubMeshObject(this, reference);
            // The old buffer belongs to the mesh of a child that is gone. Without positions, the
            // code below makes a new buffer on the new child's mesh.
            buffer.positions = nullptr;
        }
        if (SedgeEngine::RectTransform* own = get_rectTransform(); Live(own))
        {
            SedgeEngine::RectTransform* theirs = sub->get_rectTransform();
            if (theirs->get_pivot() != own->get_pivot())
                theirs->set_pivot(own->get_pivot());
        }
        // Written on every pass, because a child taken over in Awake can still carry the owner and
        // index of an earlier arrangement.
        sub->owner = this;
        sub->slotIndex = k;
        retargetSubMesh(sub, reference);
        if (!sub->get_enabled())
            sub->set_enabled(true);
        // A quad has four vertices. For 10 characters the buffer must hold 40 positions; a smaller
        // one is resized to 11 quads, the spare one saving a resize when one character is added.
        // An unused material still counts as one quad.
        const int32_t quads = std::max(reference.useCount, 1);
        if (buffer.positions == nullptr)
            buffer = Weft_MeshInfo(sub->get_ownedMesh(), quads + 1);
        else if (buffer.positions->get_Length() < quads * 4)
            buffer.resize(quads + 1);
    }
    // Sub-meshes of materials this text no longer uses draw nothing.
    for (int32_t k = info->materialCount; k < subMeshes->get_Length() && Live((*subMeshes)[k]); ++k)
        if (Live((*subMeshes)[k]->get_cachedCanvasRenderer()))
            (*subMeshes)[k]->get_cachedCanvasRenderer()->Clear();
}

float Weft_UIText::lossyScaleFactor()
{
    SedgeEngine::Transform* self = get_transform();
    const float y = Live(self) ? std::abs(self->get_lossyScale().y) : 1.0f;
    // Remembered for perFrameCheck, which compares the current scale with it to notice a change.
    lastScaleY = y;
    if (!Live(hostCanvas))
        return 1.0f;
    switch (hostCanvas->get_renderMode())
    {
        // Takes the canvas's own scaling out of the result: a vertical scale of 2 under a scale
        // factor of 2 gives 1. A factor of zero would divide by zero, so the plain scale is
        // returned then.
        case 0: return hostCanvas->get_scaleFactor() != 0 ? y / hostCanvas->get_scaleFactor() : y;
        case 1: return Live(hostCanvas->get_worldCamera()) ? y : 1.0f;
        case 2: return y;
        default: return 1.0f;
    }
}

SedgeEngine::Mesh* Weft_UIText::meshOf(int32_t index)
{
    // The text's own mesh stands at index 0. A null result means that no child exists for the
    // index, and callers skip it; the index must not be negative.
    if (index == 0)
        return mesh();
    return index < subMeshes->get_Length() && Live((*subMeshes)[index]) ? (*subMeshes)[index]->get_ownedMesh() : nullptr;
}

SedgeEngine::CanvasRenderer* Weft_UIText::rendererOf(int32_t index)
{
    if (index == 0)
        return get_canvasRendererCache();
    return index < subMeshes->get_Length() && Live((*subMeshes)[index]) ? (*subMeshes)[index]->get_cachedCanvasRenderer() : nullptr;
}

void Weft_UIText::uploadGeometry()
{
    Weft_TextInfo* info = textInfo();
    // Texture coordinate 1, normal and tangent reach the shader.
    if (Live(hostCanvas) && hostCanvas->get_additionalShaderChannels() != 25)
        hostCanvas->set_additionalShaderChannels(hostCanvas->get_additionalShaderChannels() | 25);
    Weft_MeshInfo& first = (*info->meshInfo)[0];
    // Sorting works on the buffer, so it has to come before the upload.
    if (quadOrder != 0)
        first.sortQuads(Weft_GeometryOrder::Reverse);
    SedgeEngine::Mesh* main = mesh();
    main->MarkDynamic();
    // Must precede AssignChannels, since a reallocated buffer can differ in length from what the
    // mesh holds.
    if (meshesRebindPending)
        Rebind(main, first);
    AssignChannels(main, first, kAllChannels);
    SedgeEngine::CanvasRenderer* renderer = get_canvasRendererCache();
    // The tint of the text's renderer is copied to each child below, so that all parts of the text
    // match. White stands in when there is no renderer.
    SedgeEngine::Color color{1, 1, 1, 1};
    if (Live(renderer))
    {
        renderer->SetMesh(main);
        color = renderer->GetColor();
    }
    for (int32_t k = 1; k < info->materialCount; ++k)
    {
        Weft_MeshInfo& buffer = (*info->meshInfo)[k];
        // A buffer can be longer than the text now needs; without this, quads of an earlier,
        // longer text would still be drawn.
        buffer.clearUnusedTail();
        SedgeEngine::Mesh* target = meshOf(k);
        if (target == nullptr)
            continue;
        if (quadOrder != 0)
            buffer.sortQuads(Weft_GeometryOrder::Reverse);
        target->MarkDynamic();
        if (meshesRebindPending)
            Rebind(target, buffer);
        AssignChannels(target, buffer, kAllChannels);
        if (SedgeEngine::CanvasRenderer* r = rendererOf(k); Live(r))
        {
            r->SetMesh(target);
            r->SetColor(color);
        }
    }
    // Lowered only after the loop, so that the sub-meshes are bound again as well as the main
    // mesh.
    meshesRebindPending = false;
}

void Weft_UIText::emptyMeshes()
{
    Weft_TextInfo* info = textInfo();
    info->clearMeshes(true);
    if (SedgeEngine::CanvasRenderer* r = get_canvasRendererCache(); Live(r))
        r->SetMesh(mesh());
    // Runs over the existing children and not just materialCount, so that children of materials no
    // longer in use are covered too.
    for (int32_t k = 1; k < subMeshes->get_Length() && Live((*subMeshes)[k]); ++k)
        if (SedgeEngine::CanvasRenderer* r = rendererOf(k); Live(r))
            r->SetMesh(meshOf(k));
}

void Weft_UIText::uploadMesh(SedgeEngine::Mesh* target, int32_t index)
{
    if (!Live(target))
        return;
    // For a mesh whose vertices were changed directly: its bounds must follow the new positions,
    // and the renderer has to be given the mesh again to show them.
    target->RecalculateBounds();
    if (SedgeEngine::CanvasRenderer* r = rendererOf(index); Live(r))
        r->SetMesh(target);
}

void Weft_UIText::uploadVertexData(int32_t channels)
{
    Weft_TextInfo* info = textInfo();
    for (int32_t i = 0; i < info->materialCount; ++i)
    {
        SedgeEngine::Mesh* target = meshOf(i);
        if (target == nullptr)
            continue;
        // No Rebind takes place here, so this suits buffers edited in place. After a reallocation,
        // uploadAllVertexData or uploadGeometry is needed.
        AssignChannels(target, (*info->meshInfo)[i], channels);
        if (SedgeEngine::CanvasRenderer* r = rendererOf(i); Live(r))
            r->SetMesh(target);
    }
}

void Weft_UIText::uploadAllVertexData()
{
    Weft_TextInfo* info = textInfo();
    for (int32_t i = 0; i < info->materialCount; ++i)
    {
        if (i > 0)
            (*info->meshInfo)[i].clearUnusedTail();
        SedgeEngine::Mesh* target = meshOf(i);
        if (target == nullptr)
            continue;
        if (meshesRebindPending)
            Rebind(target, (*info->meshInfo)[i]);
        AssignChannels(target, (*info->meshInfo)[i], kAllChannels);
        if (SedgeEngine::CanvasRenderer* r = rendererOf(i); Live(r))
            r->SetMesh(target);
    }
    meshesRebindPending = false;
}

void Weft_UIText::perFrameCheck()
{
    // With a rebuild already pending, the coming build works with the current scale and nothing
    // has to be adjusted here.
    if (!rebuildPending && Live(get_transform()))
    {
        const float y = get_transform()->get_lossyScale().y;
        if (y != lastScaleY && text != nullptr && text->get_Length() > 0)
        {
            // A scale going from 1 to 2 gives 2. From zero there is no ratio; infinity stands for
            // that and makes rescaleDistanceField rebuild.
            const float delta = lastScaleY != 0 ? y / lastScaleY : std::numeric_limits<float>::infinity();
            rescaleDistanceField(delta);
            lastScaleY = y;
        }
    }
    if (rebuildEveryUpdate)
    {
        rebuildPending = true;
        preRenderRebuild();
    }
}

void Weft_UIText::rescaleDistanceField(float scaleDelta)
{
    // Neither value can be used as a factor: zero would wipe out the stored scales, and no later
    // multiplication could bring them back. A full rebuild computes them anew.
    if (scaleDelta == 0 || scaleDelta == std::numeric_limits<float>::infinity())
    {
        rebuildPending = true;
        preRenderRebuild();
        return;
    }
    Weft_TextInfo* info = textInfo();
    const float factor = std::abs(scaleDelta);
    for (int32_t i = 0; i < info->materialCount; ++i)
    {
        Weft_MeshInfo& buffer = (*info->meshInfo)[i];
        if (buffer.texCoords1 == nullptr)
            continue;
        // The y of the second texture coordinate carries the scale, so multiplying it replaces a
        // new layout: 0.5 with a factor of 2 becomes 1. The buffer itself is changed, so the next
        // ratio builds on this value.
        for (SedgeEngine::Vector2& uv : *buffer.texCoords1)
            uv.y *= factor;
        if (SedgeEngine::Mesh* target = meshOf(i); target != nullptr)
        {
            target->set_uv2(buffer.texCoords1);
            if (SedgeEngine::CanvasRenderer* r = rendererOf(i); Live(r))
                r->SetMesh(target);
        }
    }
}

SedgeEngine::Bounds Weft_UIText::combinedBounds() { return combinedBoundsOf(mesh(), subMeshes); }

void Weft_UIText::enableSubMeshes(bool state)
{
    // Children already in the wanted state are left alone.
    for (int32_t k = 1; k < subMeshes->get_Length() && Live((*subMeshes)[k]); ++k)
        if ((*subMeshes)[k]->get_enabled() != state)
            (*subMeshes)[k]->set_enabled(state);
}

void Weft_UIText::copyPivotToSubMeshes()
{
    // Without text info nothing has been laid out yet, so there are no pivots to bring into line.
    if (textInfoValue == nullptr)
        return;
    for (int32_t k = 1; k < subMeshes->get_Length() && Live((*subMeshes)[k]); ++k)
        (*subMeshes)[k]->markPivotDirty();
}

void Weft_UIText::set_fitRectToText(bool value)
{
    if (fitRectToTextValue == value)
        return;
    fitRectToTextValue = value;
    if (value)
        CanvasRebuildRegistry::QueueLayoutRebuild(this);
    markLayoutDirty();
}

SedgeEngine::Material* Weft_UIText::stencilMaterialFor(SedgeEngine::Material* baseMaterial)
{
    // Measuring the depth means looking through the parents, so it is done only while the flag is
    // up and the result is kept.
    if (shouldRecalculateStencil())
    {
        stencilDepth() = Weft_MaterialManager::computeStencilDepth(get_gameObject());
        shouldRecalculateStencil() = false;
    }
    if (stencilDepth() <= 0 || !Live(baseMaterial))
    {
        // Out of every mask: the copy of before is no longer drawn.
        if (maskMaterial() != nullptr)
            Weft_MaterialManager::releaseMaskingMaterial(maskMaterial());
        maskMaterial() = nullptr;
        return baseMaterial;
    }
    // Taken before the old copy is released, so a copy that stays in use never loses its last hold
    // in between.
    SedgeEngine::Material* stencil = Weft_MaterialManager::acquireStencilMaterial(baseMaterial, stencilDepth());
    if (maskMaterial() != nullptr)
        Weft_MaterialManager::releaseMaskingMaterial(maskMaterial());
    maskMaterial() = stencil;
    return stencil;
}

void Weft_UIText::requestStencilRefresh()
{
    shouldRecalculateStencil() = true;
    markMaterialDirty();
}

void Weft_UIText::cullByRect(SedgeEngine::Rect clip, bool valid)
{
    if (skipMaskCulling)
        return;
    ClippableGraphic::CullToClipRect(clip, valid);
}

// The layout system asks again only when the text or the rectangle changed.
bool Weft_UIText::layoutInputStale()
{
    SedgeEngine::RectTransform* rect = get_rectTransform();
    // A missing rectangle counts as stale, so the sizes are computed and not taken from an earlier
    // pass.
    return sizeRecalcPending || !Live(rect) || rect->get_hasChanged();
}

void Weft_UIText::computeLayoutWidthInput()
{
    if (!get_gameObject()->get_activeInHierarchy() || !layoutInputStale())
        return;
    // sizeRecalcPending is left up on purpose: layout asks for the width first, and the height
    // pass still needs the flag before lowering it.
    preferredWidth = get_preferredWidth();
    updateMarginArea();
    layoutChanged = true;
}

void Weft_UIText::computeLayoutHeightInput()
{
    if (!get_gameObject()->get_activeInHierarchy())
        return;
    if (!layoutInputStale())
    {
        sizeRecalcPending = false;
        return;
    }
    preferredHeight = get_preferredHeight();
    updateMarginArea();
    layoutChanged = true;
    sizeRecalcPending = false;
}

void Weft_UIText::resolveFontAsset()
{
    // Only fills a gap: a live material already chosen for the text is kept.
    if (fontAsset != nullptr && !Live(sharedMaterialValue))
        sharedMaterialValue = fontAsset->material;
    resolveMaterials();
    paddingCheckPending = true;
    markMaterialDirty();
}

SedgeEngine::Material* Weft_UIText::subMeshMaterial(int32_t index)
{
    return index < subMeshes->get_Length() && Live((*subMeshes)[index]) ? (*subMeshes)[index]->activeMaterial : nullptr;
}

bool Weft_UIText::assignSubMeshMaterial(int32_t index, SedgeEngine::Material* material)
{
    Weft_UISubMesh* sub = index < subMeshes->get_Length() ? (*subMeshes)[index] : nullptr;
    // False tells the caller that nothing was changed, either because the slot has no child or
    // because the child does not use its asset's material.
    if (!Live(sub) || !sub->usesAssetMaterial)
        return false;
    sub->assignSharedMaterial(material);
    return true;
}

void Weft_UIText::set_clipOffset(SedgeEngine::Vector4 value)
{
    clipOffsetValue = value;
    refreshMask();
    rebuildPending = true;
}

void Weft_UIText::turnMaskingOn()
{
    if (!Live(sharedMaterialValue))
        return;
    // The mask settings are written into a private clone, since other texts may share the original
    // and would be clipped along with this one. A second call finds the clone and keeps the
    // remembered original.
    if (!Live(instanceMaterial))
    {
        materialBeforeMask = sharedMaterialValue;
        instanceMaterial = cloneMaterial(sharedMaterialValue);
        if (SedgeEngine::CanvasRenderer* r = get_canvasRendererCache(); Live(r))
            r->SetMaterial(instanceMaterial, get_drawTexture());
    }
    sharedMaterialValue = instanceMaterial;
    Weft_ShaderProperties::resolvePropertyIds();
    if (sharedMaterialValue->HasProperty(Weft_ShaderProperties::idClipRect))
    {
        sharedMaterialValue->EnableKeyword(sr::Str(Weft_ShaderProperties::keywordMaskType2));
        sharedMaterialValue->DisableKeyword(sr::Str(Weft_ShaderProperties::keywordMaskType1));
        sharedMaterialValue->DisableKeyword(sr::Str(Weft_ShaderProperties::keywordMaskExtra));
        refreshMask();
    }
    maskingActive = true;
}

void Weft_UIText::turnMaskingOff()
{
    if (Live(instanceMaterial))
    {
        // Returns to the material from before masking, or to the font's if that one is gone. The
        // renderer is switched over before the clone is destroyed, so it does not keep a dead
        // material.
        sharedMaterialValue = Live(materialBeforeMask) ? materialBeforeMask : (fontAsset != nullptr ? fontAsset->material : nullptr);
        if (SedgeEngine::CanvasRenderer* r = get_canvasRendererCache(); Live(r) && Live(sharedMaterialValue))
            r->SetMaterial(sharedMaterialValue, get_drawTexture());
        Object::DestroyImmediate(instanceMaterial);
        instanceMaterial = nullptr;
    }
    maskingActive = false;
}

// The clip rectangle of the mask shader: the text area inside the margins, softened by the
// material's feather up to the smaller margin of each axis.
void Weft_UIText::refreshMask()
{
    SedgeEngine::RectTransform* rect = get_rectTransform();
    if (!Live(rect) || !Live(sharedMaterialValue))
        return;
    Weft_ShaderProperties::resolvePropertyIds();
    clipRectWritten = true;
    // A shader without the feather property counts as having no softness.
    auto feather = [&](int32_t id) { return sharedMaterialValue->HasProperty(id) ? sharedMaterialValue->GetFloat(id) : 0.0f; };
    // Margins of 10 and 20 with a feather of 15 give 10. A negative margin gives 0, so the
    // softness never shrinks the rectangle.
    const float softnessX = std::max(std::min(std::min(margin.x, margin.z), feather(Weft_ShaderProperties::idMaskFeatherX)), 0.0f);
    const float softnessY = std::max(std::min(std::min(margin.y, margin.w), feather(Weft_ShaderProperties::idMaskFeatherY)), 0.0f);
    const SedgeEngine::Rect r = rect->get_rect();
    const SedgeEngine::Vector2 p = rect->get_pivot();
    const SedgeEngine::Vector3 q = rect->get_localPosition();
    const float l = std::max(margin.x, 0.0f), t = std::max(margin.y, 0.0f), rr = std::max(margin.z, 0.0f), b = std::max(margin.w, 0.0f);
    // With a width of 200, margins of 10 and 20 and a softness of 10, this is (200 - 30) / 2 + 10
    // = 95.
    const float halfWidth = (r.m_Width - l - rr) / 2 + softnessX;
    const float halfHeight = (r.m_Height - t - b) / 2 + softnessY;
    // The pivot term leads from the pivot to the middle of the rectangle, and unequal margins
    // shift it: a centred pivot at position 0 with margins of 10 and 20 gives -5. On the next line
    // bottom comes before top, because y points upwards.
    const float cx = q.x + (0.5f - p.x) * r.m_Width + (l - rr) / 2;
    const float cy = q.y + (0.5f - p.y) * r.m_Height + (b - t) / 2;
    sharedMaterialValue->SetVector(Weft_ShaderProperties::idClipRect, SedgeEngine::Vector4{cx, cy, halfWidth, halfHeight});
}

void RegisterUIText(sr::Image* image)
{
    // The sub-mesh class comes first, because the subMeshes field below is an array of it.
    RegisterUISubMesh(image);
    using T = Weft_UIText;
    sr::DefineClass<T, Weft_Text>(image, kNamespace, "Weft_UIText")
        .Field("subMeshes", &T::subMeshes, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .Field("rebuildEveryUpdate", &T::rebuildEveryUpdate)
        .Method<&T::rebuildNow>("rebuildNow")
        .Method<&T::textInfoFor>("textInfoFor", {"text"});
}
}  // namespace RichText
