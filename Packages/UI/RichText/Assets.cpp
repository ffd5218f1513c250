/*
 * Creates four-corner colour gradients, gives the name of an asset's material, and describes the
 * asset classes and their fields to the script runtime. The shorter create overloads forward to
 * the four-colour one, which alone allocates and fills a gradient, so a change there reaches all
 * three. RegisterRichTextAssets also pulls in the font asset's registration and does its work on
 * the first call alone.
 */
#include "Packages/UI/RichText/Assets.h"

#include "Packages/UI/RichText/FontAsset.h"
#include "Packages/UI/RichText/RichTextComponent.h"
#include "ScriptAPI/CoreModule/Resources.h"

namespace RichText
{
System::String* Weft_Asset::materialName()
{
    // The engine's conversion to bool is also false for a destroyed material, so that case gives
    // the empty string too.
    return SedgeEngine::Object::op_Implicit(material) ? material->get_name() : sr::EmptyString();
}

Weft_ColorGradient* Weft_ColorGradient::create() { return create(defaultCornerColor); }

Weft_ColorGradient* Weft_ColorGradient::create(SedgeEngine::Color color) { return create(color, color, color, color); }

Weft_ColorGradient* Weft_ColorGradient::create(SedgeEngine::Color topLeft, SedgeEngine::Color topRight,
    SedgeEngine::Color bottomLeft, SedgeEngine::Color bottomRight)
{
    Weft_ColorGradient* g = SedgeEngine::Typed::CreateInstance<Weft_ColorGradient>();
    g->gradientMode = kFourCornersGradient;
    g->cornerTopLeft = topLeft;
    g->cornerTopRight = topRight;
    g->cornerBottomLeft = bottomLeft;
    g->cornerBottomRight = bottomRight;
    return g;
}

void RegisterRichTextAssets(sr::Image* image)
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    // Set before the classes are defined, so a nested call during registration returns at once.
    s_Registered = true;
    using A = Weft_Asset;
    sr::DefineClass<A, SedgeEngine::ScriptableObject>(image, kNamespace, "Weft_Asset")
        .Field("instanceId", &A::instanceId, sr::kFieldPrivate)
        .Field("nameHash", &A::nameHash)
        .Field("materialNameHash", &A::materialNameHash)
        .Field("material", &A::material);
    RegisterFontAsset(image);
    using G = Weft_ColorGradient;
    sr::DefineClass<G, SedgeEngine::ScriptableObject>(image, kNamespace, "Weft_ColorGradient")
        .Field("gradientMode", &G::gradientMode)
        .Field("cornerTopLeft", &G::cornerTopLeft)
        .Field("cornerTopRight", &G::cornerTopRight)
        .Field("cornerBottomLeft", &G::cornerBottomLeft)
        .Field("cornerBottomRight", &G::cornerBottomRight);
}
}  // namespace RichText
