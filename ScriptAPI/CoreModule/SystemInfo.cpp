#include "ScriptAPI/CoreModule/SystemInfo.h"

namespace SedgeEngine
{
namespace
{
#define SEDGE_SYSTEM_INFO_SLOT(property, call, type) \
    sr::InternalCall<type (*)()> s_##call("SedgeEngine.SystemInfo::" #call "()");
SEDGE_SYSTEM_INFO_PROPERTIES(SEDGE_SYSTEM_INFO_SLOT)
#undef SEDGE_SYSTEM_INFO_SLOT
}

#define SEDGE_SYSTEM_INFO_GETTER(property, call, type) \
    type SystemInfo::get_##property() { return s_##call()(); }
SEDGE_SYSTEM_INFO_PROPERTIES(SEDGE_SYSTEM_INFO_GETTER)
#undef SEDGE_SYSTEM_INFO_GETTER

void RegisterSystemInfo(sr::Image* image)
{
    auto klass = sr::DefineClass<SystemInfo, System::Object>(image, "SedgeEngine", "SystemInfo");
#define SEDGE_SYSTEM_INFO_METHOD(property, call, type) klass.Method<&SystemInfo::get_##property>("get_" #property);
    SEDGE_SYSTEM_INFO_PROPERTIES(SEDGE_SYSTEM_INFO_METHOD)
#undef SEDGE_SYSTEM_INFO_METHOD
    klass.Method<&SystemInfo::get_supportsImageEffects>("get_supportsImageEffects");
}
}
