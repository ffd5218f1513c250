#include "Bindings/ResourcesBindings.h"

#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/ScriptingServices.h"
#include "Runtime/Scripting/TextAsset.h"

namespace
{
// This build's data has no resources store yet: a path holds nothing, so a
// load finds nothing (and logs nothing), after the argument checks.
ScriptingObjectPtr Resources_Load(System::String* path, System::Type* systemTypeInstance)
{
    (void)path;
    NotNullOrRaise(systemTypeInstance, "systemTypeInstance");
    return nullptr;
}

System::Array* Resources_LoadAll(System::String* path, System::Type* systemTypeInstance)
{
    NotNullOrRaise(path, "path");
    NotNullOrRaise(systemTypeInstance, "systemTypeInstance");
    return ScriptingArrayFromObjects(FindManagedClass("SedgeEngine.CoreModule.dll", "SedgeEngine", "Object"), nullptr, 0);
}

// Every live object of the type, assets and inactive objects included.
ScriptingObjectPtr Resources_FindObjectsOfTypeAll(System::Type* type)
{
    return FindObjectsOfType(type, kFindAllObjects);
}

ScriptingObjectPtr Resources_GetBuiltinResource(System::Type* type, System::String* path)
{
    NotNullOrRaise(type, "type");
    MarshalledString name(path);
    if (name.ToCore().empty())
        RaiseArgumentException("Invalid path");
    return nullptr;
}

System::String* TextAsset_get_text(ScriptingObjectPtr self)
{
    return ScriptingStringFromCore(SelfOrRaise<TextAsset>(self).GetScriptText());
}
}

void RegisterBindings_SedgeEngine_Resources()
{
    AddInternalCall("SedgeEngine.Resources::Load", &Resources_Load);
    AddInternalCall("SedgeEngine.Resources::LoadAll", &Resources_LoadAll);
    AddInternalCall("SedgeEngine.Resources::FindObjectsOfTypeAll", &Resources_FindObjectsOfTypeAll);
    AddInternalCall("SedgeEngine.Resources::GetBuiltinResource", &Resources_GetBuiltinResource);
}

void RegisterBindings_SedgeEngine_TextAsset()
{
    AddInternalCall("SedgeEngine.TextAsset::get_text", &TextAsset_get_text);
}
