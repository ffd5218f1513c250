/*
 * Keeps two static registries of run-time materials, each with its own way of letting go. Stencil
 * copies sit in a list that is searched from the front, and the last release destroys the copy at
 * once. Fallback copies sit in a dictionary under a combined id key, with a second dictionary
 * leading from a copy's instance id back to that key; a dropped copy goes through purgeQueue and
 * waits for purgeDue. Most entry points call ensureCreated first, so no separate start-up call is
 * needed.
 */
#include "Packages/UI/RichText/MaterialManager.h"

#include <algorithm>

#include "Packages/UI/RichText/FontAsset.h"
#include "Packages/UI/Core/CanvasScriptAPI.h"
#include "Packages/UI/Core/Masking.h"
#include "Packages/UI/EventSystem/EventSystem.h"
#include "Packages/UI/RichText/RichTextComponent.h"
#include "Packages/UI/RichText/ShaderProperties.h"
#include "ScriptAPI/CoreModule/Bindings.h"
#include "ScriptAPI/CoreModule/Camera.h"
#include "ScriptAPI/CoreModule/Debug.h"

namespace RichText
{
using SedgeEngine::Material;
using P = Weft_ShaderProperties;

namespace
{
bool Same(SedgeEngine::Object* a, SedgeEngine::Object* b) { return SedgeEngine::Object::ObjectsEqual(a, b); }

void Destroy(Material* m)
{
    if (SedgeEngine::Object::op_Implicit(m))
        SedgeEngine::Object::DestroyImmediate(m);
}

Material* NewCopy(Material* from)
{
    auto* copy = sr::New<Material>(from);
    return copy;
}

// The table is refilled on each call, so it holds the ids as they stand at that moment; both
// callers run resolvePropertyIds before asking for it. Its length of five is repeated in their
// loops and in the kept array, and all of these must change together.
const int32_t* AtlasFloats()
{
    static int32_t ids[5];
    ids[0] = P::idSdfScale;
    ids[1] = P::idAtlasWidth;
    ids[2] = P::idAtlasHeight;
    ids[3] = P::idWeightRegular;
    ids[4] = P::idWeightBold;
    return ids;
}
}  // namespace

// Testing stencilMaterials alone is enough because the four containers are created together here
// and cleared together in resetForTests. A container added later has to join both places.
void Weft_MaterialManager::ensureCreated()
{
    if (stencilMaterials != nullptr)
        return;
    stencilMaterials = sr::New<ListOf<Weft_StencilMaterialEntry*>>();
    fallbackEntries = sr::New<System::Collections::Generic::Dictionary<int64_t, Weft_FallbackMaterialEntry*>>();
    fallbackKeyByMaterialId = sr::New<System::Collections::Generic::Dictionary<int32_t, int64_t>>();
    purgeQueue = sr::New<ListOf<Weft_FallbackMaterialEntry*>>();
    // Outlives the registries: after resetForTests this function runs to the end again, and
    // without the flag a second pair of render hooks would be added.
    static bool s_Hooked = false;
    if (!s_Hooked)
    {
        s_Hooked = true;
        using SedgeEngine::Camera;
        SedgeEngine::CombineIntoEvent(Camera::onPreRender, Camera::CameraCallback::FromLambda([](Camera*) { purgeIfDue(); }));
        SedgeEngine::Canvas::add_beforeCanvasRender(SedgeEngine::Canvas::CanvasRenderHook::FromLambda([] { purgeIfDue(); }));
    }
}

void Weft_MaterialManager::resetForTests()
{
    stencilMaterials = nullptr;
    fallbackEntries = nullptr;
    fallbackKeyByMaterialId = nullptr;
    purgeQueue = nullptr;
    purgeDue = false;
    ensureCreated();
}

// Runs from both hooks, so with several cameras and canvases it may be called many times a frame.
// The first call after a release does the work and clears the flag, and the rest return at once.
void Weft_MaterialManager::purgeIfDue()
{
    if (!purgeDue)
        return;
    purgeFallbackMaterials();
    purgeDue = false;
}

int32_t Weft_MaterialManager::fallbackCount()
{
    ensureCreated();
    return fallbackEntries->get_Count();
}

// Each successful call takes one hold, to be given back through releaseMaskingMaterial. A second
// request with the same base and stencil value returns the same copy with useCount 2. A base
// without the stencil property comes back unchanged and uncounted; releasing it later finds no
// entry and does nothing.
Material* Weft_MaterialManager::acquireStencilMaterial(Material* baseMaterial, int32_t stencilValue)
{
    ensureCreated();
    P::resolvePropertyIds();
    if (baseMaterial == nullptr)
        sr::RaiseNullReference();
    if (!baseMaterial->HasProperty(P::idStencilRef))
    {
        SedgeEngine::Debug::LogWarning(sr::Str("The text material's shader does not support stencil masking."), baseMaterial);
        return baseMaterial;
    }
    const int32_t id = baseMaterial->GetInstanceID();
    for (int32_t i = 0; i < stencilMaterials->get_Count(); ++i)
    {
        Weft_StencilMaterialEntry* e = stencilMaterials->get_Item(i);
        // The null test is needed because registerMaskingMaterial stores whatever base it is
        // given, null included.
        if (e->unmaskedMaterial != nullptr && e->unmaskedMaterial->GetInstanceID() == id && e->stencilValue == stencilValue)
        {
            ++e->useCount;
            return e->stencilCopy;
        }
    }
    Material* copy = NewCopy(baseMaterial);
    copy->set_hideFlags(static_cast<SedgeEngine::HideFlags>(kManagedHideFlags));
    copy->set_shaderKeywords(baseMaterial->get_shaderKeywords());
    copy->SetFloat(P::idStencilRef, static_cast<float>(stencilValue));
    copy->SetFloat(P::idStencilCompare, 4.0f);
    auto* entry = sr::New<Weft_StencilMaterialEntry>();
    entry->unmaskedMaterial = baseMaterial;
    entry->stencilCopy = copy;
    entry->useCount = 1;
    entry->stencilValue = stencilValue;
    stencilMaterials->Add(entry);
    return copy;
}

// Looks the entry up by the copy, not by the base material. With useCount 2 the first call leaves
// 1 and the second destroys the copy and drops the entry, so a caller must not use the copy after
// giving back its hold.
void Weft_MaterialManager::releaseMaskingMaterial(Material* stencilMaterial)
{
    ensureCreated();
    if (stencilMaterial == nullptr)
        sr::RaiseNullReference();
    const int32_t id = stencilMaterial->GetInstanceID();
    for (int32_t i = 0; i < stencilMaterials->get_Count(); ++i)
    {
        Weft_StencilMaterialEntry* e = stencilMaterials->get_Item(i);
        if (e->stencilCopy == nullptr || e->stencilCopy->GetInstanceID() != id)
            continue;
        if (e->useCount > 1)
            --e->useCount;
        else
        {
            Destroy(e->stencilCopy);
            // Removing inside the loop shifts the later entries down, which does no harm here
            // because the function returns straight after.
            stencilMaterials->RemoveAt(i);
        }
        return;
    }
}

Material* Weft_MaterialManager::findBaseOfStencilMaterial(Material* stencilMaterial)
{
    ensureCreated();
    for (int32_t i = 0; i < stencilMaterials->get_Count(); ++i)
        if (Same(stencilMaterials->get_Item(i)->stencilCopy, stencilMaterial))
            return stencilMaterials->get_Item(i)->unmaskedMaterial;
    return nullptr;
}

// Writes into the given material itself: no copy is made and no hold is counted, so everything
// that draws with this material is affected. A stencil value of 0 also switches the comparison
// setting from 4 to 8.
Material* Weft_MaterialManager::applyStencil(Material* material, int32_t stencilValue)
{
    P::resolvePropertyIds();
    material->SetFloat(P::idStencilRef, static_cast<float>(stencilValue));
    material->SetFloat(P::idStencilCompare, stencilValue == 0 ? 8.0f : 4.0f);
    return material;
}

// Enters a copy made by the caller. If that copy is already listed, only its count rises, and the
// base and stencil value passed this time are ignored.
void Weft_MaterialManager::registerMaskingMaterial(Material* baseMaterial, Material* stencilMaterial, int32_t stencilValue)
{
    ensureCreated();
    for (int32_t i = 0; i < stencilMaterials->get_Count(); ++i)
        if (Same(stencilMaterials->get_Item(i)->stencilCopy, stencilMaterial))
        {
            ++stencilMaterials->get_Item(i)->useCount;
            return;
        }
    auto* entry = sr::New<Weft_StencilMaterialEntry>();
    entry->unmaskedMaterial = baseMaterial;
    entry->stencilCopy = stencilMaterial;
    entry->useCount = 1;
    entry->stencilValue = stencilValue;
    stencilMaterials->Add(entry);
}

// Drops the entry whatever its count and leaves the copy alive, so from here on the caller has to
// see to its destruction.
void Weft_MaterialManager::forgetStencilMaterial(Material* stencilMaterial)
{
    ensureCreated();
    for (int32_t i = 0; i < stencilMaterials->get_Count(); ++i)
        if (Same(stencilMaterials->get_Item(i)->stencilCopy, stencilMaterial))
        {
            stencilMaterials->RemoveAt(i);
            return;
        }
}

// Gives back one hold on the first entry made from this base. A base with copies for several
// stencil values has several entries, and a single call touches just one of them.
void Weft_MaterialManager::releaseByBaseMaterial(Material* baseMaterial)
{
    ensureCreated();
    for (int32_t i = 0; i < stencilMaterials->get_Count(); ++i)
    {
        Weft_StencilMaterialEntry* e = stencilMaterials->get_Item(i);
        if (!Same(e->unmaskedMaterial, baseMaterial))
            continue;
        if (e->useCount > 1)
        {
            --e->useCount;
            SedgeEngine::Debug::Log(System::String::Concat(sr::Str("Stencil material still held: "), e->stencilCopy->get_name()));
        }
        else
        {
            // The name is read from the copy, so the message has to come before Destroy.
            SedgeEngine::Debug::Log(System::String::Concat(sr::Str("Stencil material released: "), e->stencilCopy->get_name()));
            Destroy(e->stencilCopy);
            stencilMaterials->RemoveAt(i);
        }
        return;
    }
    SedgeEngine::Debug::Log(System::String::Concat(sr::Str("No stencil material made from "),
        baseMaterial == nullptr ? sr::Str("none") : baseMaterial->get_name()));
}

// Ignores useCount: copies that still have holders are destroyed too, and those holders must fetch
// new ones.
void Weft_MaterialManager::destroyAllMaskingMaterials()
{
    ensureCreated();
    if (stencilMaterials->get_Count() == 0)
    {
        SedgeEngine::Debug::Log(sr::Str("No stencil materials to destroy."));
        return;
    }
    for (int32_t i = 0; i < stencilMaterials->get_Count(); ++i)
        Destroy(stencilMaterials->get_Item(i)->stencilCopy);
    stencilMaterials->Clear();
}

SedgeEngine::Transform* Weft_MaterialManager::findSortingRootCanvas(SedgeEngine::Transform* transform)
{
    return SedgeEngine::UI::MaskQueries::FindSortRootCanvas(transform);
}

// Turns the nesting depth into a mask with one low bit per level: depth 0 gives 0, depth 1 gives
// 1, depth 3 gives (1 << 3) - 1 = 7. From depth 8 on the result stays at 255, and testing that
// first also keeps the shift small. An object that is itself the sorting root counts as depth 0.
int32_t Weft_MaterialManager::computeStencilDepth(SedgeEngine::GameObject* object)
{
    if (object == nullptr)
        sr::RaiseNullReference();
    SedgeEngine::Transform* transform = object->get_transform();
    SedgeEngine::Transform* root = findSortingRootCanvas(transform);
    if (Same(transform, root))
        return 0;
    const int32_t n = SedgeEngine::UI::MaskQueries::StencilDepthOf(transform, root);
    return n >= 8 ? 255 : std::min((1 << n) - 1, 255);
}

Material* Weft_MaterialManager::applyMaterialModifiers(SedgeEngine::UI::Graphic* graphic, Material* baseMaterial)
{
    if (baseMaterial == nullptr)
        return nullptr;
    using SedgeEngine::EventSystems::EventDispatch;
    // The list is borrowed from EventDispatch and has to be given back before returning; an early
    // return added between the two calls would keep it.
    auto* components = EventDispatch::TakeComponentList();
    graphic->GetComponents(sr::TypeObjectOf(sr::ClassOf<SedgeEngine::Component>()), components);
    Material* material = baseMaterial;
    for (int32_t i = 0; i < components->get_Count(); ++i)
        if (auto* modifier = dynamic_cast<SedgeEngine::UI::IMaterialFilter*>(components->get_Item(i)))
            material = modifier->FilterMaterial(material);
    EventDispatch::GiveBack(components);
    return material;
}

// Creating or finding a copy takes no hold. Callers count with addFallbackReference, and since
// removeFallbackReference alone fills the purge queue, a copy that is never counted and dropped
// stays in the registry.
Material* Weft_MaterialManager::acquireFallbackMaterial(Material* sourceMaterial, Material* targetMaterial)
{
    ensureCreated();
    P::resolvePropertyIds();
    if (sourceMaterial == nullptr || targetMaterial == nullptr)
        sr::RaiseNullReference();
    const int32_t sourceId = sourceMaterial->GetInstanceID();
    SedgeEngine::Object* texture = targetMaterial->GetTexture(P::idMainTexture);
    if (texture == nullptr)
        sr::RaiseNullReference();
    // The source id fills the upper 32 bits and the texture id the lower. Instance ids are signed,
    // so the texture id passes through uint32_t first: source 2 with texture -1 gives
    // 0x00000002FFFFFFFF, while plain sign extension would turn the upper half into ones and lose
    // the source.
    const int64_t key = (static_cast<int64_t>(sourceId) << 32) | static_cast<int64_t>(static_cast<uint32_t>(texture->GetInstanceID()));
    Weft_FallbackMaterialEntry* found = nullptr;
    if (fallbackEntries->TryGetValue(key, found))
        return found->copy;
    Material* copy;
    // When both materials have the scale property, the copy keeps the source's look and takes the
    // target's texture and five atlas values. Otherwise those values cannot be carried over and
    // the target is copied whole.
    if (sourceMaterial->HasProperty(P::idSdfScale) && targetMaterial->HasProperty(P::idSdfScale))
    {
        copy = NewCopy(sourceMaterial);
        copy->set_hideFlags(static_cast<SedgeEngine::HideFlags>(kManagedHideFlags));
        copy->SetTexture(P::idMainTexture, texture);
        for (int i = 0; i < 5; ++i)
            copy->SetFloat(AtlasFloats()[i], targetMaterial->GetFloat(AtlasFloats()[i]));
    }
    else
        copy = NewCopy(targetMaterial);
    auto* entry = sr::New<Weft_FallbackMaterialEntry>();
    entry->sourceId = sourceId;
    entry->source = sourceMaterial;
    entry->key = key;
    entry->copy = copy;
    fallbackEntries->Add(key, entry);
    fallbackKeyByMaterialId->Add(copy->GetInstanceID(), key);
    return copy;
}

// Goes from instance id to key to entry, and gives null for a material that did not come from
// acquireFallbackMaterial. The argument must not be null; both callers test it first.
Weft_FallbackMaterialEntry* Weft_MaterialManager::entryOfFallback(Material* fallbackMaterial)
{
    ensureCreated();
    int64_t key = 0;
    Weft_FallbackMaterialEntry* entry = nullptr;
    if (fallbackKeyByMaterialId->TryGetValue(fallbackMaterial->GetInstanceID(), key) && fallbackEntries->TryGetValue(key, entry))
        return entry;
    return nullptr;
}

void Weft_MaterialManager::addFallbackReference(Material* fallbackMaterial)
{
    if (fallbackMaterial == nullptr)
        return;
    if (Weft_FallbackMaterialEntry* e = entryOfFallback(fallbackMaterial))
        ++e->useCount;
}

// Queues the entry without asking for a purge. The copy then stays until releaseFallbackReference
// sets purgeDue or purgeFallbackMaterials is called directly.
void Weft_MaterialManager::removeFallbackReference(Material* fallbackMaterial)
{
    if (fallbackMaterial == nullptr)
        return;
    Weft_FallbackMaterialEntry* e = entryOfFallback(fallbackMaterial);
    if (e == nullptr)
        return;
    --e->useCount;
    if (e->useCount < 1 && !e->queued)
    {
        e->queued = true;
        purgeQueue->Add(e);
    }
}

void Weft_MaterialManager::releaseFallbackReference(Material* fallbackMaterial)
{
    if (fallbackMaterial == nullptr)
        return;
    removeFallbackReference(fallbackMaterial);
    purgeDue = true;
}

// A queued entry may have been picked up again since: one that fell to 0 and was then referenced
// has useCount 1 and survives.
void Weft_MaterialManager::purgeFallbackMaterials()
{
    ensureCreated();
    for (int32_t i = 0; i < purgeQueue->get_Count(); ++i)
    {
        Weft_FallbackMaterialEntry* e = purgeQueue->get_Item(i);
        // Cleared before the count is tested, so that a surviving entry can be queued again when
        // its count next drops.
        e->queued = false;
        if (e->useCount >= 1)
            continue;
        fallbackEntries->Remove(e->key);
        // The instance id is taken from the copy, so both dictionary entries go before the copy is
        // destroyed.
        fallbackKeyByMaterialId->Remove(e->copy->GetInstanceID());
        Destroy(e->copy);
    }
    purgeQueue->Clear();
}

// Gives destination the source's look while it stays bound to its own atlas. If the source says
// atlas width 512 and the destination 1024, the destination still says 1024 afterwards. Does
// nothing unless both have the scale property.
void Weft_MaterialManager::copyPresetKeepingAtlas(Material* source, Material* destination)
{
    P::resolvePropertyIds();
    if (!source->HasProperty(P::idSdfScale) || !destination->HasProperty(P::idSdfScale))
        return;
    SedgeEngine::Object* texture = destination->GetTexture(P::idMainTexture);
    float kept[5];
    for (int i = 0; i < 5; ++i)
        kept[i] = destination->GetFloat(AtlasFloats()[i]);
    // Overwrites the texture and atlas values too, which is why they are read before this line and
    // written back after it.
    destination->CopyPropertiesFromMaterial(source);
    destination->set_shaderKeywords(source->get_shaderKeywords());
    destination->SetTexture(P::idMainTexture, texture);
    for (int i = 0; i < 5; ++i)
        destination->SetFloat(AtlasFloats()[i], kept[i]);
}

// The first call alone defines the classes; later calls return at once, even with a different
// image.
void RegisterMaterialManager(sr::Image* image)
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    s_Registered = true;
    using S = Weft_StencilMaterialEntry;
    sr::DefineClass<S, System::Object>(image, kNamespace, "Weft_StencilMaterialEntry")
        .Field("unmaskedMaterial", &S::unmaskedMaterial)
        .Field("stencilCopy", &S::stencilCopy)
        .Field("useCount", &S::useCount)
        .Field("stencilValue", &S::stencilValue);
    using F = Weft_FallbackMaterialEntry;
    sr::DefineClass<F, System::Object>(image, kNamespace, "Weft_FallbackMaterialEntry")
        .Field("sourceId", &F::sourceId)
        .Field("source", &F::source)
        .Field("key", &F::key)
        .Field("copy", &F::copy)
        .Field("useCount", &F::useCount)
        .Field("queued", &F::queued, sr::kFieldPrivate);
    using M = Weft_MaterialManager;
    sr::DefineClass<M, System::Object>(image, kNamespace, "Weft_MaterialManager")
        .StaticField("stencilMaterials", &M::stencilMaterials, sr::kFieldPrivate)
        .StaticField("fallbackEntries", &M::fallbackEntries, sr::kFieldPrivate)
        .StaticField("fallbackKeyByMaterialId", &M::fallbackKeyByMaterialId, sr::kFieldPrivate)
        .StaticField("purgeQueue", &M::purgeQueue, sr::kFieldPrivate)
        .StaticField("purgeDue", &M::purgeDue, sr::kFieldPrivate);
}
}  // namespace RichText
