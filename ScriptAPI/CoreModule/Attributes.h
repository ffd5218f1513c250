#pragma once
// Attribute classes that script components carry and the engine reads back:
// the components a script needs on its game object, the class that allows only
// one instance per game object, and a script's default execution order.
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace SedgeEngine
{
// A type argument of an attribute declaration. Metadata may not hold script
// objects, so the type is named by its class and becomes a System.Type when
// the attribute instance is made:
//   .Attribute<RequireComponent>(TypeOf<Rigidbody>())
struct AttributeType
{
    sr::Class* (*resolve)();
    System::Type* Get() const { return resolve != nullptr ? sr::TypeObjectOf(resolve()) : nullptr; }
};
template<class T>
AttributeType TypeOf()
{
    return AttributeType{&sr::ClassOf<T>};
}

// The engine reads all three type fields; null ones are skipped.
struct RequireComponent : System::Attribute
{
    System::Type* m_Type0;
    System::Type* m_Type1;
    System::Type* m_Type2;

    explicit RequireComponent(System::Type* requiredComponent) { m_Type0 = requiredComponent; }
    RequireComponent(System::Type* requiredComponent, System::Type* requiredComponent2)
    {
        m_Type0 = requiredComponent;
        m_Type1 = requiredComponent2;
    }
    explicit RequireComponent(AttributeType requiredComponent) : RequireComponent(requiredComponent.Get()) {}
    RequireComponent(AttributeType requiredComponent, AttributeType requiredComponent2)
        : RequireComponent(requiredComponent.Get(), requiredComponent2.Get())
    {
    }
};

// Marker: a game object holds at most one component of the marked class or
// of classes derived from it.
struct DisallowMultipleComponent : System::Attribute
{
};

struct DefaultExecutionOrder : System::Attribute
{
    int32_t m_Order;

    explicit DefaultExecutionOrder(int32_t order) { m_Order = order; }
    int32_t get_order() { return m_Order; }
};

// Marker attributes without data: their presence is all that counts.
#define SEDGE_MARKER_ATTRIBUTE(Name) \
    struct Name : System::Attribute  \
    {                                \
    }
SEDGE_MARKER_ATTRIBUTE(ExcludeFromObjectFactoryAttribute);
SEDGE_MARKER_ATTRIBUTE(ExcludeFromPresetAttribute);
SEDGE_MARKER_ATTRIBUTE(ExecuteAlways);
SEDGE_MARKER_ATTRIBUTE(ExecuteInEditMode);
SEDGE_MARKER_ATTRIBUTE(ExtensionOfNativeClassAttribute);
SEDGE_MARKER_ATTRIBUTE(HideInInspector);
SEDGE_MARKER_ATTRIBUTE(ImageEffectOpaque);
SEDGE_MARKER_ATTRIBUTE(ImageEffectTransformsToLDR);
SEDGE_MARKER_ATTRIBUTE(DocumentationExclusionAttribute);
SEDGE_MARKER_ATTRIBUTE(SerializeField);
SEDGE_MARKER_ATTRIBUTE(ComponentMarkerAttribute);
namespace Scripting
{
SEDGE_MARKER_ATTRIBUTE(PreserveAttribute);
}

struct HelpURLAttribute : System::Attribute
{
    System::String* m_Url;
    explicit HelpURLAttribute(System::String* url) { m_Url = url; }
};

// A parameter's default value as text ("0.0f", "Color.white").
struct ParameterDefaultAttribute : System::Attribute
{
    System::String* m_Value;
    explicit ParameterDefaultAttribute(System::String* value) { m_Value = value; }
    bool Equals(System::Object* other) override;
    int32_t GetHashCode() override;
};

// How a generic lookup's result type follows from its arguments.
struct ReturnTypeRuleAttribute : System::Attribute
{
    System::String* m_Rule;
    explicit ReturnTypeRuleAttribute(System::String* rule) { m_Rule = rule; }
    // From an enumeration value: its name.
    explicit ReturnTypeRuleAttribute(System::Object* boxedEnumValue);
    System::String* ToString() override { return m_Rule; }
};

struct ComponentMenuPath : System::Attribute
{
    System::String* m_Path;
    int32_t m_Order;
    explicit ComponentMenuPath(System::String* path, int32_t order = 0)
    {
        m_Path = path;
        m_Order = order;
    }
};

struct RuntimeInitializeOnLoadMethodAttribute : System::Attribute
{
    int32_t m_LoadType;
    RuntimeInitializeOnLoadMethodAttribute() {}
    explicit RuntimeInitializeOnLoadMethodAttribute(int32_t loadType) { m_LoadType = loadType; }
    int32_t get_loadType() { return m_LoadType; }
    void set_loadType(int32_t value) { m_LoadType = value; }
};

namespace Serialization
{
struct FormerlySerializedAsAttribute : System::Attribute
{
    System::String* m_OldName;
    explicit FormerlySerializedAsAttribute(System::String* oldName) { m_OldName = oldName; }
    System::String* get_oldName() { return m_OldName; }
};
}

// Where a class lived before a later version of the API moved it.
struct MovedFromAttribute : System::Attribute
{
    System::String* m_ClassName;
    System::String* m_Namespace;
    System::String* m_Assembly;
    bool m_ClassHasChanged;
    bool m_NamespaceHasChanged;
    bool m_AssemblyHasChanged;
    bool m_AutoUpdateAPI;

    explicit MovedFromAttribute(System::String* sourceNamespace)
    {
        m_Namespace = sourceNamespace;
        m_NamespaceHasChanged = sourceNamespace != nullptr;
        m_AutoUpdateAPI = true;
    }
};

struct SpaceAttribute : System::Attribute
{
    float height;
    SpaceAttribute() { height = 8.0f; }
    explicit SpaceAttribute(float h) { height = h; }
};

struct TextAreaAttribute : System::Attribute
{
    int32_t minLines;
    int32_t maxLines;
    TextAreaAttribute(int32_t minimum, int32_t maximum)
    {
        minLines = minimum;
        maxLines = maximum;
    }
};

struct TooltipAttribute : System::Attribute
{
    System::String* tooltip;
    explicit TooltipAttribute(System::String* text) { tooltip = text; }
};

// The base of script objects that point at engine data by a raw pointer.
struct TrackedReference : System::Object
{
    void* m_Ptr;

    static bool op_Equality(TrackedReference* x, TrackedReference* y);
    static bool op_Inequality(TrackedReference* x, TrackedReference* y) { return !op_Equality(x, y); }
    bool Equals(System::Object* o) override;
    int32_t GetHashCode() override { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(m_Ptr)); }
};

// Answers the engine's questions about script classes from their attributes.
struct AttributeHelperEngine : System::Object
{
    static System::Type* GetParentTypeDisallowingMultipleInclusion(System::Type* type);
    static sr::Array<System::Type*>* GetRequiredComponents(System::Type* klass);
    static int32_t CheckIsEditorScript(System::Type* klass);
    static int32_t GetDefaultExecutionOrderFor(System::Type* klass);
    // The first attribute of class T on the type or its bases, or null.
    template<class T>
    static T* FindAttribute(System::Type* type)
    {
        return sr::Cast<T>(FindAttributeOfClass(type, sr::ClassOf<T>()));
    }
    static System::Object* FindAttributeOfClass(System::Type* type, sr::Class* attributeClass);
};

// The attributes of class `attributeClass` (or derived) declared on `klass` itself.
sr::Array<System::Object*>* DeclaredAttributes(sr::Class* klass, sr::Class* attributeClass);

// Registers the classes above into `image`; calls after the first do nothing.
void RegisterAttributeClasses(sr::Image* image);
}
