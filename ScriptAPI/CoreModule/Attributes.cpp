#include "ScriptAPI/CoreModule/Attributes.h"

namespace SedgeEngine
{
void RegisterAttributeClasses(sr::Image* image)
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    s_Registered = true;
    sr::DefineClass<RequireComponent, System::Attribute>(image, "SedgeEngine", "RequireComponent")
        .Field("m_Type0", &RequireComponent::m_Type0)
        .Field("m_Type1", &RequireComponent::m_Type1)
        .Field("m_Type2", &RequireComponent::m_Type2);
    sr::DefineClass<DisallowMultipleComponent, System::Attribute>(image, "SedgeEngine", "DisallowMultipleComponent");
    sr::DefineClass<DefaultExecutionOrder, System::Attribute>(image, "SedgeEngine", "DefaultExecutionOrder")
        .Field("m_Order", &DefaultExecutionOrder::m_Order, sr::kFieldPrivate)
        .Method<&DefaultExecutionOrder::get_order>("get_order");
}
}
