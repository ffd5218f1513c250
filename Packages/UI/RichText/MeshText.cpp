/*
 * Draws a text in world space: material 0 goes through the mesh renderer of the text's own object,
 * each further material through a child object with its own mesh. Changes only set flags and queue
 * the component; the queued pass then parses if needed, lays out the text, and uploadGeometry
 * hands the finished arrays to the meshes. The material references, vertex buffers and sub-meshes
 * share one index, and sub-mesh slot 0 stays empty because that material belongs to the text
 * itself. Awake must have run before enabling, disabling or a queued pass has an effect. The two
 * layout inputs run the same layout with widened margins to measure the text, width before height.
 */
#include "Packages/UI/RichText/MeshText.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Packages/UI/RichText/Assets.h"
#include "Packages/UI/RichText/FontAsset.h"
#include "Packages/UI/RichText/MaterialManager.h"
#include "Packages/UI/RichText/MeshInfo.h"
#include "Packages/UI/RichText/ShaderProperties.h"
#include "Packages/UI/RichText/SubMeshTargeting.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Mesh.h"

namespace RichText
{
namespace
{
using SedgeEngine::Object;
// Asks the engine's own conversion instead of testing the pointer; the cached getters below fetch
// or create again whenever it says no.
bool Live(Object* o) { return Object::op_Implicit(o); }

template<class T>
T* ComponentOrAdded(SedgeEngine::Component* on)
{
    // A component already on the object is reused, and one is added only when none is live, so
    // calling this again does not stack up duplicates.
    System::Type* type = sr::TypeObjectOf(sr::ClassOf<T>());
    auto* found = static_cast<T*>(on->GetComponent(type));
    return Live(found) ? found : static_cast<T*>(on->get_gameObject()->AddComponent(type));
}

// A material holds the device texture its atlas had when it was bound (none for a page not yet
// uploaded, an old one after the device changed), and a mesh renderer draws with that binding; the
// layout may just have grown the atlas, so the renderer's materials take it again.
void RebindMainTexture(SedgeEngine::Material* material)
{
    // Materials without a main texture property are left alone, and so is one whose texture is not
    // live, since binding that again would gain nothing.
    if (!Live(material) || !material->HasProperty(Weft_ShaderProperties::idMainTexture))
        return;
    if (SedgeEngine::Object* atlas = material->GetTexture(Weft_ShaderProperties::idMainTexture); Live(atlas))
        material->SetTexture(Weft_ShaderProperties::idMainTexture, atlas);
}

// Sends positions, both uv sets and colours; normals, tangents and indices are not part of this
// upload. The bounds come last because they are computed from the positions just set.
void AssignAll(SedgeEngine::Mesh* target, const Weft_MeshInfo& buffer)
{
    target->MarkDynamic();
    target->set_vertices(buffer.positions);
    target->set_uv(buffer.texCoords0);
    target->set_uv2(buffer.texCoords1);
    target->set_colors32(buffer.vertexColors);
    target->RecalculateBounds();
}
}  // namespace

Weft_MeshText::Weft_MeshText()
{
    // Eight entries hold seven sub-meshes, as slot 0 is not used. prepareCharacterArrays doubles
    // the array when a text needs more materials.
    subMeshes = sr::Array<Weft_SubMesh*>::New(8);
    initialCodePointCapacity = 8;
    initialLineCapacity = 4;
    orthographic = false;
}

// Never trust the field alone: the renderer is looked up again, or added, once the cached one is
// no longer live.
SedgeEngine::Renderer* Weft_MeshText::get_rendererCache()
{
    if (!Live(rendererCache))
        rendererCache = ComponentOrAdded<SedgeEngine::MeshRenderer>(this);
    return rendererCache;
}

SedgeEngine::MeshFilter* Weft_MeshText::get_meshFilterCache()
{
    if (!Live(meshFilterCache))
        meshFilterCache = ComponentOrAdded<SedgeEngine::MeshFilter>(this);
    return meshFilterCache;
}

void Weft_MeshText::Awake()
{
    get_rendererCache();
    get_meshFilterCache();
    if (!Live(meshValue))
    {
        // The call is made for its effect of filling meshValue, which the next line gives to the
        // filter.
        mesh();
        get_meshFilterCache()->set_sharedMesh(meshValue);
    }
    // Room for the first lines: resizeLineInfo makes the next power of two above the count given.
    if (textInfo()->lineInfo->get_Length() < initialLineCapacity)
        resizeLineInfo(initialLineCapacity - 1);
    applyDefaultSettings(true);
    resolveFontAsset();
    if (codePointBuffer == nullptr)
        codePointBuffer = sr::Array<Weft_SourceCodePoint>::New(initialCodePointCapacity);
    firstAllocationDone = true;
    SedgeEngine::Transform* self = get_transform();
    // Takes over sub-mesh children that already exist instead of creating new ones. k moves on
    // only when a child has the component, so the entries stay packed from slot 1: children plain,
    // sub, sub fill slots 1 and 2. Loops that stop at the first dead entry rely on this.
    for (int32_t i = 0, k = 1; Live(self) && i < self->get_childCount() && k < subMeshes->get_Length(); ++i)
    {
        auto* sub = static_cast<Weft_SubMesh*>(self->GetChild(i)->GetComponent(sr::TypeObjectOf(sr::ClassOf<Weft_SubMesh>())));
        if (Live(sub))
            (*subMeshes)[k++] = sub;
    }
    // A first pass has to parse, lay out and measure. initialized is set last because OnEnable,
    // OnDisable and preRenderRebuild all return while it is false.
    reparsePending = rebuildPending = sizeRecalcPending = true;
    initialized = true;
}

void Weft_MeshText::OnEnable()
{
    // Not the UI graphic's enable: this text belongs to no canvas.
    if (!initialized)
        return;
    registeredOnce = true;
    Weft_WorldRebuildQueue::enrolForUpdate(this);
    get_meshFilterCache()->set_sharedMesh(mesh());
    enableSubMeshes(true);
    updateMarginArea();
    reparsePending = rebuildPending = true;
    // OnDisable takes the component out of the queue but leaves this flag as it was. A flag still
    // set would make markVerticesDirty return early, and the text would not be queued after being
    // enabled again.
    verticesQueued = false;
    markVerticesDirty();
}

void Weft_MeshText::OnDisable()
{
    if (!initialized)
        return;
    // Leaves both queues first, so that no pass runs for a disabled text. The filter is then read
    // from the field, not the getter, which could add a component here.
    Weft_WorldRebuildQueue::withdrawAll(this);
    Weft_WorldRebuildQueue::withdrawFromUpdate(this);
    if (Live(meshFilterCache))
        meshFilterCache->set_sharedMesh(nullptr);
    enableSubMeshes(false);
}

void Weft_MeshText::OnDestroy()
{
    registeredOnce = false;
    Weft_WorldRebuildQueue::withdrawAll(this);
    Weft_WorldRebuildQueue::withdrawFromUpdate(this);
    Weft_Text::OnDestroy();
}

void Weft_MeshText::OnRectTransformDimensionsChange()
{
    // The margins follow the new rectangle before the pass is queued. Marking the vertices only
    // queues the component; it is layoutChanged, set by markLayoutDirty, that lets the pass get
    // beyond its check when no rebuild is pending.
    updateMarginArea();
    markVerticesDirty();
    markLayoutDirty();
}

void Weft_MeshText::OnTransformParentChanged()
{
    markVerticesDirty();
    markLayoutDirty();
}

void Weft_MeshText::OnDidApplyAnimationProperties()
{
    // Animation writes fields directly and so bypasses the setters; the rebuild flag must be
    // raised here or the queued pass would find nothing to do.
    rebuildPending = maskRefreshPending = true;
    markVerticesDirty();
}

void Weft_MeshText::markAllDirty()
{
    reparsePending = true;
    markLayoutDirty();
    markVerticesDirty();
    markMaterialDirty();
}

void Weft_MeshText::markVerticesDirty()
{
    // A component is queued once, and further marks are ignored until rebuildStage clears the
    // flag. An inactive text is not queued at all; OnEnable marks it again.
    if (verticesQueued || HasBeenDestroyed() || !IsOperational())
        return;
    Weft_WorldRebuildQueue::queueGraphicRebuild(this);
    verticesQueued = true;
}

void Weft_MeshText::markLayoutDirty()
{
    // The preferred sizes go stale before the early return, so they are computed afresh even when
    // the text is already marked or is inactive. Nothing is queued here: callers that want a pass
    // also call markVerticesDirty.
    preferredWidthStale = preferredHeightStale = true;
    if (layoutQueued || HasBeenDestroyed() || !IsOperational())
        return;
    layoutQueued = layoutChanged = true;
}

void Weft_MeshText::applyMaterialToRenderer()
{
    // The text's shared material wins and the font's own is the fallback. With neither, the
    // renderer keeps what it has.
    SedgeEngine::Material* material = Live(sharedMaterialValue) ? sharedMaterialValue : (fontAsset != nullptr ? fontAsset->material : nullptr);
    if (!Live(material))
        return;
    SedgeEngine::Renderer* renderer = get_rendererCache();
    if (!Object::op_Equality(renderer->get_sharedMaterial(), material))
        renderer->set_sharedMaterial(material);
}

void Weft_MeshText::rebuildStage(Weft_RebuildStage stage)
{
    if (HasBeenDestroyed())
        return;
    if (stage == Weft_RebuildStage::RenderPrepare)
    {
        // The flags are cleared after the pass, so while verticesQueued is still set, marks raised
        // by the layout itself do not queue the component again.
        preRenderRebuild();
        verticesQueued = layoutQueued = false;
    }
}

void Weft_MeshText::preRenderRebuild()
{
    // rebuildWhenInactive lets one pass through for an inactive text; it is cleared further down
    // with the other flags.
    if (!initialized || (!IsOperational() && !rebuildWhenInactive))
        return;
    rebuildLoopCount = 0;
    if (!rebuildPending && !layoutChanged)
        return;
    // Returning here leaves the pending flags set, so the work is still done by a later pass once
    // a font is present.
    if (fontAsset == nullptr)
        return;
    maskRefreshPending = false;
    // Padding is settled before the layout, so that the quads are built with the value for the
    // current material.
    if (paddingCheckPending)
    {
        refreshPadding();
        paddingCheckPending = false;
    }
    applyMaterialToRenderer();
    updateMarginArea();
    if (reparsePending || wasTruncated)
        rebuildCodePoints();
    prepareAutoSize();
    // Cleared before the layout and not after it, so a flag raised while building survives for the
    // next pass.
    charWrapActive = wasTruncated = rebuildPending = layoutChanged = rebuildWhenInactive = false;
    buildTextGeometry();
}

// Runs the pass at once without touching the queue. If the component is queued as well, that later
// pass finds neither flag set and returns early.
void Weft_MeshText::rebuildNow()
{
    rebuildPending = true;
    preRenderRebuild();
}

void Weft_MeshText::computeTextInfo(System::String* value)
{
    // The given string stands in for the text just long enough to be parsed and laid out.
    // Afterwards the text info describes that string, and reparsePending makes the next pass parse
    // the restored text again.
    System::String* kept = text;
    text = value;
    rebuildCodePoints();
    renderMode = 0;
    updateMarginArea();
    prepareAutoSize();
    buildTextGeometry();
    renderMode = 255;
    text = kept;
    reparsePending = true;
}

void Weft_MeshText::prepareCharacterArrays(sr::Array<Weft_SourceCodePoint>* codePoints)
{
    // Read before recording, so the decision to stop rests on the state at entry. A measuring call
    // records characters but creates no sub-mesh and resizes no buffer.
    const bool measuring = isMeasuring;
    recordCharacters(codePoints);
    if (measuring)
        return;
    Weft_TextInfo* info = textInfo();
    for (int32_t k = 1; k < info->materialCount; ++k)
    {
        // k rises by one per round, so a single doubling is enough: at k = 8 the array grows from
        // 8 to 16 and the old entries are copied over.
        if (k >= subMeshes->get_Length())
        {
            auto* grown = sr::Array<Weft_SubMesh*>::New(subMeshes->get_Length() * 2);
            std::copy(subMeshes->data(), subMeshes->data() + subMeshes->get_Length(), grown->data());
            subMeshes = grown;
        }
        const MaterialReference& reference = (*materialReferences)[k];
        Weft_SubMesh*& sub = (*subMeshes)[k];
        Weft_MeshInfo& buffer = (*info->meshInfo)[k];
        if (!Live(sub))
        {
            // The old buffer may still be tied to the mesh of a destroyed child. Dropping its
            // positions forces the construction below, which binds the buffer to the new child's
            // mesh.
            sub = Weft_SubMesh::createSubMeshObject(this, reference);
            buffer.positions = nullptr;
        }
        // Written on every preparation, because children taken over in Awake were not set up by
        // createSubMeshObject in this run.
        sub->owner = this;
        sub->slotIndex = k;
        retargetSubMesh(sub, reference);
        // At least one quad is assumed, and one spare is requested. With 5 quads in use, a new
        // buffer asks for 6, and an existing one is resized only when it has fewer than 20
        // vertices, or 40 when volumetric.
        const int32_t quads = std::max(reference.useCount, 1);
        if (buffer.positions == nullptr)
            buffer = Weft_MeshInfo(sub->get_ownedMesh(), quads + 1, volumetric);
        else if (buffer.positions->get_Length() < quads * (volumetric ? 8 : 4))
            buffer.resize(quads + 1, volumetric);
    }
}

// Returns null for a slot beyond the array or one whose sub-mesh is gone, so callers have to
// check.
SedgeEngine::Mesh* Weft_MeshText::meshOf(int32_t index)
{
    if (index == 0)
        return mesh();
    return index < subMeshes->get_Length() && Live((*subMeshes)[index]) ? (*subMeshes)[index]->get_ownedMesh() : nullptr;
}

float Weft_MeshText::lossyScaleFactor()
{
    SedgeEngine::Transform* self = get_transform();
    // The stored scale is the baseline that perFrameCheck compares with; a text without a live
    // transform counts as scale 1.
    lastScaleY = Live(self) ? std::abs(self->get_lossyScale().y) : 1.0f;
    return lastScaleY;
}

void Weft_MeshText::uploadGeometry()
{
    Weft_TextInfo* info = textInfo();
    for (int32_t k = 0; k < info->materialCount; ++k)
    {
        Weft_MeshInfo& buffer = (*info->meshInfo)[k];
        // A shorter text leaves quads of the previous pass at the end of the array, and they would
        // still be drawn. For material 0 the tail is not cleared here.
        if (k > 0)
            buffer.clearUnusedTail();
        SedgeEngine::Mesh* target = meshOf(k);
        if (target == nullptr)
            continue;
        // The quads are reordered in the arrays, so this has to come before the upload.
        if (quadOrder != 0)
            buffer.sortQuads(Weft_GeometryOrder::Reverse);
        AssignAll(target, buffer);
        RebindMainTexture(k == 0 ? sharedMaterialValue : subMeshMaterial(k));
    }
}

void Weft_MeshText::emptyMeshes()
{
    Weft_TextInfo* info = textInfo();
    // Entry 0 can still lack its mesh when nothing has been laid out yet, so it is bound before
    // the clear.
    if ((*info->meshInfo)[0].mesh == nullptr)
        (*info->meshInfo)[0].mesh = mesh();
    info->clearMeshes(true);
}

void Weft_MeshText::perFrameCheck()
{
    SedgeEngine::Transform* self = get_transform();
    if (!rebuildPending && Live(self))
    {
        const float y = self->get_lossyScale().y;
        // A change of scale alone needs no new layout, only corrected uv values. An empty text has
        // nothing to correct, and a pending rebuild skips the check altogether.
        if (y != lastScaleY && text != nullptr && text->get_Length() > 0)
        {
            // Going from scale 2 to 3 passes 1.5. From scale 0 no ratio exists, so infinity is
            // passed, which asks for a full rebuild.
            rescaleDistanceField(lastScaleY != 0 ? y / lastScaleY : std::numeric_limits<float>::infinity());
            lastScaleY = y;
        }
    }
    if (rebuildEveryUpdate)
    {
        rebuildPending = true;
        preRenderRebuild();
    }
}

void Weft_MeshText::rescaleDistanceField(float scaleDelta)
{
    // Multiplying by zero or infinity would destroy the stored values, and no later factor could
    // bring them back, so the geometry is built anew.
    if (scaleDelta == 0 || scaleDelta == std::numeric_limits<float>::infinity())
    {
        rebuildPending = true;
        preRenderRebuild();
        return;
    }
    Weft_TextInfo* info = textInfo();
    const float factor = std::abs(scaleDelta);
    // The y of the second uv set carries the scale, so a factor of 1.5 turns 0.8 into 1.2. The
    // sign is dropped, as a mirrored text has the same size.
    for (int32_t i = 0; i < info->materialCount; ++i)
        if (sr::Array<SedgeEngine::Vector2>* uv2 = (*info->meshInfo)[i].texCoords1)
            for (SedgeEngine::Vector2& uv : *uv2)
                uv.y *= factor;
    for (int32_t i = 0; i < info->meshInfo->get_Length(); ++i)
        if (SedgeEngine::Mesh* target = meshOf(i); target != nullptr && (*info->meshInfo)[i].texCoords1 != nullptr)
            target->set_uv2((*info->meshInfo)[i].texCoords1);
}

void Weft_MeshText::enableSubMeshes(bool state)
{
    // Stops at the first dead slot. The state is written only where it differs, and disabling a
    // child also makes it give back its fallback material.
    for (int32_t k = 1; k < subMeshes->get_Length() && Live((*subMeshes)[k]); ++k)
        if ((*subMeshes)[k]->get_enabled() != state)
            (*subMeshes)[k]->set_enabled(state);
}

void Weft_MeshText::attachMeshes(bool state)
{
    // Hides or shows the geometry while the components stay enabled, so the children keep their
    // fallback materials, unlike with enableSubMeshes.
    get_meshFilterCache()->set_sharedMesh(state ? mesh() : nullptr);
    for (int32_t k = 1; k < subMeshes->get_Length() && Live((*subMeshes)[k]); ++k)
        if (Weft_SubMesh* sub = (*subMeshes)[k]; Live(sub->cachedMeshFilter))
            sub->cachedMeshFilter->set_sharedMesh(state ? sub->get_ownedMesh() : nullptr);
}

void Weft_MeshText::destroySubMeshes()
{
    for (int32_t k = 1; k < subMeshes->get_Length() && Live((*subMeshes)[k]); ++k)
    {
        SedgeEngine::Debug::Log(sr::Str(("Destroying the text's sub-mesh " + std::to_string(k) + ".").c_str()));
        // The child's OnDestroy takes its mesh along, so the matching vertex buffer must not be
        // used with that mesh again; the next preparation replaces both.
        Object::DestroyImmediate((*subMeshes)[k]->get_gameObject());
    }
}

SedgeEngine::Bounds Weft_MeshText::combinedBounds() { return combinedBoundsOf(mesh(), subMeshes); }

void Weft_MeshText::resolveFontAsset()
{
    // The renderer's material stays when it draws this font's atlas; otherwise the font's own.
    if (fontAsset != nullptr && Live(rendererCache))
    {
        // The renderer's material is adopted only while the text has no live one of its own, so an
        // explicit choice is not overwritten.
        auto* current = dynamic_cast<SedgeEngine::Material*>(rendererCache->get_sharedMaterial());
        if (Live(current) && !Live(sharedMaterialValue))
            sharedMaterialValue = current;
    }
    if (fontAsset != nullptr && !Live(sharedMaterialValue))
        sharedMaterialValue = fontAsset->material;
    resolveMaterials();
    // The padding depends on the material, which may just have changed; the next pass computes it.
    paddingCheckPending = true;
    applyMaterialToRenderer();
}

SedgeEngine::Material* Weft_MeshText::subMeshMaterial(int32_t index)
{
    // Index 0 gives null as well, since material 0 has no sub-mesh.
    return index < subMeshes->get_Length() && Live((*subMeshes)[index]) ? (*subMeshes)[index]->activeMaterial : nullptr;
}

bool Weft_MeshText::assignSubMeshMaterial(int32_t index, SedgeEngine::Material* material)
{
    Weft_SubMesh* sub = index < subMeshes->get_Length() ? (*subMeshes)[index] : nullptr;
    if (!Live(sub))
        return false;
    sub->assignSharedMaterial(material);
    return true;
}

void Weft_MeshText::set_maskMode(int32_t value)
{
    maskMode = value;
    applyMaskMode(value);
}

void Weft_MeshText::applyMaskMode(int32_t type)
{
    SedgeEngine::Material* m = sharedMaterialValue;
    // Works on the shared material, so every text drawn with it changes too. A type outside 0 to 2
    // leaves the keywords untouched.
    if (!Live(m) || type < 0 || type > 2)
        return;
    const char* two = Weft_ShaderProperties::keywordMaskType2;
    const char* one = Weft_ShaderProperties::keywordMaskType1;
    const char* extra = Weft_ShaderProperties::keywordMaskExtra;
    // The keywords exclude each other: type 1 enables the first and disables the second, type 2
    // does the reverse, and type 0 disables both.
    auto set = [&](const char* keyword, bool on) {
        if (on)
            m->EnableKeyword(sr::Str(keyword));
        else
            m->DisableKeyword(sr::Str(keyword));
    };
    set(two, type == 2);
    set(one, type == 1);
    set(extra, false);
}

void Weft_MeshText::applyMaskMode(int32_t type, SedgeEngine::Vector4 maskCoordinates)
{
    // The rectangle is written even when the type is out of range and the keywords were left
    // alone.
    applyMaskMode(type);
    if (Live(sharedMaterialValue))
        sharedMaterialValue->SetVector(Weft_ShaderProperties::idClipRect, maskCoordinates);
}

void Weft_MeshText::applyMaskMode(int32_t type, SedgeEngine::Vector4 maskCoordinates, float softnessX, float softnessY)
{
    applyMaskMode(type, maskCoordinates);
    if (!Live(sharedMaterialValue))
        return;
    sharedMaterialValue->SetFloat(Weft_ShaderProperties::idMaskFeatherX, softnessX);
    sharedMaterialValue->SetFloat(Weft_ShaderProperties::idMaskFeatherY, softnessY);
}

void Weft_MeshText::turnMaskingOn()
{
    // The ids must be resolved before HasProperty can ask for one of them. A material without a
    // clip rectangle cannot be masked, and the call then changes nothing.
    Weft_ShaderProperties::resolvePropertyIds();
    if (!Live(sharedMaterialValue) || !sharedMaterialValue->HasProperty(Weft_ShaderProperties::idClipRect))
        return;
    applyMaskMode(2);
    maskingOn = true;
    refreshMask();
}

void Weft_MeshText::turnMaskingOff()
{
    Weft_ShaderProperties::resolvePropertyIds();
    if (!Live(sharedMaterialValue) || !sharedMaterialValue->HasProperty(Weft_ShaderProperties::idClipRect))
        return;
    applyMaskMode(0);
    // With the flag off, refreshMask returns at once, so a copy made earlier is kept and not
    // released.
    maskingOn = false;
    refreshMask();
}

// The masked text's own copy of its material, kept for the component's mask writes.
void Weft_MeshText::refreshMask()
{
    // The copy is made once; while it lives, later calls keep it as it is.
    if (!maskingOn || Live(instanceMaterial) || !Live(sharedMaterialValue))
        return;
    instanceMaterial = cloneMaterial(sharedMaterialValue);
    instanceMaterial->set_shaderKeywords(sharedMaterialValue->get_shaderKeywords());
}

void Weft_MeshText::set_fitRectToText(bool value)
{
    if (fitRectToTextValue == value)
        return;
    fitRectToTextValue = value;
    // Only switching on queues a layout rebuild. Either way the preferred sizes become stale.
    if (value)
        Weft_WorldRebuildQueue::queueLayoutRebuild(this);
    markLayoutDirty();
}

namespace
{
// A rectangle that is not live counts as changed, so the callers go on and measure.
bool RectUnchanged(SedgeEngine::RectTransform* rect) { return Live(rect) && !rect->get_hasChanged(); }
}  // namespace

void Weft_MeshText::computeLayoutWidthInput()
{
    if (!get_gameObject()->get_activeInHierarchy())
        return;
    // Saved before the early return, because the height step restores autoSize from it and may run
    // even when this step had nothing to measure.
    savedAutoSizing = autoSize;
    if (!sizeRecalcPending && RectUnchanged(get_rectTransform()))
        return;
    minWidth = flexibleWidth = 0;
    if (autoSize)
        fontSize = autoSizeMax;
    // Without bounds the text is not held to its rectangle, so the layout yields its natural
    // width, at the largest size when auto sizing is on. updateMarginArea puts the real margins
    // back afterwards.
    marginWidth = marginHeight = hugeFloat;
    if (reparsePending || wasTruncated)
        rebuildCodePoints();
    buildTextGeometry();
    renderMode = 255;
    updateMarginArea();
    // The arrays now hold a measuring layout, so the next queued pass must lay the text out again.
    layoutChanged = true;
}

void Weft_MeshText::computeLayoutHeightInput()
{
    if (!get_gameObject()->get_activeInHierarchy())
        return;
    if (!sizeRecalcPending && RectUnchanged(get_rectTransform()))
    {
        sizeRecalcPending = false;
        return;
    }
    minHeight = flexibleHeight = 0;
    if (autoSize)
    {
        // Auto sizing is off during this layout, so the height is measured at the font size
        // already reached and not at one fitted to the huge margin. The width stays bounded, which
        // lets wrapped lines count.
        savedAutoSizing = true;
        autoSize = false;
    }
    marginHeight = hugeFloat;
    buildTextGeometry();
    autoSize = savedAutoSizing;
    renderMode = 255;
    updateMarginArea();
    layoutChanged = true;
    // Cleared here and not in the width step, so that one request covers both measurements.
    sizeRecalcPending = false;
}

Weft_SubMesh* Weft_SubMesh::createSubMeshObject(Weft_MeshText* text, const MaterialReference& reference)
{
    const std::string name = Live(reference.material) ? sr::ToUtf8(reference.material->get_name()) : std::string("material");
    auto* object = sr::New<SedgeEngine::GameObject>(sr::Str(("Text Sub-Mesh [" + name + "]").c_str()));
    // The false keeps the child's local pose, so it lies exactly on the text and follows it.
    object->get_transform()->SetParent(text->get_transform(), false);
    object->set_layer(text->get_gameObject()->get_layer());
    // The sub-mesh needs both: they come first, so its enable finds them.
    auto* filter = static_cast<SedgeEngine::MeshFilter*>(object->AddComponent(sr::TypeObjectOf(sr::ClassOf<SedgeEngine::MeshFilter>())));
    auto* renderer = static_cast<SedgeEngine::Renderer*>(object->AddComponent(sr::TypeObjectOf(sr::ClassOf<SedgeEngine::MeshRenderer>())));
    auto* sub = static_cast<Weft_SubMesh*>(object->AddComponent(sr::TypeObjectOf(sr::ClassOf<Weft_SubMesh>())));
    sub->cachedMeshFilter = filter;
    sub->cachedRenderer = renderer;
    if (SedgeEngine::Renderer* own = text->get_rendererCache(); Live(own))
    {
        // Sorting is copied once, at creation; a later change on the text's renderer does not
        // reach the child through this code.
        renderer->set_sortingLayerID(own->get_sortingLayerID());
        renderer->set_sortingOrder(own->get_sortingOrder());
    }
    // The owner must be set before the material, because assigning the material computes a padding
    // from the owner's flags.
    sub->owner = text;
    sub->slotIndex = reference.entryIndex;
    sub->slotFontAsset = reference.fontAsset;
    sub->slotSpriteAsset = reference.spriteAsset;
    sub->usesAssetMaterial = reference.isPrimaryMaterial;
    sub->cachedMeshFilter->set_sharedMesh(sub->get_ownedMesh());
    sub->assignSharedMaterial(reference.material);
    return sub;
}

SedgeEngine::Mesh* Weft_SubMesh::get_ownedMesh()
{
    // Made on first use and again if it was destroyed. The sub-mesh owns it and destroys it in
    // OnDestroy.
    if (!Live(ownedMesh))
    {
        ownedMesh = sr::New<SedgeEngine::Mesh>(SedgeEngine::ScriptConstruct{});
        ownedMesh->set_hideFlags(static_cast<SedgeEngine::HideFlags>(61));
    }
    return ownedMesh;
}

// Unlike the text's getter this adds no component, so the result can be null and callers test it.
SedgeEngine::Renderer* Weft_SubMesh::get_cachedRenderer()
{
    if (!Live(cachedRenderer))
        cachedRenderer = static_cast<SedgeEngine::Renderer*>(GetComponent(sr::TypeObjectOf(sr::ClassOf<SedgeEngine::Renderer>())));
    return cachedRenderer;
}

SedgeEngine::MeshFilter* Weft_SubMesh::get_cachedMeshFilter()
{
    if (!Live(cachedMeshFilter))
        cachedMeshFilter = static_cast<SedgeEngine::MeshFilter*>(GetComponent(sr::TypeObjectOf(sr::ClassOf<SedgeEngine::MeshFilter>())));
    return cachedMeshFilter;
}

void Weft_SubMesh::refreshPadding(bool extraPadding, bool bold)
{
    shaderPadding = Live(activeMaterial) ? Weft_ShaderProperties::computePadding(activeMaterial, extraPadding, bold) : 0;
}

float Weft_SubMesh::paddingForActiveMaterial()
{
    // Without an owner both flags count as false.
    refreshPadding(owner != nullptr && owner->extraPadding, owner != nullptr && owner->boldInEffect);
    return shaderPadding;
}

void Weft_SubMesh::applyMaterialToRenderer()
{
    if (SedgeEngine::Renderer* r = get_cachedRenderer(); Live(r) && Live(activeMaterial))
        r->set_sharedMaterial(activeMaterial);
}

SedgeEngine::Material* Weft_SubMesh::readRendererMaterial()
{
    // Reports what the renderer really holds, which can differ from activeMaterial if it was
    // changed from outside.
    SedgeEngine::Renderer* renderer = get_cachedRenderer();
    return Live(renderer) ? dynamic_cast<SedgeEngine::Material*>(renderer->get_sharedMaterial()) : nullptr;
}

void Weft_SubMesh::scheduleDestroy() { Object::Destroy(get_gameObject(), 1.0f); }

void Weft_SubMesh::assignSharedMaterial(SedgeEngine::Material* material)
{
    // The padding is computed from the new material, so this order matters. The owner is not
    // marked dirty, which lets a layout pass assign materials without asking for another one.
    activeMaterial = material;
    shaderPadding = paddingForActiveMaterial();
    applyMaterialToRenderer();
}

void Weft_SubMesh::markVerticesDirty()
{
    if (!get_enabled() || owner == nullptr || !Live(owner))
        return;
    // The child has no layout of its own, so the owner rebuilds. Its flag is needed as well, since
    // a queued pass without a pending change returns early.
    owner->set_rebuildPending(true);
    owner->markVerticesDirty();
}

SedgeEngine::Material* Weft_SubMesh::get_material()
{
    // Reading has effects: the child switches to its own copy and the owner is marked for a
    // rebuild, as the copy's padding feeds the geometry.
    ensureMaterialInstance(this, activeMaterial);
    activeMaterial = materialInstance;
    shaderPadding = paddingForActiveMaterial();
    markVerticesDirty();
    applyMaterialToRenderer();
    return activeMaterial;
}

void Weft_SubMesh::set_material(SedgeEngine::Material* value)
{
    // A current material is required, even when the new value is null. Setting the same instance
    // again does nothing.
    if (!Live(activeMaterial))
        sr::RaiseNullReference();
    if (Live(value) && activeMaterial->GetInstanceID() == value->GetInstanceID())
        return;
    // The value also becomes the instance material, which OnDestroy destroys, so the caller hands
    // over ownership.
    materialInstance = activeMaterial = value;
    shaderPadding = paddingForActiveMaterial();
    markVerticesDirty();
    applyMaterialToRenderer();
}

void Weft_SubMesh::set_heldFallback(SedgeEngine::Material* value)
{
    // Setting the same material must not release it, or its last reference could go while it is
    // still drawn. Each held material accounts for one reference.
    if (heldFallback == value)
        return;
    if (heldFallback != nullptr)
        Weft_MaterialManager::releaseFallbackReference(heldFallback);
    heldFallback = value;
    Weft_MaterialManager::addFallbackReference(value);
    assignSharedMaterial(value);
}

void Weft_SubMesh::OnEnable()
{
    enabledOnce = true;
    if (SedgeEngine::MeshFilter* f = get_cachedMeshFilter(); Live(f))
        f->set_sharedMesh(get_ownedMesh());
    // On the first enable during creation no material is assigned yet, so this step is skipped.
    // Later it resets the clip rectangle to -32767 to 32767 on both axes, on the material itself,
    // so other users of it see the change.
    if (Live(activeMaterial))
    {
        Weft_ShaderProperties::resolvePropertyIds();
        if (activeMaterial->HasProperty(Weft_ShaderProperties::idClipRect))
            activeMaterial->SetVector(Weft_ShaderProperties::idClipRect, SedgeEngine::Vector4{-32767, -32767, 32767, 32767});
    }
}

void Weft_SubMesh::OnDisable()
{
    if (SedgeEngine::MeshFilter* f = get_cachedMeshFilter(); Live(f))
        f->set_sharedMesh(nullptr);
    if (heldFallback != nullptr)
    {
        Weft_MaterialManager::releaseFallbackReference(heldFallback);
        // Set to null so that OnDestroy does not release the same reference a second time.
        heldFallback = nullptr;
    }
}

void Weft_SubMesh::OnDestroy()
{
    if (Live(ownedMesh))
        Object::DestroyImmediate(ownedMesh);
    ownedMesh = nullptr;
    // Usually OnDisable has already given the reference back; this covers one taken while the
    // child was disabled.
    if (heldFallback != nullptr)
    {
        Weft_MaterialManager::releaseFallbackReference(heldFallback);
        heldFallback = nullptr;
    }
    if (Live(materialInstance))
        Object::DestroyImmediate(materialInstance);
    materialInstance = nullptr;
    enabledOnce = false;
}

void RegisterMeshText(sr::Image* image)
{
    using S = Weft_SubMesh;
    // The mesh and the held fallback are marked as not serialized because they belong to one run:
    // the mesh is made on demand, and the reference is counted by the material manager.
    sr::DefineClass<S, SedgeEngine::MonoBehaviour>(image, kNamespace, "Weft_SubMesh")
        .Field("slotFontAsset", &S::slotFontAsset)
        .Field("slotSpriteAsset", &S::slotSpriteAsset)
        .Field("activeMaterial", &S::activeMaterial)
        .Field("heldFallback", &S::heldFallback, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .Field("fallbackOrigin", &S::fallbackOrigin)
        .Field("usesAssetMaterial", &S::usesAssetMaterial)
        .Field("shaderPadding", &S::shaderPadding)
        .Field("ownedMesh", &S::ownedMesh, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .Field("owner", &S::owner)
        .Field("slotIndex", &S::slotIndex)
        .Method<&S::readRendererMaterial>("readRendererMaterial")
        .Method<&S::scheduleDestroy>("scheduleDestroy")
        .Method<&S::OnEnable>("OnEnable")
        .Method<&S::OnDisable>("OnDisable")
        .Method<&S::OnDestroy>("OnDestroy");
    using T = Weft_MeshText;
    // The sub-mesh array is not serialized either; Awake fills it again from the children.
    sr::DefineClass<T, Weft_Text>(image, kNamespace, "Weft_MeshText")
        .Field("subMeshes", &T::subMeshes, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .Field("maskMode", &T::maskMode)
        .Field("rebuildEveryUpdate", &T::rebuildEveryUpdate)
        .Method<&T::rebuildNow>("rebuildNow")
        .Method<&T::destroySubMeshes>("destroySubMeshes");
}
}  // namespace RichText
