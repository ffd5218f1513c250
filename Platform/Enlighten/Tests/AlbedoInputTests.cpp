/*
 * Checks how images become one RGBA value per cluster: the averaging, the refusal of sizes that do
 * not fit, the bounds on declared counts, and the colours that replace a material's averages. The
 * Workspace helper writes a small map into an input workspace and creates a matching buffer, which
 * the tests fill from hand-made images and read through Value. Random bit flips then damage the
 * blocks, with fixed seeds so that a failing round can be repeated.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Platform/Enlighten/GeoData.h"
#include "Platform/Enlighten/GeoSolverInput.h"

namespace
{
// Keeps the workspace, the buffer and the memory the buffer is created in together for one test.
// It must not be copied, because the destructor releases the workspace.
struct Workspace
{
    Geo::InputWorkspace* workspace = Geo::CreateInputWorkspace();
    std::vector<uint8_t> bufferMemory;
    Geo::ClusterValueBuffer* buffer = nullptr;

    Workspace(int32_t clusters, int32_t width, int32_t height, const std::vector<int32_t>& map)
    {
        // An EXPECT, since the ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(Geo::WriteInputWorkspacePrecomp(clusters, width, height, map.data(),
                                                    workspace->m_InputWorkspacePrecomp));
        bufferMemory.resize(Geo::CalcAlbedoBufferSize(workspace) + 16);
        buffer = Geo::CreateAlbedoBuffer(workspace, bufferMemory.data());
    }
    ~Workspace() { Geo::Release(workspace); }
    // The values array is declared with one entry, so later clusters are reached by counting
    // floats from the first: cluster 2 starts at float 8.
    const float* Value(int32_t cluster) const { return &buffer->values[0][0] + size_t(cluster) * 4; }
};

std::vector<uint8_t> Image(int32_t width, int32_t height, int32_t rowBytes, const std::vector<uint32_t>& texels)
{
    // Padding at the row ends keeps the value 0xEE, so a reader that took it for texels would get
    // a wrong mean.
    std::vector<uint8_t> image(size_t(rowBytes) * size_t(height), 0xEE);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(&image[size_t(y) * size_t(rowBytes)], &texels[size_t(y) * size_t(width)], size_t(width) * 4);
    return image;
}
}

TEST(AlbedoInput, EachClusterTakesTheMeanOfItsTexels)
{
    // 3 x 2 texels: cluster 0 has two (red, black), cluster 1 one (grey), one texel has none, cluster 2 none.
    Workspace w(3, 3, 2, {0, 0, -1, 1, 7, 1});
    // Red is the low byte, so 0xFF0000FF is opaque red, and with black it averages to 0.5. The
    // fifth texel names cluster 7 of 3 and has to be skipped like the -1; both are white, so
    // counting either would brighten a result.
    const std::vector<uint32_t> texels = {0xFF0000FFu, 0xFF000000u, 0xFFFFFFFFu, 0xFF808080u, 0xFFFFFFFFu, 0xFF808080u};
    // Three texels fill 12 of the 16 bytes in a row, so the second row is found only by using
    // rowBytes.
    const std::vector<uint8_t> image = Image(3, 2, 16, texels);
    ASSERT_TRUE(Geo::InitialiseAlbedoBufferFromTexture(w.workspace, image.data(), 3, 2, 16, w.buffer));
    // Cluster 2 has no texels to divide by and is expected to be opaque black.
    const float expected[3][4] = {{0.5f, 0, 0, 1}, {128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1}, {0, 0, 0, 1}};
    for (int32_t c = 0; c < 3; ++c)
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(expected[c][k], w.Value(c)[k]) << c << " " << k;
}

TEST(AlbedoInput, MismatchedImagesAndBuffersAreRefused)
{
    Workspace w(2, 2, 1, {0, 1});
    Workspace other(3, 3, 1, {0, 1, 2});
    const std::vector<uint8_t> image = Image(2, 1, 8, {0xFFFFFFFFu, 0xFFFFFFFFu});
    // In turn: an image too wide, one too tall, rows of 4 bytes for 8 bytes of texels, and a
    // fitting image with a buffer made for three clusters instead of two.
    const struct
    {
        int32_t width, height, rowBytes;
        bool otherBuffer;
    } cases[] = {{3, 1, 12, false}, {2, 2, 8, false}, {2, 1, 4, false}, {2, 1, 8, true}};
    for (const auto& c : cases)
    {
        EXPECT_FALSE(Geo::InitialiseAlbedoBufferFromTexture(w.workspace, image.data(), c.width, c.height, c.rowBytes,
                                                            c.otherBuffer ? other.buffer : w.buffer))
            << c.width << "x" << c.height;
        // The image is white, so a write before the refusal would have left 1 here.
        EXPECT_EQ(0.0f, w.Value(0)[0]);
    }
}

TEST(AlbedoInput, TheClusterCountIsBoundedByTheBlock)
{
    struct Case
    {
        const char* name;
        std::vector<int32_t> words;  // the block: count, map width, height, then texels
        int32_t clusters;            // -1: refused, and no buffer size
    };
    const Case cases[] = {
        {"two clusters, a 2 x 1 map", {2, 2, 1, 0, 1}, 2},
        {"one cluster per map texel", {4, 2, 2, 0, 1, 2, 3}, 4},
        {"no clusters, no map", {0, 0, 0}, 0},
        // 72 bytes declaring the most clusters a system may have: 16 MB per buffer.
        {"a million clusters in 72 bytes", {1 << 20, 3, 5, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, -1},
        {"more clusters than map texels", {5, 2, 2, 0, 1, 2, 3}, -1},
        {"a map longer than the block", {2, 2, 2, 0, 1}, -1},
        {"the count alone", {12}, -1},
        {"negative map size", {1, -2, -1, 0}, -1},
        {"negative count", {-1, 1, 1, 0}, -1},
    };
    for (const Case& c : cases)
    {
        Geo::InputWorkspace* workspace = Geo::CreateInputWorkspace();
        // The words are assigned directly, because WriteInputWorkspacePrecomp would refuse some of
        // these cases before the reader saw them.
        Geo::AssignDataBlock(workspace->m_InputWorkspacePrecomp, c.words.data(), int32_t(c.words.size() * 4), 1, 0);
        EXPECT_EQ(c.clusters, Geo::GetClusterCount(*workspace)) << c.name;
        const size_t size = Geo::CalcAlbedoBufferSize(workspace);
        // A 16-byte header and four floats per cluster: two clusters take 48 bytes. No clusters
        // still take 16, which keeps an empty system apart from a refused one with size 0.
        EXPECT_EQ(c.clusters < 0 ? 0u : 16u + size_t(c.clusters) * 16u, size) << c.name;
        Geo::Release(workspace);
    }
    const std::vector<int32_t> map(6, 0);
    Geo::GeoDataBlock block {};
    // The writer keeps the same bound as the reader: a 3 x 2 map has 6 texels, so 7 clusters are
    // refused and 6 accepted.
    EXPECT_FALSE(Geo::WriteInputWorkspacePrecomp(7, 3, 2, map.data(), block));
    EXPECT_TRUE(Geo::WriteInputWorkspacePrecomp(6, 3, 2, map.data(), block));
    Geo::FreeDataBlock(block);
}

TEST(AlbedoInput, RandomDamageNeverReadsPastTheBlock)
{
    const int32_t width = 8, height = 4, clusters = 5;
    std::vector<int32_t> map;
    // Runs through -1, 0, 1, 2, 3, 4 repeatedly, so the map has texels without a cluster as well
    // as texels for all five clusters.
    for (int32_t i = 0; i < width * height; ++i)
        map.push_back(i % (clusters + 1) - 1);
    std::vector<uint32_t> texels(size_t(width * height), 0xFF336699u);
    const std::vector<uint8_t> image = Image(width, height, width * 4, texels);
    std::mt19937 random(119);
    for (int round = 0; round < 2000; ++round)
    {
        // Made anew each round so that damage does not add up. Its buffer is sized for the intact
        // count of 5, so a block whose count was changed no longer matches it.
        Workspace w(clusters, width, height, map);
        Geo::GeoDataBlock& block = w.workspace->m_InputWorkspacePrecomp;
        std::vector<uint8_t> bytes(static_cast<uint8_t*>(block.data), static_cast<uint8_t*>(block.data) + block.length);
        const int flips = 1 + int(random() % 6);
        for (int f = 0; f < flips; ++f)
            bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
        // About one round in three also cuts the block short, possibly to nothing or to less than
        // its three leading words.
        if (random() % 3 == 0)
            bytes.resize(random() % bytes.size());
        // In the limit below, 12 bytes are the count, width and height; each 4-byte texel after
        // them allows one 16-byte cluster value, hence the factor of 4.
        Geo::AssignDataBlock(block, bytes.data(), int32_t(bytes.size()), 1, 0);
        // Never more buffer than a cluster per map texel the block holds.
        ASSERT_LE(Geo::CalcAlbedoBufferSize(w.workspace), 16u + (bytes.size() >= 12 ? bytes.size() - 12 : 0) * 4u)
            << round;
        // Refusing a damaged block is a correct outcome, so only accepted ones have values to
        // check.
        if (!Geo::InitialiseAlbedoBufferFromTexture(w.workspace, image.data(), width, height, width * 4, w.buffer))
            continue;
        // Means of 8-bit channels lie between 0 and 1. NaN fails both comparisons, so a division
        // by zero would show here too.
        for (int32_t c = 0; c < w.buffer->clusterCount; ++c)
            for (int k = 0; k < 4; ++k)
                ASSERT_TRUE(w.Value(c)[k] >= 0.0f && w.Value(c)[k] <= 1.0f) << round;
    }
}

TEST(AlbedoInput, AMaterialsEmissiveColourReplacesItsClustersEmission)
{
    // Three clusters of materials 0, 1, 0; material 1 belongs to instance B.
    Workspace w(3, 3, 1, {0, 1, 2});
    Geo::ClusterAlbedoWorkspaceMaterialData* materials = Geo::CreateClusterAlbedoWorkspaceMaterialData();
    const int32_t clusterMaterials[3] = {0, 1, 0};
    uint8_t instances[3][16] = {};
    instances[0][0] = 'A';
    instances[1][0] = 'B';
    instances[2][0] = 'C';
    // Three 4-byte material indices make 12 bytes, and three 16-byte identifiers make 48.
    Geo::AssignDataBlock(materials->m_ClusterMaterials, clusterMaterials, 12, 8, 0);
    Geo::AssignDataBlock(materials->m_MaterialGuids, instances, 48, 9, 0);
    // Sized for three materials and kept through the damage rounds below, where the identifier
    // block may come to declare fewer.
    std::vector<uint8_t> dynamicMemory(Geo::CalcDynamicMaterialWorkspaceSize(materials));
    Geo::DynamicMaterialWorkspace* dynamic = Geo::CreateDynamicMaterialWorkspace(materials, dynamicMemory.data());
    // Half-float emission 0.5 on every texel.
    std::vector<uint16_t> half(12, 0x3800);
    // Differs from the texels' 0.5 in each of its channels, so the result shows which source a
    // cluster took.
    const float colour[4] = {2.0f, 0.25f, 0.0f, 1.0f};
    uint8_t unknown[16] = {'Z'};
    EXPECT_FALSE(Geo::SetMaterialEmissiveColour(dynamic, materials, unknown, colour));
    ASSERT_TRUE(Geo::SetMaterialEmissiveColour(dynamic, materials, instances[1], colour));
    // Three texels of four 2-byte halves give the 24-byte row. The buffer was created for albedo,
    // but both kinds share one type.
    ASSERT_TRUE(Geo::InitialiseEmissiveBufferFromTexture(w.workspace, dynamic, materials, half.data(), 3, 1, 24,
                                                         w.buffer));
    // Only cluster 1 has material 1, so it alone takes the set colour; its neighbours keep the
    // mean of their texels.
    const float expected[3][3] = {{0.5f, 0.5f, 0.5f}, {2.0f, 0.25f, 0.0f}, {0.5f, 0.5f, 0.5f}};
    for (int32_t c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(expected[c][k], w.Value(c)[k]) << c << " " << k;

    // Damaged material blocks never reach past their bytes or the workspace.
    std::mt19937 random(1190);
    for (int round = 0; round < 2000; ++round)
    {
        // Each round damages fresh copies, so the intact arrays remain the source for the next
        // one.
        std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(clusterMaterials),
                                   reinterpret_cast<const uint8_t*>(clusterMaterials) + 12);
        std::vector<uint8_t> guids(&instances[0][0], &instances[0][0] + 48);
        for (int f = 0; f < 4; ++f)
        {
            bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
            guids[random() % guids.size()] ^= uint8_t(1u << (random() % 8));
        }
        // Lengths run from 0 to 12 and from 0 to 48, so blocks may be empty or end in the middle
        // of an index or identifier.
        Geo::AssignDataBlock(materials->m_ClusterMaterials, bytes.data(), int32_t(random() % 13), 8, 0);
        Geo::AssignDataBlock(materials->m_MaterialGuids, guids.data(), int32_t(random() % 49), 9, 0);
        // The result is not tested, since a damaged identifier may rightly not be found. A colour
        // that is set stays in the workspace for later rounds.
        Geo::SetMaterialEmissiveColour(dynamic, materials, instances[random() % 3], colour);
        if (!Geo::InitialiseEmissiveBufferFromTexture(w.workspace, dynamic, materials, half.data(), 3, 1, 24, w.buffer))
            continue;
        // Red comes from the texels as 0.5 or from a set colour as 2.0, so a value outside 0 to 2
        // would have come from somewhere else.
        for (int32_t c = 0; c < 3; ++c)
            ASSERT_TRUE(w.Value(c)[0] >= 0.0f && w.Value(c)[0] <= 2.0f) << round;
    }
    Geo::Release(materials);
}
