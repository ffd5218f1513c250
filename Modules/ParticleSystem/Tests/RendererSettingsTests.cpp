// The particle renderer's settings and stored form (defaults, clamps, reads of
// older layouts, an over-long stream list, damaged data) and the vertex stream
// table: sizes of a stream list, the layout hash, the mesh choice.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRendererSettings.h"
#include "Modules/ParticleSystem/ParticleSystemTransfer.h"
#include "Modules/ParticleSystem/Tests/StoredFormDamage.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/BaseClasses/Tests/EngineObjectTest.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"

namespace
{
// The codes in front of the marker, widened to int so that a failure prints numbers. The check
// reads the place at Count(), so even a full list of 46 codes needs one more place for its marker.
std::vector<int> CodesOf(const ParticleVertexStreamList& list)
{
    EXPECT_EQ(ParticleSystemVertexStream::EndOfStreams, list.codes[list.Count()]) << "the list ends with the marker";
    return std::vector<int>(list.codes, list.codes + list.Count());
}

// An empty argument gives a list with the marker in its first place, which the layout hash test
// uses.
ParticleVertexStreamList ListOf(std::initializer_list<uint8_t> codes)
{
    ParticleVertexStreamList list;
    list.Assign(codes.begin(), codes.size());
    return list;
}

// Reads the same bytes in two ways. The sequential reader gets no type tree and takes the fields
// in the order Transfer asks for them, so it suits only bytes laid out as the renderer now writes
// them; the tolerant reader is given the stored tree to find the fields by.
template<class T>
void ReadBoth(const StoredLayout& s, T& sequential, T& tolerant)
{
    SequentialBinaryRead reader(s.bytes.data(), s.bytes.size(), 0);
    sequential.Transfer(reader);
    SafeBinaryRead safe;
    safe.Init(s.tree.Root(), s.bytes.data(), s.bytes.size(), 0);
    safe.TransferRoot(tolerant, "ParticleSystemRenderer");
}

// An older stored layout: the fields the upgrades look at, under a chosen version.
struct OldRendererLayout
{
    // The defaults describe the current version with instancing and colour space on, so a test
    // case need only change what it is about, and a flag that reads back as zero was cleared by an
    // upgrade.
    int32_t version = 6;
    uint16_t renderMode = kParticleRenderBillboard;
    int32_t alignment = kParticleRenderSpaceView;
    Vector3f pivot = Vector3f(0.2f, 0.4f, -0.6f);
    bool useCustom = false, instancing = true, colorSpace = true;
    bool withMask = false;
    int32_t mask = 27;
    template<class T>
    void Transfer(T& transfer)
    {
        // The requires expression only asks whether this transfer has a DeclareVersion; its
        // argument 3 is not used. The version stored is the member, which is how one struct stands
        // for several old layouts.
        if constexpr (requires { transfer.DeclareVersion(3); })
            transfer.DeclareVersion(version);
        transfer.Transfer(renderMode, "m_RenderMode");
        transfer.Transfer(alignment, "m_RenderAlignment");
        transfer.Transfer(pivot, "m_Pivot");
        transfer.Transfer(useCustom, "m_UseCustomVertexStreams");
        transfer.Transfer(instancing, "m_EnableGPUInstancing");
        transfer.Transfer(colorSpace, "m_ApplyActiveColorSpace");
        // The three flags take one byte each, so the position has to be padded before the
        // four-byte mask.
        transfer.Align();
        // When off, the field is missing from the stored layout altogether instead of being zero,
        // because the upgrade treats a missing mask differently from a mask with no bits.
        if (withMask)
            transfer.Transfer(mask, "m_VertexStreamMask");
    }
};

// A stored stream list of any length, with the fields before it at their defaults.
struct LongStreamLayout
{
    ParticleSystemRendererSettings before;
    dynamic_array<uint8_t> streams = dynamic_array<uint8_t>(kMemTempAlloc);
    template<class T>
    void Transfer(T& transfer)
    {
        // Everything up to the list as the renderer writes it, then the long list in its place.
        if constexpr (requires { transfer.DeclareVersion(6); })
            transfer.DeclareVersion(6);
        ParticleRenderSettings& s = before.settings;
        // Order and widths here must match the renderer's own Transfer, since the sequential
        // reader has nothing else to go by. A field added to the renderer before the list has to
        // be added here as well.
        transfer.Transfer(s.m_RenderMode, "m_RenderMode");
        transfer.Transfer(s.m_SortMode, "m_SortMode");
        // The two arrays are paired by index, so a float and its name must keep the same position.
        float* floats[] = {&s.m_MinParticleSize, &s.m_MaxParticleSize, &s.m_CameraVelocityScale, &s.m_VelocityScale,
            &s.m_LengthScale, &s.m_SortingFudge, &s.m_NormalDirection, &s.m_ShadowBias};
        const char* names[] = {"m_MinParticleSize", "m_MaxParticleSize", "m_CameraVelocityScale", "m_VelocityScale",
            "m_LengthScale", "m_SortingFudge", "m_NormalDirection", "m_ShadowBias"};
        for (int i = 0; i < 8; ++i)
            transfer.Transfer(*floats[i], names[i]);
        transfer.Transfer(s.m_RenderAlignment, "m_RenderAlignment");
        transfer.Transfer(s.m_Pivot, "m_Pivot");
        transfer.Transfer(s.m_Flip, "m_Flip");
        // These are the values a default renderer has: custom streams off, and instancing, colour
        // space and roll on.
        bool flags[4] = {false, true, true, true};
        transfer.Transfer(flags[0], "m_UseCustomVertexStreams");
        transfer.Transfer(flags[1], "m_EnableGPUInstancing");
        transfer.Transfer(flags[2], "m_ApplyActiveColorSpace");
        transfer.Transfer(flags[3], "m_AllowRoll");
        transfer.Align();
        // The list can have any length in bytes, so the Align after it is what puts m_Mesh back on
        // a boundary; 47 codes, for example, need one byte of padding.
        transfer.Transfer(streams, "m_VertexStreams");
        transfer.Align();
        transfer.Transfer(before.m_Mesh, "m_Mesh");
        transfer.Transfer(before.m_Mesh1, "m_Mesh1");
        transfer.Transfer(before.m_Mesh2, "m_Mesh2");
        transfer.Transfer(before.m_Mesh3, "m_Mesh3");
        transfer.Transfer(before.m_MaskInteraction, "m_MaskInteraction");
    }
};
} // namespace

TEST(ParticleRendererSettings, DefaultsAndResetRestoreTheSameState)
{
    ParticleSystemRendererSettings r;
    const ParticleRenderSettings& s = r.settings;
    EXPECT_EQ(kParticleRenderBillboard, s.m_RenderMode);
    EXPECT_EQ(0.5f, s.m_MaxParticleSize);
    EXPECT_EQ(2.0f, s.m_LengthScale);
    EXPECT_EQ(1.0f, s.m_NormalDirection);
    EXPECT_EQ(1, s.m_EnableGPUInstancing);
    EXPECT_EQ(1, s.m_ApplyActiveColorSpace);
    EXPECT_EQ(1, s.m_AllowRoll);
    EXPECT_EQ(0, s.m_UseCustomVertexStreams);
    EXPECT_EQ((std::vector<int>{0, 1, 3, 4}), CodesOf(s.m_VertexStreams));
    // A minimum above the maximum lets the first mesh's box replace both when bounds are merged by
    // Min and Max.
    EXPECT_GT(s.meshBoundsMin.x, s.meshBoundsMax.x) << "the mesh bounds start empty";

    ParticleSystemRendererSettings changed = r;
    changed.settings.m_LengthScale = 9.0f;
    // This list is shorter than the default one, so Reset has to write back the places behind its
    // marker too.
    changed.settings.m_VertexStreams = ListOf({0, 13});
    changed.settings.vertexLayoutHash = 77;
    changed.m_MaskInteraction = ParticleMaskInteraction::VisibleInsideMask;
    changed.Reset();
    // The comparison covers every byte of the struct, including unused stream places, the layout
    // hash and any padding. The mask interaction lies outside that struct and is checked by
    // itself.
    EXPECT_EQ(0, std::memcmp(&changed.settings, &r.settings, sizeof(ParticleRenderSettings)));
    EXPECT_EQ(ParticleMaskInteraction::None, changed.m_MaskInteraction);
}

TEST(ParticleRendererSettings, CheckConsistencyKeepsSizesNormalAndFlipInRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float minSize, maxSize, normal, flipX;
        float wantMin, wantMax, wantNormal, wantFlipX;
    };
    // Sizes below zero become 0, and a maximum below the minimum is raised to it: 0.7 and 0.2 give
    // 0.7 and 0.7. Normal and flip are held between 0 and 1. NaN has to end as 0 in all of them,
    // though any ordered comparison with NaN is false and a plain range test would let it through.
    const Case cases[] = {
        {0.1f, 0.5f, 0.5f, 0.3f, 0.1f, 0.5f, 0.5f, 0.3f},
        {-1.0f, 0.5f, -0.2f, -4.0f, 0.0f, 0.5f, 0.0f, 0.0f},
        {nan, nan, nan, nan, 0.0f, 0.0f, 0.0f, 0.0f},
        {0.7f, 0.2f, 3.0f, 2.0f, 0.7f, 0.7f, 1.0f, 1.0f},
        {0.4f, 0.4f, 1.0f, 1.0f, 0.4f, 0.4f, 1.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.minSize << " " << c.maxSize << " " << c.normal << " " << c.flipX);
        ParticleRenderSettings s;
        s.m_MinParticleSize = c.minSize;
        s.m_MaxParticleSize = c.maxSize;
        s.m_NormalDirection = c.normal;
        // The y share is in range and must survive unchanged while x and z are clamped.
        s.m_Flip = Vector3f(c.flipX, 0.5f, c.flipX);
        s.CheckConsistency();
        EXPECT_EQ(c.wantMin, s.m_MinParticleSize);
        EXPECT_EQ(c.wantMax, s.m_MaxParticleSize);
        EXPECT_EQ(c.wantNormal, s.m_NormalDirection);
        EXPECT_EQ(Vector3f(c.wantFlipX, 0.5f, c.wantFlipX), s.m_Flip);
    }
}

TEST(ParticleRendererSettings, StoredFormRoundTripsAndMarksTheLayoutStale)
{
    ParticleSystemRendererSettings source;
    ParticleRenderSettings& s = source.settings;
    s.m_RenderMode = kParticleRenderStretch;
    s.m_SortMode = kParticleSortYoungestInFront;
    s.m_LengthScale = 3.5f;
    s.m_ShadowBias = 0.25f;
    s.m_RenderAlignment = kParticleRenderSpaceFacing;
    s.m_Pivot = Vector3f(0.5f, -1.0f, 2.0f);
    s.m_Flip = Vector3f(1.0f, 0.0f, 0.5f);
    // These flags are the opposite of their defaults, so a flag lost in storing would read back
    // wrong. Colour space stays at its default of 1.
    s.m_UseCustomVertexStreams = 1;
    s.m_EnableGPUInstancing = 0;
    s.m_AllowRoll = 0;
    // The codes are out of numeric order on purpose of the check below: the list keeps the order
    // given, not a sorted one.
    s.m_VertexStreams = ListOf({0, 3, 9, 45, 13});
    source.m_MaskInteraction = ParticleMaskInteraction::VisibleOutsideMask;
    StoredLayout stored;
    StoreLayout(stored, source, "ParticleSystemRenderer");
    EXPECT_EQ(5, source.settings.m_VertexStreams.Count()) << "writing leaves the settings unchanged";

    ParticleSystemRendererSettings sequential, tolerant;
    // Both objects start with a hash that is not zero, so the zero expected after the read must
    // have been written by it.
    sequential.settings.vertexLayoutHash = tolerant.settings.vertexLayoutHash = 1234;
    ReadBoth(stored, sequential, tolerant);
    for (const ParticleSystemRendererSettings* read : {&sequential, &tolerant})
    {
        const ParticleRenderSettings& r = read->settings;
        EXPECT_EQ(kParticleRenderStretch, r.m_RenderMode);
        EXPECT_EQ(kParticleSortYoungestInFront, r.m_SortMode);
        EXPECT_EQ(3.5f, r.m_LengthScale);
        EXPECT_EQ(0.25f, r.m_ShadowBias);
        EXPECT_EQ(kParticleRenderSpaceFacing, r.m_RenderAlignment);
        // Stretch is the mode whose pivot is halved when version 3 is read, so an unchanged pivot
        // here shows that the upgrade depends on the stored version and not on the mode alone.
        EXPECT_EQ(s.m_Pivot, r.m_Pivot) << "the current version is not upgraded";
        EXPECT_EQ(s.m_Flip, r.m_Flip);
        EXPECT_EQ(1, r.m_UseCustomVertexStreams);
        EXPECT_EQ(0, r.m_EnableGPUInstancing);
        EXPECT_EQ(1, r.m_ApplyActiveColorSpace);
        EXPECT_EQ(0, r.m_AllowRoll);
        EXPECT_EQ((std::vector<int>{0, 3, 9, 45, 13}), CodesOf(r.m_VertexStreams));
        EXPECT_EQ(ParticleMaskInteraction::VisibleOutsideMask, read->m_MaskInteraction);
        EXPECT_EQ(0u, r.vertexLayoutHash) << "a read rebuilds the layout";
    }
}

TEST(ParticleRendererSettings, AStoredStreamListLongerThanTheFixedListIsCutWithAWarning)
{
    struct Case
    {
        size_t count;
        bool warned;
    };
    // 46 codes just fit and give no warning, 47 is the first length that is cut, and 200 is far
    // beyond the list.
    for (const Case& c : {Case{46, false}, Case{47, true}, Case{200, true}})
    {
        SCOPED_TRACE(c.count);
        LongStreamLayout layout;
        // The remainder keeps each code within 0 to 45. The first 46 places therefore hold their
        // own index, and the 47th starts again at 0, so a cut at the wrong end would show.
        for (size_t i = 0; i < c.count; ++i)
            layout.streams.push_back(uint8_t(i % 46));
        StoredLayout stored;
        StoreLayout(stored, layout, "ParticleSystemRenderer");
        // Capturing starts after the layout is stored, so a warning found below came from a read.
        TestLogCapture log;
        ParticleSystemRendererSettings sequential, tolerant;
        ReadBoth(stored, sequential, tolerant);
        for (const ParticleSystemRendererSettings* read : {&sequential, &tolerant})
        {
            SCOPED_TRACE(read == &sequential ? "sequential" : "tolerant");
            const std::vector<int> codes = CodesOf(read->settings.m_VertexStreams);
            ASSERT_EQ(46u, codes.size()) << testing::PrintToString(codes);
            for (int i = 0; i < 46; ++i)
                EXPECT_EQ(i, codes[size_t(i)]);
            EXPECT_EQ(ParticleMaskInteraction::None, read->m_MaskInteraction) << "the fields after the list are read in place";
        }
        EXPECT_EQ(c.warned, log.Contains("only the first 46 are kept"));
    }
}

TEST(ParticleRendererSettings, OlderStoredVersionsAreUpgraded)
{
    struct Case
    {
        const char* name;
        // Each case edits the old layout before it is stored and then judges the settings that
        // were read. Lambdas without captures convert to these plain function pointers.
        void (*set)(OldRendererLayout&);
        bool (*holds)(const ParticleRenderSettings&);
    };
    // Upgrades add up as the version falls: below 6 the colour-space flag is cleared, below 5
    // instancing too, and below 4 the alignment of meshes and the pivot of stretched particles
    // change as well.
    const Case cases[] = {
        {"current", [](OldRendererLayout&) {},
            [](const ParticleRenderSettings& s) { return s.m_ApplyActiveColorSpace == 1 && s.m_EnableGPUInstancing == 1; }},
        {"5: no colour-space conversion", [](OldRendererLayout& m) { m.version = 5; },
            [](const ParticleRenderSettings& s) { return s.m_ApplyActiveColorSpace == 0 && s.m_EnableGPUInstancing == 1; }},
        {"4: no instancing", [](OldRendererLayout& m) { m.version = 4; },
            [](const ParticleRenderSettings& s) { return s.m_ApplyActiveColorSpace == 0 && s.m_EnableGPUInstancing == 0; }},
        {"4 mesh keeps its alignment", [](OldRendererLayout& m) { m.version = 4; m.renderMode = kParticleRenderMesh; },
            [](const ParticleRenderSettings& s) { return s.m_RenderAlignment == kParticleRenderSpaceView; }},
        {"3 mesh: local alignment", [](OldRendererLayout& m) { m.version = 3; m.renderMode = kParticleRenderMesh; },
            [](const ParticleRenderSettings& s) { return s.m_RenderAlignment == kParticleRenderSpaceLocal && s.m_Pivot.x == 0.2f; }},
        {"3 stretch: pivot halved", [](OldRendererLayout& m) { m.version = 3; m.renderMode = kParticleRenderStretch; },
            [](const ParticleRenderSettings& s) {
                // The stored pivot (0.2, 0.4, -0.6) times one half gives this value, and halving
                // these floats is exact. The alignment stays as stored, because only mesh mode is
                // moved to local.
                return s.m_Pivot == Vector3f(0.1f, 0.2f, -0.3f) && s.m_RenderAlignment == kParticleRenderSpaceView;
            }},
        {"3: streams as stored", [](OldRendererLayout& m) { m.version = 3; m.withMask = true; m.mask = 1; },
            [](const ParticleRenderSettings& s) { return CodesOf(s.m_VertexStreams) == std::vector<int>{0, 1, 3, 4}; }},
        {"2 without a mask: the old default", [](OldRendererLayout& m) { m.version = 2; },
            [](const ParticleRenderSettings& s) {
                // Without a mask, version 2 gets the list that mask 27 stands for, which has code
                // 5 in addition to today's default. In version 3 a mask is ignored and the default
                // list remains, since this layout stores no list.
                return CodesOf(s.m_VertexStreams) == std::vector<int>{0, 1, 3, 4, 5} && s.m_UseCustomVertexStreams == 0;
            }},
        {"2 mask keeps custom off", [](OldRendererLayout& m) { m.version = 2; m.withMask = true; m.mask = 0x801; },
            [](const ParticleRenderSettings& s) {
                // Mask 0x801 has bits 0 and 11 set, which become codes 0 and 34. In version 2 a
                // mask sets the list without turning custom streams on.
                return CodesOf(s.m_VertexStreams) == std::vector<int>{0, 34} && s.m_UseCustomVertexStreams == 0;
            }},
        {"1 mask 27 keeps custom off", [](OldRendererLayout& m) { m.version = 1; m.withMask = true; },
            [](const ParticleRenderSettings& s) { return s.m_UseCustomVertexStreams == 0; }},
        {"1 other mask turns custom on", [](OldRendererLayout& m) { m.version = 1; m.withMask = true; m.mask = 0x2009; },
            [](const ParticleRenderSettings& s) {
                // Mask 0x2009 has bits 0, 3 and 13 set, and bit 13 stands for two codes, 25 and
                // 27. In version 1 any mask tested other than 27 counts as a custom choice, so the
                // flag is turned on.
                return CodesOf(s.m_VertexStreams) == std::vector<int>{0, 3, 25, 27} && s.m_UseCustomVertexStreams == 1;
            }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        OldRendererLayout old;
        c.set(old);
        StoredLayout stored;
        StoreLayout(stored, old, "ParticleSystemRenderer");
        ParticleSystemRendererSettings read;
        // Only the tolerant reader is used: this layout leaves out most fields, and a sequential
        // read would take the bytes of one field for another. Fields missing from the tree keep
        // the defaults of the new object.
        SafeBinaryRead reader;
        reader.Init(stored.tree.Root(), stored.bytes.data(), stored.bytes.size(), 0);
        reader.TransferRoot(read, "ParticleSystemRenderer");
        EXPECT_TRUE(c.holds(read.settings));
        EXPECT_EQ(0u, read.settings.vertexLayoutHash);
    }
}

TEST(ParticleRendererSettings, OldStreamMasksBecomeStreamListsLowestBitFirst)
{
    struct Case
    {
        int32_t mask;
        std::vector<int> codes;
    };
    // One bit can stand for several codes: in 27, bits 0, 1 and 3 give one code each and bit 4
    // gives both 4 and 5. Code 5 comes up twice for 0x3FFF, so repeated codes are kept. Bits 14 to
    // 31 stand for nothing, and a negative mask made of them alone gives an empty list.
    const Case cases[] = {
        {0, {}},
        {27, {0, 1, 3, 4, 5}},
        {0x60, {5, 8, 9, 10, 11}},
        {0x780, {14, 12, 16, 15, 19, 31, 21, 22}},
        {0x3FFF, {0, 1, 2, 3, 4, 5, 5, 8, 9, 10, 11, 14, 12, 16, 15, 19, 31, 21, 22, 34, 38, 25, 27}},
        {int32_t(0xFFFFC000u), {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(c.codes, CodesOf(VertexStreamsFromLegacyMask(c.mask)));
    }
}

TEST(ParticleRendererSettings, DamagedStoredDataLeavesATerminatedStreamList)
{
    ParticleSystemRendererSettings source;
    source.settings.m_RenderMode = kParticleRenderMesh;
    source.settings.m_VertexStreams = ListOf({0, 1, 2, 3, 4, 5, 9, 13, 21, 24, 45});
    source.settings.m_Flip = Vector3f(0.5f, 0.25f, 1.0f);
    ReadDamagedStoredForms(source, "ParticleSystemRenderer", [](const ParticleSystemRendererSettings& read) {
        // The result arrives const, and CheckConsistency below changes what it works on, hence the
        // copy.
        ParticleRenderSettings s = read.settings;
        const int n = s.m_VertexStreams.Count();
        // The bound comes first because n is then used as an index; the marker's place is still
        // inside the array when all 46 places are taken.
        EXPECT_LE(n, kMaxParticleVertexStreams);
        EXPECT_EQ(ParticleSystemVertexStream::EndOfStreams, s.m_VertexStreams.codes[n]);
        EXPECT_EQ(0u, s.vertexLayoutHash);
        // Whatever the stream bytes, the sizes stay bounded and the hash is usable.
        const VertexStreamSizes sizes = MeasureVertexStreams(s.m_VertexStreams, false);
        // No stream is wider than four floats, so 46 places of 16 bytes, 736 in all, bound the
        // vertex whatever the codes are.
        EXPECT_LE(sizes.vertexStride, 46 * 16);
        // Zero is the value a read leaves to mark the layout as stale, so a computed hash must not
        // be zero.
        EXPECT_NE(0u, ComputeVertexLayoutHash(s.m_VertexStreams));
        // Ranges are asked for after this call because damaged bytes may hold any float. The
        // comparisons below are false for NaN, so they also show that none is left.
        s.CheckConsistency();
        EXPECT_GE(s.m_MinParticleSize, 0.0f);
        EXPECT_GE(s.m_MaxParticleSize, s.m_MinParticleSize);
        EXPECT_GE(s.m_NormalDirection, 0.0f);
        EXPECT_LE(s.m_NormalDirection, 1.0f);
        for (float f : {s.m_Flip.x, s.m_Flip.y, s.m_Flip.z})
            EXPECT_TRUE(f >= 0.0f && f <= 1.0f);
    });
}

TEST(ParticleVertexStreams, ListSizesFollowTheStreamTable)
{
    struct Case
    {
        std::vector<uint8_t> codes;
        bool instanced;
        int stride, staging, texCoords;
        bool reported;
    };
    // The stride is the sum over the listed streams, and staging leaves out codes 0 to 3: {0, 1,
    // 3, 4} gives 12 + 12 + 4 + 8 = 36, of which the 8 for the UV are staged. When instanced,
    // codes 4 to 7 cost nothing, so {0, 4, 5, 6, 7, 45} is 12 + 4 = 16. The unknown code 50 is
    // reported and adds no bytes.
    const Case cases[] = {
        {{0, 1, 3, 4}, false, 36, 8, 1, false},
        {{0, 13}, false, 20, 8, 0, false},
        {{0, 2, 3, 4, 5, 8, 9}, false, 12 + 16 + 4 + 8 + 8 + 4 + 4, 24, 2, false},
        {{0, 4, 5, 6, 7, 45}, true, 16, 4, 0, false},
        {{0, 10, 11, 14, 16, 18, 19, 20, 21, 22}, false, 12 + 12 + 4 + 12 + 12 + 12 + 12 + 4 + 4 + 4, 76, 0, false},
        {{0, 26, 30, 34, 38, 41, 44}, false, 12 + 16 * 4 + 12 * 2, 88, 0, false},
        {{0, 50, 13}, false, 20, 8, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "codes " << c.codes.size() << " instanced " << c.instanced);
        TestLogCapture log;
        ParticleVertexStreamList list;
        list.Assign(c.codes.data(), c.codes.size());
        const VertexStreamSizes s = MeasureVertexStreams(list, c.instanced);
        EXPECT_EQ(c.stride, s.vertexStride);
        EXPECT_EQ(c.staging, s.stagingBytes);
        EXPECT_EQ(c.texCoords, s.texCoordStreams);
        // Comparing with the flag works both ways: a list of known codes must not bring up the
        // message.
        EXPECT_EQ(c.reported, log.Contains("Unexpected Particle System vertex stream (50)"));
    }
}

TEST(ParticleVertexStreams, LayoutHashDependsOnTheCodesUpToTheMarkerOnly)
{
    ParticleVertexStreamList a = ListOf({0, 1, 3, 4});
    ParticleVertexStreamList b = a;
    // The marker stands at index 4, so this code is not part of the list although the arrays now
    // differ.
    b.codes[10] = 19; // past the marker
    EXPECT_EQ(ComputeVertexLayoutHash(a), ComputeVertexLayoutHash(b));
    // These differ from the first list by a missing code, by order alone, by one code more, and by
    // having no codes.
    for (const ParticleVertexStreamList& other : {ListOf({0, 1, 3}), ListOf({0, 1, 4, 3}), ListOf({0, 1, 3, 4, 5}), ListOf({})})
        EXPECT_NE(ComputeVertexLayoutHash(a), ComputeVertexLayoutHash(other));
}

TEST(ParticleVertexStreams, MeshIndexIsTheStoredIndexClampedOrTheSeedsDraw)
{
    struct Case
    {
        bool withChannel;
        int32_t stored;
        uint32_t seed, meshCount, want;
    };
    // A stored index is clamped to the meshes, 7 of 3 giving 2 and -5 giving 0, except that -1
    // falls back to the seed's draw. Seed 0 draws 1933409741, whose remainder is 2 for three
    // meshes and 1 for four. With no meshes there is nothing to divide by, and the draw is
    // returned whole.
    const Case cases[] = {
        {true, 7, 0, 3, 2},
        {true, 1, 0, 3, 1},
        {true, -5, 0, 3, 0},
        {true, -1, 0, 3, 2},
        {false, 2, 0, 4, 1},
        {false, 0, 1, 3, 0},
        {false, 0, 12345, 4, 3},
        {false, 0, 0xDEADBEEFu, 4, 2},
        {false, 0, 0, 0, 1933409741u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.stored << " seed " << c.seed << " meshes " << c.meshCount);
        ParticleSystemParticles ps;
        if (c.withChannel)
            ps.SwitchOnChannel(kParticleChannelMeshIndex);
        ps.Resize(1);
        ps.randomSeed[0] = c.seed;
        // With the channel off the case's stored number is not written at all, so it cannot affect
        // the result.
        if (c.withChannel)
            ps.meshIndex[0] = c.stored;
        EXPECT_EQ(c.want, SelectParticleMeshIndex(c.meshCount, ps, 0));
    }
}

namespace
{
class ParticleRendererMeshSetTest : public EngineObjectTest
{
protected:
    enum Kind { kNone, kQuadA, kQuadB, kUnreadable, kTwoSubMeshes, kStrip };
    Mesh* MakeMesh(Kind kind)
    {
        // A null mesh leaves the slot empty, so the slot tables can hold gaps.
        if (kind == kNone)
            return nullptr;
        Mesh* mesh = Object::Produce<Mesh>();
        m_Created.push_back(mesh->GetInstanceID());
        // The second quad is moved by 3 in x, so the merged bounds tell which quads were counted.
        // Its third vertex at z = -1 gives the box some depth.
        const float shift = kind == kQuadB ? 3.0f : 0.0f;
        const Vector3f positions[4] = {{shift, 0, 0}, {shift + 1, 0, 0}, {shift + 1, 1, -1}, {shift, 1, 0}};
        mesh->SetVertices(positions, 4);
        const uint32_t triangles[6] = {0, 1, 2, 0, 2, 3};
        // As a strip these four indices make the triangles 0, 1, 3 and 1, 3, 2, which cover the
        // same square as the six-index list.
        const uint32_t strip[4] = {0, 1, 3, 2};
        if (kind == kStrip)
            mesh->SetIndices(strip, 4, 0, kPrimitiveTriangleStrip, true, 0);
        else
            mesh->SetIndices(triangles, 6, 0, kPrimitiveTriangles, true, 0);
        if (kind == kTwoSubMeshes)
            mesh->SetSubMeshCount(2, false);
        if (kind == kUnreadable)
            mesh->SetIsReadable(false);
        mesh->SetName(kind == kUnreadable ? "Unreadable" : "Quad");
        return mesh;
    }
};
} // namespace

TEST_F(ParticleRendererMeshSetTest, UsableMeshesArePackedInSlotOrderAndTheOthersReported)
{
    struct Case
    {
        const char* name;
        Kind slots[4];
        // Entry d names the slot whose mesh must end up at packed place d, so {0, 2, -1, -1} says
        // that slots 0 and 2 moved together into places 0 and 1.
        int resolvedFromSlot[4]; // -1: none
        const char* message;
    };
    // An unreadable mesh is reported and dropped, while one with two submeshes is reported but
    // still takes its place. A strip is accepted without a message.
    const Case cases[] = {
        {"gaps closed", {kQuadA, kNone, kQuadB, kNone}, {0, 2, -1, -1}, nullptr},
        {"unreadable left out", {kUnreadable, kQuadA, kNone, kQuadB}, {1, 3, -1, -1},
            "No mesh data available for mesh Unreadable on particle system Sparks. Make sure Read/Write Enabled"},
        {"two submeshes", {kTwoSubMeshes, kNone, kQuadA, kNone}, {2, -1, -1, -1},
            "Particle system meshes will only work with exactly one (1) sub mesh"},
        {"strip", {kNone, kStrip, kNone, kNone}, {1, -1, -1, -1}, nullptr},
        {"empty", {kNone, kNone, kNone, kNone}, {-1, -1, -1, -1}, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ParticleSystemRendererSettings stored;
        Mesh* meshes[4];
        for (int i = 0; i < 4; ++i)
        {
            meshes[i] = MakeMesh(c.slots[i]);
            stored.MeshSlot(i) = meshes[i];
        }
        // The set works on these settings from here on: Rebuild fills their resolved meshes and
        // bounds, and a mesh's deletion changes them later. The settings must therefore outlive
        // the set, which the order of declaration ensures.
        ParticleRendererMeshSet set(stored.settings);
        TestLogCapture log;
        set.Rebuild(stored, nullptr, "Sparks");
        const float inf = std::numeric_limits<float>::infinity();
        // Starting from inverted infinite bounds makes the case without meshes expect exactly
        // that, so a rebuild has to leave the bounds empty and not at zero.
        Vector3f lo(inf, inf, inf), hi(-inf, -inf, -inf);
        for (int d = 0; d < 4; ++d)
        {
            const int slot = c.resolvedFromSlot[d];
            EXPECT_EQ(slot < 0 ? nullptr : meshes[slot], stored.settings.resolvedMeshes[d]) << d;
            EXPECT_EQ(slot >= 0, set.IsLinked(d)) << d;
            if (slot >= 0)
            {
                lo = Min(lo, meshes[slot]->GetBounds().GetMin());
                hi = Max(hi, meshes[slot]->GetBounds().GetMax());
            }
            // Only a strip gets a converted list: its four indices become two triangles, which is
            // six indices. For other meshes and empty places the list has no entries.
            const size_t want = slot >= 0 && c.slots[slot] == kStrip ? 6u : 0u;
            EXPECT_EQ(want, set.GetTriangleList(d).size()) << d;
        }
        EXPECT_EQ(lo, stored.settings.meshBoundsMin);
        EXPECT_EQ(hi, stored.settings.meshBoundsMax);
        // Packing affects the resolved pointers alone. A slot whose mesh was left out still refers
        // to it, and an empty slot has the id 0.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(meshes[i] ? meshes[i]->GetInstanceID() : 0, stored.MeshSlot(i).GetInstanceID()) << "slots keep their references";
        // A case without a message demands a silent log, so an unexpected report fails the test
        // too.
        if (c.message != nullptr)
            EXPECT_TRUE(log.Contains(c.message));
        else
            EXPECT_TRUE(log.messages.empty());
    }
}

TEST_F(ParticleRendererMeshSetTest, AMeshInTwoSlotsIsLinkedOnceAndItsDeletionClearsBoth)
{
    ParticleSystemRendererSettings stored;
    Mesh* quad = MakeMesh(kQuadA);
    Mesh* other = MakeMesh(kQuadB);
    stored.m_Mesh = quad;
    stored.m_Mesh1 = other;
    // The same mesh now sits in slots 0 and 2 with another between them, so the deletion has to
    // clear two places that are not neighbours.
    stored.m_Mesh2 = quad;
    ParticleRendererMeshSet set(stored.settings);
    set.Rebuild(stored, nullptr, "Sparks");
    EXPECT_TRUE(set.IsLinked(0));
    EXPECT_TRUE(set.IsLinked(1));
    EXPECT_FALSE(set.IsLinked(2)) << "the mesh already has this renderer as a user";
    // The id is taken while the mesh still exists, because the pointer may not be followed after
    // the deletion.
    const int32_t quadID = quad->GetInstanceID();
    DestroyObjectImmediate(quad);
    EXPECT_EQ(nullptr, stored.settings.resolvedMeshes[0]);
    // Deletion blanks the places and moves nothing, so the other mesh stays at 1. Place 2 is
    // cleared although it was not linked, which means that clearing cannot go by the link flags
    // alone.
    EXPECT_EQ(other, stored.settings.resolvedMeshes[1]);
    EXPECT_EQ(nullptr, stored.settings.resolvedMeshes[2]);
    EXPECT_FALSE(set.IsLinked(0));
    EXPECT_EQ(quadID, stored.m_Mesh.GetInstanceID()) << "the stored slot keeps its reference";
    // A rebuild after the deletion packs what is left.
    set.Rebuild(stored, nullptr, "Sparks");
    // Both slots of the deleted mesh now resolve to nothing, so the remaining one moves from place
    // 1 to place 0.
    EXPECT_EQ(other, stored.settings.resolvedMeshes[0]);
    EXPECT_EQ(nullptr, stored.settings.resolvedMeshes[1]);
}

namespace
{
// Two particles with distinct values in every array the streams read.
void FillStreamParticles(ParticleSystemParticles& ps, bool size3D, bool extras)
{
    // Which arrays may be written in the loop depends on the channels switched on here, and the
    // conditions in the loop follow the same two flags.
    if (size3D)
        ps.SwitchOnChannel(kParticleChannel3DSize);
    if (extras)
        for (ParticleChannel c : {kParticleChannelSize, kParticleChannelRotationalSpeed, kParticleChannelCustomData1,
                 kParticleChannelNoiseB, kParticleChannel3DRotation})
            ps.SwitchOnChannel(c);
    ps.Resize(2);
    for (size_t i = 0; i < 2; ++i)
    {
        // An offset of 10 keeps the two particles apart: start sizes are 1, 2, 3 and 11, 12, 13,
        // and module sizes 4, 5, 6 and 14, 15, 16. A value taken from the wrong particle, axis or
        // array is thus recognisable.
        const float b = float(i) * 10.0f;
        for (int a = 0; a < 3; ++a)
        {
            if (a == 0 || size3D)
                ps.startSize[a][i] = b + 1.0f + float(a);
            if (extras && (a == 0 || size3D))
                ps.size[a][i] = b + 4.0f + float(a);
            // The z angle is set in every case; x and y need the 3D rotation channel, which comes
            // with the extras.
            if (a == 2 || extras)
                ps.rotation[a][i] = b + 0.1f + float(a);
            if (extras)
            {
                ps.rotationalSpeed[a][i] = b + 0.5f + float(a);
                ps.noiseVectorB[a][i] = b + 7.0f + float(a);
            }
        }
        if (extras)
            for (int a = 0; a < 4; ++a)
                ps.customData1[a][i] = b + 20.0f + float(a);
        ps.agePercent[i] = 25.0f + b;
        ps.invStartLifetime[i] = 0.5f;
        ps.randomSeed[i] = 1000u + uint32_t(i);
    }
}
} // namespace

TEST(ParticleVertexStreams, StagingHoldsEachParticlesValuesInListOrder)
{
    // The offsets are written out here, so a change to them in the code under test fails instead
    // of moving the expected values along. Each further component of the random stream adds one to
    // the offset.
    const float r0 = ParticleStreamRandom(1000u + 0x3FB09A55u), r1 = ParticleStreamRandom(1001u + 0x3FB09A55u);
    const float r0b = ParticleStreamRandom(1000u + 0x3FB09A56u);
    // The varying random mixes the age into the seed: 25 percent times 100000, plus seed 1000,
    // makes 2501000. It therefore changes as the particle ages, while the stable one depends on
    // the seed alone.
    const uint32_t varyingSeed = uint32_t(25.0f * 100000.0f) + 1000u;
    struct Case
    {
        const char* name;
        std::vector<uint8_t> codes;
        bool size3D, extras, rotation3D;
        std::vector<float> first, second; // the two particles' records
    };
    // Without 3D size, y repeats x. With the rotation flag clear, the three-part rotation is (0,
    // 0, 2.1) even though the x and y arrays are filled. In the last case, code 4 takes two zeros,
    // 50 takes nothing, 11 takes one zero, 12 gives the size 1 and 7 takes two zeros, which makes
    // the six floats listed.
    const Case cases[] = {
        {"size xy without 3D size", {0, 13}, false, false, false, {1, 1}, {11, 11}},
        {"sizes from the size modules, 3D", {14, 12}, true, true, false, {4, 5, 6, 4}, {14, 15, 16, 14}},
        {"rotations, flag clear", {15, 16, 17, 18}, false, true, false, {2.1f, 0, 0, 2.1f, 2.5f, 0, 0, 2.5f},
            {12.1f, 0, 0, 12.1f, 12.5f, 0, 0, 12.5f}},
        {"rotations, flag set", {16, 18}, false, true, true, {0.1f, 1.1f, 2.1f, 0.5f, 1.5f, 2.5f},
            {10.1f, 11.1f, 12.1f, 10.5f, 11.5f, 12.5f}},
        {"no rotational speed", {17, 18}, false, false, true, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"age, lifetime, mesh index without meshes", {21, 22, 45}, false, false, false, {0.25f, 0.5f, 0}, {0.35f, 0.5f, 0}},
        {"custom data and noise", {32, 36, 43, 40}, false, true, false, {20, 21, 0, 0, 7, 8, 0, 0}, {30, 31, 0, 0, 17, 18, 0, 0}},
        {"stable random", {24}, false, false, false, {r0, r0b}, {r1, ParticleStreamRandom(1001u + 0x3FB09A56u)}},
        {"varying random", {27}, false, false, false, {ParticleStreamRandom(varyingSeed + 0x3FB09A55u)},
            {ParticleStreamRandom(uint32_t(35.0f * 100000.0f) + 1001u + 0x3FB09A55u)}},
        {"writer places zeroed, unknown code skipped", {4, 50, 11, 12, 7}, false, false, false, {0, 0, 0, 1, 0, 0},
            {0, 0, 0, 11, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ParticleSystemParticles ps;
        FillStreamParticles(ps, c.size3D, c.extras);
        ParticleVertexStreamList list;
        list.Assign(c.codes.data(), c.codes.size());
        TestLogCapture log;
        const size_t stride = MeasureVertexStreams(list, false).stagingBytes;
        // The expected record must be as long as the measured one, because the buffer below is
        // sized from the former and written with the latter as its stride.
        ASSERT_EQ(c.first.size() * 4, stride);
        // The fill value shows that places kept for the vertex writer are really set to zero and
        // not merely skipped.
        std::vector<float> staging(2 * c.first.size(), -99.0f);
        VertexStreamTargets targets;
        WriteParticleStreamValues(list, reinterpret_cast<uint8_t*>(staging.data()), stride, c.rotation3D, {}, -1, ps,
            targets, false);
        std::vector<float> want = c.first;
        want.insert(want.end(), c.second.begin(), c.second.end());
        for (size_t k = 0; k < want.size(); ++k)
            EXPECT_NEAR(want[k], staging[k], 1e-5f) << k;
        const bool unknown = std::find(c.codes.begin(), c.codes.end(), uint8_t(50)) != c.codes.end();
        EXPECT_EQ(unknown, log.Contains("Unexpected Particle System vertex stream (50)"));
    }
}

TEST(ParticleVertexStreams, TargetsPointAtTheWritersPlacesAndSheetValuesAreStaged)
{
    ParticleSystemParticles ps;
    FillStreamParticles(ps, false, false);
    // The staged offsets follow from this order: code 4 at 0, 8 at 8, 10 at 12, 9 at 24, 19 at 28,
    // 5 at 40, 20 at 48, 11 at 52 and 6 at 56. When instanced, the UV codes 4, 5 and 6 leave the
    // record, so 8 moves to 0, 10 to 4, 9 to 16, 19 to 20, 20 to 32 and 11 to 36.
    const ParticleVertexStreamList list = ListOf({0, 1, 3, 4, 8, 10, 9, 19, 5, 20, 11, 6});
    // Frames are held as a share of the sheet: 5.5 / 16 times the frame count of 16 gives back
    // 5.5, from which the blend is the fraction 0.5.
    const float uvFrames[2] = {5.5f / 16.0f, 0.0f};
    ParticleStreamSheet sheet;
    sheet.uvFrames = uvFrames;
    sheet.frameCount = 16.0f;
    struct Case
    {
        bool instanced;
        int32_t uv, uv2, uv3, center, velocity, speed, vertexIndex;
        size_t blendAt, frameAt;
    };
    for (const Case& c : {Case{false, 0, 40, 56, 12, 28, 48, 52, 8, 24},
             Case{true, VertexStreamTargets::kPerVertex, VertexStreamTargets::kPerVertex, VertexStreamTargets::kPerVertex,
                 4, 20, 32, 36, 0, 16}})
    {
        SCOPED_TRACE(c.instanced);
        VertexStreamTargets targets;
        const size_t stride = MeasureVertexStreams(list, c.instanced).stagingBytes;
        std::vector<uint8_t> staging(2 * stride);
        WriteParticleStreamValues(list, staging.data(), stride, false, sheet, -1, ps, targets, c.instanced);
        // Position, normal and colour are marked as wanted but have no place in the staged record.
        for (uint8_t code : {0, 1, 3})
            EXPECT_EQ(VertexStreamTargets::kPerVertex, targets.offset[code]);
        // Code 2 is not in the list, and its target must be distinguishable from one that is
        // written per vertex.
        EXPECT_FALSE(targets.IsSet(2));
        EXPECT_FALSE(targets.IsSet(8)) << "staged once per particle";
        EXPECT_EQ(c.uv, targets.offset[4]);
        EXPECT_EQ(c.uv2, targets.offset[5]);
        EXPECT_EQ(c.uv3, targets.offset[6]);
        EXPECT_EQ(c.center, targets.offset[10]);
        EXPECT_EQ(c.velocity, targets.offset[19]);
        EXPECT_EQ(c.speed, targets.offset[20]);
        EXPECT_EQ(c.vertexIndex, targets.offset[11]);
        float blend, frame;
        // Both offsets lie in the first record, so these values belong to particle 0.
        std::memcpy(&blend, staging.data() + c.blendAt, 4);
        std::memcpy(&frame, staging.data() + c.frameAt, 4);
        EXPECT_FLOAT_EQ(0.5f, blend);
        EXPECT_FLOAT_EQ(5.5f, frame);
    }
}
