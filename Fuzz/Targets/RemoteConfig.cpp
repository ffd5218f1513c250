// The configuration answer of the collector: the typed tree, the listeners'
// records and the values kept between runs.
#include "Fuzz/FuzzTarget.h"
#include "Modules/SedgeAnalytics/AnalyticsConfig.h"
#include "Modules/SedgeAnalytics/ConfigHandler.h"

using namespace SedgeEngine::Analytics;

namespace
{
// Runs the same text through two independent readers: a ConfigHandler, whose two listeners share
// one callback that fills a Records, and a PersistentValues, which parses the text and writes it
// out again. The callback reaches the Records through the user pointer and picks the part to fill
// by key. No result is checked, so an input counts only by how the code copes with it.
struct Records
{
    CoreConfigValue core;
    AnalyticsConfigValue analytics;
};

void ReadRecords(const void* user, const std::string& key, const AnalyticsJSONValue& root, bool, bool present)
{
    Records& records = *static_cast<Records*>(const_cast<void*>(user));
    // A section that is absent leaves its record as it was.
    if (!present)
        return;
    if (key == "connect")
        ReadCoreConfig(records.core, "connect", root);
    else
        records.analytics.ReadConfigValue(root, "analytics");
}
}

SEDGE_FUZZ_TARGET(RemoteConfig)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Records records;
    // Given up through Release, not delete; the records are declared first and so outlive it.
    ConfigHandler* handler = new ConfigHandler();
    handler->AddKeyListener("connect", &ReadRecords, &records);
    handler->AddKeyListener("analytics", &ReadRecords, &records);
    handler->ApplyConfig(text, true, true, 200);
    handler->Release();
    PersistentValues values;
    values.FromJsonText(text);
    std::string out;
    values.ToJsonText(out);
    return 0;
}

SEDGE_FUZZ_SEEDS(RemoteConfig)
{
    const char text[] = "{\"connect\":{\"enabled\":true,\"protocol_version\":2,\"session\":{\"dispatch_retry_in_sec\":[0,5],"
                        "\"grouping\":{\"max_num_in_group\":4}},\"events\":{\"limits\":{\"deviceInfo\":{\"enabled\":false}}}},"
                        "\"analytics\":{\"enabled\":true,\"events\":{\"custom_event\":{\"max_event_per_hour\":3},"
                        "\"custom_limits\":[{\"first\":\"a\",\"second\":{\"limits\":5}}]}},\"prefs\":{\"n\":[1,\"a\",[2]]},"
                        "\"registered_events\":[{\"first\":\"x\",\"second\":1}]}";
    // The terminating zero of the literal is left out.
    write("config.json", text, sizeof(text) - 1);
}
