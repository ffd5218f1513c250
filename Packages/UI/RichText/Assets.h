#pragma once
// The package's assets: the base every named asset shares (its name hashes
// and material), the font and sprite assets that markup names, and the colour
// gradient preset. Each grows with the parts that fill it.
#include <cstdint>

#include "ScriptAPI/CoreModule/Material.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace RichText
{
struct Weft_Asset : SedgeEngine::ScriptableObject
{
    int32_t instanceId;
    // Case-sensitive hashes of the asset's name and of its material's name.
    int32_t nameHash;
    int32_t materialNameHash;
    SedgeEngine::Material* material;

    // The full name the registry keys by; hashes alone can collide.
    System::String* assetName() { return get_name(); }
    // The material's own name, or the empty string without one.
    System::String* materialName();
};

struct Weft_FontAsset : Weft_Asset
{
};

struct Weft_SpriteAsset : Weft_Asset
{
};

struct Weft_ColorGradient : SedgeEngine::ScriptableObject
{
};

// Registers the asset classes once, into the UI framework's image.
void RegisterRichTextAssets(sr::Image* image);
}  // namespace RichText
