/*
 * Small scene components: a raycast filter that lets see-through parts of an image be clicked
 * through, a version label and a press logger. The filter works in two steps: Start stores the
 * image and checks that its texture can be read, then AcceptsRaycastAt samples that image's
 * texture under the pointer.
 */
#include "Game/Services/SceneHelpers.h"

#include "Game/GameCommon.h"
#include "Packages/UI/Core/CanvasScriptAPI.h"
#include "Packages/UI/Core/Image.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Sprite.h"
#include "ScriptAPI/CoreModule/Texture.h"
#include "ScriptAPI/IMGUIModule/GUIUtility.h"

namespace S = SedgeEngine;

void AlphaHitFilter::Start()
{
    image = S::Typed::GetComponent<S::UI::Image>(this);
    S::Texture2D* texture = sr::Ref<S::Sprite>(sr::Ref<S::UI::Image>(image)->get_sprite())->get_texture();
    // The image is already stored at this point, so a missing texture is logged but does not
    // disable the filter.
    if (!S::Object::op_Implicit(texture))
    {
        Game::LogError(kUnreadable);
        return;
    }
    try
    {
        // Reading every pixel once proves the texture readable.
        texture->GetPixels32();
    }
    catch (const sr::ScriptException& e)
    {
        // The engine's message gives the cause, and the fixed text after it names the consequence.
        // The exception goes no further.
        Game::LogError(sr::ToUtf8(sr::Ref<System::Exception>(e.Object())->get_Message()));
        Game::LogError(kUnreadable);
    }
}

bool AlphaHitFilter::AcceptsRaycastAt(S::Vector2 screenPoint, S::Camera* eventCamera)
{
    S::UI::Image* target = sr::Ref<S::UI::Image>(image).operator->();
    S::RectTransform* rectTransform = target->get_rectTransform();
    S::Vector2 local{};
    S::RectTransformUtility::ScreenPointToLocalPointInRectangle(rectTransform, screenPoint, eventCamera, local);
    const S::Rect rect = rectTransform->get_rect();
    const S::Vector2 pivot = rectTransform->get_pivot();
    // The local point is measured from the pivot, so adding the pivot gives a fraction of the
    // rectangle: with width 200, pivot 0.5 and local x 50, nx is 0.75.
    const float nx = pivot.x + local.x / rect.m_Width;
    const float ny = pivot.y + local.y / rect.m_Height;
    S::Sprite* sprite = sr::Ref<S::Sprite>(target->get_sprite()).operator->();
    const S::Rect spriteRect = sprite->get_textureRect();
    S::Texture2D* texture = sr::Ref<S::Texture2D>(sprite->get_texture()).operator->();
    // Moves the fraction into the sprite's own part of the texture, which matters when several
    // sprites share one. With nx 0.75, a part starting at 64 and 128 wide gives 160; in a texture
    // 256 wide that is sampled at 0.625.
    const float tx = spriteRect.m_XMin + nx * spriteRect.m_Width;
    const float ty = spriteRect.m_YMin + ny * spriteRect.m_Height;
    const S::Color sample = texture->GetPixelBilinear(tx / static_cast<float>(texture->get_width()), ty / static_cast<float>(texture->get_height()));
    // An alpha exactly at the threshold is rejected.
    return sample.a > kAlphaThreshold;
}

void VersionLabel::Awake()
{
    // A label that finds the flag already set returns before asking to be kept across scene loads.
    if (created)
        return;
    S::Object::DontDestroyOnLoad(get_gameObject());
    created = true;
}

void VersionLabel::OnGUI()
{
    S::GUI::Label(S::Rect{10.0f, 10.0f, 150.0f, 20.0f}, System::String::Concat(sr::Str(kPrefix), S::Application::get_version()));
}

void PressLogger::Press()
{
    Game::LogInfo(kText);
}

void RegisterSceneHelpers(sr::Image* image)
{
    using SedgeEngine::MonoBehaviour;
    sr::DefineClass<AlphaHitFilter, MonoBehaviour>(image, "", "AlphaHitFilter")
        .Interface<S::UI::IRaycastGate>()
        .Field("image", &AlphaHitFilter::image)
        .Method<&AlphaHitFilter::Start>("Start")
        .Method<&AlphaHitFilter::IsRaycastLocationValid>("IsRaycastLocationValid", {"screenPoint", "eventCamera"});
    sr::DefineClass<VersionLabel, MonoBehaviour>(image, "", "VersionLabel")
        .Method<&VersionLabel::Awake>("Awake")
        .Method<&VersionLabel::OnGUI>("OnGUI");
    sr::DefineClass<PressLogger, MonoBehaviour>(image, "", "PressLogger").Method<&PressLogger::Press>("Press");
}
