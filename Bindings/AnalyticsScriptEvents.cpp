/*
 * Forwards native analytics notifications to the script classes that raise them as events.
 * Connecting installs handlers on the session service and on the core, and each handler first
 * checks that the scripts contain the analytics module, dropping the notification if they do not.
 * The handlers capture nothing, so they keep no reference to either object.
 */
#include "Bindings/AnalyticsScriptEvents.h"

#include "Bindings/ScriptingClasses/SedgeAnalyticsScriptingClasses.h"
#include "Modules/SedgeAnalytics/AnalyticsCore.h"
#include "Modules/SedgeAnalytics/AnalyticsSessionService.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"

namespace
{
namespace Scripts = SedgeAnalyticsScriptingClassesInvoker;

// Data whose scripts leave out the analytics module get no script events
// (asking its table would log each missing class).
bool ScriptsHaveAnalytics()
{
    // Looked up at the first notification and then kept for the life of the process, a miss
    // included, so the scripts' assemblies have to be loaded before any notification arrives.
    static const bool present =
        FindManagedClass("SedgeEngine.SedgeAnalyticsModule.dll", "SedgeEngine.Analytics", "AnalyticsSessionInfo") != nullptr;
    return present;
}
}

void ConnectAnalyticsScriptEvents(SedgeEngine::Analytics::AnalyticsSessionService& session, SedgeEngine::Analytics::SedgeAnalytics& core)
{
    session.SetScriptListener([](int32_t state, uint64_t id, uint64_t elapsed, bool changed) {
        if (ScriptsHaveAnalytics())
            Scripts::AnalyticsSessionInfo_CallSessionStateChanged(state, int64_t(id), int64_t(elapsed), changed);
    });
    core.SetRemoteSettingsEvents(
        [](bool fromServer) {
            if (ScriptsHaveAnalytics())
                Scripts::RemoteSettings_RemoteSettingsUpdated(fromServer);
        },
        {[] {
             if (ScriptsHaveAnalytics())
                 Scripts::RemoteSettings_RemoteSettingsBeforeFetchFromServer();
         },
            [](bool fromServer, bool changed, int32_t code) {
                if (ScriptsHaveAnalytics())
                    Scripts::RemoteSettings_RemoteSettingsUpdateCompleted(fromServer, changed, code);
            }});
}
