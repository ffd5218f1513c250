// The active colour gamut: the first supported entry of the settings' list,
// sRGB when none is, chosen once per frame.
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/Tests/EngineObjectTest.h"
#include "Runtime/Graphics/ColorGamut.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace
{
int g_Queries = 0;
bool g_DisplayIsP3 = false;
bool QueryP3()
{
    // The count lets a test tell a gamut answered from the per-frame cache from one worked out
    // anew.
    ++g_Queries;
    return g_DisplayIsP3;
}

struct ColorGamutTest : EngineObjectTest
{
    PlayerSettings* settings = nullptr;
    dynamic_array<int32_t> saved;
    bool made = false;
    bool madeTime = false;
    void SetUp() override
    {
        EngineObjectTest::SetUp();
        settings = GetPlayerSettingsPtr();
        if (settings == nullptr)
        {
            settings = Object::Produce<PlayerSettings>();
            m_Created.push_back(settings->GetInstanceID());
            // The manager slot is filled here when it was empty; made then tells TearDown to empty
            // it again, while settings that were already installed stay in place.
            SetManagerInstance(kPlayerSettings, settings);
            made = true;
        }
        // Looked up before GetTimeManager() runs, so that TearDown deletes a time manager that
        // came with this test and spares one that existed before it.
        madeTime = GetTimeManagerPtr() == nullptr;
        GetTimeManager();
        saved = settings->m_ColorGamuts;
        SetDisplayP3Query(&QueryP3);
        g_Queries = 0;
        g_DisplayIsP3 = false;
    }
    void TearDown() override
    {
        settings->m_ColorGamuts = saved;
        SetDisplayP3Query(nullptr);
        GetGraphicsCaps().hasWideColor = false;
        ResetActiveColorGamutCache();
        if (made)
            SetManagerInstance(kPlayerSettings, nullptr);
        if (madeTime)
            DeleteObjectAndUnregister(GetTimeManagerPtr());
        EngineObjectTest::TearDown();
    }
    int32_t Active(std::initializer_list<int32_t> list)
    {
        settings->m_ColorGamuts = dynamic_array<int32_t>(list);
        // The choice is kept for the frame, so without this reset a second list within one test
        // would still get the first list's answer.
        ResetActiveColorGamutCache();
        return GetActiveColorGamut();
    }
};
} // namespace

TEST_F(ColorGamutTest, FirstSupportedEntryOrSRGB)
{
    ASSERT_NE(GetTimeManagerPtr(), nullptr);
    EXPECT_EQ(Active({3, 0}), kColorGamutSRGB) << "no wide-colour caps";
    // Entry 3 needs this cap and a P3 display together. They are switched on one at a time, and
    // the same list {3, 0} yields sRGB until both hold.
    GetGraphicsCaps().hasWideColor = true;
    EXPECT_EQ(Active({3, 0}), kColorGamutSRGB) << "not a P3 display";
    g_DisplayIsP3 = true;
    EXPECT_EQ(Active({3, 0}), kColorGamutDisplayP3);
    EXPECT_EQ(Active({}), kColorGamutSRGB);
    g_DisplayIsP3 = false;
    EXPECT_EQ(Active({3}), kColorGamutSRGB) << "no supported entry";
    EXPECT_EQ(Active({7, 0}), kColorGamutSRGB) << "unknown codes are unsupported";
    EXPECT_FALSE(IsColorGamutSupported(1));
}

TEST_F(ColorGamutTest, ChosenOncePerFrame)
{
    GetGraphicsCaps().hasWideColor = true;
    g_DisplayIsP3 = true;
    EXPECT_EQ(Active({3, 0}), kColorGamutDisplayP3);
    EXPECT_EQ(g_Queries, 1);
    g_DisplayIsP3 = false; // the display changed within the frame: not seen yet
    // Asked directly, because Active() would drop the cached choice and query the display again.
    EXPECT_EQ(GetActiveColorGamut(), kColorGamutDisplayP3);
    EXPECT_EQ(g_Queries, 1);
}
