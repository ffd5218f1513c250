/*
 * Passes a tap on to the shared Tapped event, setting handled first so that listeners find it set.
 */
#include "Game/Screens/TapRelay.h"

#include "ScriptAPI/CoreModule/GameObject.h"

void TapRelay::OnTapped()
{
    if (!get_enabled())
        return;
    handled = true;
    Tapped.Raise(get_gameObject());
}

void RegisterTapRelay(sr::Image* image)
{
    sr::DefineClass<TapRelay, SedgeEngine::MonoBehaviour>(image, "", "TapRelay").Method<&TapRelay::OnTapped>("OnTapped");
}
