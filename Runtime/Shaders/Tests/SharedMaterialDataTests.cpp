/*
 * Checks how a material's shared record turns properties into constant-buffer bytes and texture
 * IDs, and who may change or give back what it holds. Records are reference counted: a change made
 * while another holder exists goes to a copy, and the constant buffer stays with the record it was
 * filled for. The fixture sets up the device and the pool, and the last test follows buffers
 * through the pool's free count as records are copied, updated and released.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/SharedMaterialData.h"

namespace
{
// Per-material buffers come from the temporary buffer pool, which makes them on
// the texture device.
struct SharedMaterialDataTest : gfxtest::RecordingDeviceTest
{
    void SetUp() override
    {
        // The base set-up comes first because it provides the device that is passed on here.
        gfxtest::RecordingDeviceTest::SetUp();
        SetTextureGfxDevice(device);
        CreateRenderBufferManager();
    }
    void TearDown() override
    {
        // The pool is emptied before the texture device is cleared and the base tears down, as its
        // buffers were made on that device.
        GetRenderBufferManager()->GetBuffers().CleanupAll();
        SetTextureGfxDevice(nullptr);
        gfxtest::RecordingDeviceTest::TearDown();
    }
};

// One vector of four floats takes 16 bytes, which fills the buffer exactly.
PerMaterialShaderLayout OneVectorLayout()
{
    PerMaterialShaderLayout layout;
    layout.bufferSize = 16;
    PerMaterialLayoutEntry e;
    e.nameID = FastPropertyName::PropertyToID("_PoolColor");
    e.kind = 1;
    e.componentCount = 4;
    layout.entries.push_back(e);
    return layout;
}

// Copies the value out rather than casting the pointer, so the offset need not be aligned for T.
template<class T>
T At(const uint8_t* bytes, size_t offset)
{
    T value;
    std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
}
}

TEST(SharedMaterialData, MemberConversions)
{
    // Fractions are cut toward zero: 2.7 gives 2, and -1.5 as type 4 gives -1, whose 16 bits read
    // 0xFFFF. Out-of-range values stop at the limit: -1.5 as type 1 gives 0, and 1e12 as type 5
    // gives 0xFFFFFFFF. Type 3 writes half floats, so 1.0 is 0x3C00 and -2.0 is 0xC000.
    struct Case
    {
        float value;
        int32_t type;
        uint32_t expected;
        int bytes;
    } cases[] = {
        {2.7f, 1, 2, 4}, {-1.5f, 1, 0, 4}, {1e12f, 5, 0xFFFFFFFFu, 4}, {2.7f, 2, 2, 1}, {-1.5f, 4, 0xFFFF, 2},
        {1.0f, 3, 0x3C00, 2}, {0.0f, 3, 0, 2}, {-2.0f, 3, 0xC000, 2},
    };
    for (const Case& c : cases)
    {
        uint8_t out[4] = {0, 0, 0, 0};
        ConvertPerMaterialValue(&c.value, 1, c.type, out);
        uint32_t got = 0;
        // Copies only as many bytes as the type fills into the low end of got, which assumes
        // little-endian order; the upper bytes stay zero.
        std::memcpy(&got, out, size_t(c.bytes));
        EXPECT_EQ(c.expected, got) << c.value << " type " << c.type;
    }
    // Type 0 stores the float's bits unchanged.
    const float f = 0.3f;
    uint8_t out[4];
    ConvertPerMaterialValue(&f, 1, 0, out);
    EXPECT_EQ(0, std::memcmp(&f, out, 4));
}

TEST(SharedMaterialData, ChangesWhileRenderWorkHoldsARecordGoToACopy)
{
    SharedMaterialData* record = SEDGE_NEW(SharedMaterialData, kMemMaterial)(kMemMaterial);
    record->properties->SetFloat(FastPropertyName("_CopyValue"), 0, 1.0f);
    record->materialTextureIDs[0] = 9;
    SharedMaterialData* only = record;
    SharedMaterialData::MakeUnique(record);
    EXPECT_EQ(only, record);  // only its material holds it: changed in place

    record->AddRef();  // a render job takes it
    SharedMaterialData* held = record;
    // The pointer is passed by reference. With two holders, the call gives up this one's reference
    // to the shared record and points record at a new copy, so both counts end at 1.
    SharedMaterialData::MakeUnique(record);
    ASSERT_NE(held, record);
    EXPECT_EQ(1, held->GetRefCount());
    EXPECT_EQ(1, record->GetRefCount());
    // The texture ID 9 and the buffer are not carried over, so a copy needs both filled again
    // before it is used for drawing.
    EXPECT_EQ(0u, record->materialTextureIDs[0]);
    EXPECT_EQ(nullptr, record->perMaterialBuffer);
    record->properties->SetFloat(FastPropertyName("_CopyValue"), 0, 2.0f);
    const int index = held->properties->FindPropertyIndex(FastPropertyName("_CopyValue"), kShaderPropFloat);
    EXPECT_EQ(1.0f, held->properties->GetFloat(index));  // the job still sees the old value
    held->Release();
    record->Release();
}

TEST_F(SharedMaterialDataTest, PerMaterialBufferIsZeroFilledAndEveryMemberChecked)
{
    SharedMaterialData* record = SEDGE_NEW(SharedMaterialData, kMemMaterial)(kMemMaterial);
    ShaderPropertySheet& sheet = *record->properties;
    sheet.SetVector(FastPropertyName("_PmColor"), Vector4f(1, 2, 3, 4), 0);
    sheet.SetFloat(FastPropertyName("_PmCount"), 0, 7.9f);
    sheet.SetFloat(FastPropertyName("_PmShort"), 0, 5.0f);

    PerMaterialShaderLayout layout;
    layout.bufferSize = 48;
    auto entry = [](const char* name, int32_t kind, int32_t offset, int32_t count, int32_t type) {
        PerMaterialLayoutEntry e;
        e.nameID = FastPropertyName::PropertyToID(name);
        e.kind = kind;
        e.offset = offset;
        e.componentCount = count;
        e.parameterType = type;
        return e;
    };
    // The first two entries fill bytes 0 to 15 and 16 to 19. The third would need bytes 40 to 55
    // of a 48-byte buffer. An entry that cannot be used drops only itself, and the update as a
    // whole still succeeds.
    layout.entries = {
        entry("_PmColor", 1, 0, 4, 0),
        entry("_PmCount", 0, 16, 1, 1),
        entry("_PmColor", 1, 40, 4, 0),   // runs past the buffer: skipped
        entry("_PmShort", 0, 20, 4, 0),   // asks for more floats than the property has: skipped
        entry("_PmMissing", 1, 24, 4, 0), // the sheet lacks it: skipped
        entry("_PmColor", 7, 32, 4, 0),   // unknown kind: skipped
    };
    ASSERT_TRUE(record->UpdatePerMaterialConstantBuffer(layout, *device));
    ASSERT_NE(nullptr, record->perMaterialBuffer);
    const uint8_t* bytes = device->GetBufferData(record->perMaterialBuffer);
    ASSERT_NE(nullptr, bytes);
    // Byte 8 holds the third float of _PmColor. At byte 16, 7.9 has been cut to the integer 7.
    EXPECT_EQ(3.0f, At<float>(bytes, 8));
    EXPECT_EQ(7u, At<uint32_t>(bytes, 16));
    // Covers the places the skipped entries aimed at: they must leave no partial write, and bytes
    // nobody fills must read as zero.
    for (size_t at = 20; at < 48; ++at)
        EXPECT_EQ(0, bytes[at]) << at;

    // A texture table past its 64 entries is refused.
    layout.textures.resize(kMaxMaterialTextures + 1);
    EXPECT_FALSE(record->UpdatePerMaterialTextures(layout));
    EXPECT_TRUE(console.Contains("at most 64 fit"));
    // Cut down to one entry, the same layout is accepted, so the refusal does not spoil the
    // record.
    layout.textures.resize(1);
    layout.textures[0].nameID = FastPropertyName::PropertyToID("_PmTex");
    sheet.SetTextureID(FastPropertyName("_PmTex"), 11, 2, 0);
    EXPECT_TRUE(record->UpdatePerMaterialTextures(layout));
    // The position in the layout's texture table decides the slot: entry 0 puts ID 11 at index 0.
    EXPECT_EQ(11u, record->materialTextureIDs[0]);
    record->Release();
}

TEST_F(SharedMaterialDataTest, PooledBuffersAreReturnedOnlyWhenNoRecordCanReadThem)
{
    RenderBufferManager::Buffers& pool = GetRenderBufferManager()->GetBuffers();
    const PerMaterialShaderLayout layout = OneVectorLayout();
    SharedMaterialData* record = SEDGE_NEW(SharedMaterialData, kMemMaterial)(kMemMaterial);
    record->properties->SetVector(FastPropertyName("_PoolColor"), Vector4f(1, 2, 3, 4), 0);
    ASSERT_TRUE(record->UpdatePerMaterialConstantBuffer(layout, *device));
    GfxBuffer* first = record->perMaterialBuffer;
    ASSERT_NE(nullptr, first);

    // A render job holds the record while the material changes: the job's record
    // keeps its buffer, the copy takes another one from the pool.
    record->AddRef();
    SharedMaterialData* held = record;
    SharedMaterialData::MakeUnique(record);
    EXPECT_EQ(first, held->perMaterialBuffer);
    // The copy starts without a buffer and nothing has been given back, so the pool has none free.
    EXPECT_EQ(0, pool.GetFreeCount());
    ASSERT_TRUE(record->UpdatePerMaterialConstantBuffer(layout, *device));
    // Sharing the first buffer would overwrite bytes the job may still read.
    EXPECT_NE(first, record->perMaterialBuffer);
    held->Release();  // the last holder: its buffer goes back
    EXPECT_EQ(1, pool.GetFreeCount());

    // Released on the main thread: back in the pool and handed out again.
    GfxBuffer* second = record->perMaterialBuffer;
    record->ReleaseConstantBuffer();
    EXPECT_EQ(nullptr, record->perMaterialBuffer);
    EXPECT_EQ(2, pool.GetFreeCount());
    ASSERT_TRUE(record->UpdatePerMaterialConstantBuffer(layout, *device));
    // Both buffers were free and either may be handed out; one stays behind, hence the count of 1
    // below.
    EXPECT_TRUE(record->perMaterialBuffer == first || record->perMaterialBuffer == second);
    EXPECT_EQ(1, pool.GetFreeCount());

    // A record dropped by a render thread: its buffer waits for the main thread.
    std::thread job([record] { record->Release(); });
    job.join();
    // Still 1, because a release off the main thread only queues the buffer. The call below puts
    // it back and makes it 2.
    EXPECT_EQ(1, pool.GetFreeCount());
    ReturnPendingPerMaterialBuffers();
    EXPECT_EQ(2, pool.GetFreeCount());
}
