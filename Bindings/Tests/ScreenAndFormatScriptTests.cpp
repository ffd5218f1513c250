// The screen, cursor, device-information and on-screen keyboard script API,
// and the graphics-format conversions: each member through its internal call.
#include <gtest/gtest.h>

#include <thread>

#include "Bindings/TouchScreenKeyboardBindings.h"
#include "PlatformDependent/iPhonePlayer/KeyboardShell.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Jobs/BackgroundJobQueue.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/GraphicsFormatUtility.h"
#include "ScriptAPI/CoreModule/Screen.h"
#include "ScriptAPI/CoreModule/SystemInfo.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

namespace
{
namespace S = SedgeEngine;
using U = S::Experimental::Rendering::GraphicsFormatUtility;
using GF = S::Experimental::Rendering::GraphicsFormat;

// The keyboard shell is state shared between tests, so it is reset on both sides of each one.
class ScreenAndFormatScriptTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingForTests());
        UseTestAssemblies({});
    }
    void SetUp() override { KeyboardShell::Reset(); }
    void TearDown() override { KeyboardShell::Reset(); }
};

TEST_F(ScreenAndFormatScriptTest, CompressedTextureFormatsAreAFixedSet)
{
    // Several pairs sit on either side of an edge of the set: 12 and 13, 34 and 35, 53 and 54, 63
    // and 64, 71 and 72. Values such as -1 and 1000 must answer false without failing.
    const struct
    {
        int32_t format;
        bool compressed;
    } cases[] = {{13, false}, {54, false}, {65, true}, {71, true}, {10, true}, {12, true}, {24, true}, {34, true},
        {35, false}, {41, true}, {53, true}, {63, false}, {64, true}, {72, false}, {0, false}, {-1, false}, {1000, false}};
    for (const auto& c : cases)
        EXPECT_EQ(U::IsCompressedFormat(S::TextureFormat(c.format)), c.compressed) << c.format;
}

TEST_F(ScreenAndFormatScriptTest, GraphicsFormatConversionsAnswerFromTheFormatTable)
{
    // RGBA32 is graphics format 8, linear; 4 is its sRGB member.
    EXPECT_EQ(U::GetGraphicsFormat(S::TextureFormat(4), false), GF(8));
    EXPECT_FALSE(U::IsSRGBFormat(GF(8)));
    EXPECT_TRUE(U::IsSRGBFormat(GF(4)));
    // A negative value is answered with false; it raises nothing.
    EXPECT_FALSE(U::IsSRGBFormat(GF(-5)));
    EXPECT_FALSE(U::IsSRGBFormat(GF(151)));
    // No render-texture format for a value outside the table.
    EXPECT_EQ(U::GetRenderTextureFormat(GF(9999)), S::RenderTextureFormat(29));
    // A render-texture format that does not exist gives graphics format 0 instead of an exception.
    EXPECT_EQ(U::GetGraphicsFormatForRenderTexture(S::RenderTextureFormat(-1), false), GF(0));
    // Asking linear and sRGB for ARGB32 differ only in the sRGB member; read-write 1 is linear.
    const GF linear = U::GetGraphicsFormatForRenderTexture(S::RenderTextureFormat(0), false);
    // Two ways to ask for the same thing, a flag of false and a read-write value of 1, must agree.
    EXPECT_EQ(U::GetGraphicsFormatForRenderTextureReadWrite(S::RenderTextureFormat(0), 1), linear);
    EXPECT_FALSE(U::IsSRGBFormat(linear));
    EXPECT_FALSE(U::IsCrunchedFormat(S::TextureFormat(28)));
}

TEST_F(ScreenAndFormatScriptTest, FormatSupportChecksRefuseValuesOfNoFormat)
{
    // The check comes before the engine is asked. 0 is refused as a texture format but accepted as
    // a render-texture format below, and 29 is the very value GetRenderTextureFormat answers when
    // it finds no format.
    EXPECT_TRUE(Raises<System::ArgumentException>([] { S::SystemInfo::SupportsTextureFormat(1234); }));
    EXPECT_TRUE(Raises<System::ArgumentException>([] { S::SystemInfo::SupportsTextureFormat(0); }));
    EXPECT_TRUE(Raises<System::ArgumentException>([] { S::SystemInfo::SupportsRenderTextureFormat(29); }));
    EXPECT_TRUE(Raises<System::ArgumentException>([] { S::SystemInfo::SupportsRenderTextureFormat(-1); }));
    // Defined values reach the engine (which answers from the device's capabilities).
    S::SystemInfo::SupportsTextureFormat(4);
    // The answer depends on the device and is not checked; the point is that a defined value
    // raises nothing. The device values that follow have just a lower bound for the same reason.
    S::SystemInfo::SupportsRenderTextureFormat(0);
    EXPECT_GE(S::SystemInfo::get_graphicsShaderLevel(), 20);
    EXPECT_GT(S::SystemInfo::get_graphicsDeviceType(), 0);
    S::SystemInfo::get_graphicsMultiThreaded();
}

TEST_F(ScreenAndFormatScriptTest, ScreenAndCursorReadTheScreenManager)
{
    // Lives on this test's stack, so it must be taken out of the global slot before the test ends.
    ScreenManagerIPhone screen;
    SetScreenManagerForTests(&screen);
    screen.SetPhysicalScreen(800, 600, 132.0f, 60);
    screen.SetCursorLockMode(2);
    EXPECT_EQ(S::Screen::get_width(), 800);
    EXPECT_EQ(S::Screen::get_height(), 600);
    EXPECT_EQ(S::Screen::get_dpi(), 132.0f);
    const S::Resolution current = S::Screen::get_currentResolution();
    EXPECT_EQ(current.get_width(), 800);
    EXPECT_EQ(current.get_height(), 600);
    EXPECT_EQ(current.get_refreshRate(), 60);
    EXPECT_EQ(S::Cursor::get_lockState(), S::CursorLockMode::Confined);
    // A timeout of -1 means never sleep, which reaches the screen manager as a switched-off idle
    // timer.
    S::Screen::set_sleepTimeout(-1);
    EXPECT_FALSE(screen.IsIdleTimerEnabled());
    SetScreenManagerForTests(nullptr);
    // With no screen manager installed the width is 0, and the call does not fail.
    EXPECT_EQ(S::Screen::get_width(), 0);
}

TEST_F(ScreenAndFormatScriptTest, AKeyboardOpensWithDefaultsAndChecksSelections)
{
    // Just the text is given, so the record shows the defaults for everything else: autocorrection
    // is on and the other options are off, zero or empty.
    S::TouchScreenKeyboard* keyboard = S::TouchScreenKeyboard::Open(sr::Str("hello"));
    ASSERT_NE(keyboard->m_Ptr, nullptr);
    // The wrapper's pointer leads to the engine's own record, which lets the test read settings as
    // the engine received them.
    const auto* record = static_cast<const KeyboardOnScreen*>(keyboard->m_Ptr);
    EXPECT_EQ(record->keyboardType, 0);
    EXPECT_EQ(record->autocorrection, 1);
    EXPECT_EQ(record->multiline, 0);
    EXPECT_EQ(record->secure, 0);
    EXPECT_EQ(record->alert, 0);
    EXPECT_EQ(record->characterLimit, 0);
    EXPECT_EQ(record->placeholder, "");
    EXPECT_EQ(sr::ToUtf8(keyboard->get_text()), "hello");
    EXPECT_FALSE(keyboard->get_canGetSelection());
    EXPECT_FALSE(keyboard->get_canSetSelection());
    EXPECT_TRUE(S::TouchScreenKeyboard::get_isSupported());
    EXPECT_FALSE(S::TouchScreenKeyboard::get_inPlaceEditingAllowed());

    // Start and length must not be negative, and their sum must not pass the text's 5 characters:
    // 0 + 6 is refused, while 5 + 0, an empty selection at the end, is accepted. In the last case
    // a 32-bit sum would wrap to -2 and look small enough, yet it must be refused.
    const struct
    {
        int32_t start, length;
        bool accepted;
    } selections[] = {{0, 5, true}, {0, 6, false}, {5, 0, true}, {2, 2, true}, {-1, 1, false}, {1, -1, false},
        {0x7fffffff, 0x7fffffff, false}};
    for (const auto& c : selections)
    {
        SCOPED_TRACE(c.start);
        const bool raised = Raises<System::ArgumentOutOfRangeException>([&] { keyboard->set_selection(S::RangeInt{c.start, c.length}); });
        EXPECT_EQ(raised, !c.accepted);
    }

    // Other keyboards may still have records, so the count is compared with its value just before.
    // Dispose destroys the record at once, unlike the finalizer in the next test.
    const int live = KeyboardBindings::LiveRecordCount();
    keyboard->Dispose();
    EXPECT_EQ(keyboard->m_Ptr, nullptr);
    EXPECT_EQ(KeyboardBindings::LiveRecordCount(), live - 1);
    keyboard->Dispose(); // twice is harmless
    EXPECT_EQ(KeyboardBindings::LiveRecordCount(), live - 1);
}

// The collector finalizes keyboards on its own thread: the engine destroys the
// record on the main thread, in its next pass over the main-thread jobs.
TEST_F(ScreenAndFormatScriptTest, AFinalizedKeyboardIsDestroyedOnTheMainThread)
{
    // The queue may already exist. The test creates one if needed and destroys just its own, so a
    // queue that others use is left alone.
    const bool ownQueue = GetBackgroundJobQueue() == nullptr;
    if (ownQueue)
        CreateBackgroundJobQueue();
    S::TouchScreenKeyboard* keyboard = S::TouchScreenKeyboard::Open(sr::Str("x"));
    const int live = KeyboardBindings::LiveRecordCount();
    // Stands in for the collector's thread. Joining it first means the wrapper and the count are
    // read after the finalizer has ended.
    std::thread finalizer([&] { keyboard->Finalize(); });
    finalizer.join();
    // Finalize has been run by hand, so the collector must not repeat it.
    sr::SuppressFinalize(keyboard);
    EXPECT_EQ(keyboard->m_Ptr, nullptr);
    // The wrapper has let go of its pointer, but the record still counts as live: its destruction
    // waits as a main-thread job until the queue is run below.
    EXPECT_EQ(KeyboardBindings::LiveRecordCount(), live);
    GetBackgroundJobQueue()->ExecuteMainThreadJobs();
    EXPECT_EQ(KeyboardBindings::LiveRecordCount(), live - 1);
    if (ownQueue)
        DestroyBackgroundJobQueue();
}
}
