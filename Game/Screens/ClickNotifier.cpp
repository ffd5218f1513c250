/*
 * Passes a touch on the object to the listeners of a shared event, and registers the component
 * with its handlers.
 */
#include "Game/Screens/ClickNotifier.h"

#include "ScriptAPI/CoreModule/GameObject.h"

void ClickNotifier::OnTouched()
{
    if (!Clicked.HasHandlers())
        return;
    // Set before the raise, so a handler already reads it as true.
    clickReported = true;
    Clicked.Raise(get_gameObject());
}

void RegisterClickNotifier(sr::Image* image)
{
    using C = ClickNotifier;
    sr::DefineClass<C, SedgeEngine::MonoBehaviour>(image, "", "ClickNotifier")
        .StaticField("clickReported", &C::clickReported)
        .Method<&C::AddClickedHandler>("AddClickedHandler", {"handler"})
        .Method<&C::RemoveClickedHandler>("RemoveClickedHandler", {"handler"})
        .Method<&C::OnTouched>("OnTouched");
}
