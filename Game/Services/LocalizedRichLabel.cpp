/*
 * Connects a rich-text component to the localization manager in the same way as the plain labels:
 * enabling subscribes Refresh to LanguageChanged, and disabling removes it. The text is fetched
 * anew at each Refresh, so no copy is kept here that could go stale.
 */
#include "Game/Services/LocalizedRichLabel.h"

#include "Game/Services/LocalizationManager.h"
#include "Packages/UI/RichText/RichTextComponent.h"
#include "Packages/UI/UIModule.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"

void LocalizedRichLabel::OnEnable()
{
    LocalizationManager::LanguageChanged.Add(System::Action<>::New<&LocalizedRichLabel::Refresh>(this));
    // Catches up with a language change that was raised while the label was disabled.
    Refresh();
}

void LocalizedRichLabel::OnDisable()
{
    LocalizationManager::LanguageChanged.Remove(System::Action<>::New<&LocalizedRichLabel::Refresh>(this));
}

void LocalizedRichLabel::Refresh()
{
    auto* target = SedgeEngine::Typed::GetComponent<RichText::RichTextComponent>(this);
    // Needs a live manager; there is no fallback to the key or to texts given with Set.
    System::String* text = sr::Ref<LocalizationManager>(LocalizationManager::Live())->Text(key);
    sr::Ref<RichText::RichTextComponent>(target)->set_text(text);
}

void RegisterLocalizedRichLabel(sr::Image* image)
{
    // The label's target lives in the rich-text package, beside the UI framework.
    RichText::RegisterRichText(sr::GetOrCreateImage(SedgeEngine::UI::kUIAssembly));
    sr::DefineClass<LocalizedRichLabel, SedgeEngine::MonoBehaviour>(image, "", "LocalizedRichLabel")
        .Field("key", &LocalizedRichLabel::key)
        .Method<&LocalizedRichLabel::OnEnable>("OnEnable")
        .Method<&LocalizedRichLabel::OnDisable>("OnDisable")
        .Method<&LocalizedRichLabel::Refresh>("Refresh");
}
