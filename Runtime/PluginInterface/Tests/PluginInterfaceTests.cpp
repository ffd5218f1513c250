// The plug-in interface registry and the graphics-device event list.
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/PluginInterface/PluginInterface.h"
#include "Runtime/PluginInterface/PluginInterfaceProfilerCallbacks.h"
#include "Runtime/Profiler/ProfilerManager.h"
#include "Runtime/Shaders/Keywords/ShaderKeywordMap.h"

namespace
{
// The device-event callback gets no user pointer, so its count has to live outside the test, which
// resets it just before the invocation it measures.
int s_Events = 0;
void CountEvent(int32_t) { ++s_Events; }
// A second address is needed so the test can show that the refused callback was never stored.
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
    // Callbacks registered before this test take up entries too, so the loop fills only what is
    // left. With 3 already there it adds 125, and 125 counts are expected below.
    const int32_t before = GetGfxDeviceEventCallbackCount();
    for (int i = before; i < 128; ++i)
        graphics->RegisterDeviceEventCallback(CountEvent);
    // All 128 entries are taken, so this one must be refused with a logged error and leave the
    // count unchanged.
    graphics->RegisterDeviceEventCallback(OtherEvent);
    EXPECT_TRUE(console.Contains("Callback registration failed. Increase kMaxCallback."));
    EXPECT_EQ(128, GetGfxDeviceEventCallbackCount());
    s_Events = 0;
    // The second argument becomes the renderer that GetRenderer reports from then on: 4 above, 11
    // below.
    InvokeGfxDeviceEventCallbacks(kGfxDeviceEventInitialize, 11);
    EXPECT_EQ(128 - before, s_Events);
    EXPECT_EQ(11, graphics->GetRenderer());
    EXPECT_FALSE(UnregisterGfxDeviceEventCallback(OtherEvent));
    // Duplicates are stored as separate entries and a call removes one of them, so unregistering
    // repeats until none is found. Otherwise the list would stay full for later tests.
    while (UnregisterGfxDeviceEventCallback(CountEvent))
    {
    }
    EXPECT_EQ(before, GetGfxDeviceEventCallbackCount());

    // With no extension record, mode 0 is false too, although a lone record that answers false
    // makes it true in the last test.
    for (int mode = 0; mode < 3; ++mode)
        EXPECT_FALSE(QueryRenderExtension(8, mode));
    EXPECT_FALSE(AnyReservedKeyword(ShaderKeywordSet()));
}

namespace
{
// Tallies for one registration. Its address is the user data, so a call can be traced to the slot
// it came from.
struct Calls
{
    int categories = 0;
    int markers = 0;
    int events = 0;
    std::string firstCategoryName;
};

void OnCategory(const PluginProfilerCategoryDesc* desc, void* user)
{
    Calls* calls = static_cast<Calls*>(user);
    // The old count is tested, so only the first call stores a name.
    if (calls->categories++ == 0)
        calls->firstCategoryName = desc->name;
}
void OnMarker(const NativeProfilerMarker*, void* user) { ++static_cast<Calls*>(user)->markers; }
// Never registered; it serves an unregister call in which only the user data matches.
void OnOtherMarker(const NativeProfilerMarker*, void*) {}
void OnEvent(const NativeProfilerMarker*, int, int, int, void* user) { ++static_cast<Calls*>(user)->events; }

// Static storage keeps the marker alive while listener entries are linked to it and removed again.
NativeProfilerMarker s_PluginTestMarker(1, "PluginInterfaceTests.Marker", 0);

// The GUID must already be registered, because the result is dereferenced directly.
PluginProfilerCallbacks& ProfilerInterface(const PluginInterfaceGUID& guid)
{
    return *static_cast<PluginProfilerCallbacks*>(PluginInterfaceRegistryInstance()->GetInterface(&guid));
}
}

TEST(PluginInterface, CreationCallbacksHaveFourSlotsEach)
{
    PluginProfilerCallbacks& profiler = ProfilerInterface(kPluginProfilerCallbacksGUID);
    // One more than there are slots, so the last can be refused first and accepted once a slot is
    // free.
    Calls calls[5];
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(0, profiler.RegisterCreateCategoryCallback(OnCategory, &calls[i]));
    EXPECT_EQ(-1, profiler.RegisterCreateCategoryCallback(OnCategory, &calls[4]));
    EXPECT_EQ(31, calls[3].categories);  // every existing category at once (the profiler also repeats older ones)
    EXPECT_FALSE(calls[0].firstCategoryName.empty());
    // The refused pair was stored nowhere, so there is nothing to remove.
    EXPECT_EQ(-1, profiler.UnregisterCreateCategoryCallback(OnCategory, &calls[4]));
    // A slot in the middle is freed to show that registration fills a gap there, not only at the
    // end.
    EXPECT_EQ(0, profiler.UnregisterCreateCategoryCallback(OnCategory, &calls[1]));
    EXPECT_EQ(0, profiler.RegisterCreateCategoryCallback(OnCategory, &calls[4]));
    // calls[1] is left out because its slot was already given up. The others must go before the
    // array leaves scope, since they were registered with its addresses.
    for (Calls* c : {&calls[0], &calls[2], &calls[3], &calls[4]})
        EXPECT_EQ(0, profiler.UnregisterCreateCategoryCallback(OnCategory, c));

    Calls markers[5];
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(0, profiler.RegisterCreateMarkerCallback(OnMarker, &markers[i]));
    EXPECT_EQ(-1, profiler.RegisterCreateMarkerCallback(OnMarker, &markers[4]));
    EXPECT_GT(markers[0].markers, 0);
    EXPECT_EQ(-1, profiler.UnregisterCreateMarkerCallback(OnMarker, &markers[4]));  // no slot matches
    EXPECT_EQ(-1, profiler.UnregisterCreateMarkerCallback(OnOtherMarker, &markers[0]));  // same data, other callback
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(0, profiler.UnregisterCreateMarkerCallback(OnMarker, &markers[i]));
    EXPECT_EQ(-1, profiler.UnregisterCreateMarkerCallback(OnMarker, &markers[0]));  // already gone
    // The removals must have left a usable slot, so the pair refused above now gets in.
    EXPECT_EQ(0, profiler.RegisterCreateMarkerCallback(OnMarker, &markers[4]));
    EXPECT_EQ(0, profiler.UnregisterCreateMarkerCallback(OnMarker, &markers[4]));

    auto* second = static_cast<PluginProfilerCallbacks2*>(PluginInterfaceRegistryInstance()->GetInterface(&kPluginProfilerCallbacks2GUID));
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(0, second->Reserved0(nullptr, nullptr));
    // The second table carries the first one's functions in its member, so a plug-in holding
    // either table reaches the same implementation.
    EXPECT_EQ(profiler.RegisterFrameCallback, second->first.RegisterFrameCallback);
    EXPECT_EQ(-1, profiler.RegisterCreateThreadCallback(nullptr, nullptr));
}

TEST(PluginInterface, MarkerEventEntriesAreFreedFramesAfterUnregistering)
{
    PluginProfilerCallbacks& profiler = ProfilerInterface(kPluginProfilerCallbacksGUID);
    Calls a, b;
    ASSERT_EQ(0, profiler.RegisterMarkerEventCallback(&s_PluginTestMarker, OnEvent, &a));
    ASSERT_EQ(0, profiler.RegisterMarkerEventCallback(&s_PluginTestMarker, OnEvent, &b));
    s_PluginTestMarker.Begin();
    s_PluginTestMarker.End();
    // Begin and End raise one event each and both pairs hear both, which makes 2 for a and 2 for
    // b.
    EXPECT_EQ(2, a.events);
    EXPECT_EQ(2, b.events);

    // Null user data removes every pair of the callback, whatever its user data.
    EXPECT_EQ(0, profiler.UnregisterMarkerEventCallback(nullptr, OnEvent, nullptr));
    EXPECT_EQ(-1, profiler.UnregisterMarkerEventCallback(nullptr, OnEvent, nullptr));
    s_PluginTestMarker.Begin();
    EXPECT_EQ(2, a.events);
    // Both entries are out of the listener chain but still allocated.
    EXPECT_EQ(2, GetProfilerCallbacksPendingFrees());
    // Freeing can take two frames, so two rounds of frame callbacks run before the count must be
    // zero.
    GetProfilerManager()->InvokeFrameCallbacks();
    GetProfilerManager()->InvokeFrameCallbacks();
    EXPECT_EQ(0, GetProfilerCallbacksPendingFrees());

    // One marker: only its first matching pair goes.
    ASSERT_EQ(0, profiler.RegisterMarkerEventCallback(&s_PluginTestMarker, OnEvent, &a));
    ASSERT_EQ(0, profiler.RegisterMarkerEventCallback(&s_PluginTestMarker, OnEvent, &a));
    EXPECT_EQ(0, profiler.UnregisterMarkerEventCallback(&s_PluginTestMarker, OnEvent, &a));
    // One of the two equal pairs is left, so the count goes from 2 to 3; 4 would mean that none
    // was removed, 2 that both were. This also closes the Begin left open above.
    s_PluginTestMarker.End();
    EXPECT_EQ(3, a.events);
    EXPECT_EQ(0, profiler.UnregisterMarkerEventCallback(&s_PluginTestMarker, OnEvent, &a));
    GetProfilerManager()->InvokeFrameCallbacks();
    GetProfilerManager()->InvokeFrameCallbacks();
    EXPECT_EQ(0, GetProfilerCallbacksPendingFrees());
}

namespace
{
// Set for each table row below, as the query callback has no user pointer to carry it.
bool s_ExtensionAnswer = false;
int s_ExtensionRuns = 0;
bool AnswerQuery(int32_t, int32_t) { return s_ExtensionAnswer; }
void CountRun(int32_t, int32_t) { ++s_ExtensionRuns; }
}

TEST(PluginInterface, ExtensionListsAnswerWhatTheirRecordsClaim)
{
    ShaderCompilerExtensionRecord compiler {};
    // The masks hold one bit per number: 1u << 4 claims program type 4 but not 5, and 1u << 1
    // claims stage 1 but not 0.
    compiler.programTypeMask = 1u << 4;
    compiler.stageMask = 1u << 1;
    AddShaderCompilerExtension(compiler);
    EXPECT_TRUE(IsProgramTypeClaimedByExtension(4));
    EXPECT_TRUE(IsProgramTypeClaimedByExtension(36));  // type mod 32
    EXPECT_FALSE(IsProgramTypeClaimedByExtension(5));
    EXPECT_TRUE(IsStageClaimedByExtension(1));
    EXPECT_FALSE(IsStageClaimedByExtension(0));

    // Keywords are reserved by name: a new name enters the global keyword map.
    ShaderKeywordSet keywords;
    const char* kName = "PLUGIN_RESERVED_TEST_KEYWORD";
    EXPECT_EQ(-1, GetGlobalKeywordMap().Find(kName));
    GetShaderCompilerExtPluginConfigure().ReserveKeyword(nullptr);
    GetShaderCompilerExtPluginConfigure().ReserveKeyword(kName);
    const int index = GetGlobalKeywordMap().Find(kName);
    ASSERT_GE(index, 0);
    // Reserving a name does not enable it, so an empty set still holds no reserved keyword.
    EXPECT_FALSE(AnyReservedKeyword(keywords));
    keywords.Enable(index);
    EXPECT_TRUE(AnyReservedKeyword(keywords));
    // Stage masks accumulate: 2 | 4 gives 6, where replacing would leave 4.
    GetShaderCompilerExtPluginConfigure().SetStageMask(2);
    GetShaderCompilerExtPluginConfigure().SetStageMask(4);
    EXPECT_EQ(6u, GetShaderCompilerExtPluginConfigure().stageMask);

    AddRenderExtension(RenderExtensionRecord {nullptr, CountRun, AnswerQuery});
    RunRenderExtensions(1, 2);
    EXPECT_EQ(1, s_ExtensionRuns);
    // With this one record, mode 1 returns its answer and mode 0 the opposite, while modes 2 and 7
    // stay false even when it answers true.
    const struct { bool answer; int32_t mode; bool result; } cases[] = {
        {false, 0, true}, {true, 0, false}, {true, 1, true}, {false, 1, false}, {true, 2, false}, {true, 7, false},
    };
    for (const auto& c : cases)
    {
        s_ExtensionAnswer = c.answer;
        // The streamed values tell which row failed, since all rows share this line.
        EXPECT_EQ(c.result, QueryRenderExtension(8, c.mode)) << c.answer << " " << c.mode;
    }
    // The extension lists outlive the test, so they are emptied here. The keyword is still enabled
    // in the set; the last check is false because it is no longer reserved.
    ClearPluginExtensions();
    EXPECT_FALSE(IsStageClaimedByExtension(1));
    EXPECT_FALSE(QueryRenderExtension(8, 0));
    EXPECT_FALSE(AnyReservedKeyword(keywords));
}
