#include "Packages/UI/RichText/UISubMesh.h"

#include "Packages/UI/RichText/Assets.h"
#include "Packages/UI/RichText/ShaderProperties.h"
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
    auto* types = sr::Array<System::Type*>::New(2);
    (*types)[0] = sr::TypeObjectOf(sr::ClassOf<SedgeEngine::RectTransform>());
    (*types)[1] = sr::TypeObjectOf(sr::ClassOf<SedgeEngine::CanvasRenderer>());
    const std::string materialName = Live(reference.material) ? sr::ToUtf8(reference.material->get_name()) : std::string("material");
    auto* object = sr::New<SedgeEngine::GameObject>(sr::Str(("Text Sub-Mesh [" + materialName + "]").c_str()), types);
    auto* rect = sr::As<SedgeEngine::RectTransform>(object->get_transform());
    rect->SetParent(text->get_transform(), false);
    object->set_layer(text->get_gameObject()->get_layer());
    rect->set_anchorMin(SedgeEngine::Vector2{0, 0});
    rect->set_anchorMax(SedgeEngine::Vector2{1, 1});
    rect->set_sizeDelta(SedgeEngine::Vector2{0, 0});
    if (SedgeEngine::RectTransform* owner = text->get_rectTransform(); Live(owner))
        rect->set_pivot(owner->get_pivot());
    auto* sub = static_cast<Weft_UISubMesh*>(object->AddComponent(sr::TypeObjectOf(sr::ClassOf<Weft_UISubMesh>())));
    sub->get_cachedCanvasRenderer();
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

void Weft_UISubMesh::assignSharedMaterial(SedgeEngine::Material* material)
{
    activeMaterial = material;
    m_CustomMaterial = material;
    shaderPadding = Live(material) ? Weft_ShaderProperties::computePadding(material, false, owner != nullptr && owner->boldInEffect) : 0;
    MarkMaterialDirty();
}

SedgeEngine::Texture* Weft_UISubMesh::get_drawTexture()
{
    if (!Live(activeMaterial))
        return nullptr;
    if (!Weft_ShaderProperties::propertyIdsReady)
        Weft_ShaderProperties::resolvePropertyIds();
    return dynamic_cast<SedgeEngine::Texture*>(activeMaterial->GetTexture(Weft_ShaderProperties::idMainTexture));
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
    owner->set_rebuildPending(true);
    owner->MarkGeometryDirty();
}

void Weft_UISubMesh::MarkMaterialDirty()
{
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
    m_RecomputeStencil = true;
    RefreshClipParent();
    MarkMaterialDirty();
}

void Weft_UISubMesh::OnDestroy()
{
    if (Live(ownedMesh))
        SedgeEngine::Object::DestroyImmediate(ownedMesh);
    ownedMesh = nullptr;
    ClippableGraphic::OnDestroy();
}

void RegisterUISubMesh(sr::Image* image)
{
    using T = Weft_UISubMesh;
    sr::DefineClass<T, SedgeEngine::UI::ClippableGraphic>(image, kNamespace, "Weft_UISubMesh")
        .Field("slotFontAsset", &T::slotFontAsset)
        .Field("slotSpriteAsset", &T::slotSpriteAsset)
        .Field("activeMaterial", &T::activeMaterial)
        .Field("usesAssetMaterial", &T::usesAssetMaterial)
        .Field("shaderPadding", &T::shaderPadding)
        .Field("ownedMesh", &T::ownedMesh, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .Field("owner", &T::owner)
        .Field("slotIndex", &T::slotIndex);
}
}  // namespace RichText
