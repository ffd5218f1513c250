#include "Game/Presentation/Match/ResultPanels.h"

#include "Game/Stores.h"
#include "Packages/Tween/LeanTween.h"
#include "Packages/UI/Core/Graphic.h"
#include "ScriptAPI/AudioModule/Audio.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Transform.h"

using SedgeEngine::Color;
using SedgeEngine::GameObject;
using SedgeEngine::Object;
using SedgeEngine::Vector3;
using SedgeEngine::UI::Graphic;

namespace
{
constexpr Color kClear{1.0f, 1.0f, 1.0f, 0.0f};
constexpr Color kOpaque{1.0f, 1.0f, 1.0f, 1.0f};

bool Alive(System::Object* target)
{
    return Object::op_Implicit(static_cast<Object*>(target));
}

Vector3 ReadAlpha(System::Object* g)
{
    return Vector3{static_cast<Graphic*>(g)->get_tint().a, 0.0f, 0.0f};
}

void WriteAlpha(System::Object* g, Vector3 v)
{
    auto* graphic = static_cast<Graphic*>(g);
    Color c = graphic->get_tint();
    c.a = v.x;
    graphic->set_tint(c);
}

// Read as -180..180, so a tween back from a negative angle takes the short way.
Vector3 ReadZ(System::Object* t)
{
    float z = static_cast<SedgeEngine::Transform*>(t)->get_localEulerAngles().z;
    if (z > 180.0f)
        z -= 360.0f;
    return Vector3{0.0f, 0.0f, z};
}

void WriteZ(System::Object* t, Vector3 v)
{
    auto* transform = static_cast<SedgeEngine::Transform*>(t);
    Vector3 euler = transform->get_localEulerAngles();
    euler.z = v.z;
    transform->set_localEulerAngles(euler);
}

System::Object* TransformOf(LTDescr* tween)
{
    return static_cast<GameObject*>(tween->target)->get_transform();
}

const TweenChannel kGraphicAlpha{nullptr, ReadAlpha, WriteAlpha, Alive, 1};
const TweenChannel kRotationZ{TransformOf, ReadZ, WriteZ, Alive, 4};

void PlayJingle(SedgeEngine::Component* jingle)
{
    auto* source = SedgeEngine::Typed::GetComponent<SedgeEngine::AudioSource>(sr::Ref<SedgeEngine::Component>(jingle));
    sr::Ref<SedgeEngine::AudioSource>(source)->Play();
}

void MuteUnlessMusic(SedgeEngine::Component* jingle, bool music)
{
    if (music)
        return;
    auto* source = SedgeEngine::Typed::GetComponent<SedgeEngine::AudioSource>(sr::Ref<SedgeEngine::Component>(jingle));
    sr::Ref<SedgeEngine::AudioSource>(source)->set_mute(true);
}

bool MusicOn()
{
    return sr::Ref<Game::SavedOptions>(Game::OptionsStore::Load())->musicOn;
}

template<class F>
void LastToFirst(GraphicList* list, F&& f)
{
    sr::Ref<GraphicList> graphics(list);
    for (int32_t i = graphics->get_Count() - 1; i >= 0; --i)
        f((*graphics)[i]);
}
}

LTDescr* ResultPanelTweens::FadeGraphic(Graphic* graphic, float to, float seconds)
{
    return LeanTween::custom(&*sr::Ref<Graphic>(graphic), &kGraphicAlpha, Vector3{to, 0.0f, 0.0f}, seconds);
}

LTDescr* ResultPanelTweens::RotateZ(GameObject* target, float to, float seconds)
{
    return LeanTween::custom(&*sr::Ref<GameObject>(target), &kRotationZ, Vector3{0.0f, 0.0f, to}, seconds);
}

void DrawResultPanel::Start()
{
    sr::Ref<Graphic>(headline)->set_tint(kClear);
    MuteUnlessMusic(jingle, MusicOn());
}

void DrawResultPanel::Show()
{
    ResultPanelTweens::FadeGraphic(headline, 1.0f, 1.0f);
    PlayJingle(jingle);
    ResultPanelTweens::FadeGraphic(leftArt, 1.0f, 2.0f)->setDelay(0.4f);
    ResultPanelTweens::FadeGraphic(rightArt, 1.0f, 2.0f)->setDelay(0.4f);
    LastToFirst(decorations, [](Graphic* g) { sr::Ref<Graphic>(g)->set_tint(kOpaque); });
}

void WinLoseResultPanel::Start()
{
    sr::Ref<Graphic>(headline)->set_tint(kClear);
    sr::Ref<Graphic>(subline)->set_tint(kClear);
    const bool music = MusicOn();
    MuteUnlessMusic(winJingle, music);
    MuteUnlessMusic(loseJingle, music);
}

void WinLoseResultPanel::Show(bool won)
{
    ResultPanelTweens::FadeGraphic(headline, 1.0f, 1.0f);
    ResultPanelTweens::FadeGraphic(subline, 1.0f, 1.0f);
    GameObject* left = sr::Ref<Graphic>(leftArt)->get_gameObject();
    GameObject* right = sr::Ref<Graphic>(rightArt)->get_gameObject();
    if (won)
    {
        PlayJingle(winJingle);
        ResultPanelTweens::FadeGraphic(leftArt, 1.0f, 1.5f)->setDelay(4.0f);
        ResultPanelTweens::FadeGraphic(rightArt, 1.0f, 1.5f)->setDelay(4.0f);
        LastToFirst(stars, [this](Graphic* star) {
            ResultPanelTweens::FadeGraphic(star, 1.0f, kStarStep)->setDelay(revealDelay);
            revealDelay += kStarStep;
        });
        ResultPanelTweens::RotateZ(left, -9.0f, 4.2f)->setDelay(5.0f);
        ResultPanelTweens::RotateZ(right, 9.0f, 4.2f)->setDelay(5.0f);
        return;
    }
    PlayJingle(loseJingle);
    ResultPanelTweens::FadeGraphic(leftArt, 1.0f, 2.0f)->setDelay(0.4f);
    ResultPanelTweens::FadeGraphic(rightArt, 1.0f, 2.0f)->setDelay(0.4f);
    LastToFirst(stars, [](Graphic* star) { sr::Ref<Graphic>(star)->set_tint(kOpaque); });
    ResultPanelTweens::RotateZ(left, 9.0f, 2.4f)->setDelay(2.4f);
    ResultPanelTweens::RotateZ(right, -9.0f, 2.4f)->setDelay(2.4f);
}

void RegisterResultPanels(sr::Image* image)
{
    using SedgeEngine::MonoBehaviour;
    using D = DrawResultPanel;
    using W = WinLoseResultPanel;
    sr::DefineClass<D, MonoBehaviour>(image, "", "DrawResultPanel")
        .Field("headline", &D::headline)
        .Field("decorations", &D::decorations)
        .Field("leftArt", &D::leftArt)
        .Field("rightArt", &D::rightArt)
        .Field("jingle", &D::jingle)
        .Method<&D::Start>("Start")
        .Method<&D::Show>("Show");
    sr::DefineClass<W, MonoBehaviour>(image, "", "WinLoseResultPanel")
        .Field("headline", &W::headline)
        .Field("subline", &W::subline)
        .Field("stars", &W::stars)
        .Field("leftArt", &W::leftArt)
        .Field("rightArt", &W::rightArt)
        .Field("winJingle", &W::winJingle)
        .Field("loseJingle", &W::loseJingle)
        .Field("revealDelay", &W::revealDelay)
        .Method<&W::Start>("Start")
        .Method<&W::Show>("Show", {"won"});
}
