#include "Game/OptionsMenu.h"

#include "Game/EngineServices.h"

namespace Game
{
System::String* OptionsMenu::GetLanguage()
{
    EngineServices& engine = Engine();
    if (engine.HasKey(kLanguageKey))
        return sr::Str(engine.GetString(kLanguageKey, "").c_str());
    switch (engine.SystemLanguage())
    {
    case 14:
        return sr::Str(kFrench);
    case 15:
        return sr::Str(kGerman);
    case 22:
        return sr::Str(kJapanese);
    case 34:
        return sr::Str(kSpanish);
    default:
        return sr::Str(kDefaultLanguage);
    }
}

void OptionsMenu::SetLanguage(System::String* code)
{
    Engine().SetString(kLanguageKey, sr::ToUtf8(code));
}

bool OptionsMenu::ToggleOption(SavedOptions* options, int32_t option, bool deviceVibrates)
{
    sr::Ref<SavedOptions> o(options);
    switch (static_cast<OptionRow>(option))
    {
    case OptionRow::Music:
        o->musicOn = !o->musicOn;
        return false;
    case OptionRow::Effects:
        o->effectsOn = !o->effectsOn;
        return false;
    case OptionRow::Vibration:
        if (deviceVibrates)
            o->vibrationOn = !o->vibrationOn;
        return false;
    case OptionRow::Language:
        return true;
    default:
        return false;
    }
}

bool OptionsMenu::ChildMuted(SavedOptions* options, int32_t index)
{
    sr::Ref<SavedOptions> o(options);
    for (int32_t music : kMusicChildren)
        if (index == music)
            return !o->musicOn;
    return !o->effectsOn;
}
}
