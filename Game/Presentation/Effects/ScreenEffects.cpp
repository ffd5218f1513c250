/*
 * Draws a camera's image through a shader material, and separately turns a UI element every frame.
 * Both OnRenderImage methods gather their fields and hand them to the shared Render, which finds
 * the shader, rebuilds the material and blits. Shader and material are passed as references to the
 * component's own fields, so a found shader is reused and the previous frame's material can be
 * destroyed on the next. Spinner relies on Start having cached its rect before Update runs.
 */
#include "Game/Presentation/Effects/ScreenEffects.h"

#include "Game/Presentation/PresentationConstants.h"
#include "Game/Presentation/TransformWrite.h"
#include "ScriptAPI/CoreModule/Graphics.h"
#include "ScriptAPI/CoreModule/Material.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Texture.h"
#include "ScriptAPI/CoreModule/Time.h"

using SedgeEngine::Material;
using SedgeEngine::Object;
using SedgeEngine::Shader;

// The table is made on the first call and kept in a function static, so callers share one instance
// whose entries are not tied to any component's lifetime. Render does not use it.
System::Collections::Generic::Dictionary<System::String*, System::Object*>* ScreenEffectBase::SharedTable()
{
    static System::Collections::Generic::Dictionary<System::String*, System::Object*>* s_Table = nullptr;
    if (s_Table == nullptr)
        s_Table = sr::New<System::Collections::Generic::Dictionary<System::String*, System::Object*>>();
    return s_Table;
}

void ScreenEffectBase::Render(SedgeEngine::RenderTexture* source, SedgeEngine::RenderTexture* destination, const char* shaderName,
                              Shader*& shader, Material*& material, SedgeEngine::Color tint, SedgeEngine::Texture* texture,
                              bool withTexture, const float (&amounts)[4])
{
    // A shader already in the field wins and the name is ignored. If the lookup fails, it is tried
    // again on the next frame.
    if (!Object::op_Implicit(shader))
        shader = Shader::Find(sr::Str(shaderName));
    // The old material goes before its pointer is overwritten; otherwise every frame would leave
    // one behind. This also applies to a material put in the field from outside, and it happens
    // even when no shader is found.
    if (Object::op_Implicit(material))
    {
        Object::DestroyImmediate(material);
        material = nullptr;
    }
    if (Object::op_Implicit(shader))
    {
        material = sr::New<Material>(shader);
        // Keeps this throwaway object out of saved scenes; the destroy above is what disposes of
        // it.
        material->set_hideFlags(SedgeEngine::HideFlags::HideAndDontSave);
        // Properties the shader does not have are skipped, which lets one list of settings serve
        // different shaders.
        auto set = [&](const char* name, auto&& apply) {
            System::String* property = sr::Str(name);
            if (material->HasProperty(property))
                apply(property);
        };
        set(Presentation::kEffectTintProperty, [&](System::String* p) { material->SetColor(p, tint); });
        // The flag tells an effect without a texture slot from one whose texture is merely unset:
        // the latter still assigns null to the property.
        if (withTexture)
            set(Presentation::kEffectTextureProperty, [&](System::String* p) { material->SetTexture(p, texture); });
        for (int i = 0; i < 4; ++i)
            set(Presentation::kEffectAmountProperties[i], [&](System::String* p) { material->SetFloat(p, amounts[i]); });
    }
    if (Object::op_Implicit(shader) && Object::op_Implicit(material))
        SedgeEngine::Graphics::Blit(source, destination, material, -1);
    else
        // Without the effect the camera's image still has to reach its target.
        SedgeEngine::Graphics::Blit(source, destination);
}

void TexturedScreenEffect::OnRenderImage(SedgeEngine::RenderTexture* source, SedgeEngine::RenderTexture* destination)
{
    // The order matters: Render pairs each amount with the property name at the same index.
    const float amounts[4] = {amountA, amountB, amountC, amountD};
    Render(source, destination, Presentation::kTexturedEffectShader, shader, material, tint, texture, true, amounts);
}

void TintScreenEffect::OnRenderImage(SedgeEngine::RenderTexture* source, SedgeEngine::RenderTexture* destination)
{
    const float amounts[4] = {amountA, amountB, amountC, amountD};
    // The null texture is never read, because withTexture is false.
    Render(source, destination, Presentation::kTintEffectShader, shader, material, tint, nullptr, false, amounts);
}

void Spinner::Start()
{
    rect = SedgeEngine::Typed::GetComponent<SedgeEngine::RectTransform>(this);
}

void Spinner::Update()
{
    // Scaling by the frame time makes the turn independent of frame rate: at 400 degrees per
    // second a 0.02 s frame turns 8 degrees.
    Presentation::TransformWrite::Rotate(&*sr::Ref<SedgeEngine::RectTransform>(rect), SedgeEngine::Vector3{0.0f, 0.0f, speed * SedgeEngine::Time::get_deltaTime()});
}

void RegisterScreenEffects(sr::Image* image)
{
    using SedgeEngine::MonoBehaviour;
    using X = TexturedScreenEffect;
    using T = TintScreenEffect;
    // The base is registered ahead of the two effects that name it as their parent.
    sr::DefineClass<ScreenEffectBase, MonoBehaviour>(image, "", "ScreenEffectBase")
        .Method<&ScreenEffectBase::get_sharedFlag>("get_sharedFlag")
        .Method<&ScreenEffectBase::set_sharedFlag>("set_sharedFlag", {"value"});
    sr::DefineClass<X, ScreenEffectBase>(image, "", "TexturedScreenEffect")
        .Field("tint", &X::tint)
        .Field("texture", &X::texture)
        .Field("amountA", &X::amountA)
        .Field("amountB", &X::amountB)
        .Field("amountC", &X::amountC)
        .Field("amountD", &X::amountD)
        .Field("shader", &X::shader)
        .Field("material", &X::material)
        .Method<&X::OnRenderImage>("OnRenderImage", {"source", "destination"});
    sr::DefineClass<T, ScreenEffectBase>(image, "", "TintScreenEffect")
        .Field("tint", &T::tint)
        .Field("amountA", &T::amountA)
        .Field("amountB", &T::amountB)
        .Field("amountC", &T::amountC)
        .Field("amountD", &T::amountD)
        .Field("shader", &T::shader)
        .Field("material", &T::material)
        .Method<&T::OnRenderImage>("OnRenderImage", {"source", "destination"});
    sr::DefineClass<Spinner, MonoBehaviour>(image, "", "Spinner")
        .Field("rect", &Spinner::rect)
        .Field("speed", &Spinner::speed)
        .Method<&Spinner::Start>("Start")
        .Method<&Spinner::Update>("Update");
}
