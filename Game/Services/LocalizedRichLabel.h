#pragma once
// The localised label of rich-text components: sets the text of the rich-text
// component on its own object to the keyed text while enabled, and again at
// every language change.
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

struct LocalizedRichLabel : SedgeEngine::MonoBehaviour
{
    System::String* key;
    void OnEnable();
    void OnDisable();
    void Refresh();
};

void RegisterLocalizedRichLabel(sr::Image* image);
