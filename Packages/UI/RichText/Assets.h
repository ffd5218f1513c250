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

// Four corner colours that markup can name for a run of text.
struct Weft_ColorGradient : SedgeEngine::ScriptableObject
{
    static constexpr int32_t kFourCornersGradient = 3;
    static constexpr SedgeEngine::Color defaultCornerColor{1, 1, 1, 1};

    int32_t gradientMode = kFourCornersGradient;
    SedgeEngine::Color cornerTopLeft = defaultCornerColor;
    SedgeEngine::Color cornerTopRight = defaultCornerColor;
    SedgeEngine::Color cornerBottomLeft = defaultCornerColor;
    SedgeEngine::Color cornerBottomRight = defaultCornerColor;

    // New gradient assets: all corners white, all one colour, or four corners.
    static Weft_ColorGradient* create();
    static Weft_ColorGradient* create(SedgeEngine::Color color);
    static Weft_ColorGradient* create(SedgeEngine::Color topLeft, SedgeEngine::Color topRight, SedgeEngine::Color bottomLeft,
        SedgeEngine::Color bottomRight);
};

// Registers the asset classes once, into the UI framework's image.
void RegisterRichTextAssets(sr::Image* image);
}  // namespace RichText
