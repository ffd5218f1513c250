#pragma once
// What the message calls of game objects and components share: a method called
// by name on the script components of a game object (broadcast: and of every
// descendant), from script code.
#include "Runtime/Core/ScriptingTypes.h"

class GameObject;
namespace System
{
struct String;
}

// Nothing happens for an inactive game object; a missing receiver is not reported.
void ScriptingSendMessage(GameObject& gameObject, System::String* methodName, ScriptingObjectPtr value);
// The same on the game object and every descendant.
void ScriptingBroadcastMessage(GameObject& gameObject, System::String* methodName, ScriptingObjectPtr value);
