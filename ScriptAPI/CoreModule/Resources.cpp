/*
 * Carries untyped asset lookups and the text of a text asset from scripts to the engine, and
 * publishes both classes in the script image. The members go through engine calls held in static
 * slots and turn the raw object pointer or array that comes back into the script type.
 * RegisterResources binds these same functions under their script names, so a changed signature
 * has to be changed there too.
 */
#include "ScriptAPI/CoreModule/Resources.h"

namespace SedgeEngine
{
namespace
{
using String = System::String;
// Calling a slot gives the function pointer, and the second pair of parentheses makes the call.
// The compiler cannot compare the signature string with the pointer type, so the two have to be
// changed together.
sr::InternalCall<String* (*)(ScriptObjectPtr)> s_GetText("SedgeEngine.TextAsset::get_text()");
sr::InternalCall<ScriptObjectPtr (*)(String*, System::Type*)> s_Load("SedgeEngine.Resources::Load(System.String,System.Type)");
sr::InternalCall<System::Array* (*)(String*, System::Type*)> s_LoadAll("SedgeEngine.Resources::LoadAll(System.String,System.Type)");
sr::InternalCall<System::Array* (*)(System::Type*)> s_FindObjectsOfTypeAll("SedgeEngine.Resources::FindObjectsOfTypeAll(System.Type)");
sr::InternalCall<ScriptObjectPtr (*)(System::Type*, String*)> s_GetBuiltinResource(
    "SedgeEngine.Resources::GetBuiltinResource(System.Type,System.String)");
}

String* TextAsset::get_text() { return s_GetText()(this); }

SedgeEngine::Object* Resources::Load(String* path) { return Load(path, TypeOf<SedgeEngine::Object>()); }
SedgeEngine::Object* Resources::Load(String* path, System::Type* systemTypeInstance) { return FromEngine<SedgeEngine::Object>(s_Load()(path, systemTypeInstance)); }
sr::Array<SedgeEngine::Object*>* Resources::LoadAll(String* path, System::Type* systemTypeInstance)
{
    // The engine hands back a plain System.Array. This cast checks neither the array nor its
    // elements.
    return static_cast<sr::Array<SedgeEngine::Object*>*>(s_LoadAll()(path, systemTypeInstance));
}
sr::Array<SedgeEngine::Object*>* Resources::FindObjectsOfTypeAll(System::Type* type)
{
    return static_cast<sr::Array<SedgeEngine::Object*>*>(s_FindObjectsOfTypeAll()(type));
}
SedgeEngine::Object* Resources::GetBuiltinResource(System::Type* type, String* path) { return FromEngine<SedgeEngine::Object>(s_GetBuiltinResource()(type, path)); }

void RegisterResources(sr::Image* image)
{
    sr::DefineClass<TextAsset, Object>(image, "SedgeEngine", "TextAsset")
        .Method<&TextAsset::get_text>("get_text")
        .VirtualMethod<&TextAsset::ToString>("ToString");
    using R = Resources;
    // Load has two plain overloads, and templates share names with these members, so a cast picks
    // the one function meant.
    sr::DefineClass<R, System::Object>(image, "SedgeEngine", "Resources")
        .Method<static_cast<SedgeEngine::Object* (*)(String*)>(&R::Load)>("Load", {"path"})
        .Method<static_cast<SedgeEngine::Object* (*)(String*, System::Type*)>(&R::Load)>("Load", {"path", "systemTypeInstance"})
        .Method<static_cast<sr::Array<SedgeEngine::Object*>* (*)(String*, System::Type*)>(&R::LoadAll)>("LoadAll", {"path", "systemTypeInstance"})
        .Method<static_cast<sr::Array<SedgeEngine::Object*>* (*)(System::Type*)>(&R::FindObjectsOfTypeAll)>("FindObjectsOfTypeAll", {"type"})
        .Method<static_cast<SedgeEngine::Object* (*)(System::Type*, String*)>(&R::GetBuiltinResource)>("GetBuiltinResource", {"type", "path"});
}
}
