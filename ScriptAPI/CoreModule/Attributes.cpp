/*
 * Answers the engine's questions about script classes by reading the attributes declared on them,
 * and registers the attribute classes with the script runtime. DeclaredAttributes collects what
 * one class declares itself; the AttributeHelperEngine methods call it for class after class while
 * climbing from a type to its bases. They differ in which declaration wins: the nearest, the
 * topmost, or all of them together. The equality and hash methods of a few attribute and reference
 * types are here too.
 */
#include "ScriptAPI/CoreModule/Attributes.h"

#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "Platform/ScriptRuntime/System/Text.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace SedgeEngine
{
namespace
{
// Walks from the type to its bases, stopping before the script-component base.
template<class F>
void WalkToScriptBase(System::Type* type, F&& visit)
{
    // The type itself is visited first, and MonoBehaviour is never visited. A type that does not
    // derive from it is followed until the parent is null. The visitor ends the walk early by
    // returning false.
    const sr::Class* stop = sr::ClassOf<MonoBehaviour>();
    for (sr::Class* klass = sr::ClassFromTypeObject(type); klass != nullptr && klass != stop; klass = klass->parent)
        if (!visit(klass))
            return;
}
}

// Looks at the class's own entries only, so callers do the climbing. The result is never a null
// array: a null class or one without matches gives length 0, which is why callers read the length
// unchecked.
sr::Array<System::Object*>* DeclaredAttributes(sr::Class* klass, sr::Class* attributeClass)
{
    auto* found = sr::New<System::Collections::Generic::List<System::Object*>>();
    if (klass != nullptr)
        for (const sr::AttributeEntry& entry : klass->attributes)
            if (sr::IsSubclassOf(entry.GetClass(), attributeClass, false) || entry.GetClass() == attributeClass)
                found->Add(entry.Instantiate());
    return found->ToArray();
}

// Compares by text: two attributes holding "0.0f" are equal even as separate objects. A null value
// matches only another null value, and an object of another class matches nothing.
bool ParameterDefaultAttribute::Equals(System::Object* other)
{
    auto* that = sr::As<ParameterDefaultAttribute>(other);
    if (that == nullptr)
        return false;
    if (m_Value == nullptr)
        return that->m_Value == nullptr;
    return System::String::Equals(m_Value, that->m_Value);
}

int32_t ParameterDefaultAttribute::GetHashCode()
{
    // Hashing the text keeps the hash in step with Equals for values that are not null.
    return m_Value == nullptr ? System::Attribute::GetHashCode() : m_Value->GetHashCode();
}

ReturnTypeRuleAttribute::ReturnTypeRuleAttribute(System::Object* boxedEnumValue)
{
    // The rule is stored as text here as well, so ToString works the same whichever constructor
    // ran.
    m_Rule = sr::FormatObject(boxedEnumValue, nullptr);
}

// Compares the engine pointers, not the script objects, so two wrappers around the same address
// are equal. A null reference also equals a wrapper whose m_Ptr is null. The order of the tests
// matters: once the case of both being null is gone, the other side can be dereferenced.
bool TrackedReference::op_Equality(TrackedReference* x, TrackedReference* y)
{
    if (x == nullptr && y == nullptr)
        return true;
    if (x == nullptr)
        return y->m_Ptr == nullptr;
    if (y == nullptr)
        return x->m_Ptr == nullptr;
    return x->m_Ptr == y->m_Ptr;
}

bool TrackedReference::Equals(System::Object* o)
{
    // Sharing op_Equality means that a null argument equals this object when its m_Ptr is null.
    return op_Equality(sr::As<TrackedReference>(o), this);
}

// Finds the topmost marked class. With C deriving from B, B from A, and the marker on C and A,
// found is first C and then A, so A is returned. Without a marker the result is null.
System::Type* AttributeHelperEngine::GetParentTypeDisallowingMultipleInclusion(System::Type* type)
{
    sr::Class* found = nullptr;
    WalkToScriptBase(type, [&](sr::Class* klass) {
        if (DeclaredAttributes(klass, sr::ClassOf<DisallowMultipleComponent>())->get_Length() > 0)
            found = klass;
        // Never stops early, since a marked class higher up has to replace the one found so far.
        return true;
    });
    return found != nullptr ? sr::TypeObjectOf(found) : nullptr;
}

// Gathers the required types of a class and its script bases, nearest class first, without
// removing duplicates. The result takes one of three forms: null when no attribute is found, a
// fixed array of three slots that may contain nulls, or a list of exact length without nulls.
// Callers must therefore tolerate null entries.
sr::Array<System::Type*>* AttributeHelperEngine::GetRequiredComponents(System::Type* klass)
{
    if (klass == nullptr)
        return nullptr;
    System::Collections::Generic::List<System::Type*>* list = nullptr;
    sr::Array<System::Type*>* direct = nullptr;
    const sr::Class* scriptBase = sr::ClassOf<MonoBehaviour>();
    WalkToScriptBase(klass, [&](sr::Class* k) {
        sr::Array<System::Object*>* attributes = DeclaredAttributes(k, sr::ClassOf<RequireComponent>());
        for (int32_t i = 0; i < attributes->get_Length(); ++i)
        {
            auto* require = sr::Cast<RequireComponent>((*attributes)[i]);
            // One attribute right below the script-component base: its three slots as they are.
            if (list == nullptr && attributes->get_Length() == 1 && k->parent == scriptBase)
            {
                // A lone attribute naming only Rigidbody gives {Rigidbody, null, null}. This path
                // also serves a derived class without attributes of its own, because list is still
                // null when the walk reaches the base.
                direct = sr::Array<System::Type*>::New(3);
                (*direct)[0] = require->m_Type0;
                (*direct)[1] = require->m_Type1;
                (*direct)[2] = require->m_Type2;
                // Leaves the attribute loop and ends the walk; the next parent would be the script
                // base anyway.
                return false;
            }
            // Once a nearer class has created the list, the shortcut above is closed. A derived
            // class requiring A over a base requiring B gives {A, B}. An attribute with three null
            // types still creates the list, so the result is then an empty array, not null.
            if (list == nullptr)
                list = sr::New<System::Collections::Generic::List<System::Type*>>();
            for (System::Type* t : {require->m_Type0, require->m_Type1, require->m_Type2})
                if (t != nullptr)
                    list->Add(t);
        }
        return true;
    });
    if (direct != nullptr)
        return direct;
    return list != nullptr ? list->ToArray() : nullptr;
}

// Gives 2 for ExecuteAlways, 1 for ExecuteInEditMode and 0 for neither. The nearest class carrying
// either one decides: ExecuteInEditMode on the derived class gives 1 even if its base has
// ExecuteAlways.
int32_t AttributeHelperEngine::CheckIsEditorScript(System::Type* klass)
{
    int32_t result = 0;
    WalkToScriptBase(klass, [&](sr::Class* k) {
        // Tested first, so a class that carries both attributes gives 2.
        if (DeclaredAttributes(k, sr::ClassOf<ExecuteAlways>())->get_Length() > 0)
            result = 2;
        else if (DeclaredAttributes(k, sr::ClassOf<ExecuteInEditMode>())->get_Length() > 0)
            result = 1;
        return result == 0;
    });
    return result;
}

int32_t AttributeHelperEngine::GetDefaultExecutionOrderFor(System::Type* klass)
{
    // The nearest declaration wins: 10 on the class and 5 on its base gives 10. A class without
    // the attribute gets 0, the same as one that declares 0.
    DefaultExecutionOrder* order = FindAttribute<DefaultExecutionOrder>(klass);
    return order != nullptr ? order->m_Order : 0;
}

System::Object* AttributeHelperEngine::FindAttributeOfClass(System::Type* type, sr::Class* attributeClass)
{
    // Unlike WalkToScriptBase, this climbs through MonoBehaviour up to the root class. Within one
    // class, the first matching entry is returned.
    for (sr::Class* klass = sr::ClassFromTypeObject(type); klass != nullptr; klass = klass->parent)
    {
        sr::Array<System::Object*>* attributes = DeclaredAttributes(klass, attributeClass);
        if (attributes->get_Length() > 0)
            return (*attributes)[0];
    }
    return nullptr;
}

void RegisterAttributeClasses(sr::Image* image)
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    // Set before the first definition, so a call that comes in again during registration returns
    // at once.
    s_Registered = true;
    const char* ns = "SedgeEngine";
    sr::DefineClass<RequireComponent, System::Attribute>(image, ns, "RequireComponent")
        .Field("m_Type0", &RequireComponent::m_Type0)
        .Field("m_Type1", &RequireComponent::m_Type1)
        .Field("m_Type2", &RequireComponent::m_Type2);
    sr::DefineClass<DisallowMultipleComponent, System::Attribute>(image, ns, "DisallowMultipleComponent");
    sr::DefineClass<DefaultExecutionOrder, System::Attribute>(image, ns, "DefaultExecutionOrder")
        .Field("m_Order", &DefaultExecutionOrder::m_Order, sr::kFieldPrivate)
        .Method<&DefaultExecutionOrder::get_order>("get_order");
    sr::DefineClass<ExcludeFromObjectFactoryAttribute, System::Attribute>(image, ns, "ExcludeFromObjectFactoryAttribute");
    sr::DefineClass<ExcludeFromPresetAttribute, System::Attribute>(image, ns, "ExcludeFromPresetAttribute");
    sr::DefineClass<ExecuteAlways, System::Attribute>(image, ns, "ExecuteAlways");
    sr::DefineClass<ExecuteInEditMode, System::Attribute>(image, ns, "ExecuteInEditMode");
    sr::DefineClass<ExtensionOfNativeClassAttribute, System::Attribute>(image, ns, "ExtensionOfNativeClassAttribute");
    sr::DefineClass<HideInInspector, System::Attribute>(image, ns, "HideInInspector");
    sr::DefineClass<ImageEffectOpaque, System::Attribute>(image, ns, "ImageEffectOpaque");
    sr::DefineClass<ImageEffectTransformsToLDR, System::Attribute>(image, ns, "ImageEffectTransformsToLDR");
    sr::DefineClass<DocumentationExclusionAttribute, System::Attribute>(image, ns, "DocumentationExclusionAttribute");
    sr::DefineClass<SerializeField, System::Attribute>(image, ns, "SerializeField");
    sr::DefineClass<ComponentMarkerAttribute, System::Attribute>(image, ns, "ComponentMarkerAttribute");
    // The script namespace is passed as a string and has to be written out here; it does not
    // follow from the C++ namespace.
    sr::DefineClass<Scripting::PreserveAttribute, System::Attribute>(image, "SedgeEngine.Scripting", "PreserveAttribute");
    sr::DefineClass<HelpURLAttribute, System::Attribute>(image, ns, "HelpURLAttribute").Field("m_Url", &HelpURLAttribute::m_Url);
    sr::DefineClass<ParameterDefaultAttribute, System::Attribute>(image, ns, "ParameterDefaultAttribute")
        .Field("m_Value", &ParameterDefaultAttribute::m_Value)
        .VirtualMethod<&ParameterDefaultAttribute::Equals>("Equals", {"obj"})
        .VirtualMethod<&ParameterDefaultAttribute::GetHashCode>("GetHashCode");
    sr::DefineClass<ReturnTypeRuleAttribute, System::Attribute>(image, ns, "ReturnTypeRuleAttribute")
        .Field("m_Rule", &ReturnTypeRuleAttribute::m_Rule)
        .VirtualMethod<&ReturnTypeRuleAttribute::ToString>("ToString");
    sr::DefineClass<ComponentMenuPath, System::Attribute>(image, ns, "ComponentMenuPath")
        .Field("m_Path", &ComponentMenuPath::m_Path)
        .Field("m_Order", &ComponentMenuPath::m_Order);
    sr::DefineClass<RuntimeInitializeOnLoadMethodAttribute, System::Attribute>(image, ns, "RuntimeInitializeOnLoadMethodAttribute")
        .Field("m_LoadType", &RuntimeInitializeOnLoadMethodAttribute::m_LoadType)
        .Method<&RuntimeInitializeOnLoadMethodAttribute::get_loadType>("get_loadType")
        .Method<&RuntimeInitializeOnLoadMethodAttribute::set_loadType>("set_loadType", {"value"});
    sr::DefineClass<Serialization::FormerlySerializedAsAttribute, System::Attribute>(image, "SedgeEngine.Serialization",
        "FormerlySerializedAsAttribute")
        .Field("m_oldName", &Serialization::FormerlySerializedAsAttribute::m_OldName)
        .Method<&Serialization::FormerlySerializedAsAttribute::get_oldName>("get_oldName");
    using MF = MovedFromAttribute;
    // The strings are the field names on the script side and differ from the C++ member names, so
    // renaming a member must leave them as they are.
    sr::DefineClass<MF, System::Attribute>(image, ns, "MovedFromAttribute")
        .Field("className", &MF::m_ClassName)
        .Field("nameSpace", &MF::m_Namespace)
        .Field("assembly", &MF::m_Assembly)
        .Field("classHasChanged", &MF::m_ClassHasChanged)
        .Field("nameSpaceHasChanged", &MF::m_NamespaceHasChanged)
        .Field("assemblyHasChanged", &MF::m_AssemblyHasChanged)
        .Field("autoUdpateAPI", &MF::m_AutoUpdateAPI);
    sr::DefineClass<SpaceAttribute, System::Attribute>(image, ns, "SpaceAttribute").Field("height", &SpaceAttribute::height);
    sr::DefineClass<TextAreaAttribute, System::Attribute>(image, ns, "TextAreaAttribute")
        .Field("minLines", &TextAreaAttribute::minLines)
        .Field("maxLines", &TextAreaAttribute::maxLines);
    sr::DefineClass<TooltipAttribute, System::Attribute>(image, ns, "TooltipAttribute").Field("tooltip", &TooltipAttribute::tooltip);
    // Derives from System::Object, unlike the attribute classes registered above it.
    sr::DefineClass<TrackedReference, System::Object>(image, ns, "TrackedReference")
        .Field("m_Ptr", &TrackedReference::m_Ptr, sr::kFieldPrivate)
        .Method<&TrackedReference::op_Equality>("op_Equality", {"x", "y"})
        .Method<&TrackedReference::op_Inequality>("op_Inequality", {"x", "y"})
        .VirtualMethod<&TrackedReference::Equals>("Equals", {"o"})
        .VirtualMethod<&TrackedReference::GetHashCode>("GetHashCode");
    using H = AttributeHelperEngine;
    // Private on the script side although public in C++. FindAttributeOfClass is not registered,
    // so it serves C++ callers only.
    sr::DefineClass<H, System::Object>(image, ns, "AttributeHelperEngine")
        .Method<&H::GetParentTypeDisallowingMultipleInclusion>("GetParentTypeDisallowingMultipleInclusion", {"type"}, sr::kMethodPrivate)
        .Method<&H::GetRequiredComponents>("GetRequiredComponents", {"klass"}, sr::kMethodPrivate)
        .Method<&H::CheckIsEditorScript>("CheckIsEditorScript", {"klass"}, sr::kMethodPrivate)
        .Method<&H::GetDefaultExecutionOrderFor>("GetDefaultExecutionOrderFor", {"klass"}, sr::kMethodPrivate);
}
}
