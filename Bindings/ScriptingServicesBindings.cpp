#include "Bindings/ScriptingServicesBindings.h"

#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingServices.h"

void SendMessageFromScript(GameObject& gameObject, System::String* methodName, ScriptingObjectPtr value, bool broadcast)
{
    MarshalledString name(methodName);
    const char* text = name.ToCore().c_str();
    if (broadcast)
        BroadcastMessageToHierarchy(gameObject, text, value, kCallFromScript);
    else
        SendMessageToGameObject(gameObject, text, value, kCallFromScript);
}
