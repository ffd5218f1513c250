#include "ScriptAPI/SharedInternalsModule/SharedInternalsModule.h"

#include "Platform/ScriptRuntime/System/Text.h"

namespace SedgeEngine
{
namespace
{
// Names and paths of bindings must be given: null and empty are refused.
System::String* Required(System::String* value, const char* parameterName)
{
    if (value == nullptr)
        sr::Raise(sr::NewArgumentNullException(parameterName));
    if (value->get_Length() == 0)
        sr::Raise<System::ArgumentException>("The value must not be empty.", parameterName);
    return value;
}
}

System::String* InvariantText::Format(System::String* format, System::Object* argument)
{
    auto* args = sr::Array<System::Object*>::New(1);
    (*args)[0] = argument;
    return System::String::Format(format, args);
}

BindingHeaderAttribute::BindingHeaderAttribute(System::String* header) { m_Header = Required(header, "path"); }
BindingNameAttribute::BindingNameAttribute(System::String* name) { m_Name = Required(name, "name"); }

BindingMethodAttribute::BindingMethodAttribute(System::String* name, bool flagB, bool flagA)
{
    m_Name = Required(name, "name");
    m_FlagB = flagB;
    m_FlagA = flagA;
}

BindingTypeAttribute::BindingTypeAttribute(System::String* header) { m_Header = Required(header, "header"); }

BindingDeclarationAttribute::BindingDeclarationAttribute(System::String* typeName)
{
    m_TypeName = typeName;
    m_Declaration = System::String::Concat(sr::Str("struct "), typeName, sr::Str(";"));
}

void RegisterSharedInternalsModule(sr::Image* image)
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    s_Registered = true;
    const char* ns = "SedgeEngine.Bindings";
    sr::DefineClass<InvariantText, System::Object>(image, "SedgeEngine", "InvariantText")
        .Method<&InvariantText::Format>("Format", {"format", "arg0"});
    sr::DefineClass<BindingHeaderAttribute, System::Attribute>(image, ns, "BindingHeaderAttribute")
        .Field("m_Header", &BindingHeaderAttribute::m_Header);
    sr::DefineClass<BindingConditionAttribute, System::Attribute>(image, ns, "BindingConditionAttribute")
        .Field("m_Condition", &BindingConditionAttribute::m_Condition)
        .Field("m_Enabled", &BindingConditionAttribute::m_Enabled);
    sr::DefineClass<BindingNameAttribute, System::Attribute>(image, ns, "BindingNameAttribute").Field("m_Name", &BindingNameAttribute::m_Name);
    sr::DefineClass<BindingMethodAttribute, System::Attribute>(image, ns, "BindingMethodAttribute")
        .Field("m_Name", &BindingMethodAttribute::m_Name)
        .Field("m_FlagA", &BindingMethodAttribute::m_FlagA)
        .Field("m_FlagB", &BindingMethodAttribute::m_FlagB)
        .Field("m_FlagC", &BindingMethodAttribute::m_FlagC)
        .Field("m_FlagD", &BindingMethodAttribute::m_FlagD);
    sr::DefineClass<BindingPropertyAttribute, BindingMethodAttribute>(image, ns, "BindingPropertyAttribute")
        .Field("m_Kind", &BindingPropertyAttribute::m_Kind);
    sr::DefineClass<BindingFreeFunctionAttribute, BindingMethodAttribute>(image, ns, "BindingFreeFunctionAttribute");
    sr::DefineClass<BindingTypeAttribute, System::Attribute>(image, ns, "BindingTypeAttribute")
        .Field("m_Header", &BindingTypeAttribute::m_Header)
        .Field("m_Name", &BindingTypeAttribute::m_Name)
        .Field("m_Kind", &BindingTypeAttribute::m_Kind);
    sr::DefineClass<BindingStaticAccessorAttribute, System::Attribute>(image, ns, "BindingStaticAccessorAttribute")
        .Field("m_Expression", &BindingStaticAccessorAttribute::m_Expression)
        .Field("m_Kind", &BindingStaticAccessorAttribute::m_Kind);
    sr::DefineClass<BindingDeclarationAttribute, System::Attribute>(image, ns, "BindingDeclarationAttribute")
        .Field("m_TypeName", &BindingDeclarationAttribute::m_TypeName)
        .Field("m_Declaration", &BindingDeclarationAttribute::m_Declaration);
    sr::DefineClass<BindingNamedTypeAttribute, System::Attribute>(image, ns, "BindingNamedTypeAttribute")
        .Field("m_Name", &BindingNamedTypeAttribute::m_Name)
        .Field("m_Type", &BindingNamedTypeAttribute::m_Type);
    sr::DefineClass<BindingStringAttribute, System::Attribute>(image, ns, "BindingStringAttribute")
        .Field("m_Text", &BindingStringAttribute::m_Text)
        .Field("m_First", &BindingStringAttribute::m_First)
        .Field("m_Second", &BindingStringAttribute::m_Second);
    sr::DefineClass<BindingFlagAttribute, System::Attribute>(image, ns, "BindingFlagAttribute")
        .Field("m_Flag", &BindingFlagAttribute::m_Flag)
        .Method<&BindingFlagAttribute::set_Flag>("set_Flag", {"value"});
    sr::DefineClass<BindingValueAttribute, System::Attribute>(image, ns, "BindingValueAttribute")
        .Field("m_Value", &BindingValueAttribute::m_Value)
        .Method<&BindingValueAttribute::set_Value>("set_Value", {"value"});
}
}
