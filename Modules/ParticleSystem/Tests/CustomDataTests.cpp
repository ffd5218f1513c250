// The custom data module: vector components by their curves at the particle's
// age, colours by the stream's gradient with the stream's own draw, streams left
// alone when off, and the stored form with its clamps.
#include <gtest/gtest.h>

#include "Modules/ParticleSystem/ParticleSystemModules.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/Tests/StoredFormDamage.h"

namespace
{
struct CustomData : CustomDataModule
{
    CustomData() : CustomDataModule(MemLabelId(kMemParticles)) { enabled = true; }
};

// Three particles, both streams holding 9 in every component.
void Fill(ParticleSystemParticles& ps)
{
    ps.SwitchOnChannel(kParticleChannelCustomData1);
    ps.SwitchOnChannel(kParticleChannelCustomData2);
    ps.Resize(3);
    for (size_t i = 0; i < 3; ++i)
    {
        ps.agePercent[i] = 25.0f * float(i + 1);
        ps.randomSeed[i] = uint32_t(101 + i);
        for (int c = 0; c < 4; ++c)
            ps.customData1[c][i] = ps.customData2[c][i] = 9.0f;
    }
}
} // namespace

TEST(CustomData, StreamsTakeTheirVectorsOrColoursAndStayWhenOff)
{
    // Defaults write nothing.
    {
        CustomData module;
        ParticleSystemParticles ps;
        Fill(ps);
        module.Update(ps, 0, 3);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(ps.customData1[0][i] + ps.customData2[3][i], 18.0f);
    }
    // A vector of two components on stream 0: x a ramp times 2 at the age, y constant 5;
    // z and w keep what they held. Stream 1 in two colours from black to white.
    CustomData module;
    module.mode[0] = 1;
    module.vectorComponentCount[0] = 2;
    module.vectors[0][0].Reset(kMinMaxCurveCurve, 2.0f);
    module.vectors[0][1].Reset(kMinMaxCurveConstant, 5.0f);
    module.mode[1] = 2;
    module.colors[1].Reset(kMinMaxGradientTwoColors);
    module.colors[1].minColor = ColorRGBAf(0, 0, 0, 0);
    module.colors[1].maxColor = ColorRGBAf(1, 1, 1, 1);
    ParticleSystemParticles ps;
    Fill(ps);
    module.Update(ps, 1, 3);
    EXPECT_EQ(ps.customData1[0][0], 9.0f) << "outside the slice";
    for (size_t i = 1; i < 3; ++i)
    {
        EXPECT_NEAR(ps.customData1[0][i], 2.0f * ps.agePercent[i] * 0.01f, 1e-5f) << i;
        EXPECT_EQ(ps.customData1[1][i], 5.0f) << i;
        EXPECT_EQ(ps.customData1[2][i], 9.0f) << i;
        EXPECT_EQ(ps.customData1[3][i], 9.0f) << i;
        const float r = ParticleSeededRandom(ps.randomSeed[i] + 0x73A7F7B9u);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(ps.customData2[c][i], r, 1e-6f) << i << " " << c;
    }
    // Both streams in colour mode draw their own values for one particle.
    CustomData both;
    for (int k = 0; k < 2; ++k)
    {
        both.mode[k] = 2;
        both.colors[k].Reset(kMinMaxGradientTwoColors);
        both.colors[k].minColor = ColorRGBAf(0, 0, 0, 0);
        both.colors[k].maxColor = ColorRGBAf(1, 1, 1, 1);
    }
    ParticleSystemParticles two;
    Fill(two);
    both.Update(two, 0, 3);
    EXPECT_NE(two.customData1[0][0], two.customData2[0][0]);
}

TEST(CustomData, TheStoredFormKeepsTheStreamsWithinTheirClampsAndDamagedFormsReadSafely)
{
    const struct
    {
        int32_t mode, count;
        int32_t wantMode, wantCount;
    } cases[] = {{3, 0, 2, 1}, {1, 9, 1, 4}, {-1, 2, 0, 2}};
    for (const auto& c : cases)
    {
        CustomData source;
        source.mode[1] = c.mode;
        source.vectorComponentCount[1] = c.count;
        source.vectors[1][3].Reset(kMinMaxCurveConstant, 6.5f);
        source.colors[0].Reset(kMinMaxGradientTwoColors);
        source.colors[0].minColor = ColorRGBAf(0.5f, 0, 0, 1);
        StoredLayout stored;
        StoreLayout(stored, source, "CustomDataModule");
        CustomData read;
        SequentialBinaryRead reader(stored.bytes.data(), stored.bytes.size(), 0);
        read.Transfer(reader);
        EXPECT_EQ(read.mode[1], c.wantMode) << c.mode;
        EXPECT_EQ(read.vectorComponentCount[1], c.wantCount) << c.count;
        EXPECT_EQ(read.vectors[1][3].Evaluate(0.5f, 0.0f), 6.5f);
        EXPECT_EQ(read.colors[0].GetMode(), kMinMaxGradientTwoColors);
        EXPECT_EQ(read.colors[0].minColor.r, 0.5f);
    }
    CustomData source;
    source.mode[0] = 1;
    ReadDamagedStoredForms(source, "CustomDataModule", [](const CustomData& m) {
        for (int k = 0; k < 2; ++k)
        {
            EXPECT_GE(m.mode[k], 0);
            EXPECT_LE(m.mode[k], 2);
            EXPECT_GE(m.vectorComponentCount[k], 1);
            EXPECT_LE(m.vectorComponentCount[k], 4);
        }
    });
}
