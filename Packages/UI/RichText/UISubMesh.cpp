/*
 * Draws one further material of a canvas text through a child object with its own canvas renderer.
 * createSubMeshObject builds the child and stretches it over the text; from then on the owner
 * supplies the geometry, while this side handles material, padding and masking. Geometry marks are
 * passed on to the owner, whereas a material mark applies the material at once and again at the
 * next render-prepare stage. Stencil copies and fallback materials are borrowed from the material
 * manager under a count, so each one taken has to be given back exactly once.
 */
#include "Packages/UI/RichText/UISubMesh.h"

#include "Packages/UI/RichText/Assets.h"
#include "Packages/UI/RichText/MaterialManager.h"
#include "Packages/UI/RichText/RebuildQueues.h"
#include "Packages/UI/RichText/ShaderProperties.h"
#include "Packages/UI/RichText/SubMeshTargeting.h"
#include "Packages/UI/RichText/UIText.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Texture.h"

namespace RichText
{
namespace
{
bool Live(SedgeEngine::Object* o) { return SedgeEngine::Object::op_Implicit(o); }
}  // namespace

Weft_UISubMesh* Weft_UISubMesh::createSubMeshObject(Weft_UIText* text, const MaterialReference& reference)
{
    // The object is born with both components: the cast to RectTransform below and the first
    // renderer lookup rely on them.
    auto* types = sr::Array<System::Type*>::New(2);
    (*types)[0] = sr::TypeObjectOf(sr::ClassOf<SedgeEngine::RectTransform>());
    (*types)[1] = sr::TypeObjectOf(sr::ClassOf<SedgeEngine::CanvasRenderer>());
    const std::string materialName = Live(reference.material) ? sr::ToUtf8(reference.material->get_name()) : std::string("material");
    auto* object = sr::New<SedgeEngine::GameObject>(sr::Str(("Text Sub-Mesh [" + materialName + "]").c_str()), types);
    auto* rect = sr::As<SedgeEngine::RectTransform>(object->get_transform());
    rect->SetParent(text->get_transform(), false);
    object->set_layer(text->get_gameObject()->get_layer());
    // Anchors on the parent's corners with a zero size delta make the child exactly as large as
    // the text: a 200 by 50 text gives a 200 by 50 child, which also follows later resizes.
    rect->set_anchorMin(SedgeEngine::Vector2{0, 0});
    rect->set_anchorMax(SedgeEngine::Vector2{1, 1});
    rect->set_sizeDelta(SedgeEngine::Vector2{0, 0});
    if (SedgeEngine::RectTransform* owner = text->get_rectTransform(); Live(owner))
        rect->set_pivot(owner->get_pivot());
    auto* sub = static_cast<Weft_UISubMesh*>(object->AddComponent(sr::TypeObjectOf(sr::ClassOf<Weft_UISubMesh>())));
    sub->get_cachedCanvasRenderer();
    // Set before assignSharedMaterial, which computes the padding from the owner's extra-padding
    // and bold flags; without an owner both would count as false.
    sub->owner = text;
    sub->slotIndex = reference.entryIndex;
    sub->slotFontAsset = reference.fontAsset;
    sub->slotSpriteAsset = reference.spriteAsset;
    sub->usesAssetMaterial = true;
    sub->assignSharedMaterial(reference.material);
    return sub;
}

SedgeEngine::Mesh* Weft_UISubMesh::get_ownedMesh()
{
    // Live is tested instead of null, so a mesh the engine has destroyed behind the pointer is
    // replaced too.
    if (!Live(ownedMesh))
    {
        ownedMesh = sr::New<SedgeEngine::Mesh>(SedgeEngine::ScriptConstruct{});
        ownedMesh->set_hideFlags(static_cast<SedgeEngine::HideFlags>(61));
    }
    return ownedMesh;
}

SedgeEngine::CanvasRenderer* Weft_UISubMesh::get_cachedCanvasRenderer()
{
    if (!Live(cachedCanvasRenderer))
        cachedCanvasRenderer = get_canvasRenderer();
    return cachedCanvasRenderer;
}

void Weft_UISubMesh::refreshPadding(bool extraPadding, bool bold)
{
    shaderPadding = Live(activeMaterial) ? Weft_ShaderProperties::computePadding(activeMaterial, extraPadding, bold) : 0;
}

float Weft_UISubMesh::paddingForActiveMaterial()
{
    refreshPadding(owner != nullptr && owner->extraPadding, owner != nullptr && owner->boldInEffect);
    return shaderPadding;
}

void Weft_UISubMesh::assignSharedMaterial(SedgeEngine::Material* material)
{
    activeMaterial = material;
    m_CustomMaterial = material;
    shaderPadding = paddingForActiveMaterial();
    MarkMaterialDirty();
}

SedgeEngine::Material* Weft_UISubMesh::get_material()
{
    ensureMaterialInstance(this, activeMaterial);
    // All three pointers end on the instance, so that drawing and the padding below use this
    // object's copy and leave the shared material alone.
    activeMaterial = m_CustomMaterial = materialInstance;
    shaderPadding = paddingForActiveMaterial();
    MarkGeometryDirty();
    MarkMaterialDirty();
    return activeMaterial;
}

void Weft_UISubMesh::set_material(SedgeEngine::Material* value)
{
    // Compared by instance id: setting the material already in use causes neither an owner rebuild
    // nor a call to the dirty listeners.
    if (Live(activeMaterial) && Live(value) && activeMaterial->GetInstanceID() == value->GetInstanceID())
        return;
    materialInstance = activeMaterial = m_CustomMaterial = value;
    shaderPadding = paddingForActiveMaterial();
    MarkGeometryDirty();
    MarkMaterialDirty();
}

void Weft_UISubMesh::set_heldFallback(SedgeEngine::Material* value)
{
    // Protects the count: with the same material, the release could drop the last hold before the
    // add takes it again.
    if (heldFallback == value)
        return;
    if (heldFallback != nullptr)
        Weft_MaterialManager::releaseFallbackReference(heldFallback);
    heldFallback = value;
    Weft_MaterialManager::addFallbackReference(value);
    assignSharedMaterial(value);
}

void Weft_UISubMesh::markPivotDirty()
{
    if (!IsOperational() || owner == nullptr || !Live(owner))
        return;
    SedgeEngine::RectTransform* own = get_rectTransform();
    SedgeEngine::RectTransform* theirs = owner->get_rectTransform();
    if (Live(own) && Live(theirs))
        own->set_pivot(theirs->get_pivot());
}

SedgeEngine::Material* Weft_UISubMesh::stencilMaterialFor(SedgeEngine::Material* baseMaterial)
{
    // The depth is measured while the flag is up and then kept, so a changed mask hierarchy shows
    // here only once the flag is raised again.
    if (m_RecomputeStencil)
    {
        m_StencilDepth = Weft_MaterialManager::computeStencilDepth(get_gameObject());
        m_RecomputeStencil = false;
    }
    if (m_StencilDepth <= 0 || !Live(baseMaterial))
    {
        // Out of every mask: the copy of before is no longer drawn.
        if (m_StencilMaterial != nullptr)
            Weft_MaterialManager::releaseMaskingMaterial(m_StencilMaterial);
        m_StencilMaterial = nullptr;
        return baseMaterial;
    }
    // The new copy is taken before the old one is given back. If both are the same copy, a count
    // of 1 goes to 2 and back to 1 without touching zero.
    SedgeEngine::Material* stencil = Weft_MaterialManager::acquireStencilMaterial(baseMaterial, m_StencilDepth);
    if (m_StencilMaterial != nullptr)
        Weft_MaterialManager::releaseMaskingMaterial(m_StencilMaterial);
    m_StencilMaterial = stencil;
    return stencil;
}

void Weft_UISubMesh::requestStencilRefresh()
{
    // The flag has to come first: MarkMaterialDirty applies the material at once, and that path
    // runs through the material modifiers to stencilMaterialFor.
    m_RecomputeStencil = true;
    MarkMaterialDirty();
}

void Weft_UISubMesh::cullByRect(SedgeEngine::Rect clip, bool valid)
{
    // An owner that opts out of mask culling opts out for its sub-meshes too; otherwise parts of
    // one text could vanish while the rest stays.
    if (owner != nullptr && Live(owner) && owner->skipMaskCulling)
        return;
    ClippableGraphic::CullToClipRect(clip, valid);
}

SedgeEngine::Texture* Weft_UISubMesh::get_drawTexture()
{
    if (!Live(activeMaterial))
        return nullptr;
    if (!Weft_ShaderProperties::propertyIdsReady)
        Weft_ShaderProperties::resolvePropertyIds();
    return dynamic_cast<SedgeEngine::Texture*>(activeMaterial->GetTexture(Weft_ShaderProperties::idMainTexture));
}

SedgeEngine::Material* Weft_UISubMesh::get_renderMaterial() { return Weft_MaterialManager::applyMaterialModifiers(this, activeMaterial); }

SedgeEngine::Material* Weft_UISubMesh::readRendererMaterial()
{
    SedgeEngine::CanvasRenderer* renderer = get_cachedCanvasRenderer();
    return Live(renderer) && renderer->get_materialCount() > 0 ? renderer->GetMaterial(0) : nullptr;
}

void Weft_UISubMesh::updateGraphicGeometry()
{
    SedgeEngine::Debug::Log(sr::Str(("The sub-mesh " + sr::ToUtf8(get_gameObject()->get_name()) + " takes its geometry from its text.").c_str()));
}

void Weft_UISubMesh::applyMaterialToRenderer()
{
    SedgeEngine::CanvasRenderer* renderer = get_cachedCanvasRenderer();
    if (!Live(renderer))
        return;
    renderer->set_materialCount(1);
    renderer->SetMaterial(get_renderMaterial(), 0);
    renderer->SetTexture(get_drawTexture());
}

void Weft_UISubMesh::MarkGeometryDirty()
{
    if (!IsOperational() || owner == nullptr || !Live(owner))
        return;
    // The owner's preRenderRebuild returns early unless rebuildPending or layoutChanged is set, so
    // a geometry mark alone would not rebuild the text.
    owner->set_rebuildPending(true);
    owner->MarkGeometryDirty();
}

void Weft_UISubMesh::MarkMaterialDirty()
{
    // The flag stays up after the immediate application below. PerformRebuild lowers it after
    // applying the material once more at the render-prepare stage, which picks up changes made in
    // between.
    materialNeedsApply = true;
    applyMaterialToRenderer();
    if (m_MaterialDirtyListeners != nullptr)
        m_MaterialDirtyListeners->Invoke();
}

void Weft_UISubMesh::PerformRebuild(SedgeEngine::UI::RebuildStage stage)
{
    if (stage == SedgeEngine::UI::RebuildStage::RenderPrepare && materialNeedsApply)
    {
        applyMaterialToRenderer();
        materialNeedsApply = false;
    }
}

void Weft_UISubMesh::OnEnable()
{
    // Not the graphic's enable: this object's geometry and registration are the owner's.
    enabledOnce = true;
    // A depth measured before the object was disabled may be out of date, because its parents can
    // have changed since.
    m_RecomputeStencil = true;
    refreshClipParent();
    requestStencilRefresh();
}

// The stencil copy and the fallback go back to the material manager; the framework's own
// stencil cache never sees this object's materials.
void Weft_UISubMesh::releaseHeldMaterials(bool clearMask)
{
    // With clearMask set, both pointers are null after their release, so the call from OnDestroy
    // that follows OnDisable finds nothing left to give back.
    if (m_StencilMaterial != nullptr)
    {
        Weft_MaterialManager::releaseMaskingMaterial(m_StencilMaterial);
        if (clearMask)
            m_StencilMaterial = nullptr;
    }
    if (heldFallback != nullptr)
    {
        Weft_MaterialManager::releaseFallbackReference(heldFallback);
        heldFallback = nullptr;
    }
}

void Weft_UISubMesh::OnDisable()
{
    Weft_CanvasRebuildQueue::withdrawElement(this);
    releaseHeldMaterials(true);
    ClippableGraphic::OnDisable();
}

void Weft_UISubMesh::OnDestroy()
{
    // The mesh was made by get_ownedMesh for this object, so it is destroyed here. Borrowed
    // materials are released instead, because others may hold them.
    if (Live(ownedMesh))
        SedgeEngine::Object::DestroyImmediate(ownedMesh);
    ownedMesh = nullptr;
    // Disable released the mask already; a copy released twice would drop another holder's count.
    releaseHeldMaterials(true);
    if (Live(materialInstance))
        SedgeEngine::Object::DestroyImmediate(materialInstance);
    materialInstance = nullptr;
    enabledOnce = false;
    ClippableGraphic::OnDestroy();
    refreshClipParent();
}

void RegisterUISubMesh(sr::Image* image)
{
    using T = Weft_UISubMesh;
    // The mesh and the held fallback stay out of serialization: the first is made again on demand,
    // and the second is a counted loan that a stored copy would not have taken.
    sr::DefineClass<T, SedgeEngine::UI::ClippableGraphic>(image, kNamespace, "Weft_UISubMesh")
        .Field("slotFontAsset", &T::slotFontAsset)
        .Field("slotSpriteAsset", &T::slotSpriteAsset)
        .Field("activeMaterial", &T::activeMaterial)
        .Field("heldFallback", &T::heldFallback, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .Field("fallbackOrigin", &T::fallbackOrigin)
        .Field("usesAssetMaterial", &T::usesAssetMaterial)
        .Field("shaderPadding", &T::shaderPadding)
        .Field("ownedMesh", &T::ownedMesh, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .Field("owner", &T::owner)
        .Field("slotIndex", &T::slotIndex)
        .Method<&T::readRendererMaterial>("readRendererMaterial");
}
}  // namespace RichText
