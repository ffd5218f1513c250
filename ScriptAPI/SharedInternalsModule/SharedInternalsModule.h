#pragma once
// "SedgeEngine.SharedInternalsModule.dll": the attributes with which the
// engine's script API marks its members with binding information, and
// SedgeEngine.InvariantText.
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace SedgeEngine
{
inline constexpr char kSharedInternalsModuleAssembly[] = "SedgeEngine.SharedInternalsModule.dll";

struct InvariantText : System::Object
{
    // String.Format with the invariant culture and one argument.
    static System::String* Format(System::String* format, System::Object* argument);
};

struct BindingHeaderAttribute : System::Attribute
{
    System::String* m_Header;
    explicit BindingHeaderAttribute(System::String* header);
};

struct BindingConditionAttribute : System::Attribute
{
    System::String* m_Condition;
    bool m_Enabled;
    explicit BindingConditionAttribute(System::String* condition, bool enabled = true)
    {
        m_Condition = condition;
        m_Enabled = enabled;
    }
};

struct BindingNameAttribute : System::Attribute
{
    System::String* m_Name;
    explicit BindingNameAttribute(System::String* name);
};

struct BindingMethodAttribute : System::Attribute
{
    System::String* m_Name;
    bool m_FlagA;
    bool m_FlagB;
    bool m_FlagC;
    bool m_FlagD;
    BindingMethodAttribute() {}
    explicit BindingMethodAttribute(System::String* name, bool flagB = false, bool flagA = false);
};

struct BindingPropertyAttribute : BindingMethodAttribute
{
    int32_t m_Kind;
    BindingPropertyAttribute() {}
    explicit BindingPropertyAttribute(System::String* name, int32_t kind = 0) : BindingMethodAttribute(name) { m_Kind = kind; }
    BindingPropertyAttribute(System::String* name, bool flagB, int32_t kind) : BindingMethodAttribute(name, flagB) { m_Kind = kind; }
};

struct BindingFreeFunctionAttribute : BindingMethodAttribute
{
    BindingFreeFunctionAttribute() { m_FlagB = true; }
    explicit BindingFreeFunctionAttribute(System::String* name, bool flagA = false) : BindingMethodAttribute(name, true, flagA) {}
};

struct BindingTypeAttribute : System::Attribute
{
    System::String* m_Header;
    System::String* m_Name;
    int32_t m_Kind;
    BindingTypeAttribute() {}
    explicit BindingTypeAttribute(int32_t kind) { m_Kind = kind; }
    explicit BindingTypeAttribute(System::String* header);
    BindingTypeAttribute(int32_t kind, System::String* name)
    {
        m_Kind = kind;
        m_Name = name;
    }
};

struct BindingStaticAccessorAttribute : System::Attribute
{
    System::String* m_Expression;
    int32_t m_Kind;
    explicit BindingStaticAccessorAttribute(System::String* expression, int32_t kind = 0)
    {
        m_Expression = expression;
        m_Kind = kind;
    }
};

struct BindingDeclarationAttribute : System::Attribute
{
    System::String* m_TypeName;
    System::String* m_Declaration;
    // The declaration defaults to a forward declaration of the type.
    explicit BindingDeclarationAttribute(System::String* typeName);
    BindingDeclarationAttribute(System::String* typeName, System::String* declaration)
    {
        m_TypeName = typeName;
        m_Declaration = declaration;
    }
};

struct BindingNamedTypeAttribute : System::Attribute
{
    System::String* m_Name;
    System::Type* m_Type;
    BindingNamedTypeAttribute(System::String* name, System::Type* type)
    {
        m_Name = name;
        m_Type = type;
    }
};

struct BindingStringAttribute : System::Attribute
{
    System::String* m_Text;
    System::String* m_First;
    System::String* m_Second;
    explicit BindingStringAttribute(System::String* text) { m_Text = text; }
};

// A flag a generator sets on a member (true unless set otherwise).
struct BindingFlagAttribute : System::Attribute
{
    bool m_Flag;
    BindingFlagAttribute() { m_Flag = true; }
    void set_Flag(bool value) { m_Flag = value; }
};

// A pointer-sized value a generator attaches to a member.
struct BindingValueAttribute : System::Attribute
{
    intptr_t m_Value;
    BindingValueAttribute() { m_Value = 0; }
    void set_Value(intptr_t value) { m_Value = value; }
};

void RegisterSharedInternalsModule(sr::Image* image);
}
