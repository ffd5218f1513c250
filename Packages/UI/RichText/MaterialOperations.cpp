// The material operations of the text components: the font asset and its
// material, the component's own material instance, shader properties set
// through it, and the padding the layout adds around glyph quads kept in step
// with the material. The canvas text's forms; the world-space text writes the
// renderer's material where they differ (MeshText.cpp).
#include <algorithm>

#include "Packages/UI/RichText/Assets.h"
#include "Packages/UI/RichText/FontAsset.h"
#include "Packages/UI/RichText/Settings.h"
#include "Packages/UI/RichText/ShaderProperties.h"
#include "Packages/UI/RichText/TextComponent.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/Texture.h"

namespace RichText
{
namespace
{
using SedgeEngine::Material;
using SedgeEngine::Object;
bool Live(Object* o) { return Object::op_Implicit(o); }

void ResolveIds()
{
    if (!Weft_ShaderProperties::propertyIdsReady)
        Weft_ShaderProperties::resolvePropertyIds();
}

Object* MainTextureOf(Material* m) { return Live(m) ? m->GetTexture(Weft_ShaderProperties::idMainTexture) : nullptr; }

// Two missing objects do not count as the same. A text without a material therefore fails the
// atlas comparison in resolveMaterials and takes the font's material.
bool SameObject(Object* a, Object* b) { return Live(a) && Live(b) && a->GetInstanceID() == b->GetInstanceID(); }

// Maps bytes 0 to 255 onto 0 to 1, so 128 becomes about 0.502.
SedgeEngine::Color ToColor(SedgeEngine::Color32 c) { return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}; }
}  // namespace

// The source must not be null, since its name is read. The copy belongs to the caller:
// instanceMaterialFor destroys the old one when it makes a replacement.
Material* Weft_Text::cloneMaterial(Material* source)
{
    auto* copy = sr::New<Material>(source);
    copy->set_name(sr::Str((sr::ToUtf8(source->get_name()) + " (Instance)").c_str()));
    copy->set_hideFlags(static_cast<SedgeEngine::HideFlags>(61));
    return copy;
}

// Leaves fontAsset and sharedMaterialValue fitting each other, then refreshes what depends on
// them. If no font can be found it returns early, and the special characters and padding keep
// their earlier state.
void Weft_Text::resolveMaterials()
{
    ResolveIds();
    if (fontAsset == nullptr)
    {
        Weft_Settings* settings = Weft_Settings::getSettings();
        fontAsset = settings != nullptr ? settings->defaultFont : nullptr;
        if (fontAsset == nullptr)
        {
            SedgeEngine::Debug::LogWarning(sr::Str("A text component has no font asset and the settings name no default font: it draws nothing."), this);
            return;
        }
        // A font taken from the settings brings its own material, replacing whatever the component
        // held.
        sharedMaterialValue = fontAsset->material;
    }
    else if (!SameObject(MainTextureOf(sharedMaterialValue), fontAsset->firstPage()))
    {
        // Only a material over this font's atlas draws its glyphs.
        if (!Live(fontAsset->material))
            SedgeEngine::Debug::LogWarning(sr::Str(("The font asset " + sr::ToUtf8(fontAsset->get_name()) + " has no material: the text keeps its own.").c_str()), this);
        else
            sharedMaterialValue = fontAsset->material;
    }
    cacheSpecialCharacters();
    // Comes last because it reads the sharedMaterialValue chosen above.
    materialPadding();
}

// Recomputes three cached fields together: padding, maskingOn and usesDistanceFieldShader. Without
// a live material it returns 0 but leaves all three as they were, so the return value and the
// padding field can differ.
float Weft_Text::materialPadding()
{
    if (!Live(sharedMaterialValue))
        return 0;
    ResolveIds();
    padding = Weft_ShaderProperties::computePadding(sharedMaterialValue, extraPadding, boldInEffect);
    maskingOn = Weft_ShaderProperties::hasActiveMask(sharedMaterialValue);
    usesDistanceFieldShader = sharedMaterialValue->HasProperty(Weft_ShaderProperties::idWeightRegular);
    return padding;
}

// Padding and the shader flag come from the argument, but maskingOn comes from
// sharedMaterialValue. applySharedMaterials therefore stores the material there before calling.
float Weft_Text::materialPaddingOf(Material* material)
{
    ResolveIds();
    padding = Weft_ShaderProperties::computePadding(material, extraPadding, boldInEffect);
    maskingOn = Weft_ShaderProperties::hasActiveMask(sharedMaterialValue);
    usesDistanceFieldShader = Live(material) && material->HasProperty(Weft_ShaderProperties::idWeightRegular);
    return padding;
}

void Weft_Text::refreshPadding()
{
    materialPadding();
    rebuildPending = true;
}

// Makes the component draw with a private copy of the given material. Say material 5 was cloned as
// instance 9: passing 9 keeps it, while passing 5 again destroys 9 and clones afresh, so pointers
// to the earlier instance must not be kept. A missing material changes nothing.
Material* Weft_Text::instanceMaterialFor(Material* material)
{
    if (!Live(material))
        return sharedMaterialValue;
    ResolveIds();
    if (!Live(instanceMaterial) || instanceMaterial->GetInstanceID() != material->GetInstanceID())
    {
        if (Live(instanceMaterial))
            Object::DestroyImmediate(instanceMaterial);
        instanceMaterial = cloneMaterial(material);
    }
    sharedMaterialValue = instanceMaterial;
    materialPadding();
    // A stencil copy of the old material is no longer the one to draw.
    shouldRecalculateStencil() = true;
    MarkGeometryDirty();
    MarkMaterialDirty();
    return sharedMaterialValue;
}

// Takes the material as it is, without cloning. An instanceMaterial made earlier is neither
// destroyed nor cleared, and ownMaterialForWriting will go back to it.
void Weft_Text::applySharedMaterial(Material* material)
{
    sharedMaterialValue = material;
    materialPadding();
    MarkMaterialDirty();
}

// Slot 0 is the component's own material and the later slots are the sub-meshes'. There is at
// least one slot, even before any text is laid out. The array is the component's own and is
// refilled by the next call while the count stays the same, so callers who want a snapshot must
// copy it.
sr::Array<Material*>* Weft_Text::collectSharedMaterials()
{
    const int32_t count = std::max(textInfo()->materialCount, 1);
    if (sharedMaterialArray == nullptr || sharedMaterialArray->get_Length() != count)
        sharedMaterialArray = sr::Array<Material*>::New(count);
    (*sharedMaterialArray)[0] = sharedMaterialValue;
    for (int32_t i = 1; i < count; ++i)
        (*sharedMaterialArray)[i] = subMeshMaterial(i);
    return sharedMaterialArray;
}

// The argument is ignored. Only slot 0 is made an instance here; the later slots list the sub-mesh
// materials as they are.
sr::Array<Material*>* Weft_Text::instanceMaterialsFor(sr::Array<Material*>*)
{
    const int32_t count = std::max(textInfo()->materialCount, 1);
    if (instanceMaterialArray == nullptr || instanceMaterialArray->get_Length() != count)
        instanceMaterialArray = sr::Array<Material*>::New(count);
    if (!Live(instanceMaterial) && Live(sharedMaterialValue))
        instanceMaterialFor(sharedMaterialValue);
    (*instanceMaterialArray)[0] = instanceMaterial;
    for (int32_t i = 1; i < count; ++i)
        (*instanceMaterialArray)[i] = subMeshMaterial(i);
    // Both fields now name one array, so a later collectSharedMaterials with the same count writes
    // into the array returned here.
    sharedMaterialArray = instanceMaterialArray;
    return instanceMaterialArray;
}

// Slots are matched by position, up to the shorter of the two lengths: with three slots and two
// materials, slot 2 is left alone. A material that is missing or has no main texture is skipped.
void Weft_Text::applySharedMaterials(sr::Array<Material*>* materials)
{
    if (materials == nullptr)
        return;
    const int32_t count = std::max(textInfo()->materialCount, 1);
    if (sharedMaterialArray == nullptr || sharedMaterialArray->get_Length() != count)
        sharedMaterialArray = sr::Array<Material*>::New(count);
    ResolveIds();
    for (int32_t i = 0; i < count && i < materials->get_Length(); ++i)
    {
        Material* m = (*materials)[i];
        Object* texture = MainTextureOf(m);
        if (!Live(texture))
            continue;
        // A material is taken only for a slot that already shows the same atlas.
        if (i == 0)
        {
            if (SameObject(texture, MainTextureOf(sharedMaterialValue)))
            {
                (*sharedMaterialArray)[0] = sharedMaterialValue = m;
                materialPaddingOf(m);
            }
        }
        else if (SameObject(texture, MainTextureOf(subMeshMaterial(i))) && assignSubMeshMaterial(i, m))
            (*sharedMaterialArray)[i] = m;
    }
}

// Readies a material that can be changed without altering the shared one. The first write clones
// sharedMaterialValue; later writes reuse that instance while it is live. Returns null if there is
// no live material, and the apply functions then write nothing.
Material* Weft_Text::ownMaterialForWriting()
{
    if (!Live(sharedMaterialValue))
        return nullptr;
    if (!Live(instanceMaterial))
        instanceMaterial = cloneMaterial(sharedMaterialValue);
    if (!Object::op_Equality(sharedMaterialValue, instanceMaterial))
    {
        sharedMaterialValue = instanceMaterial;
        MarkMaterialDirty();
    }
    return sharedMaterialValue;
}

namespace
{
bool SameColor32(SedgeEngine::Color32 a, SedgeEngine::Color32 b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }
}  // namespace

// Reading also refreshes the cached field from the material, and that field is what the setter
// compares with.
SedgeEngine::Color32 Weft_Text::get_faceColor()
{
    if (sharedMaterialValue != nullptr)
        faceColor = SedgeEngine::Color32::op_Implicit(sharedMaterialValue->GetColor(Weft_ShaderProperties::idFaceColor));
    return faceColor;
}

// An equal colour returns before applyFaceColor, so setting the present value does not create a
// material instance.
void Weft_Text::set_faceColor(SedgeEngine::Color32 value)
{
    if (SameColor32(faceColor, value))
        return;
    applyFaceColor(value);
    rebuildPending = true;
    faceColor = value;
    MarkGeometryDirty();
    MarkMaterialDirty();
}

SedgeEngine::Color32 Weft_Text::get_outlineColor()
{
    if (sharedMaterialValue != nullptr)
        outlineColor = SedgeEngine::Color32::op_Implicit(sharedMaterialValue->GetColor(Weft_ShaderProperties::idOutlineColor));
    return outlineColor;
}

void Weft_Text::set_outlineColor(SedgeEngine::Color32 value)
{
    if (SameColor32(outlineColor, value))
        return;
    applyOutlineColor(value);
    rebuildPending = true;
    outlineColor = value;
    MarkGeometryDirty();
}

float Weft_Text::get_outlineWidth()
{
    if (sharedMaterialValue != nullptr)
        outlineWidth = sharedMaterialValue->GetFloat(Weft_ShaderProperties::idOutlineThickness);
    return outlineWidth;
}

// The field keeps the value as given while the material gets it clamped: after setting 1.5 the
// field holds 1.5 and the material 1, and the next get_outlineWidth brings the field to 1.
void Weft_Text::set_outlineWidth(float value)
{
    if (outlineWidth == value)
        return;
    applyOutlineWidth(value);
    rebuildPending = true;
    outlineWidth = value;
    MarkGeometryDirty();
}

void Weft_Text::applyFaceColor(SedgeEngine::Color32 color)
{
    if (Material* m = ownMaterialForWriting())
    {
        materialPadding();
        m->SetColor(Weft_ShaderProperties::idFaceColor, ToColor(color));
    }
}

void Weft_Text::applyOutlineColor(SedgeEngine::Color32 color)
{
    if (Material* m = ownMaterialForWriting())
    {
        materialPadding();
        m->SetColor(Weft_ShaderProperties::idOutlineColor, ToColor(color));
    }
}

void Weft_Text::applyOutlineWidth(float thickness)
{
    if (Material* m = ownMaterialForWriting())
    {
        // Written before materialPadding, so that the padding is computed from a material that
        // already has the new width.
        m->SetFloat(Weft_ShaderProperties::idOutlineThickness, std::clamp(thickness, 0.0f, 1.0f));
        materialPadding();
    }
}

// Writes straight into sharedMaterialValue, as do the overlay, culling and environment functions
// below. None of them goes through ownMaterialForWriting, so other users of the same material see
// the change.
void Weft_Text::applyPerspectiveFilter()
{
    if (Live(sharedMaterialValue))
        sharedMaterialValue->SetFloat(Weft_ShaderProperties::idPerspectiveAmount, orthographic ? 0.0f : 0.875f);
}

void Weft_Text::applyOverlay()
{
    if (Live(sharedMaterialValue))
        sharedMaterialValue->SetFloat(sr::Str(Weft_ShaderProperties::propertyNameDepthTest), overlay ? 0.0f : 4.0f);
}

void Weft_Text::applyCulling()
{
    const float v = culling ? 2.0f : 0.0f;
    if (Live(sharedMaterialValue))
        sharedMaterialValue->SetFloat(sr::Str(Weft_ShaderProperties::propertyNameCullMode), v);
    // Sub-mesh materials get the same mode, or parts of one text would be culled differently. Slot
    // 0 was handled above, and with no text info the count is 0 and the loop does not run.
    const int32_t count = textInfoValue != nullptr ? textInfoValue->materialCount : 0;
    for (int32_t i = 1; i < count; ++i)
        if (Material* m = subMeshMaterial(i); Live(m))
            m->SetFloat(sr::Str(Weft_ShaderProperties::propertyNameCullMode), v);
}
// Does nothing unless the shader has an environment map and a texture is set for it. Without a
// rotation property the angles are zero and the matrix is the identity.
void Weft_Text::applyEnvironmentRotation()
{
    ResolveIds();
    if (!Live(sharedMaterialValue) || !sharedMaterialValue->HasProperty(Weft_ShaderProperties::idEnvironmentMap) ||
        !Live(sharedMaterialValue->GetTexture(Weft_ShaderProperties::idEnvironmentMap)))
        return;
    const SedgeEngine::Vector4 euler = sharedMaterialValue->HasProperty(Weft_ShaderProperties::idEnvironmentRotation)
        ? sharedMaterialValue->GetVector(Weft_ShaderProperties::idEnvironmentRotation)
        : SedgeEngine::Vector4{};
    // Zero translation and unit scale leave a pure rotation, built from the x, y and z angles; w
    // is not used.
    environmentRotation = SedgeEngine::Matrix4x4::TRS({0, 0, 0}, SedgeEngine::Quaternion::Euler(euler.x, euler.y, euler.z), {1, 1, 1});
    sharedMaterialValue->SetMatrix(Weft_ShaderProperties::idEnvironmentMatrix, environmentRotation);
}
}  // namespace RichText
