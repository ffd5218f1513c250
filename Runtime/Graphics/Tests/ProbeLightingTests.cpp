// Per-object probe lighting: the probe evaluation of a sample, the proxy-volume
// records, the per-node coefficient and occlusion set-up, and the per-object
// caches that write the built-ins only when a node's values change.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/LightProbeProxyVolume.h"
#include "Runtime/Camera/RenderLoops/PerObjectShaderState.h"
#include "Runtime/Camera/RenderLoops/ProbeLighting.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Shaders/Keywords/ShaderKeywordMap.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
// Five probes; probe i's red constant term is i + 1 in the baked table and
// 10 (i + 1) in the second one. Cell 0 is inner (probes 0-3), cell 1 outer (1, 2, 4).
struct ProbeScene
{
    LightProbeCell cells[2] = {};
    // Probes 0 to 3 are the corners of the inner cell, and probe 4 lies beyond its slanted face,
    // which is the one shared with the outer cell.
    Vector3f positions[5] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 2, 2}};
    Vector3f rays[5] = {};
    SphericalHarmonicsL2 baked[5], second[5];
    LightProbeOcclusion occlusion[5];
    // `probes` holds pointers to the arrays of this same object, so a copied scene would still
    // point at the arrays of the one it was copied from.
    SceneLightProbes probes;
    LightProbeContext context;

    ProbeScene()
    {
        // The -1 in the fourth slot marks an outer cell, which has three probes to blend.
        const int32_t inner[4] = {0, 1, 2, 3}, outer[4] = {1, 2, 4, -1};
        for (int i = 0; i < 4; ++i)
        {
            cells[0].indices[i] = inner[i];
            cells[1].indices[i] = outer[i];
            cells[0].neighbors[i] = cells[1].neighbors[i] = -1;
        }
        for (int i = 0; i < 5; ++i)
        {
            baked[i].GetCoefficient(0, 0) = float(i + 1);
            second[i].GetCoefficient(0, 0) = float(10 * (i + 1));
        }
        // Probe 0 sees 0.5 of light 7 (channel 0); probe 1 sees 0.25 of light 7 and 0 of light 9 (channel 2).
        occlusion[0].lightIndex[0] = 7;
        occlusion[0].occlusion[0] = 0.5f;
        occlusion[0].channel[0] = 0;
        occlusion[1].lightIndex[0] = 7;
        occlusion[1].occlusion[0] = 0.25f;
        occlusion[1].channel[0] = 0;
        occlusion[1].lightIndex[1] = 9;
        // A stored 0 means fully occluded and differs from a light that is not listed, which
        // counts as fully visible.
        occlusion[1].occlusion[1] = 0.0f;
        occlusion[1].channel[1] = 2;
        probes.tetrahedralization.cells = cells;
        probes.tetrahedralization.cellCount = 2;
        probes.tetrahedralization.positions = positions;
        probes.tetrahedralization.hullRays = rays;
        probes.tetrahedralization.probeCount = 5;
        probes.baked = baked;
        probes.bakedCount = 5;
        probes.second = second;
        probes.secondCount = 4;  // probe 4 has no second-table entry
        probes.secondWeight = 0.5f;
        probes.occlusion = occlusion;
        probes.occlusionCount = 5;
        probes.firstKindCount = 5;
        // The context is set up last, when the tables and counts are filled in.
        InitLightProbeContext(context, &probes, nullptr);
    }
};

LightProbeSample Single(int32_t index)
{
    LightProbeSample s;
    MakeProbeSample(index, s);
    return s;
}

// Nothing is checked here, so a test can pass a cell that does not exist or a weight that must be
// ignored.
LightProbeSample Cell(int32_t index, float a, float b, float c, float d)
{
    LightProbeSample s;
    s.index = index;
    // This flag decides what `index` means: a cell when it is set, a single probe for samples such
    // as those from Single.
    s.isTetrahedron = 1;
    s.weights[0] = a;
    s.weights[1] = b;
    s.weights[2] = c;
    s.weights[3] = d;
    return s;
}

int Keyword(const char* name) { return GetGlobalKeywordMap().Find(name); }

struct PerObjectStateTest : gfxtest::RecordingDeviceTest
{
    // The queue is declared before the batcher that is initialised with it. Members are destroyed
    // in reverse order, so the batcher goes first.
    RenderNodeQueue queue{kMemTempAlloc};
    RenderNodeBatcher batcher;
    ShaderPassContext passContext{kMemTempAlloc};

    void SetUp() override
    {
        // The base set-up has to run first, since the batcher below needs the device.
        gfxtest::RecordingDeviceTest::SetUp();
        gameobject_test::EnsureEngine();
        batcher.Init(*device, queue, false, false, false);
    }
    BuiltinShaderParamValues& Builtins() { return device->GetBuiltinParamValuesForWrite(); }
    Vector4f& Builtin(const char* name)
    {
        // The name must be a known built-in vector, because the index found is used without a
        // check. The reference returned lets a test both read the value and overwrite it.
        int index = -1;
        GetBuiltinVectorPropertyIndex(name, index);
        return Builtins().vectors[index];
    }
    // A sentinel that an unchanged value must leave alone.
    void Mark(const char* name) { Builtin(name) = Vector4f(-7, -7, -7, -7); }
    // The caches do not notice the sentinel, as they compare with the values they remember and not
    // with the built-in itself. A vector that still holds -7 after a call was therefore not
    // written.
    bool Marked(const char* name) { return Builtin(name) == Vector4f(-7, -7, -7, -7); }
};
} // namespace

TEST(ProbeEvaluation, SamplesBlendTheirProbesFromTheChosenTables)
{
    // Source 2 reads the baked table, 3 the second table times its weight, and 4 adds the two. For
    // probe 2 that is 3, then 30 * 0.5 = 15, then 18. Probe 4 has no second entry, so source 4
    // leaves it at its baked 5.
    ProbeScene scene;
    struct Case
    {
        const char* what;
        LightProbeSample sample;
        int32_t source;
        float red;
    } cases[] = {
        {"one probe, baked", Single(2), 2, 3.0f},
        {"one probe, second table x weight", Single(2), 3, 15.0f},
        {"one probe, both", Single(2), 4, 18.0f},
        {"a probe past the second table adds nothing from it", Single(4), 4, 5.0f},
        {"a probe outside every table", Single(11), 4, 0.0f},
        {"inner cell", Cell(0, 0.1f, 0.2f, 0.3f, 0.4f), 2, 0.1f * 1 + 0.2f * 2 + 0.3f * 3 + 0.4f * 4},
        {"outer cell blends three probes", Cell(1, 0.5f, 0.25f, 0.25f, 9.0f), 2, 0.5f * 2 + 0.25f * 3 + 0.25f * 5},
        {"a cell outside the list", Cell(5, 1, 0, 0, 0), 4, 0.0f},
    };
    // The outer cell gives 0.5 * 2 + 0.25 * 3 + 0.25 * 5 = 3. Its fourth weight of 9 belongs to
    // the -1 slot and would spoil the sum if it were used.
    for (const Case& c : cases)
    {
        SphericalHarmonicsL2 sh;
        // A stale value is planted in another coefficient, so an evaluation that merely added to
        // its output would be caught.
        sh.GetCoefficient(1, 0) = 99.0f;
        EvaluateProbeSH(scene.context, c.sample, c.source, sh);
        EXPECT_FLOAT_EQ(c.red, sh.GetCoefficient(0, 0)) << c.what;
        EXPECT_EQ(0.0f, sh.GetCoefficient(1, 0)) << c.what << ": the output starts from zero";
    }
}

TEST(ProbeEvaluation, OcclusionPerLightAndPerChannel)
{
    // In the inner cell, light 7 gets 0.5 * 0.5 + 0.5 * 0.25 = 0.375. Channel 2 comes out as 0 and
    // not 0.5: probe 0 has no entry there, and that gap is not averaged in as a 1.
    ProbeScene scene;
    struct Case
    {
        const char* what;
        LightProbeSample sample;
        int32_t light;
        float forLight;
        Vector4f channels;
    } cases[] = {
        {"probe 0", Single(0), 7, 0.5f, Vector4f(0.5f, 1, 1, 1)},
        {"probe 1, another light", Single(1), 9, 0.0f, Vector4f(0.25f, 1, 0, 1)},
        {"no light", Single(1), -1, 1.0f, Vector4f(0.25f, 1, 0, 1)},
        {"a light the probe does not list", Single(2), 7, 1.0f, Vector4f(1, 1, 1, 1)},
        {"inner cell", Cell(0, 0.5f, 0.5f, 0, 0), 7, 0.5f * 0.5f + 0.5f * 0.25f, Vector4f(0.375f, 1, 0, 1)},
        {"a cell outside the list", Cell(5, 1, 0, 0, 0), 7, 1.0f, Vector4f(1, 1, 1, 1)},
    };
    for (const Case& c : cases)
    {
        // The query for one light depends on the light index, whereas the channel vector does not,
        // so probe 1 gives the same vector for light 9 and for -1.
        EXPECT_FLOAT_EQ(c.forLight, EvaluateProbeOcclusionForLight(scene.context, c.sample, c.light)) << c.what;
        EXPECT_EQ(c.channels, EvaluateProbeOcclusion(scene.context, c.sample)) << c.what;
    }
    LightProbeContext none;
    // A context without probes must still be usable: occlusion then reads as fully visible, and
    // the cell search reports failure.
    InitLightProbeContext(none, nullptr, nullptr);
    EXPECT_EQ(1.0f, EvaluateProbeOcclusionForLight(none, Single(0), 7)) << "no occlusion table";
    EXPECT_EQ(Vector4f(1, 1, 1, 1), EvaluateProbeOcclusion(none, Single(0)));
    LightProbeSample found;
    int32_t hint = 0;
    EXPECT_FALSE(FindProbeTetrahedron(none, Vector3f(0, 0, 0), hint, found)) << "no probes, no cell";
}

TEST(ProbeVolumeRecords, NoVolumeGivesTheDefaultRecordThatFallsBackToProbes)
{
    gameobject_test::EnsureEngine();
    dynamic_array<ProbeVolumeRecord> volumes;
    InitProbeVolumeArray(volumes, kMemTempAlloc);
    LightProbeProxyVolumeRenderData filled;
    filled.combinedTextureID = 5;
    filled.boxCenter = Vector3f(1, 1, 1);
    filled.boxExtent = Vector3f(2, 4, 0.5f);
    // Record 0 has a texture and record 1 is built from default data, which separates an existing
    // volume without data from an index with no volume behind it.
    volumes.push_back(MakeProbeVolumeRecord(filled));
    volumes.push_back(MakeProbeVolumeRecord(LightProbeProxyVolumeRenderData()));

    const float inf = std::numeric_limits<float>::infinity();
    // Two records exist, so 2 is the first index past the end. It is tested along with a negative
    // index and one far outside.
    for (int32_t index : {-1, 2, 1000})
    {
        ProbeVolumeRecord record;
        GetProbeVolumeData(volumes, index, record);
        EXPECT_TRUE(record.isDefault && record.fallBack) << index;
        EXPECT_EQ(1.0f, record.parameter);
        EXPECT_EQ(Vector3f(inf, inf, inf), record.inverseSize);
    }
    ProbeVolumeRecord record;
    GetProbeVolumeData(volumes, 0, record);
    EXPECT_FALSE(record.isDefault || record.fallBack);
    // The minimum is centre minus extent, (1 - 2, 1 - 4, 1 - 0.5). The inverse size is 1 / (2 *
    // extent), so the extents 2, 4 and 0.5 give 0.25, 0.125 and 1. These are exact in binary, so
    // plain equality works.
    EXPECT_EQ(Vector3f(-1, -3, 0.5f), record.minimum);
    EXPECT_EQ(Vector3f(0.25f, 0.125f, 1.0f), record.inverseSize);
    // `fallBack` without `isDefault` tells the caller that the volume was found but has nothing to
    // sample.
    GetProbeVolumeData(volumes, 1, record);
    EXPECT_TRUE(record.fallBack && !record.isDefault) << "a volume without data lights with probes";
}

TEST_F(PerObjectStateTest, ProbeCoefficientsByProbeModeAndVolume)
{
    ProbeScene scene;
    scene.context.ambientVectors.values[0][3] = 0.75f;
    dynamic_array<ProbeVolumeRecord> volumes;
    InitProbeVolumeArray(volumes, kMemTempAlloc);
    LightProbeProxyVolumeRenderData filled;
    filled.combinedTextureID = 5;
    volumes.push_back(MakeProbeVolumeRecord(filled));
    ShCache cache;
    cache.Init(batcher, Builtins(), passContext);
    const int keyword = Keyword("LIGHTPROBE_SH");
    ShaderPropertySheet sheet(kMemTempAlloc);
    // The sheet goes into every case, but its 4 may show up in mode 5 alone. In the other modes a
    // 4 would mean that the renderer's own values leaked in.
    sheet.SetVector(FastPropertyName("sedge_SHAr"), Vector4f(0, 0, 0, 4.0f), 0);

    RenderNode probed;
    probed.lightProbeSample = Single(2);
    RenderNode volumeUser = probed;
    volumeUser.rendererFlags = 2u << kRendererLightProbeUsageShift;
    volumeUser.lightProbeProxyVolumeIndex = 0;
    RenderNode lostVolume = volumeUser;
    // The usage still asks for a volume but the index leads to none, so the default record applies
    // and its fallback selects the probes.
    lostVolume.lightProbeProxyVolumeIndex = 0xFFFF;
    const SphericalHarmonicsL2& probe2 = scene.baked[2];
    // The expected value goes through the same conversion as the code under test, so this test
    // checks which source is chosen and not the conversion itself.
    const float probe2Ar = ToSHCoefficients(probe2).values[0][3];
    struct Case
    {
        const char* what;
        const RenderNode* node;
        int32_t mode;
        float arW;
        bool keywordOn;
    } cases[] = {
        {"mode 0: zero, keyword off", &probed, 0, 0.0f, false},
        {"mode 1: the ambient probe", &probed, 1, 0.75f, true},
        {"mode 2: the sample's probes", &probed, 2, probe2Ar, true},
        {"mode 5: the renderer's own", &probed, 5, 4.0f, true},
        {"a volume with data: zero, the shader reads the volume", &volumeUser, 2, 0.0f, true},
        {"usage 2 without a volume falls back to the probes", &lostVolume, 2, probe2Ar, true},
    };
    // If this were zero, the volume case, which expects zero, could not be told apart from one
    // that used the probes.
    ASSERT_NE(0.0f, probe2Ar);
    for (const Case& c : cases)
    {
        // One cache serves all the cases, so a value left over from the case before would show up
        // as a wrong result.
        SetupObjectProbeSH(cache, passContext, scene.context, volumes, c.mode, *c.node, &sheet);
        EXPECT_FLOAT_EQ(c.arW, Builtin("sedge_SHAr").w) << c.what;
        // The check for a negative number comes first, so that a keyword the map does not know is
        // never looked up in the set.
        EXPECT_EQ(c.keywordOn, keyword >= 0 && passContext.keywords.IsEnabled(keyword)) << c.what;
    }
    // The same values again write nothing.
    Mark("sedge_SHAr");
    // This repeats the last case of the table exactly, so the cache already holds these values. A
    // case added at the end of the table has to be repeated here instead.
    SetupObjectProbeSH(cache, passContext, scene.context, volumes, 2, lostVolume, &sheet);
    EXPECT_TRUE(Marked("sedge_SHAr"));
}

TEST_F(PerObjectStateTest, ProbeOcclusionFromTheSheetOrTheSample)
{
    ProbeScene scene;
    ProbeOcclusionCache cache;
    cache.Init(batcher, Builtins());
    RenderNode node;
    // Probe 1 is occluded to 0.25 in channel 0 and to 0 in channel 2, so its vector (0.25, 1, 0,
    // 1) differs from both the sheet's value and the all-ones default.
    node.lightProbeSample = Single(1);
    ShaderPropertySheet own(kMemTempAlloc), empty(kMemTempAlloc);
    own.SetVector(FastPropertyName("sedge_ProbesOcclusion"), Vector4f(0.1f, 0.2f, 0.3f, 0.4f), 0);
    struct Case
    {
        const char* what;
        bool enabled;
        int32_t mode;
        const ShaderPropertySheet* sheet;
        Vector4f expected;
    } cases[] = {
        {"off", false, 2, &own, Vector4f(1, 1, 1, 1)},
        {"mode below 2", true, 1, &own, Vector4f(1, 1, 1, 1)},
        {"mode 5 with its own value", true, 5, &own, Vector4f(0.1f, 0.2f, 0.3f, 0.4f)},
        {"mode 5 without one: the sample's", true, 5, &empty, Vector4f(0.25f, 1, 0, 1)},
        {"mode 2: the sample's", true, 2, nullptr, Vector4f(0.25f, 1, 0, 1)},
    };
    // Mode 5 prefers the sheet and falls back to the sample when the sheet lacks the property.
    // Mode 2 never needs a sheet, which the null pointer in the last case shows.
    for (const Case& c : cases)
    {
        SetupObjectProbeOcclusion(cache, scene.context, c.enabled, c.mode, node, c.sheet);
        EXPECT_EQ(c.expected, Builtin("sedge_ProbesOcclusion")) << c.what;
    }
    Mark("sedge_ProbesOcclusion");
    // The last case left (0.25, 1, 0, 1) in the cache. The w given here is a different float, so
    // an exact comparison would write again and wipe out the sentinel.
    cache.Set(Vector4f(0.25f, 1, 0, 1.000001f));
    EXPECT_TRUE(Marked("sedge_ProbesOcclusion")) << "a rounding error is no change";
}

TEST_F(PerObjectStateTest, CachesWriteOnlyWhatChanged)
{
    LodFadeCache fade;
    fade.Init(batcher, Builtins());
    struct FadeCase
    {
        uint8_t mode;
        bool secondWritten;
    } fades[] = {{2, false}, {1, true}};
    for (const FadeCase& c : fades)
    {
        // The first call loads the cache and the sentinel follows it, so just the second call is
        // judged. 0x1234 and 0x1FFF share their top four bits; mode 2 takes them for the same
        // fade, mode 1 for a change.
        fade.Set(0x1234, c.mode);
        Mark("sedge_LODFade");
        fade.Set(0x1FFF, c.mode);
        EXPECT_EQ(c.secondWritten, !Marked("sedge_LODFade")) << "mode " << int(c.mode);
    }

    // A run of statically batched lightmapped nodes: the identity once.
    LightmapCache lightmaps;
    lightmaps.Init(batcher, Builtins());
    RenderNode lit;
    lit.lightmapIndex = 0;
    lit.lightmapST = Vector4f(0.5f, 0.5f, 0.1f, 0.1f);
    lightmaps.Set(lit);
    RenderNode batched = lit;
    // A count of one is enough to make the node statically batched, which the assertion confirms
    // before the test relies on it.
    batched.staticBatchSubMeshCount = 1;
    ASSERT_TRUE(batched.IsStaticBatched());
    lightmaps.Set(batched);
    EXPECT_EQ(Vector4f(1, 1, 0, 0), Builtin("sedge_LightmapST"));
    Mark("sedge_LightmapST");
    // The node still carries its own scale and offset of 0.5 and 0.1. Nothing is written because
    // the cache holds the identity that it put in their place.
    lightmaps.Set(batched);
    EXPECT_TRUE(Marked("sedge_LightmapST"));

    SharedLightData light(kMemTempAlloc);
    light.m_FinalColor = ColorRGBAf(1, 0.5f, 0.25f, 1);
    LightColorCache color;
    color.Init(batcher, Builtins());
    // The intensity scales all four components, alpha included: (1, 0.5, 0.25, 1) * 2 = (2, 1,
    // 0.5, 2).
    color.Set(&light, 2.0f);
    EXPECT_EQ(Vector4f(2, 1, 0.5f, 2), Builtin("_LightColor0"));
    Mark("_LightColor0");
    // Floats just above 2 are about 0.00000024 apart, so this literal is a different number from 2
    // and tests the tolerance, not equal input.
    color.Set(&light, 2.0000005f);
    EXPECT_TRUE(Marked("_LightColor0"));
    color.Set(nullptr, 1.0f);
    EXPECT_EQ(Vector4f(0, 0, 0, 0), Builtin("_LightColor0")) << "no light, no colour";
    // A write would show as (3, 1.5, 0.75, 3). Outside an instanced run the zero from the call
    // before has to stay.
    color.SetInstanced(&light, 3.0f);
    EXPECT_EQ(Vector4f(0, 0, 0, 0), Builtin("_LightColor0")) << "instanced colour only in instanced runs";

    ProxyVolumeCache volume;
    volume.Init(batcher, Builtins());
    const float inf = std::numeric_limits<float>::infinity();
    // These values are read before any Set call, so they come from Init: a cache without a volume
    // starts from defined built-ins.
    EXPECT_EQ(Vector4f(-inf, -inf, -inf, 0), Builtin("sedge_ProbeVolumeMin"));
    EXPECT_EQ(Vector4f(0, 1, 1, 0), Builtin("sedge_ProbeVolumeParams"));
    LightProbeProxyVolumeRenderData data;
    data.boxCenter = Vector3f(1, 1, 1);
    data.boxExtent = Vector3f(2, 2, 0.5f);
    data.texelSizeX = 0.125f;
    data.quality = 0;
    // Differs takes the same two numbers as Set but the other way round: 0 is the last argument of
    // Set and 2 its second.
    EXPECT_TRUE(volume.Differs(0, 2));
    volume.Set(data, 2, true, 0);
    EXPECT_FALSE(volume.Differs(0, 2));
    // The box runs from 1 - 2 = -1 in x and y and from 1 - 0.5 = 0.5 in z. Its sizes of 4, 4 and 1
    // give the inverse (0.25, 0.25, 1), and the texel size ends up in the third parameter.
    EXPECT_EQ(Vector4f(-1, -1, 0.5f, 0), Builtin("sedge_ProbeVolumeMin"));
    EXPECT_EQ(Vector4f(0.25f, 0.25f, 1, 0), Builtin("sedge_ProbeVolumeSizeInv"));
    EXPECT_EQ(Vector4f(1, 0, 0.125f, 0), Builtin("sedge_ProbeVolumeParams"));
    data.boxExtent = Vector3f(0, 0, 0);
    // An extent of zero would make the inverse size infinite, so 1 is stored instead. The last
    // argument changes to 1 as well, so this is not a repeat of the volume already set.
    volume.Set(data, 2, true, 1);
    EXPECT_EQ(Vector4f(1, 1, 1, 0), Builtin("sedge_ProbeVolumeSizeInv")) << "an empty box divides by nothing";
}

TEST(DrawStateComparison, EverythingButTheShaderCounts)
{
    // The two ints merely supply two distinct addresses. The casts do not point at real objects,
    // so the comparison must look at the pointers and never follow them.
    int a, b;
    DrawState base;
    base.material = reinterpret_cast<const SharedMaterialData*>(&a);
    base.shader = reinterpret_cast<const Shader*>(&a);
    base.pass = reinterpret_cast<const ShaderPass*>(&a);
    base.subShaderWord = 1;
    base.lightmapIndex = 0xFFFF;
    base.stencilWord = 0x80;
    struct Case
    {
        const char* what;
        // Lambdas without captures convert to plain function pointers, so the second address has
        // to come in as a parameter.
        void (*change)(DrawState&, int*);
        bool differs;
    } cases[] = {
        {"nothing", [](DrawState&, int*) {}, false},
        {"shader", [](DrawState& s, int* p) { s.shader = reinterpret_cast<const Shader*>(p); }, false},
        {"material", [](DrawState& s, int* p) { s.material = reinterpret_cast<const SharedMaterialData*>(p); }, true},
        {"pass", [](DrawState& s, int* p) { s.pass = reinterpret_cast<const ShaderPass*>(p); }, true},
        {"mirrored", [](DrawState& s, int*) { s.subShaderWord |= 0x8000u; }, true},
        {"lightmap", [](DrawState& s, int*) { s.lightmapIndex = 0; }, true},
        {"stencil", [](DrawState& s, int*) { s.stencilWord |= 0x40u; }, true},
    };
    for (const Case& c : cases)
    {
        // A fresh copy per case keeps the changes apart, so a reported difference comes from the
        // one field that was altered.
        DrawState other = base;
        c.change(other, &b);
        // CompareDrawState returns true when the states differ, not when they match.
        EXPECT_EQ(c.differs, CompareDrawState(base, other)) << c.what;
    }
}
