// The plug-in interface registry and the graphics-device event list.
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/PluginInterface/PluginInterface.h"

namespace
{
int s_Events = 0;
void CountEvent(int32_t) { ++s_Events; }
void OtherEvent(int32_t) {}
}

TEST(PluginInterface, RegistryGraphicsEventsAndQueries)
{
    PluginInterfaceRegistry* registry = PluginInterfaceRegistryInstance();
    auto* graphics = static_cast<PluginGraphicsInterface*>(registry->GetInterface(&kPluginGraphicsInterfaceGUID));
    ASSERT_NE(nullptr, graphics);
    EXPECT_EQ(graphics, registry->GetInterfaceSplit(kPluginGraphicsInterfaceGUID.high, kPluginGraphicsInterfaceGUID.low));
    int table = 0;
    registry->RegisterInterface(&kPluginGraphicsInterfaceGUID, &table);  // the first registration wins
    EXPECT_EQ(graphics, registry->GetInterface(&kPluginGraphicsInterfaceGUID));
    EXPECT_EQ(nullptr, registry->GetInterfaceSplit(1, 2));

    EXPECT_EQ(4, graphics->GetRenderer());
    const int32_t first = graphics->ReserveEventIDRange(5);
    EXPECT_EQ(first + 1, graphics->ReserveEventIDRange(1));

    gfxtest::ConsoleCapture console;
    const int32_t before = GetGfxDeviceEventCallbackCount();
    for (int i = before; i < 128; ++i)
        graphics->RegisterDeviceEventCallback(CountEvent);
    graphics->RegisterDeviceEventCallback(OtherEvent);
    EXPECT_TRUE(console.Contains("Callback registration failed. Increase kMaxCallback."));
    EXPECT_EQ(128, GetGfxDeviceEventCallbackCount());
    s_Events = 0;
    InvokeGfxDeviceEventCallbacks(kGfxDeviceEventInitialize, 11);
    EXPECT_EQ(128 - before, s_Events);
    EXPECT_EQ(11, graphics->GetRenderer());
    EXPECT_FALSE(UnregisterGfxDeviceEventCallback(OtherEvent));
    while (UnregisterGfxDeviceEventCallback(CountEvent))
    {
    }
    EXPECT_EQ(before, GetGfxDeviceEventCallbackCount());

    for (int mode = 0; mode < 3; ++mode)
        EXPECT_FALSE(QueryRenderExtension(8, mode));
    EXPECT_FALSE(AnyReservedKeyword(ShaderKeywordSet()));
}
