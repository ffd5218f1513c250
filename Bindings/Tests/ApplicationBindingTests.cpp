// Logging and the application through the script API and the engine's
// bindings: the logger chain and its filters, the log mode bits, the log
// forwarder to script handlers (other threads included), the quit request and
// its veto, URL opening, the system language and the log writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Bindings/ApplicationBindings.h"
#include "Bindings/DebugBindings.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/LogWriter.h"
#include "ScriptAPI/CoreModule/SystemInfo.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

namespace ApplicationBindingTest
{
using namespace SedgeEngine;
using SLogType = SedgeEngine::LogType;

// A replaced log handler, as a game's logging library installs one.
struct CountingHandler : System::Object, ILogHandler
{
    // The counters are not initialised here; the test that expects exceptions to be 1 after a
    // single call depends on a new object starting at zero.
    int32_t formats;
    int32_t exceptions;
    // Both overrides only count and drop their arguments, so whatever is sent to this handler does
    // not reach the engine log. That is how a test tells the two routes apart.
    void LogFormat(SLogType, SedgeEngine::Object*, System::String*, sr::Array<System::Object*>*) override { ++formats; }
    void LogException(System::Exception*, SedgeEngine::Object*) override { ++exceptions; }
};

// Passed to StartScriptingWithTestAssembly, which supplies the image. The class is declared with
// its base, its interface and both interface methods, because the logger reaches the handler
// through ILogHandler and not through the C++ type.
void RegisterTestClasses(sr::Image* image)
{
    sr::DefineClass<CountingHandler, System::Object>(image, "ApplicationBindingTest", "CountingHandler")
        .Interface<ILogHandler>()
        .VirtualMethod<&CountingHandler::LogFormat>("LogFormat")
        .VirtualMethod<&CountingHandler::LogException>("LogException");
}

// The logger, the Application events and the engine's forwarding flag are static state shared by
// the tests, so the fixture saves the log handler before each test and puts every one of these
// back afterwards. A test that changes further shared state, such as the quit request or the
// graphics caps, has to restore it itself.
class ApplicationBindingTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("ApplicationBindingTest.dll", &RegisterTestClasses)); }
    void SetUp() override { m_DefaultHandler = Logger_().m_LogHandler; }
    void TearDown() override
    {
        // Runs after a failed assertion too, so a replaced handler, a strict filter or disabled
        // logging cannot leak into the next test.
        Logger_().m_LogHandler = m_DefaultHandler;
        Logger_().set_logEnabled(true);
        Logger_().set_filterLogType(SLogType::Log);
        // The events are cleared directly instead of removing each handler, since the tests add
        // lambdas and keep no reference to remove them by.
        Application::s_LogMessageHandler = nullptr;
        Application::s_LogMessageHandlerAnyThread = nullptr;
        Application::wantsToQuit = nullptr;
        // Clearing the script events does not touch the engine's side, so the forwarder is
        // switched off separately.
        Application_SetLogCallbackDefined(false);
    }
    // The cast is unchecked: it holds as long as the script side's logger is a Logger. The tests
    // need the concrete type to reach m_LogHandler.
    static Logger& Logger_() { return *static_cast<Logger*>(Debug::get_logger()); }

    // Taken in SetUp and written back in TearDown, so it is meaningful only while a test runs.
    System::Object* m_DefaultHandler = nullptr;
};

TEST_F(ApplicationBindingTest, LoggerFiltersByType)
{
    struct Case
    {
        SLogType filter;
        bool enabled;
        // Indexed by the numeric value of the type, 0 to 4, so the letters must stay in that
        // order.
        const char* passes; // one letter per type: error, assert, warning, log, exception
    };
    // A type passes when its value is not above the filter's, and exceptions pass under every
    // filter. Filter Warning (2) gives "yyyny": 0, 1 and 2 pass, log (3) is dropped, exception (4)
    // passes. Filter Exception is the special row: comparing values alone would let everything
    // through, yet only exceptions pass. Disabled logging stops exceptions as well.
    const Case cases[] = {
        {SLogType::Log, true, "yyyyy"},
        {SLogType::Warning, true, "yyyny"},
        {SLogType::Exception, true, "nnnny"},
        {SLogType::Error, true, "ynnny"},
        {SLogType::Log, false, "nnnnn"},
    };
    for (const Case& c : cases)
    {
        // Filter and switch are both set for every row, so no row depends on the one before it.
        // The last row leaves logging disabled until TearDown.
        Logger_().set_filterLogType(c.filter);
        Logger_().set_logEnabled(c.enabled);
        for (int t = 0; t <= 4; ++t)
            EXPECT_EQ(Logger_().IsLogTypeAllowed(SLogType(t)), c.passes[t] == 'y') << "filter " << int(c.filter) << " type " << t;
    }
}

TEST_F(ApplicationBindingTest, DebugReachesTheEngineLogWithTheScriptModeBits)
{
    // Has to exist before the first message, as the checks below search the entries it collected.
    LogEntryCapture log;
    Debug::Log("plain line");
    Debug::LogWarning("warned line");
    // The cast selects the object overload; a null object is expected to be logged as the word
    // "Null" and not to raise.
    Debug::LogError(static_cast<System::Object*>(nullptr));
    // A boxed value is logged through its text form, here with one decimal per component.
    Debug::Log(sr::Box(Vector3{1, 2, 3}));
    // Stops the test when the entry is missing, because the next line reads through the pointer.
    ASSERT_NE(log.Find("plain line"), nullptr);
    EXPECT_EQ(log.Find("plain line")->type, LogType_Log);
    EXPECT_EQ(log.Find("warned line")->type, LogType_Warning);
    EXPECT_TRUE(log.Has("Null"));
    EXPECT_TRUE(log.Has("(1.0, 2.0, 3.0)"));

    struct Case
    {
        // Plain integers, so the table can hold type 7, which lies outside the 0 to 4 range of the
        // filter test.
        int32_t type;
        int32_t options;
        uint32_t mode;
    };
    // Options are 0 except in the last row, where option 1 adds kDontExtractStacktrace to the log
    // bit. Type 7 is expected to land on the assertion bit.
    const Case cases[] = {
        {0, 0, kScriptingError},
        {1, 0, kScriptingAssertion},
        {2, 0, kScriptingWarning},
        {3, 0, kScriptingLog},
        {4, 0, kScriptingException},
        {7, 0, kScriptingAssertion},
        {3, 1, kScriptingLog | kDontExtractStacktrace},
    };
    for (const Case& c : cases)
    {
        // The text is unique to the row, for example "mode case 3/1", so the lookup cannot return
        // the entry of an earlier row.
        const std::string text = "mode case " + std::to_string(c.type) + "/" + std::to_string(c.options);
        DebugLogHandler::Internal_Log(SLogType(c.type), SedgeEngine::LogOption(c.options), sr::Str(text.c_str()), nullptr);
        const CapturedLogEntry* e = log.Find(text);
        ASSERT_NE(e, nullptr) << text;
        // The postprocessed bit is masked out, so the check holds whether or not it was set. The
        // ignore-line-number bit is expected on every row: {3, 1} must give kScriptingLog,
        // kDontExtractStacktrace and kMayIgnoreLineNumber together.
        EXPECT_EQ(e->mode & ~uint32_t(kStacktraceIsPostprocessed), c.mode | kMayIgnoreLineNumber) << text;
    }
}

// The result of LogManagedException tells who took the exception: true when the script handler
// received it, false when the engine wrote it to its own log. The two phases check that exactly
// one of the two happens.
TEST_F(ApplicationBindingTest, ReplacedHandlerSeesScriptExceptionsUnlessLoggingIsOff)
{
    auto* handler = sr::New<CountingHandler>();
    Logger_().set_logHandler(handler);
    System::Exception* exception = sr::New<System::InvalidOperationException>(sr::Str("handled elsewhere"));
    {
        // The block ends this capture before the second one starts, so entries of the two phases
        // cannot mix.
        LogEntryCapture log;
        EXPECT_TRUE(LogManagedException(exception));
        EXPECT_EQ(handler->exceptions, 1);
        EXPECT_FALSE(log.Has("handled elsewhere"));
    }
    // With logging off the replaced handler would drop it: the engine logs it instead.
    Logger_().set_logEnabled(false);
    LogEntryCapture log;
    EXPECT_FALSE(LogManagedException(exception));
    // Still 1 from the first phase: the handler was not called a second time.
    EXPECT_EQ(handler->exceptions, 1);
    EXPECT_TRUE(log.Has("handled elsewhere"));
}

// Atomic because the handlers that increment them run on whichever thread logs the message.
std::atomic<int> s_MainThreadCalls{0};
std::atomic<int> s_AnyThreadCalls{0};
std::atomic<int> s_OffMainThreadCalls{0};

TEST_F(ApplicationBindingTest, LogMessagesReachScriptHandlersFromEveryThread)
{
    // Reset here because the counters outlive the test and would carry over when it is repeated in
    // one process.
    s_MainThreadCalls = s_AnyThreadCalls = s_OffMainThreadCalls = 0;
    // Counts only texts containing "forwarded", so an unrelated engine message cannot disturb the
    // exact counts.
    Application::add_logMessageReceived(Application::LogMessageHandler::FromLambda([](System::String* text, System::String*, SLogType) {
        if (sr::ToUtf8(text).find("forwarded") != std::string::npos)
            ++s_MainThreadCalls;
    }));
    Application::add_logMessageReceivedAnyThread(
        Application::LogMessageHandler::FromLambda([](System::String* text, System::String*, SLogType type) {
            if (sr::ToUtf8(text).find("forwarded") == std::string::npos)
                return;
            ++s_AnyThreadCalls;
            // Requires the type as well as the thread, which also proves that kScriptingWarning
            // arrives at the script side as Warning.
            if (!sr::IsMainThread() && type == SLogType::Warning)
                ++s_OffMainThreadCalls;
        }));
    // Adding twice announced the forwarder twice; it is installed once.
    DebugStringToFile("forwarded on main", __FILE__, __LINE__, kLog);
    // One message gives one call per event, although two handlers were added.
    EXPECT_EQ(s_MainThreadCalls.load(), 1);
    EXPECT_EQ(s_AnyThreadCalls.load(), 1);

    std::thread worker([] {
        // Attaches the thread to the script runtime for the rest of the lambda. Without it this
        // message would be dropped like the stranger's below.
        sr::ThreadAttachScope attach;
        DebugStringToFile("forwarded from worker", __FILE__, __LINE__, kScriptingWarning);
    });
    // Joining first makes the counts final before they are compared.
    worker.join();
    // Unchanged: the main-thread event is not raised for a message logged on the worker, while the
    // any-thread event goes from 1 to 2.
    EXPECT_EQ(s_MainThreadCalls.load(), 1);
    EXPECT_EQ(s_AnyThreadCalls.load(), 2);
    EXPECT_EQ(s_OffMainThreadCalls.load(), 1);

    // A thread the runtime does not know is not forwarded.
    std::thread stranger([] { DebugStringToFile("forwarded from a stranger", __FILE__, __LINE__, kLog); });
    stranger.join();
    // Stays at 2, as the unattached thread's message reached no script handler.
    EXPECT_EQ(s_AnyThreadCalls.load(), 2);
}

TEST_F(ApplicationBindingTest, AFailingLogHandlerIsLoggedOnceWithoutRecursion)
{
    // Raises for every message without looking at the text, so a failure message sent back to it
    // would raise again.
    Application::add_logMessageReceivedAnyThread(Application::LogMessageHandler::FromLambda([](System::String*, System::String*, SLogType) {
        sr::Raise<System::InvalidOperationException>("log handler failed");
    }));
    // The failure is logged while the first entry is still being dispatched, so
    // it reaches the console but no listener (the forwarder included).
    testing::internal::CaptureStdout();
    DebugStringToFile("trigger the failing handler", __FILE__, __LINE__, kLog);
    const std::string printed = testing::internal::GetCapturedStdout();
    size_t count = 0;
    // Resumes one character after each hit, so every occurrence in the output is counted.
    for (size_t at = printed.find("log handler failed"); at != std::string::npos; at = printed.find("log handler failed", at + 1))
        ++count;
    // Zero would mean that the failure was lost, two or more that logging it called the handler
    // again.
    EXPECT_EQ(count, 1u);
}

TEST_F(ApplicationBindingTest, ScriptsCanVetoTheQuitRequest)
{
    // Asks by way of the engine's invocation of the script method, as native code would. No
    // exception may come out of it, even when a handler raises, so the script method has to deal
    // with handler failures itself.
    auto wantsToQuit = [] {
        ScriptingInvocation invocation("SedgeEngine.CoreModule.dll", "SedgeEngine", "Application", "Internal_ApplicationWantsToQuit");
        System::Exception* exception = nullptr;
        const bool result = invocation.InvokeReturningBool(&exception);
        EXPECT_EQ(exception, nullptr);
        return result;
    };
    // With no handler registered the answer is yes.
    EXPECT_TRUE(wantsToQuit());

    // A handler that raises does not count as a veto: the failure is logged and quitting stays
    // allowed. The lambda spells out its bool result because its body never returns one.
    Application::add_wantsToQuit(System::Func<bool>::FromLambda([]() -> bool { sr::Raise<System::InvalidOperationException>("veto broke"); }));
    LogEntryCapture log;
    EXPECT_TRUE(wantsToQuit());
    EXPECT_TRUE(log.Has("veto broke"));
    // Added beside the raising handler, not in its place. The result turns false, so the first
    // handler's failure does not keep the second from being asked.
    Application::add_wantsToQuit(System::Func<bool>::FromLambda([] { return false; }));
    EXPECT_FALSE(wantsToQuit());

    // The request is process-wide, so it is cleared before it is observed.
    SetApplicationQuitRequest({false, false, 0});
    // Quit records the request directly: the vetoing handler is still registered, yet
    // quitRequested becomes true.
    Application::Quit();
    EXPECT_TRUE(GetApplicationQuitRequest().quitRequested);
    EXPECT_EQ(GetApplicationQuitRequest().exitCode, 0);
    // A later call replaces the exit code of the earlier one, 0 becoming 3.
    Application::Quit(3);
    EXPECT_EQ(GetApplicationQuitRequest().exitCode, 3);
    // Cleared again so that ShouldQuit below starts from false and the later true can come only
    // from Quit(4).
    SetApplicationQuitRequest({false, false, 0});

    // The player's main loop asks the input manager whether to quit.
    ::Object* previous = ManagerInstanceAt(kInputManager);
    // A temporary input manager takes the global slot; the previous occupant, which may be null,
    // was kept above.
    InputManager* input = ::Object::Produce<InputManager>();
    SetManagerInstance(kInputManager, input);
    EXPECT_FALSE(input->ShouldQuit());
    Application::Quit(4);
    EXPECT_TRUE(input->ShouldQuit());
    EXPECT_EQ(input->GetExitCode(), 4);
    // The slot is restored before the temporary manager is destroyed, so it never points at a dead
    // object.
    SetManagerInstance(kInputManager, previous);
    DestroyObjectImmediate(input);
    SetApplicationQuitRequest({false, false, 0});
}

// At file scope, so the opener lambda needs no captures.
std::vector<std::string> s_Opened;

TEST_F(ApplicationBindingTest, OnlyHttpAndHttpsUrlsAreOpened)
{
    // Stands in for the system's opener: it records the URL and reports success, and nothing is
    // launched.
    SetURLOpener([](const char* url) {
        s_Opened.push_back(url);
        return true;
    });
    struct Case
    {
        const char* url;
        bool opened;
    };
    const Case cases[] = {
        {"https://example.org/a?b=c", true},
        {"HTTP://example.org", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"https://example.org/\nrm -rf", false},
        {"", false},
        {"-x https://example.org", false},
    };
    LogEntryCapture log;
    for (const Case& c : cases)
    {
        // Emptied per row, so the size is 0 or 1 for this URL alone.
        s_Opened.clear();
        Application::OpenURL(sr::Str(c.url));
        EXPECT_EQ(s_Opened.size(), c.opened ? 1u : 0u) << c.url;
        if (c.opened)
        {
            EXPECT_EQ(s_Opened[0], c.url);
        }
    }
    Application::OpenURL(nullptr);
    // Six refused rows of the table plus the null URL make 7, so each refusal is logged once and
    // null does not raise.
    EXPECT_EQ(log.Count("Application.OpenURL refused"), 7);
    // Takes the test's opener out again, as the opener is global and TearDown does not reset it.
    SetURLOpener(nullptr);
}

TEST_F(ApplicationBindingTest, FactsOfTheApplication)
{
    struct Case
    {
        const char* code;
        int32_t language;
    };
    // The two zh rows differ, so more than the first two letters count there, while a suffix such
    // as ".UTF-8" does no harm. An unknown code and one that is too short both give 42.
    const Case cases[] = {{"zh-Hant-TW", 41}, {"zh-CN", 6}, {"pt-BR", 28}, {"fr-FR.UTF-8", 14}, {"de", 15}, {"xx", 42}, {"e", 42}};
    for (const Case& c : cases)
        EXPECT_EQ(SystemLanguageFromCode(c.code), c.language) << c.code;

    EXPECT_EQ(Application::get_platform(), RuntimePlatform::IPhonePlayer);
    EXPECT_TRUE(Application::get_isPlaying());
    EXPECT_EQ(sr::ToUtf8(Application::get_sedgeVersion()), "7.2.5f1");
    // The setter takes the value but the getter still answers false.
    Application::set_runInBackground(true);
    EXPECT_FALSE(Application::get_runInBackground());
    // The rate goes to the engine's clock, which paces the player's frames.
    Application::set_targetFrameRate(30);
    EXPECT_EQ(Application::get_targetFrameRate(), 30);
    EXPECT_EQ(GetTargetFrameRate(), 30);
    // Writes -1 so that the rate of 30 does not stay in the shared clock for later tests.
    Application::set_targetFrameRate(-1);
    // Only the tail of the path is checked, as what precedes it depends on where the test runs.
    EXPECT_NE(sr::ToUtf8(Application::get_streamingAssetsPath()).find("/Data/Raw"), std::string::npos);
    EXPECT_TRUE(Raises<System::ArgumentException>([] { BootConfigData::WrapBootConfigData(nullptr); }));
}

TEST_F(ApplicationBindingTest, NamesAndVersionComeFromThePlayerSettings)
{
    ::Object* saved = ManagerInstanceAt(kPlayerSettings);
    // Without player settings the getters have to fall back to an empty name and false instead of
    // reading through null.
    SetManagerInstance(kPlayerSettings, nullptr);
    EXPECT_EQ(sr::ToUtf8(Application::get_productName()), "");
    EXPECT_FALSE(Application::get_runInBackground());

    PlayerSettings* settings = ::Object::Produce<PlayerSettings>();
    // Reset comes before the assignments, so it cannot undo them.
    settings->Reset();
    settings->productName = "Sedge";
    settings->companyName = "Sedge Games";
    settings->cloudProjectId = "cloud-1";
    settings->bundleVersion = "1.4.2";
    settings->runInBackground = true;
    // From here on the getters answer from this object; each field has a distinct value, so a
    // getter reading the wrong field would show.
    SetManagerInstance(kPlayerSettings, settings);
    EXPECT_EQ(sr::ToUtf8(Application::get_productName()), "Sedge");
    EXPECT_EQ(sr::ToUtf8(Application::get_companyName()), "Sedge Games");
    EXPECT_EQ(sr::ToUtf8(Application::get_cloudProjectId()), "cloud-1");
    EXPECT_EQ(sr::ToUtf8(Application::get_version()), "1.4.2");
    EXPECT_TRUE(Application::get_runInBackground());
    // Accepted and ignored: the settings decide.
    Application::set_runInBackground(false);
    EXPECT_TRUE(Application::get_runInBackground());
    // Restored before the deletion, so the manager slot does not keep a pointer to deleted
    // settings.
    SetManagerInstance(kPlayerSettings, saved);
    DeleteObjectAndUnregister(settings);
}

TEST_F(ApplicationBindingTest, ExpectEqualUsesEngineEqualityForEngineObjectsAndTheComparerOtherwise)
{
    using Assertions::AssertionHelpers;
    using Assertions::AssertionException;
    // Equality shows as the absence of an AssertionException, inequality as its presence.
    EXPECT_FALSE(Raises<AssertionException>([] { AssertionHelpers::ExpectEqual(3, 3, nullptr); }));
    EXPECT_TRUE(Raises<AssertionException>([] { AssertionHelpers::ExpectEqual(3, 4, sr::Str("counts")); }));
    EXPECT_FALSE(Raises<AssertionException>([] { AssertionHelpers::ExpectEqual(sr::Str("a"), sr::Str("a"), nullptr); }));
    // The type is given explicitly because it cannot be deduced from nullptr.
    EXPECT_TRUE(Raises<AssertionException>([] { AssertionHelpers::ExpectEqual<System::String*>(sr::Str("a"), nullptr, nullptr); }));
    // A comparer of its own: equal when the lengths are.
    auto sameLength = [](System::String* a, System::String* b) { return a->get_Length() == b->get_Length(); };
    // "ab" and "cd" differ but both have length 2, so passing shows that the given comparer
    // replaces the default one.
    EXPECT_FALSE(Raises<AssertionException>([&] { AssertionHelpers::ExpectEqual(sr::Str("ab"), sr::Str("cd"), nullptr, sameLength); }));

    // A destroyed engine object equals null.
    ::GameObject& native = CreateGameObject("Gone");
    // The wrapper is fetched while the native object is alive; the same non-null pointer is then
    // compared before and after the destruction.
    auto* wrapper = sr::Cast<SedgeEngine::GameObject>(ScriptingWrapperFor(&native));
    EXPECT_TRUE(Raises<AssertionException>([&] { AssertionHelpers::ExpectEqual<SedgeEngine::GameObject*>(wrapper, nullptr, nullptr); }));
    DestroyObjectImmediate(&native);
    EXPECT_FALSE(Raises<AssertionException>([&] { AssertionHelpers::ExpectEqual<SedgeEngine::GameObject*>(wrapper, nullptr, nullptr); }));
}

TEST_F(ApplicationBindingTest, SystemInfoAnswersFromTheMachineAndTheGraphicsCaps)
{
    // A match at position 0 makes this a prefix check. The system is the machine's own, although
    // get_platform answers IPhonePlayer.
    EXPECT_EQ(sr::ToUtf8(SystemInfo::get_operatingSystem()).rfind("Linux ", 0), 0u);
    EXPECT_EQ(SystemInfo::get_operatingSystemFamily(), 3);
    // The following values vary by machine, so they are checked only for being present, positive
    // or of a fixed length.
    EXPECT_FALSE(sr::ToUtf8(SystemInfo::get_processorType()).empty());
    EXPECT_GE(SystemInfo::get_processorCount(), 1);
    EXPECT_GT(SystemInfo::get_physicalMemoryMB(), 0);
    EXPECT_EQ(sr::ToUtf8(SystemInfo::get_deviceUniqueIdentifier()).size(), 32u);
    EXPECT_FALSE(sr::ToUtf8(SystemInfo::get_deviceModel()).empty());
    EXPECT_NE(SystemInfo::get_deviceName(), nullptr);
    EXPECT_TRUE(SystemInfo::get_supportsAccelerometer());
    EXPECT_TRUE(SystemInfo::get_supportsLocationService());
    EXPECT_FALSE(SystemInfo::get_isGyroAvailable());
    EXPECT_EQ(SystemInfo::get_deviceType(), 1);
    EXPECT_TRUE(SystemInfo::get_supportsImageEffects());

    // What the graphics device put in its capabilities.
    GraphicsCaps& caps = GetGraphicsCaps();
    // A full copy, since the caps are global. The checks below do not abort the test, so the
    // restore at the end is reached after a failed one too.
    const GraphicsCaps saved = caps;
    caps.rendererString = "llvmpipe";
    caps.graphicsDeviceID = 77;
    // Stored as a float but handed to scripts as an integer.
    caps.graphicsMemorySize = 512.0f;
    caps.maxRenderTargets = 4;
    caps.maxRandomWriteTargets = 8;
    caps.supports3DTextures = true;
    // Added with an or, to keep the other shader bits as they were.
    caps.shaderCaps |= kShaderCapsCompute;
    EXPECT_EQ(sr::ToUtf8(SystemInfo::get_graphicsDeviceName()), "llvmpipe");
    EXPECT_EQ(SystemInfo::get_graphicsDeviceID(), 77);
    EXPECT_EQ(SystemInfo::get_graphicsMemorySize(), 512);
    EXPECT_EQ(SystemInfo::get_supportedRenderTargetCount(), 4);
    EXPECT_EQ(SystemInfo::get_supportedRandomWriteTargetCount(), 8);
    EXPECT_TRUE(SystemInfo::get_supports3DTextures());
    EXPECT_TRUE(SystemInfo::get_supportsComputeShaders());
    caps = saved;
}

TEST_F(ApplicationBindingTest, SystemInfoFormatQueriesAskTheCapsAndRefuseUnknownEnumValues)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const GraphicsCaps saved = caps;
    // All formats start as unsupported, so the answers depend only on the two entries set below.
    std::fill(std::begin(caps.formatUsage), std::end(caps.formatUsage), 0u);
    // Bit n of an entry says that the format supports usage n. Format 8 holds bits 0 and 4, the
    // value 17; format 4 holds bit 0 only and therefore fails the render query.
    caps.formatUsage[8] = (1u << 0) | (1u << 4); // sampled and rendered
    caps.formatUsage[4] = 1u << 0;               // sampled only
    caps.defaultFormats[0] = 8;
    caps.defaultFormats[1] = 48;
    // A bit position, not a mask: usage 4 is tested as 1u << 4.
    const int32_t kRender = 4;
    EXPECT_TRUE(SystemInfo::IsFormatSupported(8, kRender));
    EXPECT_FALSE(SystemInfo::IsFormatSupported(4, kRender));
    EXPECT_EQ(SystemInfo::IsFormatSupported(4, 0), caps.IsFormatSupportedForScripts(4, 0));
    // A format that already supports the usage is its own compatible format.
    EXPECT_EQ(SystemInfo::GetCompatibleFormat(8, kRender), 8);
    for (int32_t format : {4, 9, 48})
        EXPECT_EQ(SystemInfo::GetCompatibleFormat(format, kRender), caps.FindCompatibleFormat(format, kRender)) << format;
    // The argument is an index into defaultFormats, so 0 yields 8 and 1 yields 48.
    EXPECT_EQ(SystemInfo::GetGraphicsFormat(0), 8);
    EXPECT_EQ(SystemInfo::GetGraphicsFormat(1), 48);

    // Values no enum member has: not supported, no format.
    const struct
    {
        // Each row has one value out of range. Usage matters as much as format: it serves as a
        // shift count, and shifting a 32-bit value by -1 or 32 is undefined in C++, so it must be
        // refused before the shift.
        int32_t format, usage;
    } refused[] = {{-1, kRender}, {151, kRender}, {INT32_MIN, kRender}, {INT32_MAX, 0}, {8, -1}, {8, 32}, {8, INT32_MAX}};
    for (const auto& r : refused)
    {
        EXPECT_FALSE(SystemInfo::IsFormatSupported(r.format, r.usage)) << r.format << " " << r.usage;
        EXPECT_EQ(SystemInfo::GetCompatibleFormat(r.format, r.usage), 0) << r.format << " " << r.usage;
    }
    // The same rule for the default format index: values outside the table must give 0 instead of
    // reading past the array.
    for (int32_t index : {-1, 5, INT32_MIN, INT32_MAX})
        EXPECT_EQ(SystemInfo::GetGraphicsFormat(index), 0) << index;
    caps = saved;
}

std::string s_Printed;

TEST_F(ApplicationBindingTest, ConsoleOutputOfScriptsReachesTheEngineConsole)
{
    // Installs the writer as the console's output, so it has to run before get_Out is asked.
    SedgeLogWriter::Init();
    auto* writer = System::Console::get_Out();
    ASSERT_TRUE(sr::Is<SedgeLogWriter>(writer));
    testing::internal::CaptureStdout();
    // A null string writes nothing and does not raise.
    writer->Write(static_cast<System::String*>(nullptr));
    writer->Write(sr::Str("no newline"));
    writer->Write(u'!');
    auto* chars = sr::Array<char16_t>::New(3);
    (*chars)[0] = u'a';
    (*chars)[1] = u'b';
    (*chars)[2] = u'c';
    // Start 1 and count 2 pick 'b' and 'c'.
    writer->Write(chars, 1, 2);
    const std::string printed = testing::internal::GetCapturedStdout();
    // The four writes join without separators or line breaks, and the null one leaves no trace.
    EXPECT_EQ(printed, "no newline!bc");
    // Start 2 plus count 2 is 4, beyond the length of 3, so the range is rejected.
    EXPECT_TRUE(Raises<System::ArgumentOutOfRangeException>([&] { writer->Write(chars, 2, 2); }));
}
}

namespace ApplicationBindingTest
{
TEST_F(ApplicationBindingTest, AnExceptionNothingCaughtOffTheMainThreadIsLoggedNotLost)
{
    LogEntryCapture log;
    std::thread worker([] {
        sr::ThreadAttachScope attach;
        // The inner exception is built first because the outer one takes it as its cause; the
        // handler receives only the outer one.
        auto* inner = sr::New<System::InvalidOperationException>(sr::Str("inner cause"));
        auto* outer = sr::New<System::InvalidOperationException>(sr::Str("worker failed"), inner);
        // Off the main thread the engine's crash hook does nothing: the log keeps the chain.
        UnhandledExceptionHandler::HandleUnhandledException(nullptr, sr::New<System::UnhandledExceptionEventArgs>(outer, true));
    });
    // The entries are read only after the worker has ended.
    worker.join();
    // Both messages reach the log, the outer one as the rethrow line of the chain.
    const auto logged = [&](const std::string& text) {
        // Message and stack are searched as one text, since either may carry the wanted line.
        // Entries of other types are skipped, so the text must have been logged as an exception.
        for (const CapturedLogEntry& e : log.entries)
            if (e.type == LogType_Exception && (e.message + e.stack).find(text) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(logged("worker failed"));
    EXPECT_TRUE(logged("inner cause"));
}
}
