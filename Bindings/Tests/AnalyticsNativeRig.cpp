/*
 * Builds a private analytics stack for tests and drives it by hand, on a test platform instead of
 * a real one. The constructor connects the script events before it registers the core, and the
 * destructor withdraws the core if it is the current one.
 */
#include "Bindings/Tests/AnalyticsNativeRig.h"

#include "Bindings/AnalyticsScriptEvents.h"
#include "Modules/SedgeAnalytics/AnalyticsCore.h"
#include "Modules/SedgeAnalytics/AnalyticsSessionService.h"
#include "Modules/SedgeAnalytics/ScriptObjects/ConfigTreeRead.h"
#include "Modules/SedgeAnalytics/Tests/TestAnalyticsPlatform.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"

namespace A = SedgeEngine::Analytics;

// Members are built top to bottom and destroyed in reverse. The session is given the platform and
// the core both, so the order must stay.
struct AnalyticsNativeRig::Parts
{
    A::TestAnalyticsPlatform platform;
    A::AnalyticsSessionService session {platform};
    A::SedgeAnalytics core {platform, session, [] { return std::unique_ptr<A::RestClient>(); }};
};

AnalyticsNativeRig::AnalyticsNativeRig() : m_Parts(std::make_unique<Parts>())
{
    ConnectAnalyticsScriptEvents(m_Parts->session, m_Parts->core);
    m_Parts->core.Register();
}

AnalyticsNativeRig::~AnalyticsNativeRig()
{
    // Runs before m_Parts is freed. Another rig's current core is left alone.
    if (A::GetAnalyticsCore() == &m_Parts->core)
        A::SetAnalyticsCore(nullptr);
}

void AnalyticsNativeRig::PrepareObjectReads()
{
    InitializeConfigTreeRead();
    GetGlobalCallbacks().scriptingRuntimeLoaded.Invoke();
}

void AnalyticsNativeRig::MakeCurrent() { A::SetAnalyticsCore(&m_Parts->core); }

void AnalyticsNativeRig::StartSession() { m_Parts->session.OnSceneLoaded(2); }
uint64_t AnalyticsNativeRig::SessionId() const { return m_Parts->session.GetSessionId(); }
void AnalyticsNativeRig::ApplyConfig(const char* text, int32_t code) { m_Parts->core.GetConfigHandler().ApplyConfig(text, true, true, code); }
bool AnalyticsNativeRig::HasRemoteValues() const { return m_Parts->core.GetRemoteSettings().HasValues(); }
void AnalyticsNativeRig::RunMainThreadJobs() { m_Parts->platform.RunMainThreadJobs(); }
