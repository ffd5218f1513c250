// Texture2D's stored form: pixels and settings through the sequential and the
// tolerant readers, and stored fields that disagree with the data (checked before
// anything is sized from them), including a seeded random-damage run.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TypeTree.h"

namespace
{
// Creates textures, writes them with the shared helper and reads the bytes into new ones. IDs are
// kept so that teardown can skip textures a test has already destroyed.
class Texture2DStoredFormTest : public ::testing::Test
{
protected:
    void SetUp() override { gameobject_test::EnsureEngine(); }
    void TearDown() override
    {
        for (int32_t id : m_Created)
            if (Object* o = Object::IDToPointer(id))
                DestroyObjectImmediate(o);
    }
    Texture2D* Make()
    {
        Texture2D* texture = Object::Produce<Texture2D>();
        m_Created.push_back(texture->GetInstanceID());
        texture->Reset();
        texture->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        return texture;
    }
    Texture2D* MakeSource()
    {
        Texture2D* texture = Make();
        EXPECT_TRUE(texture->CreatePixelStorage(4, 2, kTexFormatRGBA32, Texture2D::kMipChain, 1, 0));
        std::vector<ColorRGBA32> pixels;
        // Red and green differ for each of the eight pixels, so a shifted or reordered row shows
        // up in the comparison.
        for (int i = 0; i < 8; ++i)
            pixels.push_back(ColorRGBA32(uint8_t(i * 30), uint8_t(255 - i), 7, 200));
        texture->SetPixels32(0, pixels.data(), pixels.size());
        // Has to follow SetPixels32, which fills level 0 alone; the smaller levels are computed
        // from it and are compared after reading.
        texture->RegenerateMipLevels();
        texture->GetSettings().m_WrapV = kTexWrapMirror;
        texture->SetName("stored");
        return texture;
    }
    static dynamic_array<uint8_t> Write(Texture2D* texture) { return texturetest::WriteStored(*texture); }
    Texture2D* Read(const uint8_t* data, size_t size)
    {
        Texture2D* texture = Make();
        texturetest::ReadStored(*texture, data, size);
        return texture;
    }
    std::vector<int32_t> m_Created;
};

// Reads one level as RGBA. The count must cover the whole level: 8 for the 4 x 2 level 0 and 2 for
// the 2 x 1 level 1.
std::vector<ColorRGBA32> Level(Texture2D* texture, int32_t mip, size_t count)
{
    std::vector<ColorRGBA32> out(count);
    EXPECT_TRUE(texture->GetPixels32(mip, out.data(), out.size()));
    return out;
}
} // namespace

TEST_F(Texture2DStoredFormTest, PixelsAndSettingsRoundTripThroughBothReaders)
{
    Texture2D* source = MakeSource();
    const dynamic_array<uint8_t> bytes = Write(source);
    Texture2D* sequential = Read(bytes.data(), bytes.size());
    ASSERT_TRUE(sequential->HasPixelData());
    EXPECT_EQ(sequential->GetDataWidth(), 4);
    EXPECT_EQ(sequential->GetMipmapCount(), 3);
    EXPECT_EQ(Level(sequential, 0, 8), Level(source, 0, 8));
    EXPECT_EQ(Level(sequential, 1, 2), Level(source, 1, 2));
    EXPECT_EQ(sequential->GetSettings().m_WrapV, kTexWrapMirror);

    TypeTree tree;
    {
        // Built with the same flag that the reader gets below, since the tolerant reader finds
        // fields through this tree and the tree must describe the bytes as they were written.
        TypeTreeBuilder builder(tree, kPerformObjectCopy);
        source->BuildTypeTree(builder);
    }
    Texture2D* tolerant = Make();
    SafeBinaryRead reader;
    reader.Init(tree.Root(), bytes.data(), bytes.size(), kPerformObjectCopy);
    tolerant->ReadSafeBinary(reader);
    ASSERT_TRUE(tolerant->HasPixelData());
    EXPECT_EQ(Level(tolerant, 0, 8), Level(source, 0, 8));
}

TEST_F(Texture2DStoredFormTest, FieldsThatDisagreeWithTheDataDropThePixels)
{
    Texture2D* source = MakeSource();
    dynamic_array<uint8_t> bytes = Write(source);
    // The stored width, found by its value 4 followed by the height 2.
    size_t at = 0;
    // Steps by four because the field is looked for at 4-byte boundaries. The bound of eight bytes
    // keeps the look at the height inside the array.
    for (size_t i = 0; i + 8 <= bytes.size(); i += 4)
        if (bytes[i] == 4 && bytes[i + 1] == 0 && bytes[i + 4] == 2 && bytes[i + 5] == 0)
        {
            at = i;
            break;
        }
    // Zero means that nothing was found; without this stop the damage below would hit the start of
    // the data instead of the width.
    ASSERT_NE(at, 0u);
    // Three kinds of disagreement: 8 needs twice the pixels that are stored, -4 is negative, and 1
    // << 20 is far above the largest size of 16384.
    const int32_t badWidths[] = {8, -4, 1 << 20};
    for (const int32_t width : badWidths)
    {
        SCOPED_TRACE(width);
        dynamic_array<uint8_t> damaged(bytes);
        std::memcpy(damaged.data() + at, &width, 4);
        Texture2D* texture = Read(damaged.data(), damaged.size());
        EXPECT_FALSE(texture->HasPixelData());
        // The size must stay within limits even after the pixels are dropped, because callers such
        // as the random run below size buffers from it.
        EXPECT_LE(texture->GetDataWidth(), 16384);
        EXPECT_GE(texture->GetDataWidth(), 0);
    }
    // An unknown format (the field after the complete size).
    dynamic_array<uint8_t> badFormat(bytes);
    const int32_t format = 999;
    // Width, height and complete size take four bytes each, which puts the format 12 bytes after
    // the width.
    std::memcpy(badFormat.data() + at + 12, &format, 4);
    EXPECT_FALSE(Read(badFormat.data(), badFormat.size())->HasPixelData());
}

TEST_F(Texture2DStoredFormTest, RandomDamageNeverCrashes)
{
    const dynamic_array<uint8_t> bytes = Write(MakeSource());
    // A fixed seed makes a failing round repeatable.
    std::mt19937 random(141);
    for (int round = 0; round < 300; ++round)
    {
        dynamic_array<uint8_t> damaged(bytes);
        // Odd rounds cut the data to a random shorter length, possibly zero. Even rounds keep the
        // length and flip one to six random bits.
        if (round % 2)
            damaged.resize_uninitialized(random() % damaged.size());
        else
            for (int flips = 1 + int(random() % 6); flips > 0; --flips)
                damaged[random() % damaged.size()] ^= uint8_t(1u << (random() % 8));
        Texture2D* texture = Read(damaged.data(), damaged.size());
        // When pixels survive the damage, size and data must still agree, so reading the whole of
        // level 0 has to stay inside the stored block.
        if (texture->HasPixelData())
        {
            std::vector<ColorRGBA32> out(size_t(texture->GetDataWidth()) * size_t(texture->GetDataHeight()));
            texture->GetPixels32(0, out.data(), out.size());
        }
        DestroyObjectImmediate(texture);
        // Read registered this texture last, so removing the last entry drops the ID just
        // destroyed. Destroying it in the loop keeps 300 textures from piling up until teardown.
        m_Created.pop_back();
    }
}
