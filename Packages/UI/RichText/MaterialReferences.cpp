/*
 * Numbers the materials one text draws with, and keeps process-wide name tables of fonts, sprites,
 * materials and gradients. The entry functions share an entries array and a lookup from material
 * instance ID to index: a known material gets its old index back, a new one takes the slot at the
 * lookup's current count. The array and the lookup therefore have to be emptied together. The
 * registry is one object, created on first use behind static functions. Registering a font or
 * sprite asset also files its material, once the name is found free or already holding that same
 * material.
 */
#include "Packages/UI/RichText/MaterialReferences.h"

#include "Packages/UI/RichText/FontAsset.h"
#include "Packages/UI/RichText/RichTextComponent.h"

namespace RichText
{
using SedgeEngine::Material;

namespace
{
int32_t IdOf(SedgeEngine::Object* o)
{
    if (o == nullptr)
        sr::RaiseNullReference();
    return o->GetInstanceID();
}

// A font asset without a material gives false here, whereas MaterialReference::make raises for
// one.
bool IsPrimary(int32_t materialId, Weft_FontAsset* fontAsset)
{
    if (fontAsset == nullptr)
        sr::RaiseNullReference();
    return fontAsset->material != nullptr && materialId == fontAsset->material->GetInstanceID();
}

// The next entry's index; a text with more materials than entries is refused
// before the lookup changes.
int32_t NextIndex(MaterialReference::Entries* entries, MaterialReference::Lookup* lookup, int32_t id)
{
    const int32_t index = lookup->get_Count();
    if (entries == nullptr)
        sr::RaiseNullReference();
    // With 32 entries, counts 0 to 31 pass and a count of 32 raises. The lookup then still holds
    // 32 keys, so its count keeps matching the filled slots.
    if (index >= entries->get_Length())
        sr::Raise<System::ArgumentOutOfRangeException>("a text uses more materials than it has entries for");
    lookup->Add(id, index);
    return index;
}

System::String* KeyOf(System::String* name)
{
    if (name == nullptr)
        sr::RaiseNullReference();
    return name;
}
}  // namespace

MaterialReference MaterialReference::make(int32_t index, Weft_FontAsset* fontAsset, Weft_SpriteAsset* spriteAsset,
    Material* material, float padding)
{
    // The empty braces zero the fields not set below: isFallback, fallbackSource and useCount.
    MaterialReference r{};
    r.entryIndex = index;
    r.fontAsset = fontAsset;
    r.spriteAsset = spriteAsset;
    r.material = material;
    if (fontAsset == nullptr || fontAsset->material == nullptr)
        sr::RaiseNullReference();
    r.isPrimaryMaterial = IdOf(material) == fontAsset->material->GetInstanceID();
    r.padding = padding;
    return r;
}

MaterialReference::Entries* MaterialReference::newEntries() { return Entries::New(kMaxEntries); }

// Compares instance IDs, so two font assets that share a name still count as different. Entries
// must be filled without gaps, because the scan stops at the first one whose font asset is missing
// or destroyed.
bool MaterialReference::containsFontAsset(Entries* entries, Weft_FontAsset* fontAsset)
{
    const int32_t id = IdOf(fontAsset);
    for (const MaterialReference& entry : *entries)
    {
        // Entries fill from the front: the first empty one ends them.
        if (!SedgeEngine::Object::op_Implicit(entry.fontAsset))
            return false;
        if (entry.fontAsset->GetInstanceID() == id)
            return true;
    }
    return false;
}

int32_t MaterialReference::addFontEntry(Material* material, Weft_FontAsset* fontAsset, Entries* entries, Lookup* lookup)
{
    const int32_t id = IdOf(material);
    int32_t index = 0;
    // A known material keeps its entry untouched, even if the font asset passed now differs from
    // the one stored there.
    if (lookup->TryGetValue(id, index))
        return index;
    // Worked out before NextIndex because it raises on a null font asset. Raising after NextIndex
    // would leave an ID in the lookup whose entry was never filled.
    const bool primary = IsPrimary(id, fontAsset);
    index = NextIndex(entries, lookup, id);
    MaterialReference& entry = entries->data()[index];
    entry.entryIndex = index;
    entry.fontAsset = fontAsset;
    entry.spriteAsset = nullptr;
    entry.material = material;
    entry.isPrimaryMaterial = primary;
    // The count starts at zero whatever the slot held before. isFallback, fallbackSource and
    // padding are not written here and keep the slot's values.
    entry.useCount = 0;
    return index;
}

int32_t MaterialReference::addSpriteEntry(Material* material, Weft_SpriteAsset* spriteAsset, Entries* entries, Lookup* lookup)
{
    const int32_t id = IdOf(material);
    int32_t index = 0;
    if (lookup->TryGetValue(id, index))
        return index;
    index = NextIndex(entries, lookup, id);
    MaterialReference& entry = entries->data()[index];
    entry.entryIndex = index;
    // A sprite entry borrows the font asset of entry 0. With a null one, containsFontAsset would
    // take this entry for the end of the list and miss fonts added after it.
    entry.fontAsset = entries->data()[0].fontAsset;
    entry.spriteAsset = spriteAsset;
    entry.material = material;
    entry.isPrimaryMaterial = true;
    entry.useCount = 0;
    return index;
}

Weft_ReferenceRegistry::Weft_ReferenceRegistry()
{
    materialsByHash = sr::New<ByName<Material*>>();
    fontAssetsByHash = sr::New<ByName<Weft_FontAsset*>>();
    spriteAssetsByHash = sr::New<ByName<Weft_SpriteAsset*>>();
    gradientsByHash = sr::New<ByName<Weft_ColorGradient*>>();
}

Weft_ReferenceRegistry* Weft_ReferenceRegistry::instance()
{
    // After resetForTests the next call lands here again and builds four empty tables.
    if (s_Instance == nullptr)
        s_Instance = sr::New<Weft_ReferenceRegistry>();
    return s_Instance;
}

namespace
{
// An asset's material goes in under the material's name; a different
// material already there is refused before anything changes.
void CheckMaterialSlot(Weft_ReferenceRegistry* r, System::String* name, Material* material)
{
    Material* present = nullptr;
    // The same material under the same name passes, so assets that share a material and its name
    // can both be registered.
    if (r->materialsByHash->TryGetValue(name, present) && present != material)
        sr::Raise<System::ArgumentException>("two materials share one name in the text registry");
}
}  // namespace

void Weft_ReferenceRegistry::registerFontAsset(Weft_FontAsset* fontAsset)
{
    Weft_ReferenceRegistry* r = instance();
    // A null asset is turned into a null name, so KeyOf raises for a missing asset and for a
    // missing name alike.
    System::String* name = KeyOf(fontAsset == nullptr ? nullptr : fontAsset->assetName());
    // The first asset registered under a name stays; a later one with that name is ignored without
    // an error.
    if (r->fontAssetsByHash->ContainsKey(name))
        return;
    System::String* materialName = fontAsset->materialName();
    // Has to come before both adds: if it raises, neither table has changed and the font is not
    // left registered without its material.
    CheckMaterialSlot(r, materialName, fontAsset->material);
    r->fontAssetsByHash->Add(name, fontAsset);
    // TryAdd because the check above lets through a name that already holds this same material,
    // which Add would refuse.
    r->materialsByHash->TryAdd(materialName, fontAsset->material);
}

void Weft_ReferenceRegistry::registerSpriteAsset(Weft_SpriteAsset* spriteAsset)
{
    if (spriteAsset == nullptr)
        sr::RaiseNullReference();
    registerSpriteAsset(spriteAsset->nameHash, spriteAsset->assetName(), spriteAsset);
}

void Weft_ReferenceRegistry::registerSpriteAsset(int32_t hashCode, System::String* name, Weft_SpriteAsset* spriteAsset)
{
    Weft_ReferenceRegistry* r = instance();
    // Called just for its null check; the returned name is not needed.
    KeyOf(name);
    if (spriteAsset == nullptr)
        sr::RaiseNullReference();
    if (r->spriteAssetsByHash->ContainsKey(name))
        return;
    // A sprite asset's material is found under the asset's own name.
    CheckMaterialSlot(r, name, spriteAsset->material);
    r->spriteAssetsByHash->Add(name, spriteAsset);
    r->materialsByHash->TryAdd(name, spriteAsset->material);
    // Reached on a first registration only, as a name already present returns earlier. A hash that
    // is not zero is kept, whatever hashCode says.
    if (spriteAsset->nameHash == 0)
        spriteAsset->nameHash = hashCode;
}

void Weft_ReferenceRegistry::registerMaterial(System::String* name, Material* material)
{
    // Add raises when the name is taken, even by the same material, unlike the asset and gradient
    // registrations, which keep the first value quietly.
    instance()->materialsByHash->Add(KeyOf(name), material);
}

void Weft_ReferenceRegistry::registerColorGradient(System::String* name, Weft_ColorGradient* gradient)
{
    instance()->gradientsByHash->TryAdd(KeyOf(name), gradient);
}

bool Weft_ReferenceRegistry::hasFontAsset(Weft_FontAsset* fontAsset)
{
    if (fontAsset == nullptr)
        sr::RaiseNullReference();
    // The answer goes by name, so a different font asset with the same name also gives true.
    return instance()->fontAssetsByHash->ContainsKey(KeyOf(fontAsset->assetName()));
}

bool Weft_ReferenceRegistry::hasSpriteAsset(Weft_SpriteAsset* spriteAsset)
{
    if (spriteAsset == nullptr)
        sr::RaiseNullReference();
    return instance()->spriteAssetsByHash->ContainsKey(KeyOf(spriteAsset->assetName()));
}

bool Weft_ReferenceRegistry::lookupFontAsset(System::String* name, Weft_FontAsset*& fontAsset)
{
    // Cleared first so that a null name, which skips the table, also leaves the caller with null.
    // The other lookups do the same.
    fontAsset = nullptr;
    return name != nullptr && instance()->fontAssetsByHash->TryGetValue(name, fontAsset);
}

bool Weft_ReferenceRegistry::lookupSpriteAsset(System::String* name, Weft_SpriteAsset*& spriteAsset)
{
    spriteAsset = nullptr;
    return name != nullptr && instance()->spriteAssetsByHash->TryGetValue(name, spriteAsset);
}

bool Weft_ReferenceRegistry::lookupColorGradient(System::String* name, Weft_ColorGradient*& gradient)
{
    gradient = nullptr;
    return name != nullptr && instance()->gradientsByHash->TryGetValue(name, gradient);
}

bool Weft_ReferenceRegistry::lookupMaterial(System::String* name, Material*& material)
{
    material = nullptr;
    return name != nullptr && instance()->materialsByHash->TryGetValue(name, material);
}

void RegisterMaterialReferences(sr::Image* image)
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    // The flag makes a second call return at once, so the types are defined once per process, with
    // the image of the first call.
    s_Registered = true;
    using M = MaterialReference;
    sr::DefineValueType<M>(image, kNamespace, "MaterialReference")
        .Field("entryIndex", &M::entryIndex)
        .Field("fontAsset", &M::fontAsset)
        .Field("spriteAsset", &M::spriteAsset)
        .Field("material", &M::material)
        .Field("isPrimaryMaterial", &M::isPrimaryMaterial)
        .Field("isFallback", &M::isFallback)
        .Field("fallbackSource", &M::fallbackSource)
        .Field("padding", &M::padding)
        .Field("useCount", &M::useCount);
    using R = Weft_ReferenceRegistry;
    sr::DefineClass<R, System::Object>(image, kNamespace, "Weft_ReferenceRegistry")
        .Field("materialsByHash", &R::materialsByHash, sr::kFieldPrivate)
        .Field("fontAssetsByHash", &R::fontAssetsByHash, sr::kFieldPrivate)
        .Field("spriteAssetsByHash", &R::spriteAssetsByHash, sr::kFieldPrivate)
        .Field("gradientsByHash", &R::gradientsByHash, sr::kFieldPrivate)
        .StaticField("s_Instance", &R::s_Instance, sr::kFieldPrivate);
}
}  // namespace RichText
