// Warming up a variant collection on the recording device: the passes each
// listed variant names are applied and drawn once, inside a frame, with the
// device's matrices put back; unresolvable shaders, pass types past the table,
// grab passes and subshaders above the LOD limit are skipped; a warmed
// collection stays quiet unless forced. The stored form round-trips through
// both readers and damaged copies are read and warmed without harm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/Tests/EngineObjectTest.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Shaders/GpuPrograms/GpuProgramManager.h"
#include "Runtime/Shaders/ShaderImpl/ShaderGpuProgram.h"
#include "Runtime/Shaders/GpuPrograms/ShaderVariantCollection.h"
#include "Runtime/Shaders/Keywords/ShaderKeywords.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/Tests/ConsoleCapture.h"
#include "Runtime/Shaders/Tests/DamagedBytes.h"

namespace
{
// Opens the inherited SetRenderer to the tests, so one device can act as the null renderer for a
// while and then as GLES3 again.
struct RendererDevice : GfxDeviceRecording
{
    using GfxDevice::SetRenderer;
};

// Builds a pass with a vertex and a fragment stage, each holding a plain sub-program and a fog
// one. The caller carries nextBlob from pass to pass, so no two sub-programs share a blob entry:
// the first pass takes 0 and 1 for vertex, 2 and 3 for fragment, and the second starts at 4.
SerializedPass NormalPass(ShaderKeywordSpace& space, const char* name, const char* lightMode, uint32_t& nextBlob)
{
    SerializedPass pass;
    pass.m_State.m_Name = name;
    // A pass left without this tag is the one that pass type 0 selects in the tests.
    if (lightMode != nullptr)
        pass.m_State.m_Tags.tags[ShaderTags::kLightMode] = ShaderTags::GetTagID(lightMode);
    pass.m_ProgramMask = (1u << kProgramSlotVertex) | (1u << kProgramSlotFragment);
    for (int slot : {int(kProgramSlotVertex), int(kProgramSlotFragment)})
        for (const char* keywords : {"", "FOG_LINEAR"})
        {
            SerializedSubProgram sub;
            sub.m_BlobIndex = nextBlob++;
            KeywordSetFromString(space, keywords, sub.m_KeywordSet);
            pass.m_Programs[slot].m_SubPrograms.push_back(sub);
        }
    return pass;
}

// Subshader 0 (LOD 300): an unnamed pass, a grab pass and a "FORWARDBASE" pass;
// subshader 1 (LOD 100): a "FORWARDBASE" pass. Every normal pass has a plain
// and a "FOG_LINEAR" variant per stage.
void FillWarmUpShader(Shader& shader)
{
    SerializedShader& parsed = *shader.GetParsedForm();
    parsed.m_Name = "Test/WarmUp";
    ShaderKeywordSpace& space = shader.GetLocalKeywordMap();
    uint32_t blob = 0;
    SerializedSubShader high;
    high.m_LOD = 300;
    high.m_Passes.push_back(NormalPass(space, "ALWAYS", nullptr, blob));
    SerializedPass grab;
    grab.m_Type = kSerializedPassGrab;
    high.m_Passes.push_back(grab);
    high.m_Passes.push_back(NormalPass(space, "BASE", "FORWARDBASE", blob));
    SerializedSubShader low;
    low.m_LOD = 100;
    low.m_Passes.push_back(NormalPass(space, "BASE", "FORWARDBASE", blob));
    parsed.m_SubShaders.push_back(high);
    parsed.m_SubShaders.push_back(low);

    // One entry for each blob index handed out above. Three normal passes with four sub-programs
    // each make 12, so the texts run from "program 0" to "program 11" and no two are equal.
    std::vector<dynamic_array<uint8_t>> entries;
    for (uint32_t i = 0; i < blob; ++i)
    {
        const std::string code = "program " + std::to_string(i);
        entries.emplace_back(kMemTempAlloc);
        WriteCompiledProgramEntry(SerializedSubProgram(), 4, {}, {}, reinterpret_cast<const uint8_t*>(code.data()),
            code.size(), entries.back());
    }
    // Pointers are taken only once entries has stopped growing, because a reallocation would move
    // the arrays they point at.
    std::vector<const dynamic_array<uint8_t>*> pointers;
    for (const dynamic_array<uint8_t>& e : entries)
        pointers.push_back(&e);
    dynamic_array<uint8_t> slice(kMemTempAlloc);
    BuildShaderProgramSlice(pointers.data(), pointers.size(), slice);
    ShaderProgramSlices slices;
    AppendShaderProgramSlice(slices, kShaderCompilerPlatformGLES3x, slice);
    shader.SetProgramSlicesForWrite(slices);
}

// Fixture with a recording device, a shader that has gone through storing and loading, and a fresh
// collection. The fixture owns the device, and the objects it makes are noted by instance ID in
// m_Created.
struct WarmUpTest : EngineObjectTest
{
    RendererDevice* device = nullptr;
    Shader* shader = nullptr;
    ShaderVariantCollection* collection = nullptr;

    void SetUp() override
    {
        EngineObjectTest::SetUp();
        // Matches the platform of the only program slice that FillWarmUpShader stores.
        SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
        device = new RendererDevice();
        SetMainGfxDevice(device);
        ResolveStaticVertexFormats();
        Shader* source = Object::Produce<Shader>();
        m_Created.push_back(source->GetInstanceID());
        FillWarmUpShader(*source);
        // The filled shader serves only as a source of bytes. The tests use a second object that
        // took the load path in order: read, rebuild, awake.
        const dynamic_array<uint8_t> bytes = StoredBytes(*source);
        shader = Object::Produce<Shader>();
        m_Created.push_back(shader->GetInstanceID());
        SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
        shader->ReadBinary(reader);
        shader->RebuildAfterReload();
        shader->AwakeFromLoad(kDidLoadThreaded);
        collection = Make();
    }
    void TearDown() override
    {
        // GPU programs go while their device is still current and alive. The global pointer is
        // then cleared before the delete, so nothing can reach the freed device through it.
        ReleaseAllShaderGpuPrograms();
        SetMainGfxDevice(nullptr);
        delete device;
        SetShaderBlobRenderer(kGfxRendererNull);
        Shader::ReleaseStatics();
        EngineObjectTest::TearDown();
    }
    ShaderVariantCollection* Make()
    {
        ShaderVariantCollection* made = Object::Produce<ShaderVariantCollection>();
        made->Reset();
        m_Created.push_back(made->GetInstanceID());
        return made;
    }
    // Counts the log lines that begin with prefix. Searching backwards from position 0 can match
    // only at the start of a line, so whatever follows the call name does not matter.
    size_t Count(const char* prefix) const
    {
        const std::vector<std::string> log = device->GetLog();
        return size_t(std::count_if(log.begin(), log.end(),
            [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
    }
};
}

TEST_F(WarmUpTest, ListedVariantsAreDrawnOnceInsideAFrameAndTheMatricesComeBack)
{
    ASSERT_TRUE(shader->IsSupported());
    Texture2D* notAShader = Object::Produce<Texture2D>();
    m_Created.push_back(notAShader->GetInstanceID());
    struct Case { int32_t passType; const char* keywords; size_t draws; };
    const Case cases[] = {
        {4, "FOG_LINEAR", 2},  // "FORWARDBASE" in both subshaders
        {0, "", 1},            // the unnamed pass; the grab pass is not drawn
        {15, "", 0},           // past the light-mode table
        {7, "", 0},            // no pass of that type
    };
    // Ends at 3: two passes for type 4, one for type 0 and none for the last two cases.
    size_t expected = 0;
    for (const Case& c : cases)
    {
        // Types that lead to no pass are accepted here too; they drop out only during warm-up.
        EXPECT_TRUE(collection->AddVariant(shader, c.passType, c.keywords));
        expected += c.draws;
    }
    // The same shader, type and keywords a second time is refused, so expected stays as it is.
    EXPECT_FALSE(collection->AddVariant(shader, 4, "FOG_LINEAR"));
    // A reference that does not resolve to a shader is skipped.
    SerializedPair<PPtr<Shader>, ShaderVariantCollection::ShaderInfo> stray;
    stray.first = PPtr<Shader>::FromInstanceID(notAShader->GetInstanceID());
    stray.second.variants.push_back(ShaderVariantCollection::VariantInfo());
    // AddVariant is handed a Shader pointer, so the texture's ID is planted straight into the
    // stored map.
    const_cast<ShaderVariantCollection::ShaderMap&>(collection->GetShaders()).entries.push_back(stray);

    // The translation gives the comparison after the warm-up a known value; a matrix left behind
    // by the draws would differ from it.
    Matrix4x4f world;
    world.SetTranslate(Vector3f(1, 2, 3));
    device->SetWorldMatrix(world);
    const Matrix4x4f projection = device->GetProjectionMatrix();
    // Earlier calls must leave the log, since BeginFrame is expected as its very first line.
    device->ClearLog();
    collection->WarmUp(false);
    EXPECT_TRUE(collection->IsWarmedUp());
    const std::vector<std::string> log = device->GetLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ("BeginFrame", log.front());
    EXPECT_EQ("EndFrame", log.back());
    EXPECT_EQ(expected, Count("DrawBuffers"));
    EXPECT_EQ(expected, Count("SetShaders"));
    EXPECT_EQ(0, std::memcmp(&world, &device->GetWorldMatrix(), sizeof(world)));
    EXPECT_EQ(0, std::memcmp(&projection, &device->GetProjectionMatrix(), sizeof(projection)));
    // The fog variants were chosen: one program per stage and pass drawn.
    EXPECT_EQ(2 * expected, Count("CreateGpuProgram"));

    device->ClearLog();
    collection->WarmUp(false);
    // Not even an empty frame is recorded for a collection that is already warm.
    EXPECT_TRUE(device->GetLog().empty());
    collection->WarmUp(true);
    EXPECT_EQ(expected, Count("DrawBuffers"));
    // Forcing repeats the draws, but the programs from the first run are still there and are used
    // again.
    EXPECT_EQ(0u, Count("CreateGpuProgram"));

    // Above the LOD limit a subshader gives no passes.
    Shader::SetGlobalMaximumLOD(200);
    device->ClearLog();
    collection->WarmUp(true);
    EXPECT_EQ(1u, Count("DrawBuffers"));
}

TEST_F(WarmUpTest, FramesNullDeviceAndEmptyCollections)
{
    collection->AddVariant(shader, 0, "");
    // Already inside a frame: no frame of its own.
    device->GetFrameStatsForWrite().insideFrame = 1;
    device->ClearLog();
    collection->WarmUp(false);
    EXPECT_EQ(0u, Count("BeginFrame"));
    EXPECT_EQ(0u, Count("EndFrame"));
    EXPECT_EQ(1u, Count("DrawBuffers"));
    // The warm-up did not end a frame it had not begun, so the flag is cleared by hand for the
    // cases that follow.
    device->GetFrameStatsForWrite().insideFrame = 0;

    // The null device: marked warmed up, nothing drawn, a second call does nothing.
    device->SetRenderer(kGfxRendererNull);
    // A new collection is needed, because the fixture's one is already warm and would return early
    // on either renderer.
    ShaderVariantCollection* onNull = Make();
    onNull->AddVariant(shader, 0, "");
    device->ClearLog();
    onNull->WarmUp(false);
    EXPECT_TRUE(onNull->IsWarmedUp());
    EXPECT_EQ(0u, Count("DrawBuffers"));
    device->SetRenderer(kGfxRendererOpenGLES3x);
    device->ClearLog();
    // The mark set under the null renderer still counts on the real one: this call does not make
    // up for the draws that were left out.
    onNull->WarmUp(false);
    EXPECT_TRUE(device->GetLog().empty());

    ShaderVariantCollection* empty = Make();
    device->ClearLog();
    empty->WarmUp(false);
    EXPECT_TRUE(empty->IsWarmedUp());
    // With no variants listed the frame is left out as well, though the collection still counts as
    // warm.
    EXPECT_TRUE(device->GetLog().empty());
}

TEST_F(WarmUpTest, StoredFormRoundTripsAndDamagedCopiesAreHarmless)
{
    collection->SetName("Preloaded");
    collection->AddVariant(shader, 4, "FOG_LINEAR");
    collection->AddVariant(shader, 0, "");
    const dynamic_array<uint8_t> bytes = StoredBytes(*collection);

    ShaderVariantCollection* sequential = Make();
    SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
    sequential->ReadBinary(reader);
    EXPECT_FALSE(reader.HasError());

    // The tolerant reader finds its way through the bytes by a type tree, so the tree is built
    // from the same collection that wrote them.
    TypeTree tree;
    TypeTreeBuilder builder(tree, 0, collection, collection->GetTypeRecord()->size);
    collection->BuildTypeTree(builder);
    ShaderVariantCollection* tolerant = Make();
    SafeBinaryRead safe;
    safe.Init(tree.Root(), bytes.data(), bytes.size(), 0);
    tolerant->ReadSafeBinary(safe);
    EXPECT_FALSE(safe.HasReadError());

    for (ShaderVariantCollection* copy : {sequential, tolerant})
    {
        EXPECT_STREQ("Preloaded", copy->GetName());
        // Both variants belong to one shader, so they share one entry and keep the order in which
        // they were added.
        ASSERT_EQ(1u, copy->GetShaders().entries.size());
        EXPECT_EQ(shader->GetInstanceID(), copy->GetShaders().entries[0].first.GetInstanceID());
        const auto& variants = copy->GetShaders().entries[0].second.variants;
        ASSERT_EQ(2u, variants.size());
        EXPECT_EQ(4, variants[0].passType);
        EXPECT_STREQ("FOG_LINEAR", variants[0].keywords.c_str());
        EXPECT_FALSE(copy->IsWarmedUp());
        device->ClearLog();
        copy->WarmUp(false);
        // Two draws for type 4 and one for type 0, the same as a collection filled by hand.
        EXPECT_EQ(3u, Count("DrawBuffers"));
    }

    // The fixed seed gives the same random sequence on each run, so a failing round can be
    // repeated.
    std::mt19937 random(200);
    for (int round = 0; round < 200; ++round)
    {
        const dynamic_array<uint8_t> damaged = DamagedCopy(bytes, random, round);
        ConsoleCapture quiet;
        // Made without Make, since the object is destroyed at the end of its round and its ID is
        // not entered in m_Created.
        ShaderVariantCollection* copy = Object::Produce<ShaderVariantCollection>();
        // Even rounds use the sequential reader and odd rounds the tolerant one, 100 each.
        if (round % 2 == 0)
        {
            SequentialBinaryRead damagedReader(damaged.data(), damaged.size(), 0);
            copy->ReadBinary(damagedReader);
        }
        else
        {
            SafeBinaryRead damagedSafe;
            damagedSafe.Init(tree.Root(), damaged.data(), damaged.size(), 0);
            copy->ReadSafeBinary(damagedSafe);
        }
        // No read result is checked. Whatever the reader left in the object goes through awake,
        // warm-up and destruction, and the round passes by getting through them.
        copy->AwakeFromLoad(kDidLoadThreaded);
        copy->WarmUp(false);
        DestroyObjectImmediate(copy);
    }
}
