/*
 * Plays a looping tone and a delayed beep through one low-pass mixer group and lets the sound kit
 * write the mix to a WAV file. Run checks the arguments, starts the engine and the two managers,
 * writes both clips to a temporary bank file, then builds the mixer group and the scene. After
 * that it mixes block by block, stepping game time by the same amount as the audio. The clips find
 * their data by offset and size in the bank file, and the sources find the mixer group by
 * kMixerGroupID. Once the managers exist, each return goes through the finish lambda, which takes
 * them down again.
 */
#include "Tools/AudioDemo/AudioDemo.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioListener.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/Public/sound/SoundManager.h"
#include "Platform/SoundKit/SoundKit.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Transform.h"

namespace audiodemo
{
namespace
{
// The instance ID the demo's mixer group goes by.
constexpr int32_t kMixerGroupID = 0x5ed6e;

int Usage(FILE* out)
{
    std::fprintf(out, "usage: sedge-audiodemo --output wav <file>\n       sedge-audiodemo --fail output\n");
    return 2;
}

// Makes one second of samples. Both demo frequencies are whole numbers of hertz, so the second
// holds 440 or 1000 full cycles and the clip loops without a click.
std::vector<float> Tone(float frequency, float amplitude, bool cosine)
{
    std::vector<float> samples(kRate);
    for (int i = 0; i < kRate; ++i)
    {
        const double phase = 2.0 * M_PI * frequency * i / kRate;
        // A cosine starts at full amplitude, so the beep's first frame is already non-zero and its
        // start can be found exactly in the output. A sine starts at zero.
        samples[size_t(i)] = amplitude * float(cosine ? std::cos(phase) : std::sin(phase));
    }
    return samples;
}

// The demo's sound bank: the tone as PCM16, the beep as Ogg Vorbis, one bank each.
bool WriteBanks(const std::string& path, uint64_t& toneSize, uint64_t& beepSize, FILE* out)
{
    SoundKit::BankEntry tone;
    tone.name = "tone";
    tone.audio.format = SoundKit::kFormatPCM16;
    tone.audio.channels = 1;
    tone.audio.rate = kRate;
    tone.audio.frames = kRate;
    for (float s : Tone(kToneFrequency, kToneAmplitude, false))
    {
        // The tone's peak of 0.5 becomes 16383.5, which lround takes to 16384, well inside the
        // int16_t range.
        const int16_t v = int16_t(std::lround(s * 32767.0f));
        // Low byte first: 16384, or 0x4000, is stored as 00 40.
        tone.audio.data.push_back(uint8_t(uint16_t(v) & 0xff));
        tone.audio.data.push_back(uint8_t(uint16_t(v) >> 8));
    }
    SoundKit::BankEntry beep;
    beep.name = "beep";
    beep.compression = 1;
    beep.audio.format = SoundKit::kFormatVorbis;
    beep.audio.channels = 1;
    beep.audio.rate = kRate;
    beep.audio.frames = kRate;
    const std::vector<float> beepSamples = Tone(kBeepFrequency, kBeepAmplitude, true);
    beep.vorbis = SoundKit::EncodeVorbis(beepSamples.data(), kRate, 1, kRate, 0.6f);
    // An empty result is the encoder's sign of failure here, and it is caught before the file is
    // opened.
    if (beep.vorbis.empty())
    {
        std::fprintf(out, "cannot encode the Ogg Vorbis clip\n");
        return false;
    }
    const std::vector<uint8_t> first = SoundKit::WriteBank({ tone });
    const std::vector<uint8_t> second = SoundKit::WriteBank({ beep });
    FILE* file = std::fopen(path.c_str(), "wb");
    // The banks lie back to back, so the tone starts at offset 0 and the beep at toneSize.
    // MakeClip depends on this order.
    bool ok = file != nullptr && std::fwrite(first.data(), 1, first.size(), file) == first.size()
        && std::fwrite(second.data(), 1, second.size(), file) == second.size();
    // Buffered bytes may reach the disk only on closing, so a failed fclose counts as a failed
    // write too.
    if (file != nullptr && std::fclose(file) != 0)
        ok = false;
    if (!ok)
        std::fprintf(out, "cannot write %s\n", path.c_str());
    toneSize = first.size();
    beepSize = second.size();
    return ok;
}

// Prints the group, then its children one level deeper, depth first.
void PrintGroup(SoundKit::ChannelGroup* group, int depth, FILE* out)
{
    char name[64] = {};
    group->getName(name, sizeof(name));
    std::string units;
    // Looks at the head of the group's DSP chain. If that is the group's own m_Unit, no effect
    // sits in front of it and no brackets are printed.
    for (SoundKit::DSP* dsp = nullptr; group->getDSPHead(&dsp) == SoundKit::kOK && dsp && dsp != group->m_Unit;)
    {
        char unit[32] = {};
        dsp->getInfo(unit, nullptr, nullptr, nullptr, nullptr);
        float cutoff = 0;
        // Parameter 0 is the one Run sets to the low-pass cutoff, hence the Hz in the text.
        dsp->getParameter(0, &cutoff, nullptr, 0);
        units += std::string(units.empty() ? " [" : ", ") + unit + " " + std::to_string(int(cutoff)) + " Hz";
        break; // the demo's groups carry one unit at most
    }
    if (!units.empty())
        units += "]";
    int channels = 0;
    group->getNumChannels(&channels);
    // The empty string padded to depth * 2 gives the indent: two spaces at depth 1, four at depth
    // 2. The temporary strings behind c_str() live until the call returns.
    std::fprintf(out, "%*s%s%s%s\n", depth * 2, "", name, units.c_str(),
        channels ? (" (" + std::to_string(channels) + " channel" + (channels > 1 ? "s)" : ")")).c_str() : "");
    int count = 0;
    group->getNumGroups(&count);
    for (int i = 0; i < count; ++i)
    {
        SoundKit::ChannelGroup* child = nullptr;
        if (group->getGroup(i, &child) == SoundKit::kOK && child)
            PrintGroup(child, depth + 1, out);
    }
}

// Describes a clip by hand instead of importing one: offset and size pick its bank within the
// file. The length of 1.0 must agree with the kRate frames written at kRate.
AudioClip* MakeClip(const char* name, const std::string& bank, uint64_t offset, uint64_t size, int compression)
{
    AudioClip* clip = Object::Produce<AudioClip>();
    clip->Reset();
    clip->SetName(name);
    clip->m_Channels = 1;
    clip->m_Frequency = kRate;
    clip->m_BitsPerSample = 16;
    clip->m_Length = 1.0f;
    clip->m_CompressionFormat = compression;
    clip->m_LoadType = kDecompressOnLoad;
    clip->m_Resource.m_Source = bank.c_str();
    clip->m_Resource.m_Offset = offset;
    clip->m_Resource.m_Size = size;
    return clip;
}

// Creates a game object with one looping source at the given position. Rolloff, spatial blend and
// pitch are left for Run to set.
AudioSource& MakeSource(const char* name, const float position[3], AudioClip* clip)
{
    const char* components[] = { "AudioSource" };
    GameObject& go = CreateGameObject(name, components, 1);
    go.QueryTransform()->SetPosition(Vector3f(position[0], position[1], position[2]));
    AudioSource& source = *go.QueryComponent<AudioSource>();
    source.Stop(true);
    source.SetAudioClip(clip);
    source.SetLoop(true);
    // Only the ID is stored here; Run ties the ID to the real channel group with
    // SetMixerGroupChannelGroup.
    source.m_OutputAudioMixerGroup.SetInstanceID(kMixerGroupID);
    // Settles the position it was moved to: no Doppler jump on the first block.
    source.UpdateParameterCache();
    return source;
}
} // namespace

int Run(int argc, const char* const* argv, FILE* out)
{
    std::string wavPath;
    bool failOutput = false;
    for (int i = 1; i < argc; ++i)
    {
        // Takes three arguments at once, so both the format and the file must follow. "--output
        // mp3 x" fails the comparison and ends in Usage.
        if (std::strcmp(argv[i], "--output") == 0 && i + 2 < argc && std::strcmp(argv[i + 1], "wav") == 0)
        {
            wavPath = argv[i + 2];
            i += 2;
        }
        else if (std::strcmp(argv[i], "--fail") == 0 && i + 1 < argc && std::strcmp(argv[i + 1], "output") == 0)
        {
            failOutput = true;
            ++i;
        }
        else
            return Usage(out);
    }
    // A missing file name is accepted only with --fail, where nothing is meant to be played. Bad
    // arguments return before the engine is started.
    if (wavPath.empty() && !failOutput)
        return Usage(out);

    InitializeEngineNoGraphics();
    // The output settings go into the environment before InitFMOD opens the output. The last
    // argument makes setenv replace values left by an earlier run in the same process.
    setenv("SEDGE_AUDIO_OUTPUT", "wav", 1);
    setenv("SEDGE_AUDIO_WAV_FILE", wavPath.c_str(), 1);
    setenv("SEDGE_AUDIO_WAV_REALTIME", "0", 1);
    // Failure injection is static state of the kit, so leftovers of an earlier run are dropped
    // before this run's own failure is set, and finish drops that one again.
    SoundKit::System::ClearInjectedFailures();
    if (failOutput)
        SoundKit::System::InjectFailure("init", SoundKit::kErrOutputInit);

    auto manager = std::make_unique<AudioManager>();
    SetAudioManager(manager.get());
    manager->GetSettings().sampleRate = kRate;
    auto sounds = std::make_unique<SoundManager>();
    SetSoundManager(sounds.get());
    // Destroys the sound manager before the audio manager, the reverse of their creation. Each
    // global pointer is cleared right after its object is gone, and the exit code is passed
    // through.
    auto finish = [&](int code) {
        sounds.reset();
        SetSoundManager(nullptr);
        manager.reset();
        SetAudioManager(nullptr);
        SoundKit::System::ClearInjectedFailures();
        return code;
    };

    std::fprintf(out, "opening the sound kit at %d Hz\n", kRate);
    if (!manager->InitFMOD(SoundKit::kOutputAutoDetect) || manager->IsAudioDisabled())
    {
        std::fprintf(out, "audio disabled: the sound kit could not open any output\n");
        return finish(1);
    }
    // The real output rate and block size come from the manager; the block count and the time step
    // below are computed from them.
    int rate = manager->GetOutputSampleRate();
    const unsigned block = unsigned(manager->GetDSPBufferSize());
    std::fprintf(out, "output: %s, %d Hz, %u frames per block\n", wavPath.c_str(), rate, block);

    // "mix.wav" gets "mix.wav.bank" beside it, which is deleted at the end of the run.
    const std::string bank = wavPath + ".bank";
    uint64_t toneSize = 0, beepSize = 0;
    if (!WriteBanks(bank, toneSize, beepSize, out))
        return finish(1);

    // The mixer group: one channel group under the listener's group, carrying the low-pass unit.
    SoundKit::System* kit = manager->GetFMODSystem();
    SoundKit::ChannelGroup* mix = nullptr;
    SoundKit::DSP* lowPass = nullptr;
    // The short-circuit chain stops at the first failing call, so no later step touches a group or
    // unit that was not created.
    if (kit->createChannelGroup("Demo Mix", &mix) != SoundKit::kOK || manager->GetChannelGroup_FX_UseVolume()->addGroup(mix) != SoundKit::kOK
        || kit->createDSPByType(SoundKit::kDSPTypeLowPass, &lowPass) != SoundKit::kOK
        || lowPass->setParameter(0, kLowPassCutoff) != SoundKit::kOK || lowPass->setParameter(1, kLowPassQ) != SoundKit::kOK
        || mix->addDSP(lowPass) != SoundKit::kOK)
    {
        std::fprintf(out, "cannot build the demo's mixer group\n");
        return finish(1);
    }
    manager->SetMixerGroupChannelGroup(kMixerGroupID, mix);

    // Collects the objects to destroy at the end. For a source it holds the game object, not the
    // component.
    std::vector<Object*> made;
    const char* listenerComponents[] = { "AudioListener" };
    GameObject& listener = CreateGameObject("Listener", listenerComponents, 1);
    made.push_back(&listener);
    // The last argument matches the compression given in the bank entry: 0 for PCM16, 1 for Ogg
    // Vorbis.
    AudioClip* toneClip = MakeClip("tone", bank, 0, toneSize, 0);
    AudioClip* beepClip = MakeClip("beep", bank, toneSize, beepSize, 1);
    made.push_back(toneClip);
    made.push_back(beepClip);
    AudioSource& tone = MakeSource("Tone", kTonePosition, toneClip);
    made.push_back(&tone.GetGameObject());
    // Fully 3D, so distance and direction count: at distance 2 with a minimum distance of 1, the
    // logarithmic rolloff halves the level.
    tone.SetSpatialBlend(1.0f);
    tone.m_RolloffMode = kRolloffLogarithmic;
    tone.m_MinDistance = kToneMinDistance;
    const float origin[3] = { 0, 0, 0 };
    AudioSource& beep = MakeSource("Beep", origin, beepClip);
    made.push_back(&beep.GetGameObject());
    // Fully 2D, so the beep's position has no effect on its level or panning.
    beep.SetSpatialBlend(0.0f);
    beep.SetPitch(kBeepPitch);

    tone.Play(0);
    // The delay of 2.5 s is 120000 frames at 48000 Hz, the start clock printed below.
    beep.Play(kBeepStartSeconds);
    // Runs once before the loop so that the gain and start clock printed next reflect the sources
    // just started.
    manager->Update();
    std::fprintf(out, "tone: 440 Hz PCM16 at (-2, 0, 0), logarithmic rolloff from 1: gain %.3f\n", tone.GetCache().attenuation);
    std::fprintf(out, "beep: 1 kHz Ogg Vorbis at pitch 2, starting at DSP clock %llu\n",
        (unsigned long long)(beep.GetMainChannel().IsValid() && beep.GetMainChannel()->GetFMODChannel() ? beep.GetMainChannel()->GetFMODChannel()->m_StartClock : 0));
    std::fprintf(out, "group tree:\n");
    PrintGroup(manager->GetChannelGroup_FMODMaster(), 1, out);

    // Rounded up to whole blocks: 3 s at 48000 Hz in blocks of 1024 is 140.625, so 141 blocks or
    // 144384 frames are mixed.
    const unsigned blocks = unsigned(std::ceil(kSeconds * rate / block));
    for (unsigned i = 0; i < blocks; ++i)
    {
        std::fprintf(out, "block %u dsp clock %llu\n", i, (unsigned long long)manager->GetDSPClock());
        if (kit->mixBlocks(1) != SoundKit::kOK)
        {
            std::fprintf(out, "mixing failed\n");
            break;
        }
        // Game time advances by exactly one block, about 21.3 ms for 1024 frames, so it keeps step
        // with the DSP clock however fast the loop runs.
        GetTimeManager().NextFrame(double(block) / rate);
        manager->Update();
    }
    std::fprintf(out, "done: %llu frames written to %s\n", (unsigned long long)manager->GetDSPClock(), wavPath.c_str());

    // The objects go while both managers still exist; finish destroys those afterwards.
    for (Object* o : made)
        DestroyObjectHighLevel(o);
    std::remove(bank.c_str());
    return finish(0);
}
}
