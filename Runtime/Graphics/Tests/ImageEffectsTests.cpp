// Image effects of a camera: the registry's order and replacement, and a chain
// of three effects from a render texture to the back buffer through two
// temporaries, each returned once the next effect read it; a camera's own
// filters run from its render loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderPassContext.h"

namespace
{
struct ChainLog
{
    std::vector<std::string> lines;
    std::vector<RenderTexture*> seen;
    RenderTexture* source = nullptr;
    std::string Name(RenderTexture* t)
    {
        if (t == nullptr)
            return "screen";
        if (t == source)
            return "source";
        for (size_t i = 0; i < seen.size(); ++i)
            if (seen[i] == t)
                return "temp" + std::to_string(i + 1);
        seen.push_back(t);
        return "temp" + std::to_string(seen.size());
    }
};
ChainLog* s_Log = nullptr;

void Effect(void* user, RenderTexture* source, RenderTexture* destination)
{
    const int32_t inUse = GetRenderBufferManager()->GetTextures().GetInUseCount();
    s_Log->lines.push_back(std::string(static_cast<const char*>(user)) + ": " + s_Log->Name(source) + " -> " +
        s_Log->Name(destination) + " (temporaries in use " + std::to_string(inUse) + ")");
}

ImageEffectEntry Entry(const char* name, int32_t kind, int32_t position, bool commandBuffer = false)
{
    ImageEffectEntry e;
    e.userData = const_cast<char*>(name);
    e.callback = &Effect;
    e.kind = kind;
    e.position = position;
    e.usesCommandBuffer = commandBuffer;
    return e;
}

std::string Names(const std::vector<ImageEffectEntry>& list)
{
    std::string out;
    for (const ImageEffectEntry& e : list)
        out += std::string(out.empty() ? "" : " ") + static_cast<const char*>(e.userData);
    return out;
}

struct ImageEffectsTest : texturetest::TextureDeviceTest
{
    // The effects draw through the pool, whichever test made or dropped it before.
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        CreateRenderBufferManager();
    }
    // The pool keeps returned textures for reuse; they belong to this test's device.
    void TearDown() override
    {
        GetRenderBufferManager()->CleanupAll();
        TextureDeviceTest::TearDown();
    }
};
}

TEST(ImageEffectList, OrderByKindThenPositionAndReplacement)
{
    ImageEffectList list;
    list.Add(Entry("bloom", kImageEffectFinal, 3, true));
    list.Add(Entry("ssao", kImageEffectOpaque, 2));
    list.Add(Entry("upscale", kImageEffectAfterScale, 0));
    list.Add(Entry("tonemap", kImageEffectFinal, 1));
    list.Add(Entry("grade", kImageEffectFinal, 3));
    list.Add(Entry("fog", kImageEffectOpaque, 1));
    EXPECT_EQ("fog ssao", Names(list.GetOpaque()));
    EXPECT_EQ("tonemap bloom grade upscale", Names(list.GetFinal()));
    EXPECT_EQ(1, list.GetCommandBufferEffectCount());
    // Adding an equal entry again replaces it at its new place.
    list.Add(Entry("bloom", kImageEffectFinal, 0, true));
    EXPECT_EQ("bloom tonemap grade upscale", Names(list.GetFinal()));
    EXPECT_EQ(1, list.GetCommandBufferEffectCount());
    list.Remove(Entry("bloom", kImageEffectFinal, 0));
    EXPECT_EQ("tonemap grade upscale", Names(list.GetFinal()));
    EXPECT_EQ(0, list.GetCommandBufferEffectCount());
}

TEST_F(ImageEffectsTest, ThreeEffectsFromATextureToTheScreenThroughTwoTemporaries)
{
    RenderBufferManager::Textures& pool = GetRenderBufferManager()->GetTextures();
    RenderTexture* source = pool.GetTempBufferBySize(64, 32, 0, 8, 0, 1);
    ASSERT_NE(nullptr, source);
    const int32_t inUseBefore = pool.GetInUseCount();
    ChainLog log;
    log.source = source;
    s_Log = &log;
    std::vector<ImageEffectEntry> effects = {Entry("first", kImageEffectFinal, 0), Entry("second", kImageEffectFinal, 1),
        Entry("third", kImageEffectFinal, 2)};
    ShaderPassContext context(kMemTempAlloc);
    ImageFilters::RenderImageEffects(context, source, nullptr, effects);
    s_Log = nullptr;
    const int32_t b = inUseBefore;
    const std::vector<std::string> expected = {
        "first: source -> temp1 (temporaries in use " + std::to_string(b + 1) + ")",
        "second: temp1 -> temp2 (temporaries in use " + std::to_string(b + 2) + ")",
        "third: temp2 -> screen (temporaries in use " + std::to_string(b + 1) + ")",
    };
    EXPECT_EQ(expected, log.lines);
    // Both temporaries went back; the source stays the caller's.
    EXPECT_EQ(inUseBefore, pool.GetInUseCount());
    ASSERT_EQ(2u, log.seen.size());
    EXPECT_EQ(64, log.seen[0]->GetDataWidth());
    EXPECT_STREQ("ImageEffects Temp", log.seen[0]->GetName());
    pool.ReleaseTempBuffer(source);
}

TEST_F(ImageEffectsTest, OneTextureIsNeverReadAndWrittenAtOnce)
{
    RenderBufferManager::Textures& pool = GetRenderBufferManager()->GetTextures();
    RenderTexture* target = pool.GetTempBufferBySize(32, 32, 0, 8, 0, 1);
    ChainLog log;
    log.source = target;
    s_Log = &log;
    const int32_t inUseBefore = pool.GetInUseCount();
    ShaderPassContext context(kMemTempAlloc);
    ImageFilters::RenderImageEffects(context, target, target, {Entry("only", kImageEffectFinal, 0)});
    s_Log = nullptr;
    ASSERT_EQ(1u, log.lines.size());
    EXPECT_EQ(0u, log.lines[0].find("only: source -> temp1"));
    EXPECT_EQ(inUseBefore, pool.GetInUseCount());
    pool.ReleaseTempBuffer(target);
}

// Every target an effect draws whole is told its samples need not be kept (flag 4 on its
// colour and depth surfaces), only when it is multisampled.
TEST_F(ImageEffectsTest, MultisampledTargetsOfTheChainNeedNotKeepTheirSamples)
{
    struct Case
    {
        const char* name;
        int32_t samples;
        bool sameTexture;  // the effect reads and writes one texture: a temporary comes between
        int32_t effects;
        // SetRenderSurfaceFlags calls: on the target's surfaces, and on the temporary's.
        int32_t onTarget, onTemporary;
    };
    const Case cases[] = {
        {"a copy into a 4x target", 4, false, 0, 2, 0},
        {"a copy into a single-sample target", 1, false, 0, 0, 0},
        {"an effect into a 4x target", 4, false, 1, 2, 0},
        // The temporary between is shaped like the target but single-sample: nothing is marked.
        {"an effect reading its 4x target", 4, true, 1, 0, 0},
        {"an effect reading its single-sample target", 1, true, 1, 0, 0},
    };
    const GraphicsCaps savedCaps = GetGraphicsCaps();
    FillRecordingDeviceCaps(GetGraphicsCaps());
    // Every format renders with 2, 4 and 8 samples.
    for (uint32_t& usage : GetGraphicsCaps().formatUsage)
        usage |= (1u << 11) | (1u << 12) | (1u << 13);
    RenderBufferManager::Textures& pool = GetRenderBufferManager()->GetTextures();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderTexture* source = pool.GetTempBufferBySize(32, 32, 0, 8, 0, 1);
        RenderTexture* target = c.sameTexture ? source : pool.GetTempBufferBySize(32, 32, 24, 8, 0, c.samples);
        if (c.sameTexture && c.samples > 1)
        {
            pool.ReleaseTempBuffer(source);
            source = target = pool.GetTempBufferBySize(32, 32, 24, 8, 0, c.samples);
        }
        ASSERT_NE(nullptr, target);
        ASSERT_TRUE(target->Create());
        ASSERT_EQ(c.samples, target->GetColorSurface()->samples);
        ChainLog log;
        log.source = source;
        s_Log = &log;
        std::vector<ImageEffectEntry> effects;
        if (c.effects > 0)
            effects.push_back(Entry("only", kImageEffectFinal, 0));
        device->ClearLog();
        ShaderPassContext context(kMemTempAlloc);
        ImageFilters::RenderImageEffects(context, source, target, effects);
        s_Log = nullptr;
        const std::vector<std::string> calls = device->GetLog();
        // The target's surfaces by the names the device logs them under (flags 0 to learn them).
        device->ClearLog();
        device->SetRenderSurfaceFlags(target->GetColorSurface(), 0);
        device->SetRenderSurfaceFlags(target->GetDepthSurface(), 0);
        std::vector<std::string> targetNames;
        for (const std::string& line : device->GetLog())
            targetNames.push_back(line.substr(22, line.size() - 24));
        int32_t onTarget = 0, onTemporary = 0;
        for (const std::string& line : calls)
        {
            if (line.rfind("SetRenderSurfaceFlags ", 0) != 0)
                continue;
            EXPECT_EQ(' ', line[line.size() - 2]) << line;
            EXPECT_EQ('4', line.back()) << line;
            const std::string surface = line.substr(22, line.size() - 24);
            ++(std::find(targetNames.begin(), targetNames.end(), surface) != targetNames.end() ? onTarget : onTemporary);
        }
        EXPECT_EQ(c.onTarget, onTarget);
        EXPECT_EQ(c.onTemporary, onTemporary);
        if (target != source)
            pool.ReleaseTempBuffer(target);
        pool.ReleaseTempBuffer(source);
    }
    GetGraphicsCaps() = savedCaps;
}

namespace
{
std::vector<std::string>* s_Filtered = nullptr;
RenderTexture* s_CameraTarget = nullptr;

std::string TargetName(Object* texture)
{
    return texture == nullptr ? "screen" : texture == s_CameraTarget ? "target" : "temporary";
}

template<int Which>
void RecordFilter(Object*, Object* source, Object* destination)
{
    if (s_Filtered != nullptr)
        s_Filtered->push_back(std::string(Which == 0 ? "opaque " : "final ") + TargetName(source) + " -> "
            + TargetName(destination));
}
} // namespace

// A camera's registered filters run from its render loop, opaque before final.
// The camera draws straight into its target here, so each reads the target and
// writes a temporary that is copied back; a removed filter runs no more.
TEST_F(ImageEffectsTest, TheCameraRunsItsRegisteredFiltersFromItsRenderLoop)
{
    const char* names[] = {"Transform", "Camera"};
    GameObject& go = CreateGameObject("Eye", names, 2);
    created.push_back(go.GetInstanceID());
    Camera& camera = *go.QueryComponent<Camera>();
    RenderTexture* target = Make<RenderTexture>();
    target->SetWidth(16);
    target->SetHeight(16);
    camera.SetTargetTexture(target);
    s_CameraTarget = target;
    Object* opaqueOwner = Make<RenderTexture>();
    Object* finalOwner = Make<RenderTexture>();
    ImageFilter opaque;
    opaque.behaviour = opaqueOwner;
    opaque.function = &RecordFilter<0>;
    opaque.kind = kImageFilterOpaque;
    ImageFilter final;
    final.behaviour = finalOwner;
    final.function = &RecordFilter<1>;
    camera.AddImageFilter(final);
    camera.AddImageFilter(opaque);
    std::vector<std::string> filtered;
    s_Filtered = &filtered;
    camera.Render(Camera::kRenderSetViewport, nullptr, "");
    EXPECT_EQ((std::vector<std::string>{"opaque target -> temporary", "final target -> temporary"}), filtered);
    filtered.clear();
    camera.RemoveImageFilter(finalOwner);
    camera.Render(Camera::kRenderSetViewport, nullptr, "");
    EXPECT_EQ((std::vector<std::string>{"opaque target -> temporary"}), filtered);
    s_Filtered = nullptr;
    s_CameraTarget = nullptr;
    if (RenderBufferManager* buffers = GetRenderBufferManager())
        buffers->CleanupAll();
}
