#pragma once
// One entry per distinct material a text is drawn with, numbered by first use
// (the entry's index is its sub-mesh index), and the process-wide registry of
// the fonts, sprites, materials and gradients that markup can name.
#include <cstdint>

#include "Packages/UI/RichText/Assets.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"

namespace RichText
{
struct MaterialReference
{
    int32_t entryIndex;
    Weft_FontAsset* fontAsset;
    Weft_SpriteAsset* spriteAsset;
    SedgeEngine::Material* material;
    bool isPrimaryMaterial;
    bool isFallback;
    SedgeEngine::Material* fallbackSource;
    float padding;
    int32_t useCount;

    static constexpr bool kPointerFree = false;
    // The most entries one text uses; one more is refused, never written past.
    static constexpr int32_t kMaxEntries = 32;

    static MaterialReference make(int32_t index, Weft_FontAsset* fontAsset, Weft_SpriteAsset* spriteAsset,
        SedgeEngine::Material* material, float padding);

    using Entries = sr::Array<MaterialReference>;
    using Lookup = System::Collections::Generic::Dictionary<int32_t, int32_t>;
    // A new entries array of the largest size a text uses.
    static Entries* newEntries();
    static bool containsFontAsset(Entries* entries, Weft_FontAsset* fontAsset);
    static int32_t addFontEntry(SedgeEngine::Material* material, Weft_FontAsset* fontAsset, Entries* entries, Lookup* lookup);
    static int32_t addSpriteEntry(SedgeEngine::Material* material, Weft_SpriteAsset* spriteAsset, Entries* entries, Lookup* lookup);
};

// Keyed by full name text: two names whose hashes collide stay two entries.
// The hash a caller passes is kept beside the name only as the asset's own.
struct Weft_ReferenceRegistry : System::Object
{
    template<class V>
    using ByName = System::Collections::Generic::Dictionary<System::String*, V>;

    ByName<SedgeEngine::Material*>* materialsByHash;
    ByName<Weft_FontAsset*>* fontAssetsByHash;
    ByName<Weft_SpriteAsset*>* spriteAssetsByHash;
    ByName<Weft_ColorGradient*>* gradientsByHash;

    static inline Weft_ReferenceRegistry* s_Instance;

    Weft_ReferenceRegistry();
    static Weft_ReferenceRegistry* instance();

    static void registerFontAsset(Weft_FontAsset* fontAsset);
    static void registerSpriteAsset(Weft_SpriteAsset* spriteAsset);
    // Registered under `name`; an asset without a hash of its own takes `hashCode`.
    static void registerSpriteAsset(int32_t hashCode, System::String* name, Weft_SpriteAsset* spriteAsset);
    static void registerMaterial(System::String* name, SedgeEngine::Material* material);
    static void registerColorGradient(System::String* name, Weft_ColorGradient* gradient);
    static bool hasFontAsset(Weft_FontAsset* fontAsset);
    static bool hasSpriteAsset(Weft_SpriteAsset* spriteAsset);
    static bool lookupFontAsset(System::String* name, Weft_FontAsset*& fontAsset);
    static bool lookupSpriteAsset(System::String* name, Weft_SpriteAsset*& spriteAsset);
    static bool lookupColorGradient(System::String* name, Weft_ColorGradient*& gradient);
    static bool lookupMaterial(System::String* name, SedgeEngine::Material*& material);

    // Tests start from an empty registry.
    static void resetForTests() { s_Instance = nullptr; }
};

void RegisterMaterialReferences(sr::Image* image);
}  // namespace RichText
