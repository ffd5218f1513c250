#pragma once
// The script classes and methods of "SedgeEngine.SedgeAnalyticsModule.dll"
// that native code reaches, one slot each, in the module's declaration order:
// CLASS(field, Required|Optional, namespace, class) and
// METHOD(field, Required|Optional, namespace, class, method). A class name with
// a slash is a nested class; "`1" marks a generic class.
#include "Runtime/Scripting/ScriptingClassesTable.h"

#define SEDGE_SEDGE_ANALYTICS_SCRIPTING_CLASSES(CLASS, METHOD) \
    CLASS(AnalyticsSessionInfo, Required, "SedgeEngine.Analytics", "AnalyticsSessionInfo") \
    METHOD(AnalyticsSessionInfo_CallSessionStateChanged, Required, "SedgeEngine.Analytics", "AnalyticsSessionInfo", "CallSessionStateChanged") \
    CLASS(AnalyticsSessionState, Required, "SedgeEngine.Analytics", "AnalyticsSessionState") \
    CLASS(ContinuousEvent, Required, "SedgeEngine.Analytics", "ContinuousEvent") \
    METHOD(RemoteConfigSettings_RemoteConfigSettingsUpdated, Required, "SedgeEngine", "RemoteConfigSettings", "RemoteConfigSettingsUpdated") \
    CLASS(RemoteConfigSettingsHelper_Tag, Required, "SedgeEngine", "RemoteConfigSettingsHelper/Tag") \
    METHOD(RemoteSettings_RemoteSettingsBeforeFetchFromServer, Required, "SedgeEngine", "RemoteSettings", "RemoteSettingsBeforeFetchFromServer") \
    METHOD(RemoteSettings_RemoteSettingsUpdateCompleted, Required, "SedgeEngine", "RemoteSettings", "RemoteSettingsUpdateCompleted") \
    METHOD(RemoteSettings_RemoteSettingsUpdated, Required, "SedgeEngine", "RemoteSettings", "RemoteSettingsUpdated")

SEDGE_DECLARE_SCRIPTING_CLASSES(SedgeAnalytics, SEDGE_SEDGE_ANALYTICS_SCRIPTING_CLASSES)

// Callers of the analytics table methods (static calls; no caller passes an
// exception slot, so a thrown exception is logged by the invocation).
namespace SedgeAnalyticsScriptingClassesInvoker
{
void AnalyticsSessionInfo_CallSessionStateChanged(int32_t sessionState, int64_t sessionID, int64_t sessionElapsedTime,
    bool sessionChanged, System::Exception** exception = nullptr);
void RemoteSettings_RemoteSettingsBeforeFetchFromServer(System::Exception** exception = nullptr);
void RemoteSettings_RemoteSettingsUpdateCompleted(bool wasUpdatedFromServer, bool settingsChanged, int32_t serverResponse,
    System::Exception** exception = nullptr);
void RemoteSettings_RemoteSettingsUpdated(bool wasLastUpdatedFromServer, System::Exception** exception = nullptr);
}
