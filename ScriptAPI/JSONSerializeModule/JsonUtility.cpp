/*
 * Checks the arguments of the two public JSON methods and passes them to one engine call that does
 * the parsing. A null target object asks for a new instance, while a given one is filled in place.
 */
#include "ScriptAPI/JSONSerializeModule/JsonUtility.h"

namespace SedgeEngine
{
namespace
{
sr::InternalCall<System::Object* (*)(System::String*, System::Object*, System::Type*)> s_FromJsonInternal(
    "SedgeEngine.JsonUtility::FromJsonInternal(System.String,System.Object,System.Type)");

// Engine objects are made by the engine, and abstract classes, interfaces and
// open generic classes cannot be made at all.
void CheckFillable(sr::Class* klass, bool newInstance)
{
    // The name is needed for the error texts alone.
    const std::string name = klass->FullName();
    // Engine objects are refused for new instances but may be overwritten. If the base class is
    // not found, this test is skipped.
    sr::Class* engineObject = sr::FindClass("SedgeEngine", "Object");
    if (newInstance && engineObject != nullptr && sr::IsSubclassOf(klass, engineObject))
        sr::Raise<System::ArgumentException>(("Cannot deserialize JSON to new instances of type '" + name + ".'").c_str());
    // Value types are exempt from this test.
    if (klass->valueType == false && (klass->IsAbstract() || klass->IsInterface() || klass->isGenericDefinition))
        sr::Raise<System::ArgumentException>(("Cannot deserialize JSON to the abstract or generic type '" + name + "'.").c_str());
}
}

System::Object* JsonUtility::FromJson(System::String* json, System::Type* type)
{
    // Tested before the type, so an empty text gives null even when the type is null too.
    if (System::String::IsNullOrEmpty(json))
        return nullptr;
    if (type == nullptr)
        sr::Raise(sr::NewArgumentNullException("type"));
    CheckFillable(sr::ClassFromTypeObject(type), true);
    return FromJsonInternal(json, nullptr, type);
}

void JsonUtility::FromJsonOverwrite(System::String* json, System::Object* objectToOverwrite)
{
    if (System::String::IsNullOrEmpty(json))
        return;
    if (objectToOverwrite == nullptr)
        sr::Raise(sr::NewArgumentNullException("objectToOverwrite"));
    // The class comes from the object itself, so a derived object is checked and filled as its own
    // class, whatever type the caller holds it by.
    CheckFillable(objectToOverwrite->GetClass(), false);
    // The result is dropped, since the caller already holds the object.
    FromJsonInternal(json, objectToOverwrite, objectToOverwrite->GetType());
}

System::Object* JsonUtility::FromJsonInternal(System::String* json, System::Object* objectToOverwrite, System::Type* type)
{
    return s_FromJsonInternal()(json, objectToOverwrite, type);
}

void RegisterJSONSerializeModule(sr::Image* image)
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    s_Registered = true;
    // FromJsonInternal is marked private, so script code is meant to come in through the two
    // checked methods.
    sr::DefineClass<JsonUtility, System::Object>(image, "SedgeEngine", "JsonUtility")
        .Method<static_cast<System::Object* (*)(System::String*, System::Type*)>(&JsonUtility::FromJson)>("FromJson", {"json", "type"})
        .Method<&JsonUtility::FromJsonOverwrite>("FromJsonOverwrite", {"json", "objectToOverwrite"})
        .Method<&JsonUtility::FromJsonInternal>("FromJsonInternal", {"json", "objectToOverwrite", "type"}, sr::kMethodPrivate);
}
}
