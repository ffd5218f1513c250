// Analytics through the script API: custom events by name and with a
// dictionary of values, the result codes, and the engine's notifications.
#include <gtest/gtest.h>

#include <string>

#include "Bindings/Tests/AnalyticsNativeRig.h"
#include "Modules/SedgeAnalytics/AnalyticsService.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"
#include "ScriptAPI/SedgeAnalyticsModule/Analytics.h"

namespace
{
namespace A = SedgeEngine::Analytics;
using Dict = System::Collections::Generic::Dictionary<System::String*, System::Object*>;

// Each test gets its own service, but scripts cannot reach it until Start() installs it, which
// lets a test look at the uninitialised state first. TearDown clears the global pointer before the
// fixture, and the service inside it, is destroyed.
class AnalyticsScriptTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingForTests());
        UseTestAssemblies({});
    }
    void TearDown() override { A::SetAnalyticsService(nullptr); }
    void Start() { A::SetAnalyticsService(&service); }
    // The queue must not be empty, so call this only after an event was accepted.
    const std::string& LastJSON() const { return service.GetQueue().back().json; }
    A::AnalyticsService service;
};

TEST_F(AnalyticsScriptTest, NamesAreCheckedBeforeTheServiceIsAsked)
{
    // No service is installed yet, and still a bad name raises instead of returning
    // NotInitialized. This pins the order of the two checks.
    EXPECT_TRUE(Raises<System::ArgumentException>([] { A::Analytics::CustomEvent(sr::Str("")); }));
    EXPECT_TRUE(Raises<System::ArgumentException>([] { A::Analytics::CustomEvent(nullptr); }));
    EXPECT_EQ(A::Analytics::CustomEvent(sr::Str("opened")), A::AnalyticsResult::NotInitialized);
    EXPECT_EQ(A::Analytics::CustomEvent(sr::Str("opened"), sr::New<Dict>()), A::AnalyticsResult::NotInitialized);

    Start();
    EXPECT_EQ(A::Analytics::CustomEvent(sr::Str("opened")), A::AnalyticsResult::Ok);
    // A null dictionary counts as no dictionary: the event is accepted and its JSON has no
    // custom_params.
    EXPECT_EQ(A::Analytics::CustomEvent(sr::Str("opened"), nullptr), A::AnalyticsResult::Ok);
    EXPECT_EQ(LastJSON(), "{\"name\":\"opened\"}");
    // A name of 101 characters is over the limit, which is reported as a result code and not
    // raised like an empty name.
    EXPECT_EQ(A::Analytics::CustomEvent(sr::Str(std::string(101, 'n').c_str())), A::AnalyticsResult::SizeLimitReached);
    service.SetConfigEnabled(false);
    EXPECT_EQ(A::Analytics::CustomEvent(sr::Str("opened")), A::AnalyticsResult::AnalyticsDisabled);
}

TEST_F(AnalyticsScriptTest, DictionaryValuesAreSentByTheirType)
{
    Start();
    auto* data = sr::New<Dict>();
    // Widening 0.1f directly to double would print 0.10000000149011612. The expected
    // 0.10000000000000001 is the double nearest to decimal 0.1, so the test fails if the float is
    // merely widened.
    data->Add(sr::Str("ratio"), sr::Box(0.1f));
    data->Add(sr::Str("count"), sr::Box(int16_t(-3)));
    // 2 to the power of 40 is 1099511627776, which would be lost if the value passed through 32
    // bits.
    data->Add(sr::Str("big"), sr::Box(uint64_t(1) << 40));
    data->Add(sr::Str("on"), sr::Box(true));
    // Enum values are expected by name, a character as a one-letter string, and null as the quoted
    // text "null" instead of a JSON null.
    data->Add(sr::Str("state"), sr::Box(A::AnalyticsSessionState::kSessionPaused));
    data->Add(sr::Str("letter"), sr::Box(char16_t(u'x')));
    data->Add(sr::Str("nothing"), nullptr);
    EXPECT_EQ(A::Analytics::CustomEvent(sr::Str("mixed"), data), A::AnalyticsResult::Ok);
    EXPECT_EQ(LastJSON(), "{\"name\":\"mixed\",\"custom_params\":{\"ratio\":0.10000000000000001,\"count\":-3,"
                          "\"big\":1099511627776,\"on\":true,\"state\":\"kSessionPaused\",\"letter\":\"x\",\"nothing\":\"null\"}}");

    // A reference of another type raises after the earlier pairs were added.
    auto* event = sr::New<A::CustomEventData>(sr::Str("listy"));
    auto* bad = sr::New<Dict>();
    // Added before the list so that the test can see what survives the exception: "first" stays in
    // the event with its value 1.
    bad->Add(sr::Str("first"), sr::Box(int32_t(1)));
    bad->Add(sr::Str("list"), sr::New<System::Collections::Generic::List<int32_t>>());
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { event->AddDictionary(bad); }));
    // The refused second add must also leave the old value, which the JSON below confirms with 1
    // and not 2. The event is still usable after the exception.
    EXPECT_FALSE(event->AddInt32(sr::Str("first"), 2)); // already there
    EXPECT_EQ(A::Analytics::SendCustomEvent(event), A::AnalyticsResult::Ok);
    EXPECT_EQ(LastJSON(), "{\"name\":\"listy\",\"custom_params\":{\"first\":1}}");
    // CustomEvent disposes its event data also when adding raises.
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { A::Analytics::CustomEvent(sr::Str("listy"), bad); }));
}

// Once disposed, an event gets two different answers: sending it returns InvalidData, while adding
// a value to it raises a null-argument exception that names "_sedge_self".
TEST_F(AnalyticsScriptTest, AnEventWithoutItsNativeRecordIsInvalid)
{
    Start();
    auto* event = sr::New<A::CustomEventData>(sr::Str("gone"));
    event->Dispose();
    EXPECT_EQ(event->nativePtr, nullptr);
    event->Dispose(); // twice is harmless
    EXPECT_EQ(A::Analytics::SendCustomEvent(event), A::AnalyticsResult::InvalidData);
    EXPECT_TRUE(RaisesArgumentNull([&] { event->AddBool(sr::Str("k"), true); }, "_sedge_self"));
}

TEST_F(AnalyticsScriptTest, EngineNotificationsReachTheirSubscribers)
{
    // Without subscribers nothing happens.
    A::AnalyticsSessionInfo::CallSessionStateChanged(A::AnalyticsSessionState::kSessionStarted, 1, 2, true);
    // Completed has no handler at this point, so the call must cope with a null delegate.
    SedgeEngine::RemoteSettings::RemoteSettingsUpdateCompleted(true, false, 200);

    int64_t session = 0;
    auto* handler = A::AnalyticsSessionInfo::SessionStateChanged::FromLambda(
        [&](A::AnalyticsSessionState, int64_t id, int64_t, bool) { session = id; });
    A::AnalyticsSessionInfo::add_sessionStateChanged(handler);
    A::AnalyticsSessionInfo::CallSessionStateChanged(A::AnalyticsSessionState::kSessionStarted, 77, 0, true);
    EXPECT_EQ(session, 77);
    // The subscriber list is static and the lambda refers to a local variable. Left subscribed,
    // the handler would write to a dead variable when a later test raises the event.
    A::AnalyticsSessionInfo::remove_sessionStateChanged(handler);

    int32_t response = 0;
    SedgeEngine::RemoteSettings::Completed =
        SedgeEngine::RemoteSettings::CompletedHandler::FromLambda([&](bool, bool, int32_t code) { response = code; });
    SedgeEngine::RemoteSettings::RemoteSettingsUpdateCompleted(true, true, 304);
    EXPECT_EQ(response, 304);
    // Cleared for the same reason, as this static delegate also captures a local by reference.
    SedgeEngine::RemoteSettings::Completed = nullptr;
}

// The core's remote settings and the session service reach the scripts'
// subscribers through the module's script classes, on the main thread.
TEST_F(AnalyticsScriptTest, RemoteSettingsAndSessionsReachTheScripts)
{
    // As the game's data lists it.
    UseTestAssemblies({SedgeEngine::kSedgeAnalyticsModuleAssembly});
    // Declared after the assembly list is set, since the script classes it notifies are looked up
    // in the analytics module's assembly.
    AnalyticsNativeRig rig;

    int updates = 0;
    std::vector<int32_t> responses;
    int64_t sessionId = 0;
    SedgeEngine::RemoteSettings::Updated = SedgeEngine::RemoteSettings::UpdatedEventHandler::FromLambda([&] { ++updates; });
    SedgeEngine::RemoteSettings::Completed =
        SedgeEngine::RemoteSettings::CompletedHandler::FromLambda([&](bool, bool, int32_t code) { responses.push_back(code); });
    auto* handler = A::AnalyticsSessionInfo::SessionStateChanged::FromLambda(
        [&](A::AnalyticsSessionState, int64_t id, int64_t, bool) { sessionId = id; });
    A::AnalyticsSessionInfo::add_sessionStateChanged(handler);

    rig.StartSession();
    // The session event has arrived without running main-thread jobs. The script side carries the
    // id as signed 64 bits, so it is cast back before comparing.
    EXPECT_EQ(uint64_t(sessionId), rig.SessionId());
    // The new values can be read at once, although Updated is not raised until the main-thread
    // jobs run.
    rig.ApplyConfig("{\"prefs\":{\"speed\":3}}", 200);
    EXPECT_TRUE(rig.HasRemoteValues());
    // Here prefs is a string and not an object, so the remote settings end up without values.
    rig.ApplyConfig("{\"prefs\":\"none\"}", 304);
    EXPECT_EQ(updates, 0); // not from the delivering thread's call
    rig.RunMainThreadJobs();
    // Two configurations were applied, yet Updated is expected once, while Completed comes for
    // each with its own code and in order.
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(responses, (std::vector<int32_t> {200, 304}));
    EXPECT_FALSE(rig.HasRemoteValues());

    A::AnalyticsSessionInfo::remove_sessionStateChanged(handler);
    SedgeEngine::RemoteSettings::Updated = nullptr;
    SedgeEngine::RemoteSettings::Completed = nullptr;
}

// A game's tuning, as a script keeps it in the remote settings.
struct Tuning : System::Object
{
    int32_t level;
    // The only field with a default other than zero or null. Seeing 1.000000 in a result shows
    // that the object was constructed and that the document did not set this field.
    float speed = 1.0f;
    System::String* mode;
    sr::Array<int32_t>* steps;
};
// Serializable data in a component class. The last test expects it to be refused, because it
// derives from MonoBehaviour.
struct TuningBehaviour : SedgeEngine::MonoBehaviour
{
    int32_t level;
};
// Has the same field as the others but is registered as abstract below, so no instance of it can
// be made.
struct AbstractTuning : System::Object
{
    int32_t level;
};

// The field names given here are the keys that the test documents use.
void RegisterTuning(sr::Image* image)
{
    sr::DefineClass<Tuning, System::Object>(image, "RemoteSettingsTest", "Tuning")
        .Flags(sr::kClassSerializable)
        .Field("level", &Tuning::level)
        .Field("speed", &Tuning::speed)
        .Field("mode", &Tuning::mode)
        .Field("steps", &Tuning::steps);
    sr::DefineClass<TuningBehaviour, SedgeEngine::MonoBehaviour>(image, "RemoteSettingsTest", "TuningBehaviour")
        .Field("level", &TuningBehaviour::level);
    sr::DefineClass<AbstractTuning, System::Object>(image, "RemoteSettingsTest", "AbstractTuning")
        .Flags(sr::kClassSerializable | sr::kClassAbstract)
        .Field("level", &AbstractTuning::level);
}

class RemoteSettingsObjectTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The script classes have to be loaded before the object reader is prepared, so the order
        // of these two calls matters.
        ASSERT_TRUE(StartScriptingWithTestAssembly("RemoteSettingsTest.dll", &RegisterTuning));
        AnalyticsNativeRig::PrepareObjectReads();
    }
    // Turns an object into one comparable line. std::to_string prints six decimals, so 2.5 reads
    // "2.500000". A null mode prints "-" and an empty one prints nothing, which leaves two spaces
    // before the bracket. A null array and an empty one both print "[]".
    static std::string Describe(const Tuning* t)
    {
        if (t == nullptr)
            return "null";
        std::string text = std::to_string(t->level) + " " + std::to_string(t->speed) + " " +
            (t->mode != nullptr ? sr::ToUtf8(t->mode) : std::string("-")) + " [";
        for (int32_t i = 0; t->steps != nullptr && i < t->steps->get_Length(); ++i)
            text += (i > 0 ? "," : "") + std::to_string((*t->steps)[i]);
        return text + "]";
    }
};

// The script's read goes from the script API through its internal call to the
// core's remote settings, as the last document left them.
TEST_F(RemoteSettingsObjectTest, AKeysSubtreeBecomesANewObject)
{
    struct Case
    {
        const char* document;
        const char* key;
        const char* expected; // "default" for the default value handed in
    };
    // The level of 9 at the top and 3 inside "tuning" tell a read of the whole settings from a
    // read of the subtree. The key "unknown" matches no field and must be ignored.
    const char* tuned = "{\"prefs\":{\"level\":9,\"tuning\":{\"level\":3,\"speed\":2.5,\"mode\":\"fast\",\"steps\":[4,5],"
                        "\"unknown\":true},\"partial\":{\"mode\":7,\"level\":\"x\"},\"empty\":{}}}";
    // Every row is applied to the same rig, so each also checks that a new document replaces the
    // one before it.
    const Case cases[] = {
        {tuned, "tuning", "3 2.500000 fast [4,5]"},
        {tuned, "", "9 1.000000 - []"},        // the whole of the remote settings
        {tuned, nullptr, "9 1.000000 - []"},
        {tuned, "partial", "0 1.000000  []"},  // wrong kinds: 0 and the empty string
        {tuned, "empty", "0 1.000000 - []"},
        {tuned, "level", "default"},           // not an object
        {tuned, "missing", "default"},
        {tuned, "Tuning", "default"},          // names are exact
        {"{\"prefs\":{\"tuning\":{\"level\":-4}}}", "tuning", "-4 1.000000 - []"},
        {"{\"prefs\":\"none\"}", "", "default"},
        {"{\"other\":{\"tuning\":{\"level\":1}}}", "tuning", "default"},
    };
    UseTestAssemblies({"RemoteSettingsTest.dll", SedgeEngine::kSedgeAnalyticsModuleAssembly});
    Tuning* fallback = sr::New<Tuning>();
    // A value found in none of the documents, so that the final check can tell whether a read
    // wrote into the default object.
    fallback->level = 77;
    {
        // Without analytics there are no remote settings.
        EXPECT_EQ(SedgeEngine::RemoteSettings::GetObject(sr::TypeObjectOf(sr::ClassOf<Tuning>()), sr::Str(""), fallback), fallback);
        // The typed form takes no default and gives null where the other gives back the object
        // handed in.
        EXPECT_EQ(SedgeEngine::RemoteSettings::GetObject<Tuning>(sr::Str("tuning")), nullptr);
    }
    AnalyticsNativeRig rig;
    rig.MakeCurrent();
    EXPECT_EQ(SedgeEngine::RemoteSettings::GetObject<Tuning>(), nullptr); // nothing applied yet
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.document) + " key " + (c.key != nullptr ? c.key : "null"));
        rig.ApplyConfig(c.document, 200);
        System::String* key = c.key != nullptr ? sr::Str(c.key) : nullptr;
        System::Object* read = SedgeEngine::RemoteSettings::GetObject(sr::TypeObjectOf(sr::ClassOf<Tuning>()), key, fallback);
        // Wrapped in a std::string so that the contents are compared and not the pointers.
        if (std::string(c.expected) == "default")
        {
            EXPECT_EQ(read, fallback);
            EXPECT_EQ(SedgeEngine::RemoteSettings::GetObject<Tuning>(key), nullptr);
            continue;
        }
        ASSERT_NE(read, nullptr);
        // Guards the comparison below: a returned default would otherwise show up only as an
        // unexpected text.
        ASSERT_NE(read, fallback);
        EXPECT_EQ(Describe(sr::Cast<Tuning>(read)), c.expected);
        Tuning* typed = SedgeEngine::RemoteSettings::GetObject<Tuning>(key);
        EXPECT_NE(typed, read); // a new object each time
        EXPECT_EQ(Describe(typed), c.expected);
    }
    EXPECT_EQ(fallback->level, 77);
}

TEST_F(RemoteSettingsObjectTest, TypesThatCannotBeMadeAreRefused)
{
    UseTestAssemblies({"RemoteSettingsTest.dll", SedgeEngine::kSedgeAnalyticsModuleAssembly});
    AnalyticsNativeRig rig;
    rig.MakeCurrent();
    // Valid settings are applied first, so a refusal below can only come from the requested type
    // and not from missing data.
    rig.ApplyConfig("{\"prefs\":{\"level\":2}}", 200);
    EXPECT_TRUE(RaisesArgumentNull([] { SedgeEngine::RemoteSettings::GetObject(nullptr); }, "type"));
    EXPECT_TRUE(Raises<System::ArgumentException>([] { SedgeEngine::RemoteSettings::GetObject<TuningBehaviour>(); }));
    EXPECT_TRUE(Raises<System::ArgumentException>([] { SedgeEngine::RemoteSettings::GetObject<AbstractTuning>(); }));
}
}
