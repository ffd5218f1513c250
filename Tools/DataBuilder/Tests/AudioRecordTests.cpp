// Audio clips and sources in scene sources: each clip's sound bank lands in the
// scene's resource file where its stored reference points; sources keep their
// fields and clip; bad values fail with their line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Platform/SoundKit/SoundKit.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Transform/Transform.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/DataBuilder/Tests/SceneBuildTestSupport.h"

using namespace databuilder_test;

namespace
{
// A failed ASSERT returns from this function alone, which is also why it returns void; the calling
// test goes on, already marked as failed.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// Gives an empty vector when the file can't be opened, so callers that need the bytes check for
// that or for the size.
std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return bytes;
    // An int, not a byte: EOF must stay distinct from the byte 0xff.
    int c;
    while ((c = std::fgetc(file)) != EOF)
        bytes.push_back(uint8_t(c));
    std::fclose(file);
    return bytes;
}

// A mono 440 Hz tone of `frames` frames at 22,050 Hz.
SoundKit::DecodedAudio Tone(unsigned frames)
{
    SoundKit::DecodedAudio audio;
    audio.format = SoundKit::kFormatPCM16;
    audio.channels = 1;
    audio.rate = 22050;
    audio.frames = frames;
    for (unsigned i = 0; i < frames; ++i)
    {
        // A peak of 8000 stays well inside the 16-bit range, so the rounding can't overflow.
        const int16_t v = int16_t(std::lround(8000.0 * std::sin(2 * M_PI * 440.0 * i / 22050.0)));
        // Low byte first. The sample goes through uint16_t before the shift so that negative
        // values split by their bits: -2 is 0xfffe and gives 0xfe, 0xff.
        audio.data.push_back(uint8_t(v & 0xff));
        audio.data.push_back(uint8_t((uint16_t(v) >> 8) & 0xff));
    }
    return audio;
}

// Both sounds last 0.1 s, 2205 frames at 22,050 Hz and 4410 at 44,100 Hz, so the tests can expect
// one length from either. One source is PCM and the other is already Vorbis.
void WriteSounds(const std::string& folder)
{
    WriteBytes(folder + "/tone.wav", SoundKit::WriteWav(Tone(2205)));
    std::vector<float> floats(4410);
    for (size_t i = 0; i < floats.size(); ++i)
        floats[i] = 0.3f * float(std::sin(2 * M_PI * 1000.0 * double(i) / 44100.0));
    WriteBytes(folder + "/beep.ogg", SoundKit::EncodeVorbis(floats.data(), unsigned(floats.size()), 1, 44100, 0.4f));
}
} // namespace

// Covers the three ways a clip gets its data: PCM kept as it is, Vorbis kept as it is, and PCM
// encoded to Vorbis. Then it checks the source's fields and that it refers to the right clip.
TEST(AudioRecords, ClipsPackTheirBanksAndSourcesNameThem)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    WriteSounds(folder);
    std::string error;
    ASSERT_TRUE(BuildScene(folder,
        "asset AudioClip Tone source=tone.wav\n"
        "asset AudioClip Beep source=beep.ogg loadType=1\n"
        "asset AudioClip Squeezed source=tone.wav compression=vorbis quality=0.2 preload=false\n"
        "object Speaker\n  Transform position=-2,0,0\n"
        "  AudioSource clip=Beep volume=0.5 pitch=2 loop=true playOnAwake=false priority=10 minDistance=1 maxDistance=50 "
        "rolloff=1 spatialBlend=1 pan=-0.5\n"
        "object Listener\n  AudioListener\n",
        error)) << error;
    const std::string out = folder + "/out/";
    // The whole resource file, read raw; each clip's offset and size are looked up in it below.
    const std::vector<uint8_t> bank = ReadBytes(out + "sharedassets0.resource");
    ASSERT_FALSE(bank.empty());

    std::vector<AudioClip*> clips = LoadAll<AudioClip>(out + "sharedassets0.assets");
    ASSERT_EQ(clips.size(), 3u);
    // In the order of the scene's records. Compression 0 is PCM and 1 is Vorbis; Beep has 1
    // without asking for it, since an Ogg source keeps its compression.
    struct Expected { const char* name; int compression, channels, rate, bits, loadType; bool preload; } expected[] = {
        { "Tone", 0, 1, 22050, 16, kDecompressOnLoad, true },
        { "Beep", 1, 1, 44100, 16, kCompressedInMemory, true },
        { "Squeezed", 1, 1, 22050, 16, kDecompressOnLoad, false },
    };
    for (size_t i = 0; i < clips.size(); ++i)
    {
        const AudioClip& clip = *clips[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_STREQ(clip.GetName(), e.name);
        EXPECT_EQ(clip.m_CompressionFormat, e.compression);
        EXPECT_EQ(clip.m_Channels, e.channels);
        EXPECT_EQ(clip.m_Frequency, e.rate);
        EXPECT_EQ(clip.m_BitsPerSample, e.bits);
        EXPECT_EQ(clip.m_LoadType, e.loadType);
        EXPECT_EQ(clip.m_PreloadAudioData, e.preload);
        EXPECT_NEAR(clip.m_Length, 0.1f, 1e-6f);
        EXPECT_STREQ(clip.m_Resource.m_Source.c_str(), "sharedassets0.resource");
        // Checked before the pointer is formed, so a wrong offset or size stops the test and
        // doesn't read past the buffer.
        ASSERT_LE(clip.m_Resource.m_Offset + clip.m_Resource.m_Size, bank.size());
        std::vector<SoundKit::BankEntry> entries;
        // Each clip has a bank of its own inside the resource file, holding one entry named after
        // the clip.
        ASSERT_EQ(SoundKit::ReadBank(bank.data() + clip.m_Resource.m_Offset, size_t(clip.m_Resource.m_Size), entries), SoundKit::kOK);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].name, e.name);
        EXPECT_EQ(entries[0].compression, e.compression);
        EXPECT_EQ(entries[0].audio.rate, e.rate);
        SoundKit::DecodedAudio decoded;
        // Vorbis doesn't give back the same samples, so only the frame count is compared: a tenth
        // of the rate, 2205 or 4410. PCM must match the source tone byte for byte.
        if (e.compression == 1)
        {
            ASSERT_EQ(SoundKit::DecodeVorbis(entries[0].vorbis.data(), entries[0].vorbis.size(), decoded), SoundKit::kOK);
            EXPECT_EQ(decoded.frames, unsigned(e.rate / 10));
        }
        else
            EXPECT_EQ(entries[0].audio.data, Tone(2205).data);
    }

    AudioSource* source = LoadFirst<AudioSource>(out + "level0");
    ASSERT_NE(source, nullptr);
    // The level names the shared file by its plain name: compare places in that file.
    auto pathID = [](int32_t instanceID) {
        // The object's ID within its file, or -1 when the manager has no reference for it. The
        // instance IDs can't be compared directly, as the same file is reached here by a full path
        // and from the level by a plain name.
        GlobalObjectRef ref;
        return GetPersistentManager().InstanceIDToObjectRef(instanceID, ref) ? ref.pathID : int64_t(-1);
    };
    EXPECT_EQ(pathID(source->m_AudioClip.GetInstanceID()), pathID(clips[1]->GetInstanceID()));
    EXPECT_EQ(source->m_Volume, 0.5f);
    EXPECT_EQ(source->m_Pitch, 2.0f);
    EXPECT_TRUE(source->m_Loop);
    EXPECT_FALSE(source->m_PlayOnAwake);
    EXPECT_EQ(source->m_Priority, 10);
    EXPECT_EQ(source->m_MaxDistance, 50.0f);
    EXPECT_EQ(source->m_RolloffMode, kRolloffLinear);
    EXPECT_EQ(source->m_Pan2D, -0.5f);
    // spatialBlend is stored as a curve, not a number: a fixed blend of 1 becomes a single key
    // with the value 1.
    ASSERT_EQ(source->m_PanLevelCustomCurve.GetKeyCount(), 1);
    EXPECT_EQ(source->m_PanLevelCustomCurve.GetKey(0).value, 1.0f);
    // The record doesn't set the reverb mix, so this is its default, also kept as a curve.
    EXPECT_EQ(source->m_ReverbZoneMixCustomCurve.GetKey(0).value, 1.0f);
    // Destroying the game object takes its AudioSource along; the clips were loaded apart from it
    // and are destroyed on their own.
    if (GameObject* go = source->GetGameObjectPtr())
        DestroyObjectImmediate(go);
    for (AudioClip* clip : clips)
        DestroyObjectImmediate(clip);
    GetPersistentManager().CloseFile((out + "level0").c_str(), true);
    GetPersistentManager().CloseFile((out + "sharedassets0.assets").c_str(), true);
}

// Each scene has one bad value. The message must name the problem and also carry the scene's file
// name with a line.
TEST(AudioRecords, BadValuesFailWithTheirLine)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    WriteSounds(folder);
    // Starts like a WAV file but ends after seven bytes, before a full header.
    WriteBytes(folder + "/junk.wav", { 'R', 'I', 'F', 'F', 1, 2, 3 });
    // Several cases sit on or past a limit: a maxDistance equal to minDistance is refused, a
    // priority of 300 is above 256, and nan, which compares false with any bound, must not slip
    // through the range check.
    struct Case { const char* scene; const char* error; } cases[] = {
        { "asset AudioClip A\n", "AudioClip needs source" },
        { "asset AudioClip A source=missing.wav\n", "cannot read" },
        { "asset AudioClip A source=junk.wav\n", "is not a WAV or Ogg Vorbis file" },
        { "asset AudioClip A source=beep.ogg compression=pcm\n", "stays compressed" },
        { "asset AudioClip A source=tone.wav compression=mp3\n", "compression is pcm or vorbis" },
        { "asset AudioClip A source=tone.wav loadType=3\n", "loadType is 0" },
        { "object O\n  AudioSource clip=Nothing\n", "is not an AudioClip above" },
        { "object O\n  AudioSource volume=2\n", "volume is not a number from 0 to 1" },
        { "object O\n  AudioSource minDistance=5 maxDistance=5\n", "maxDistance is not above minDistance" },
        { "object O\n  AudioSource priority=300\n", "priority is 0 to 256" },
        { "object O\n  AudioSource rolloff=3\n", "rolloff is 0" },
        { "object O\n  AudioSource spatialBlend=nan\n", "spatialBlend is 0" },
        { "object O\n  AudioSource colour=red\n", "colour" },
    };
    for (const Case& c : cases)
    {
        std::string error;
        EXPECT_FALSE(BuildScene(folder, c.scene, error)) << c.scene;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.scene << " gave: " << error;
        EXPECT_NE(error.find("scene.txt:"), std::string::npos) << error;
    }
}

// Feeds damaged copies of valid sounds to the build. Damage may leave a file readable, so success
// is accepted too; what counts is that the build returns, and that a failure names the record's
// line.
TEST(AudioRecords, DamagedSoundSourcesFailCleanly)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    WriteSounds(folder);
    const std::vector<uint8_t> wav = ReadBytes(folder + "/tone.wav");
    const std::vector<uint8_t> ogg = ReadBytes(folder + "/beep.ogg");
    // A fixed seed, so each run damages the same bytes and a failure can be repeated.
    uint32_t seed = 12345;
    // Steps the seed and returns it; the unsigned arithmetic wraps by definition.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 40; ++round)
    {
        for (const auto& [name, original] : { std::pair<const char*, const std::vector<uint8_t>*>{ "damaged.wav", &wav }, { "damaged.ogg", &ogg } })
        {
            // A fresh copy each time, so damage doesn't pile up from round to round.
            std::vector<uint8_t> bytes = *original;
            // From 1 to 8 bytes are overwritten.
            const int hits = 1 + int(next() % 8);
            for (int h = 0; h < hits; ++h)
                bytes[next() % bytes.size()] = uint8_t(next());
            // Some copies are also cut short, to a length from 0 up to one byte less than the
            // original.
            if (next() % 4 == 0)
                bytes.resize(next() % bytes.size());
            WriteBytes(folder + "/" + name, bytes);
            std::string error;
            // Asking for Vorbis makes the build read the WAV's samples and encode them, so the
            // damaged data is used and not merely copied.
            const std::string scene = std::string("asset AudioClip A source=") + name + " compression=vorbis quality=0.1\n";
            if (!BuildScene(folder, scene, error))
            {
                EXPECT_NE(error.find("scene.txt:1:"), std::string::npos) << error;
            }
        }
    }
}

// The audio settings record reaches the global managers file clamped as the
// engine clamps it; loading the manager opens the kit with those settings, and
// a project without the record gets the defaults.
TEST(AudioRecords, SettingsRecordRoundTripsThroughTheGlobalManagersClamped)
{
    gameobject_test::EnsureEngine();
    // Has to be set before a manager is loaded, because loading opens the sound kit. It holds for
    // the whole process, so it is unset at the end.
    setenv("SEDGE_AUDIO_OUTPUT", "manual", 1);
    const std::string folder = ScratchFolder();
    // One project record and the settings expected after loading. In the second case each number
    // but the volume is out of range: speakerMode 9 becomes 7, sampleRate 200000 becomes 96000,
    // dspBufferSize -1 becomes 0, virtualVoices 0 becomes 1 and realVoices 256 becomes 255. The
    // third case clamps the volume from 2 to 1 and speakerMode from 0 to 1.
    struct Case
    {
        const char* record;
        float volume;
        int speakerMode, sampleRate, requestedBuffer, virtualVoices, realVoices;
        bool disabled;
    } cases[] = {
        {"", 1.0f, 2, 0, 0, 512, 32, false},
        {"audio volume=0.25 realVoices=256 virtualVoices=0 sampleRate=200000 dspBufferSize=-1 speakerMode=9\n", 0.25f, 7, 96000, 0, 1, 255, false},
        {"audio volume=2 speakerMode=0 sampleRate=48000 dspBufferSize=512 realVoices=16\n", 1.0f, 1, 48000, 512, 512, 16, false},
        {"audio disable=true\n", 1.0f, 2, 0, 0, 512, 32, true},
    };
    for (const Case& c : cases)
    {
        std::string error;
        ASSERT_TRUE(BuildProject(folder, c.record, error)) << c.record << error;
        const std::string managers = folder + "/out/globalgamemanagers";
        PersistentManager& pm = GetPersistentManager();
        // Managers are numbered from 0 but their IDs in the file start at 1, hence the + 1.
        Object* loaded = pm.LoadObject(pm.PathAndPathIDToInstanceID(managers.c_str(), kAudioManager + 1));
        ASSERT_NE(loaded, nullptr) << c.record;
        // The type is checked before the static_cast below, which checks nothing itself.
        ASSERT_TRUE(loaded->Is(AudioManager::GetTypeStatic())) << c.record;
        auto* audio = static_cast<AudioManager*>(loaded);
        const AudioSettings& s = audio->GetSettings();
        EXPECT_EQ(s.volume, c.volume) << c.record;
        EXPECT_EQ(s.defaultSpeakerMode, c.speakerMode) << c.record;
        EXPECT_EQ(s.sampleRate, c.sampleRate) << c.record;
        EXPECT_EQ(s.requestedDSPBufferSize, c.requestedBuffer) << c.record;
        EXPECT_EQ(s.virtualVoiceCount, c.virtualVoices) << c.record;
        EXPECT_EQ(s.realVoiceCount, c.realVoices) << c.record;
        EXPECT_EQ(s.disableAudio, c.disabled) << c.record;
        // Loading woke the manager: the kit is open unless audio is disabled.
        EXPECT_EQ(audio->GetFMODSystem() != nullptr, !c.disabled) << c.record;
        // A rate of 0 asks for no particular rate, so there is no number to compare the output
        // with.
        if (!c.disabled && c.sampleRate != 0)
        {
            EXPECT_EQ(audio->GetOutputSampleRate(), c.sampleRate) << c.record;
        }
        // Each case writes and loads the same path, so the manager is destroyed and the file
        // closed before the next build replaces it.
        DestroyObjectImmediate(loaded);
        pm.CloseFile(managers.c_str(), true);
    }
    std::string error;
    EXPECT_FALSE(BuildProject(folder, "\naudio realVoices=many\n", error));
    EXPECT_NE(error.find("project.txt:2"), std::string::npos) << error;
    // A field the record doesn't know fails the build and isn't skipped.
    EXPECT_FALSE(BuildProject(folder, "audio loudness=3\n", error));
    unsetenv("SEDGE_AUDIO_OUTPUT");
}

// The game's recipes land in the scene's sound bank as Vorbis clips with the
// length the recipe gives; a broken recipe fails the build with its line.
TEST(AudioRecords, SoundRecipesAreSynthesisedIntoTheBank)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    // Copied next to the scene, since source= is resolved in its folder; overwriting lets the test
    // run again over an earlier copy.
    std::filesystem::copy_file(std::string(SEDGE_SOURCE_DIR) + "/Data/Sounds/00-click.sound", folder + "/click.sound",
        std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(std::string(SEDGE_SOURCE_DIR) + "/Data/Sounds/11-music-menu.sound", folder + "/menu.sound",
        std::filesystem::copy_options::overwrite_existing);
    std::string error;
    ASSERT_TRUE(BuildScene(folder,
        "asset AudioClip Click source=click.sound\n"
        "asset AudioClip Menu source=menu.sound loadType=2\n"
        "object Sounds\n  Transform\n"
        "object Click parent=Sounds\n  Transform\n  AudioSource clip=Click playOnAwake=false\n",
        error)) << error;
    const std::string out = folder + "/out/";
    const std::vector<uint8_t> bank = ReadBytes(out + "sharedassets0.resource");
    std::vector<AudioClip*> clips = LoadAll<AudioClip>(out + "sharedassets0.assets");
    ASSERT_EQ(clips.size(), 2u);
    // Seconds, in the order of the clips in the scene: Click, then Menu.
    const float lengths[] = { 0.06f, 16.0f };
    for (size_t i = 0; i < clips.size(); ++i)
    {
        const AudioClip& clip = *clips[i];
        SCOPED_TRACE(clip.GetName());
        // The scene asks for no compression: a recipe's sound becomes Vorbis without it.
        EXPECT_EQ(clip.m_CompressionFormat, 1);
        EXPECT_EQ(clip.m_Frequency, 22050);
        EXPECT_NEAR(clip.m_Length, lengths[i], 1e-4f);
        ASSERT_LE(clip.m_Resource.m_Offset + clip.m_Resource.m_Size, bank.size());
        std::vector<SoundKit::BankEntry> entries;
        ASSERT_EQ(SoundKit::ReadBank(bank.data() + clip.m_Resource.m_Offset, size_t(clip.m_Resource.m_Size), entries), SoundKit::kOK);
        SoundKit::DecodedAudio decoded;
        ASSERT_EQ(SoundKit::DecodeVorbis(entries[0].vorbis.data(), entries[0].vorbis.size(), decoded), SoundKit::kOK);
        // 0.06 s gives 1323 frames and 16 s gives 352,800. The product is rounded because 0.06 has
        // no exact float value, and cutting off the fraction could lose a frame.
        EXPECT_EQ(decoded.frames, unsigned(std::lround(lengths[i] * 22050)));
    }
    for (AudioClip* clip : clips)
        DestroyObjectImmediate(clip);
    if (AudioSource* source = LoadFirst<AudioSource>(out + "level0"))
        if (GameObject* go = source->GetGameObjectPtr())
            DestroyObjectImmediate(&go->QueryComponent<Transform>()->GetRoot().GetGameObject()); // its parent "Sounds" too
    GetPersistentManager().CloseFile((out + "level0").c_str(), true);
    GetPersistentManager().CloseFile((out + "sharedassets0.assets").c_str(), true);

    // The first line is valid and the second names an unknown wave. The error must give the
    // recipe's own file and line, not just the scene's.
    WriteText(folder + "/broken.sound", "length 1\ntone dur=1 freq=440 wave=pulse\n");
    EXPECT_FALSE(BuildScene(folder, "asset AudioClip Broken source=broken.sound\n", error));
    EXPECT_NE(error.find("broken.sound: line 2: wave is"), std::string::npos) << error;
}
