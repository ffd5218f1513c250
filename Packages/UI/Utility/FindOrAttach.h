#pragma once
// The game object's component of type T, or a new one when it has none.
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "ScriptAPI/CoreModule/GameObject.h"

namespace SedgeEngine::UI
{
template<class T>
T* FindOrAttach(GameObject* go)
{
    System::Type* type = sr::TypeObjectOf(sr::ClassOf<T>());
    T* found = static_cast<T*>(go->GetComponent(type));
    if (Object::op_Implicit(found))
        return found;
    return static_cast<T*>(go->AddComponent(type));
}
}  // namespace SedgeEngine::UI
