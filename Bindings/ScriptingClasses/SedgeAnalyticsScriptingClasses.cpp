#include "Bindings/ScriptingClasses/SedgeAnalyticsScriptingClasses.h"

SEDGE_DEFINE_SCRIPTING_CLASSES(SedgeAnalytics, SEDGE_SEDGE_ANALYTICS_SCRIPTING_CLASSES, "SedgeEngine.SedgeAnalyticsModule.dll")

namespace SedgeAnalyticsScriptingClassesInvoker
{
namespace
{
const SedgeAnalyticsScriptingClasses& Table()
{
    return *GetSedgeAnalyticsScriptingClasses();
}
}

void AnalyticsSessionInfo_CallSessionStateChanged(int32_t sessionState, int64_t sessionID, int64_t sessionElapsedTime,
    bool sessionChanged, System::Exception** exception)
{
    InvokeScriptingClassesMethod<void>(Table().AnalyticsSessionInfo_CallSessionStateChanged, nullptr, exception,
        ScriptingEnumArgument{sessionState}, sessionID, sessionElapsedTime, sessionChanged);
}

void RemoteSettings_RemoteSettingsBeforeFetchFromServer(System::Exception** exception)
{
    InvokeScriptingClassesMethod<void>(Table().RemoteSettings_RemoteSettingsBeforeFetchFromServer, nullptr, exception);
}

void RemoteSettings_RemoteSettingsUpdateCompleted(bool wasUpdatedFromServer, bool settingsChanged, int32_t serverResponse,
    System::Exception** exception)
{
    InvokeScriptingClassesMethod<void>(Table().RemoteSettings_RemoteSettingsUpdateCompleted, nullptr, exception,
        wasUpdatedFromServer, settingsChanged, serverResponse);
}

void RemoteSettings_RemoteSettingsUpdated(bool wasLastUpdatedFromServer, System::Exception** exception)
{
    InvokeScriptingClassesMethod<void>(Table().RemoteSettings_RemoteSettingsUpdated, nullptr, exception, wasLastUpdatedFromServer);
}
}
