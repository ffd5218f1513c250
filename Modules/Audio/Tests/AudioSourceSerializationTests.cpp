/*
 * Audio sources are written to bytes, described by a type tree and read back through a reader that
 * needs both, so each test controls what the reader believes about the data. The bytes and the
 * tree must come from the same layout, and two tests then age the data: one lowers only the
 * version in the tree, the other describes and writes a separate struct. The remaining tests check
 * defaults, a round trip at the current version, and input cut at many lengths. The fixture owns
 * the sources it hands out and deletes them after each test.
 */
#include "Modules/Audio/Public/AudioSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"

namespace
{
// The stored layout of the first version.
struct LegacySourceV1
{
    PPtr<AudioClip> clip;
    // False is the opposite of what a constructed source holds, so a source that ends up with
    // false must have read this field.
    bool playOnAwake = false;
    float volume = 1.0f;
    float pitch = 1.0f;
    float minVolume = 0.0f;
    float maxVolume = 1.0f;
    float rolloffFactor = 1.0f;
    bool loop = true;

    // The same function feeds the tree builder and the byte writer, so the description and the
    // bytes cannot drift apart. The order of the calls is the stored order.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Only transfer types that have DeclareVersion get the call; for the others the line
        // compiles to nothing.
        if constexpr (requires { transfer.DeclareVersion(1); })
            transfer.DeclareVersion(1);
        transfer.Transfer(clip, "m_audioClip");
        transfer.Transfer(playOnAwake, "m_PlayOnAwake");
        // The lone bool would leave the floats after it unaligned, so padding is part of the
        // stored layout and has to stay in this place.
        transfer.Align();
        transfer.Transfer(volume, "m_Volume");
        transfer.Transfer(pitch, "m_Pitch");
        transfer.Transfer(minVolume, "m_MinVolume");
        transfer.Transfer(maxVolume, "m_MaxVolume");
        transfer.Transfer(rolloffFactor, "m_RolloffFactor");
        transfer.Transfer(loop, "Loop");
        transfer.Align();
    }
};

class AudioSourceSerializationTest : public ::testing::Test
{
protected:
    void SetUp() override { InitializeEngineNoGraphics(); }
    void TearDown() override
    {
        // Runs even when an ASSERT has left the test body early, so sources made before the
        // failure are still deleted.
        for (Object* o : m_Created)
            DeleteObjectAndUnregister(o);
    }
    // Hands out a source in its constructed state. Reset is not called here, and the two states
    // differ: the rolloff curve has no keys before Reset and two after it.
    AudioSource* Make()
    {
        AudioSource* source = Object::Produce<AudioSource>();
        m_Created.push_back(source);
        return source;
    }
    static dynamic_array<uint8_t> Write(AudioSource& source)
    {
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        SequentialBinaryWrite w(bytes, 0);
        source.WriteBinary(w);
        return bytes;
    }
    std::vector<Object*> m_Created;
};
} // namespace

TEST_F(AudioSourceSerializationTest, ConstructorAndResetDefaults)
{
    AudioSource* loaded = Make();
    EXPECT_TRUE(loaded->m_PlayOnAwake);
    EXPECT_EQ(loaded->m_Priority, 128);
    EXPECT_EQ(loaded->m_MaxDistance, 500.0f);
    EXPECT_EQ(loaded->m_RolloffCustomCurve.GetKeyCount(), 0);
    // This stops the test if the curve is empty, since the next line reads key 0.
    ASSERT_EQ(loaded->m_PanLevelCustomCurve.GetKeyCount(), 1);
    EXPECT_EQ(loaded->m_PanLevelCustomCurve.GetKey(0).value, 1.0f); // stored sources start 3D

    AudioSource* added = Make();
    // Moves the volume off its default so that the 1.0 found after Reset is known to come from
    // Reset.
    added->m_Volume = 0.2f;
    added->Reset();
    EXPECT_EQ(added->m_Volume, 1.0f);
    ASSERT_EQ(added->m_RolloffCustomCurve.GetKeyCount(), 2);
    EXPECT_EQ(added->m_RolloffCustomCurve.GetKey(1).time, 1.0f);
    EXPECT_EQ(added->m_RolloffCustomCurve.GetKey(1).value, 0.0f);
    EXPECT_EQ(added->m_PanLevelCustomCurve.GetKey(0).value, 0.0f); // added at run time: 2D
    EXPECT_EQ(added->m_ReverbZoneMixCustomCurve.GetKey(0).value, 1.0f);
}

TEST_F(AudioSourceSerializationTest, CurrentVersionRoundTripsToTheSameBytes)
{
    AudioSource* source = Make();
    source->Reset();
    // The values differ from those of a newly made source, such as priority 7 against 128 and
    // maximum distance 40 against 500, so a field that the read skips shows up in the copy.
    source->m_PlayOnAwake = false;
    source->m_Volume = 0.5f;
    source->m_Pitch = -1.5f;
    source->m_Loop = true;
    source->m_Spatialize = true;
    source->m_Priority = 7;
    source->m_DopplerLevel = 2.0f;
    source->m_MinDistance = 3.0f;
    source->m_MaxDistance = 40.0f;
    source->m_Pan2D = -0.25f;
    source->m_RolloffMode = kRolloffLinear;
    source->m_BypassReverbZones = true;
    dynamic_array<uint8_t> bytes = Write(*source);

    TypeTree tree;
    {
        TypeTreeBuilder builder(tree, 0);
        source->BuildTypeTree(builder);
    }
    // Names and order are both part of the stored form. The comparison is exact, so the mixed
    // spellings, with and without a prefix or capital, have to stay.
    const char* expected[] = { "OutputAudioMixerGroup", "m_audioClip", "m_PlayOnAwake", "m_Volume", "m_Pitch", "Loop",
        "Mute", "Spatialize", "SpatializePostEffects", "Priority", "DopplerLevel", "MinDistance", "MaxDistance", "Pan2D",
        "rolloffMode", "BypassEffects", "BypassListenerEffects", "BypassReverbZones", "rolloffCustomCurve",
        "panLevelCustomCurve", "spreadCustomCurve", "reverbZoneMixCustomCurve" };
    // Fields ahead of the mixer group are stepped over. If that name is missing, the cursor runs
    // out and the first check in the loop below fails.
    TypeTreeCursor c = tree.Root().FirstChild();
    while (c && std::strcmp(c.GetName(), "OutputAudioMixerGroup") != 0)
        c = c.NextSibling();
    for (const char* name : expected)
    {
        ASSERT_FALSE(c.IsNull()) << name;
        EXPECT_STREQ(c.GetName(), name);
        c = c.NextSibling();
    }
    EXPECT_EQ(tree.Root().GetNode().m_Version, 4);
    // Two nodes are expected ahead of the mixer group, which makes it the third child of the root.
    EXPECT_STREQ(tree.Root().FirstChild().NextSibling().NextSibling().GetTypeName(), "PPtr<AudioMixerGroup>");

    AudioSource* copy = Make();
    SafeBinaryRead reader;
    reader.Init(tree.Root(), bytes.data(), bytes.size(), 0);
    copy->ReadSafeBinary(reader);
    EXPECT_FALSE(copy->WasReadFromOlderVersion());
    EXPECT_EQ(copy->m_Volume, 0.5f);
    EXPECT_EQ(copy->m_MaxDistance, 40.0f);
    EXPECT_EQ(copy->m_Pan2D, -0.25f);
    EXPECT_EQ(copy->m_Pitch, -1.5f);
    EXPECT_EQ(copy->m_Priority, 7);
    EXPECT_EQ(copy->m_RolloffMode, kRolloffLinear);
    EXPECT_TRUE(copy->m_Loop && copy->m_Spatialize && copy->m_BypassReverbZones);
    EXPECT_FALSE(copy->m_PlayOnAwake);
    EXPECT_EQ(copy->m_RolloffCustomCurve.GetKeyCount(), 2);
    // Writing the copy again also covers the fields that have no check of their own above. The
    // sizes are compared first so that memcmp cannot run past a shorter buffer.
    dynamic_array<uint8_t> again = Write(*copy);
    ASSERT_EQ(again.size(), bytes.size());
    EXPECT_EQ(std::memcmp(again.data(), bytes.data(), bytes.size()), 0);
}

TEST_F(AudioSourceSerializationTest, VersionTwoCurvesAreRescaledByTheMaxDistance)
{
    AudioSource* source = Make();
    source->m_MaxDistance = 500.0f;
    // Old curves hold time as a distance. With a maximum of 500, time 250 becomes 250 / 500 = 0.5,
    // and the slope grows by the same factor: 0.002 * 500 = 1.0.
    Keyframe keys[2] = { Keyframe(0.0f, 1.0f), Keyframe(250.0f, 0.5f) };
    keys[1].inSlope = 0.002f;
    source->m_RolloffCustomCurve.Assign(keys, keys + 2);
    dynamic_array<uint8_t> bytes = Write(*source);
    TypeTree tree;
    {
        TypeTreeBuilder builder(tree, 0);
        source->BuildTypeTree(builder);
    }
    // Only the number in the tree changes; the bytes keep today's layout. That is enough to make
    // the reader take the upgrade path.
    tree.Root().GetNodeMutable().m_Version = 2;
    AudioSource* copy = Make();
    SafeBinaryRead reader;
    reader.Init(tree.Root(), bytes.data(), bytes.size(), 0);
    copy->ReadSafeBinary(reader);
    EXPECT_TRUE(copy->WasReadFromOlderVersion());
    ASSERT_EQ(copy->m_RolloffCustomCurve.GetKeyCount(), 2);
    EXPECT_FLOAT_EQ(copy->m_RolloffCustomCurve.GetKey(1).time, 0.5f);
    EXPECT_FLOAT_EQ(copy->m_RolloffCustomCurve.GetKey(1).inSlope, 1.0f);
    // A key at time 0 stays at 0 whatever the scale.
    EXPECT_EQ(copy->m_ReverbZoneMixCustomCurve.GetKey(0).time, 0.0f);
}

TEST_F(AudioSourceSerializationTest, VersionOneBuildsTheLegacyRolloffCurve)
{
    LegacySourceV1 legacy;
    TypeTree tree;
    {
        TypeTreeBuilder builder(tree, 0);
        // The root carries the type name of the real class, although the struct above supplies the
        // fields.
        builder.TransferRoot(legacy, "AudioSource");
    }
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    {
        SequentialBinaryWrite w(bytes, 0);
        legacy.Transfer(w);
    }
    AudioSource* source = Make();
    source->m_Priority = 9; // not in version 1 data: kept
    SafeBinaryRead reader;
    reader.Init(tree.Root(), bytes.data(), bytes.size(), 0);
    source->ReadSafeBinary(reader);
    EXPECT_TRUE(source->WasReadFromOlderVersion());
    EXPECT_EQ(source->m_RolloffMode, kRolloffCustom);
    EXPECT_FALSE(source->m_PlayOnAwake);
    EXPECT_TRUE(source->m_Loop);
    EXPECT_EQ(source->m_Priority, 9);
    const AnimationCurve& curve = source->m_RolloffCustomCurve;
    // 0, then 0.1 doubling up to 409.6, then 500.
    ASSERT_EQ(curve.GetKeyCount(), 1 + 13 + 1);
    EXPECT_EQ(curve.GetKey(0).time, 0.0f);
    EXPECT_EQ(curve.GetKey(0).value, 1.0f);
    EXPECT_FLOAT_EQ(curve.GetKey(1).time, 0.1f);
    EXPECT_NEAR(curve.GetKey(13).time, 409.6f, 1e-3f);
    EXPECT_EQ(curve.GetKey(14).time, 500.0f);
    EXPECT_NEAR(curve.GetKey(14).value, 1.0f / 500.0f, 1e-6f);
    // Keys 1 to 13 sit at 0.1 * 2^(n-1), so key 5 is at 1.6 and its value is 1 / 1.6 = 0.625. One
    // more doubling after key 13 would give 819.2, past the maximum distance, so the last key sits
    // at 500 instead.
    EXPECT_NEAR(curve.GetKey(5).value, 1.0f / 1.6f, 1e-5f);
}

TEST_F(AudioSourceSerializationTest, CutShortStoredFormsAreReadWithoutHarm)
{
    AudioSource* source = Make();
    dynamic_array<uint8_t> bytes = Write(*source);
    TypeTree tree;
    {
        TypeTreeBuilder builder(tree, 0);
        source->BuildTypeTree(builder);
    }
    AudioSource* copy = Make();
    // Differs from the stored mode, so the final check passes only if a read has really replaced
    // it.
    copy->m_RolloffMode = kRolloffLinear;
    // Steps of 5 make the cuts fall inside four-byte values as well as between them. The tree
    // stays complete while the data ends early, and no values are checked here: the reads only
    // have to return.
    for (size_t cut = 0; cut <= bytes.size(); cut += 5)
    {
        SafeBinaryRead reader;
        reader.Init(tree.Root(), bytes.data(), cut, 0);
        copy->ReadSafeBinary(reader);
    }
    SafeBinaryRead full;
    full.Init(tree.Root(), bytes.data(), bytes.size(), 0);
    // The same object has been through all the short reads, so this also shows that they left it
    // able to take a complete one.
    copy->ReadSafeBinary(full);
    EXPECT_EQ(copy->m_RolloffMode, kRolloffLogarithmic);
}
