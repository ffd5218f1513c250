/*
 * Hands out copies of a material that carry stencil and colour-mask settings, and counts the users
 * of each copy. Acquire searches one shared list for an entry with the same base and settings and
 * makes a copy only when there is none. Each Acquire needs one matching Release, and the last of
 * them destroys the copy through ObjectDisposal.
 */
#include "Packages/UI/Core/StencilMaterialCache.h"

#include <string>

#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"

namespace SedgeEngine::UI
{
namespace
{
// The names the UI shaders give these settings.
constexpr const char* kStencilProperties[] = {
    "_Stencil", "_StencilOp", "_StencilComp", "_StencilReadMask", "_StencilWriteMask", "_ColorMask"};
constexpr const char* kAlphaClipProperty = "_UseUIAlphaClip";
constexpr const char* kAlphaClipKeyword = "SEDGE_UI_ALPHACLIP";

using VariantList = System::Collections::Generic::List<StencilVariant*>;

std::string Utf8Name(SedgeEngine::Object* o)
{
    System::String* name = o->get_name();
    return name != nullptr ? sr::ToUtf8(name) : std::string();
}
}  // namespace

// Creates the list on first use, so Release and ClearAll also work before any Acquire.
VariantList* StencilMaterialCache::Variants()
{
    if (s_Variants == nullptr)
        s_Variants = sr::New<VariantList>();
    return s_Variants;
}

Material* StencilMaterialCache::Acquire(Material* base, int32_t stencilRef, int32_t op, int32_t compare,
    int32_t colorMask, int32_t readMask, int32_t writeMask)
{
    // A base that needs no stencil is returned uncounted, and so is a null or destroyed one.
    // Release ignores materials that are not in the list, so callers need not tell the cases
    // apart.
    if ((stencilRef <= 0 && colorMask == ColorWrite::kAll) || !SedgeEngine::Object::op_Implicit(base))
        return base;
    for (const char* property : kStencilProperties)
        if (!base->HasProperty(sr::Str(property)))
        {
            Debug::LogWarning(sr::Str(("Material " + Utf8Name(base) + " has no " + property +
                                          " property, so it cannot be used for masking.")
                                          .c_str()),
                base);
            return base;
        }
    VariantList* variants = Variants();
    for (int32_t i = 0; i < variants->get_Count(); ++i)
    {
        StencilVariant* v = variants->get_Item(i);
        // alphaClip is not compared because it follows from the operation and the write mask,
        // which are both part of the match.
        if (SedgeEngine::Object::op_Equality(v->sourceMaterial, base) && v->stencilRef == stencilRef && v->stencilOp == op &&
            v->stencilCompare == compare && v->readMask == readMask && v->writeMask == writeMask &&
            v->colorMask == colorMask)
        {
            ++v->useCount;
            return v->variantMaterial;
        }
    }
    auto* entry = sr::New<StencilVariant>();
    entry->useCount = 1;
    entry->sourceMaterial = base;
    entry->stencilRef = stencilRef;
    entry->stencilOp = op;
    entry->stencilCompare = compare;
    entry->readMask = readMask;
    entry->writeMask = writeMask;
    entry->colorMask = colorMask;
    // The default write mask of 255 with kReplace gives true; kKeep, or a write mask of 0, gives
    // false.
    entry->alphaClip = writeMask > 0 && op != StencilOp::kKeep;
    Material* copy = sr::New<Material>(base);
    // Keeps the copy out of saved scenes and out of the unloading of unused assets, so it has to
    // be destroyed explicitly, as Release and ClearAll do.
    copy->set_hideFlags(HideFlags::HideAndDontSave);
    const std::string name = "Stencil Id:" + std::to_string(stencilRef) + ", Op:" + std::to_string(op) +
        ", Comp:" + std::to_string(compare) + ", WriteMask:" + std::to_string(writeMask) +
        ", ReadMask:" + std::to_string(readMask) + ", ColorMask:" + std::to_string(colorMask) +
        ", AlphaClip:" + (entry->alphaClip ? "1" : "0") + " (" + Utf8Name(base) + ")";
    copy->set_name(sr::Str(name.c_str()));
    // Must keep the order and length of kStencilProperties, since the loop pairs them by index.
    // Acquire's parameters run differently: there colorMask comes before the read and write masks.
    const int32_t values[] = {stencilRef, op, compare, readMask, writeMask, colorMask};
    for (size_t i = 0; i < std::size(values); ++i)
        copy->SetInt(sr::Str(kStencilProperties[i]), values[i]);
    copy->SetInt(sr::Str(kAlphaClipProperty), entry->alphaClip ? 1 : 0);
    // The copy starts with the base's keywords, so the keyword must be switched off explicitly
    // when it is not wanted.
    if (entry->alphaClip)
        copy->EnableKeyword(sr::Str(kAlphaClipKeyword));
    else
        copy->DisableKeyword(sr::Str(kAlphaClipKeyword));
    entry->variantMaterial = copy;
    variants->Add(entry);
    return copy;
}

void StencilMaterialCache::Release(Material* material)
{
    if (material == nullptr)
        return;
    VariantList* variants = Variants();
    for (int32_t i = 0; i < variants->get_Count(); ++i)
    {
        StencilVariant* v = variants->get_Item(i);
        if (!SedgeEngine::Object::op_Equality(v->variantMaterial, material))
            continue;
        // After two matching Acquire calls the first Release lowers the count to 1 and keeps the
        // copy; the second reaches 0 and destroys it. RemoveAt shifts later entries, which does no
        // harm because the method returns right after.
        if (--v->useCount == 0)
        {
            ObjectDisposal::DisposeObjectNow(v->variantMaterial);
            v->sourceMaterial = nullptr;
            variants->RemoveAt(i);
        }
        return;
    }
}

// Ignores the use counts: copies still held by callers are destroyed too, and a later Release of
// one finds no entry.
void StencilMaterialCache::ClearAll()
{
    VariantList* variants = Variants();
    for (int32_t i = 0; i < variants->get_Count(); ++i)
    {
        StencilVariant* v = variants->get_Item(i);
        ObjectDisposal::DisposeObjectNow(v->variantMaterial);
        v->variantMaterial = nullptr;
    }
    variants->Clear();
}

// Despite the name, the object lives on until the engine carries out the deferred destroy. Null or
// already destroyed objects are ignored.
void ObjectDisposal::DisposeObjectNow(SedgeEngine::Object* object)
{
    // The player has no edit mode, so the deferred destroy is the one that applies.
    if (SedgeEngine::Object::op_Implicit(object))
        SedgeEngine::Object::Destroy(object);
}

void ObjectDisposal::DisposeObject(SedgeEngine::Object* object)
{
    if (!SedgeEngine::Object::op_Implicit(object))
        return;
    if (!Application::get_isPlaying())
    {
        SedgeEngine::Object::DestroyImmediate(object);
        return;
    }
    // Destroy takes effect later in the frame, so the object is detached first and its old parent
    // stops counting it as a child at once.
    if (auto* go = dynamic_cast<GameObject*>(object))
        go->get_transform()->set_parent(nullptr);
    SedgeEngine::Object::Destroy(object);
}

void RegisterStencilMaterialCache(sr::Image* image)
{
    const char* ns = "SedgeEngine.UI";
    using V = StencilVariant;
    sr::DefineClass<V, System::Object>(image, ns, "StencilVariant")
        .Field("sourceMaterial", &V::sourceMaterial)
        .Field("variantMaterial", &V::variantMaterial)
        .Field("useCount", &V::useCount)
        .Field("stencilRef", &V::stencilRef)
        .Field("stencilOp", &V::stencilOp)
        .Field("stencilCompare", &V::stencilCompare)
        .Field("readMask", &V::readMask)
        .Field("writeMask", &V::writeMask)
        .Field("alphaClip", &V::alphaClip)
        .Field("colorMask", &V::colorMask);
    sr::DefineClass<StencilMaterialCache, System::Object>(image, ns, "StencilMaterialCache")
        .StaticField("s_Variants", &StencilMaterialCache::s_Variants, sr::kFieldPrivate);
    sr::DefineClass<ObjectDisposal, System::Object>(image, ns, "ObjectDisposal");
}
}  // namespace SedgeEngine::UI
