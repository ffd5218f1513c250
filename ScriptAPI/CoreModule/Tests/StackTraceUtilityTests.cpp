// The engine-called helpers that turn script exceptions and stack texts into log text.
#include "ScriptAPI/CoreModule/StackTraceUtility.h"
#include "ScriptAPI/CoreModule/Tests/CoreModuleTestSupport.h"

namespace CoreModuleTests
{
namespace
{
using SedgeEngine::StackTraceUtility;

class StackTraceUtilityTest : public CoreModuleTest
{
protected:
    // The class constructor is run explicitly after registration, so that the static project
    // folder has its initial value before the first test reads it.
    static void SetUpTestSuite()
    {
        CoreModuleTest::SetUpTestSuite();
        SedgeEngine::RegisterStackTraceUtility(CoreImage());
        sr::RunClassConstructor(sr::ClassOf<StackTraceUtility>());
    }
    // The project folder is static and outlives the fixture. Without the reset, the path set by
    // the postprocessing test would leak into tests that expect it empty.
    void TearDown() override
    {
        StackTraceUtility::SetProjectFolder(sr::Str(""));
        CoreModuleTest::TearDown();
    }

    // Writes the trace text straight into the exception, so the frames are fixed and nothing has
    // to be raised. A null message is passed on as null.
    static System::InvalidOperationException* WithTrace(const char* message, const char* trace, System::Exception* inner = nullptr)
    {
        auto* e = sr::New<System::InvalidOperationException>(message ? sr::Str(message) : nullptr, inner);
        e->_stackTraceString = sr::Str(trace);
        return e;
    }
    // Returns both out parameters as one pair, so a test can compare message and trace together.
    static std::pair<std::string, std::string> Extract(System::Object* exception)
    {
        System::String* message = nullptr;
        System::String* trace = nullptr;
        StackTraceUtility::ExtractStringFromExceptionInternal(exception, sr::Out<System::String*>(&message),
            sr::Out<System::String*>(&trace));
        return {sr::ToUtf8(message), sr::ToUtf8(trace)};
    }
};

TEST_F(StackTraceUtilityTest, ExceptionTextsGiveTheInnermostLineAndEveryTrace)
{
    EXPECT_TRUE(SedgeEngine::ScriptingUtility::IsManagedCodeWorking());
    EXPECT_EQ(sr::ToUtf8(StackTraceUtility::projectFolder), "");

    // A blank message leaves just the type name.
    EXPECT_EQ(Extract(WithTrace("  ", "A.B:C ()")), (std::pair<std::string, std::string>{"InvalidOperationException", "A.B:C ()\n"}));

    auto* inner = WithTrace("inner failed", "Inner:Frame ()");
    auto* outer = WithTrace("outer failed", "Outer:Frame ()", inner);
    // The message comes from the innermost exception. Traces run from the innermost outwards, with
    // a "Rethrow as" line in front of each outer one.
    EXPECT_EQ(Extract(outer), (std::pair<std::string, std::string>{"InvalidOperationException: inner failed",
                                  "Inner:Frame ()\nRethrow as InvalidOperationException: outer failed\nOuter:Frame ()\n"}));

    // Null and an object of another type are refused with the same exception class.
    EXPECT_TRUE(Raises<System::ArgumentException>([] { Extract(nullptr); }));
    EXPECT_TRUE(Raises<System::ArgumentException>([] { Extract(sr::Str("not an exception")); }));
}

TEST_F(StackTraceUtilityTest, PostprocessingCleansFramesAndShortensPaths)
{
    EXPECT_EQ(sr::ToUtf8(StackTraceUtility::PostprocessStacktrace(nullptr, true)), "");
    EXPECT_EQ(sr::ToUtf8(StackTraceUtility::PostprocessStacktrace(sr::Str("\n  \n\n"), false)), "");

    // The doubled slash is collapsed when the folder is stored, so that it matches the prefix
    // found in the frames below.
    StackTraceUtility::SetProjectFolder(sr::Str("/home//game/"));
    EXPECT_EQ(sr::ToUtf8(StackTraceUtility::projectFolder), "/home/game/");
    // The first frame loses its indentation, "at ", the [0x1f] offset and the project folder, and
    // its backslash becomes a slash. The unmanaged frame, the wrapper frame and the empty line
    // vanish, and Tick loses only its unknown location.
    const char* raw =
        "  at Game.Board:Move (Int32) [0x1f] in: /home/game/Scripts\\Board.cs:12\n"
        "(unmanaged) native frame\n"
        "at Game.Board:Wrap () (wrapper managed-to-native)\n"
        "at Game.Board:Tick () in: <unknown>:0\n"
        "\n";
    EXPECT_EQ(sr::ToUtf8(StackTraceUtility::PostprocessStacktrace(sr::Str(raw), false)),
        "Game.Board:Move (Int32) (at Scripts/Board.cs:12)\nGame.Board:Tick ()\n");

    // Stripping drops runs of library frames, keeps the last before game code
    // without its location, and stops at editor frames.
    const char* library =
        "System.Linq:First ()\n"
        "System.Collections:Get () (at List.cs:3)\n"
        "Game.Board:Move ()\n"
        "SedgeEditor.Window:Paint ()\n"
        "Game.Never:Reached ()\n";
    // First is dropped because another library frame follows it. Get stands directly before Move,
    // so it stays but loses "(at List.cs:3)". Paint ends the walk, so Reached never appears.
    EXPECT_EQ(sr::ToUtf8(StackTraceUtility::PostprocessStacktrace(sr::Str(library), true)),
        "System.Collections:Get ()\nGame.Board:Move ()\n");
}
}
}
