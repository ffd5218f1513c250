#include "Packages/UI/RichText/Assets.h"

#include "Packages/UI/RichText/RichTextComponent.h"

namespace RichText
{
System::String* Weft_Asset::materialName()
{
    return SedgeEngine::Object::op_Implicit(material) ? material->get_name() : sr::EmptyString();
}

void RegisterRichTextAssets(sr::Image* image)
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    s_Registered = true;
    using A = Weft_Asset;
    sr::DefineClass<A, SedgeEngine::ScriptableObject>(image, kNamespace, "Weft_Asset")
        .Field("instanceId", &A::instanceId, sr::kFieldPrivate)
        .Field("nameHash", &A::nameHash)
        .Field("materialNameHash", &A::materialNameHash)
        .Field("material", &A::material);
    sr::DefineClass<Weft_FontAsset, A>(image, kNamespace, "Weft_FontAsset");
    sr::DefineClass<Weft_SpriteAsset, A>(image, kNamespace, "Weft_SpriteAsset");
    sr::DefineClass<Weft_ColorGradient, SedgeEngine::ScriptableObject>(image, kNamespace, "Weft_ColorGradient");
}
}  // namespace RichText
