// The remote-settings probe: a scene holding only this component, which waits
// for the remote settings to hold an object under "probe", reads it into a
// script object and sends what it read as the custom event "remote_probe"; when
// the object asks for it, it also logs one exception. The collector's player
// run uses it; the game never does. By hand (with a collector named):
//   sedge-databuilder Data/Player/RemoteSettingsProbe /tmp/probe/Data
//   sedge-player -headless -datafolder /tmp/probe/Data
#include "Data/Player/Scripts/RemoteSettingsProbe.h"

#include <string>

#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/SedgeAnalyticsModule/Analytics.h"

namespace SceneRun
{
namespace
{
using namespace SedgeEngine;

struct ProbeSettings : System::Object
{
    int32_t level;
    System::String* mode;
    bool logException;
};

struct RemoteSettingsProbe : MonoBehaviour
{
    bool sent;

    void Update()
    {
        if (sent)
            return;
        ProbeSettings* settings = RemoteSettings::GetObject<ProbeSettings>(sr::Str("probe"));
        if (settings == nullptr)
            return;
        sent = true;
        auto* values = sr::New<System::Collections::Generic::Dictionary<System::String*, System::Object*>>();
        values->Add(sr::Str("level"), sr::Box(settings->level));
        values->Add(sr::Str("mode"), settings->mode);
        const Analytics::AnalyticsResult result = Analytics::Analytics::CustomEvent(sr::Str("remote_probe"), values);
        Debug::Log(sr::Str(("RemoteSettingsProbe: read level " + std::to_string(settings->level) + " mode " +
            sr::ToUtf8(settings->mode) + ", sent " + std::to_string(int(result))).c_str()));
        if (settings->logException)
            Debug::LogException(sr::New<System::InvalidOperationException>(sr::Str("the remote settings probe exception")));
    }
};
} // namespace

void RegisterRemoteSettingsProbeScript(sr::Image* image)
{
    sr::DefineClass<ProbeSettings, System::Object>(image, "SceneRun", "ProbeSettings")
        .Flags(sr::kClassSerializable)
        .Field("level", &ProbeSettings::level)
        .Field("mode", &ProbeSettings::mode)
        .Field("logException", &ProbeSettings::logException);
    sr::DefineClass<RemoteSettingsProbe, MonoBehaviour>(image, "SceneRun", "RemoteSettingsProbe")
        .Method<&RemoteSettingsProbe::Update>("Update");
}
}
