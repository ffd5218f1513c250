/*
 * Turns the script's method name into native text and forwards it, marked kCallFromScript; the
 * converted text is a temporary that lives only until the forwarding statement ends.
 */
#include "Bindings/ScriptingServicesBindings.h"

#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingServices.h"

void ScriptingSendMessage(GameObject& gameObject, System::String* methodName, ScriptingObjectPtr value)
{
    MarshalledString name(methodName);
    SendMessageToGameObject(gameObject, name.ToCore().c_str(), value, kCallFromScript);
}

void ScriptingBroadcastMessage(GameObject& gameObject, System::String* methodName, ScriptingObjectPtr value)
{
    MarshalledString name(methodName);
    BroadcastMessageToHierarchy(gameObject, name.ToCore().c_str(), value, kCallFromScript);
}
