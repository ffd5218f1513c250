/*
 * Gives tests a running engine without graphics whose time moves only when they say so. SetUp
 * opens the kit and writes a short WAV file, and the clips from MakeClip point at that file. The
 * Make helpers note what they create in m_Objects or m_Created, and TearDown destroys from those
 * lists before the managers go. Frame runs one manager update and then mixes just the blocks asked
 * for.
 */
#pragma once
// A small audio scene for source and listener tests: the manager on the kit's
// manual pump at 48 kHz, the sound manager, a tone clip read from a resource
// file, and game objects carrying sources and listeners.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "Modules/Audio/Public/AudioListener.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/Public/sound/SoundManager.h"
#include "Modules/Audio/Tests/AudioTestLog.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Transform.h"

namespace audiotest
{
// A test that destroys an object itself must first erase it from m_Objects or m_Created, or
// TearDown destroys it a second time.
class AudioSceneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeEngineNoGraphics();
        setenv("SEDGE_AUDIO_OUTPUT", "manual", 1);
        SoundKit::System::ClearInjectedFailures();
        ClearLog();
        SetConsoleHook(CaptureConsole);
        m_Audio = std::make_unique<AudioManager>();
        SetAudioManager(m_Audio.get());
        m_Audio->GetSettings().sampleRate = 48000;
        ASSERT_TRUE(m_Audio->InitFMOD(SoundKit::kOutputAutoDetect));
        m_Sounds = std::make_unique<SoundManager>();
        SetSoundManager(m_Sounds.get());
        // Sets the 0.02 s step that velocities are measured over: a move of 0.68 units in one
        // frame is 34 units per second.
        GetTimeManager().NextFrame(0.02);

        SoundKit::DecodedAudio audio;
        audio.format = SoundKit::kFormatPCM16;
        audio.channels = 1;
        audio.rate = 48000;
        audio.frames = 4800;
        // Two bytes per frame, each 0x10, make every sample 0x1010 = 4112, a constant level of
        // about an eighth of full scale.
        audio.data.assign(audio.frames * 2, 0x10);
        std::vector<uint8_t> wav = SoundKit::WriteWav(audio);
        // The process id keeps test processes that run side by side from sharing a file.
        m_Path = ::testing::TempDir() + "audioscene_" + std::to_string(getpid()) + ".bin";
        FILE* f = std::fopen(m_Path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(wav.data(), 1, wav.size(), f);
        std::fclose(f);
        m_WavSize = wav.size();
    }
    void TearDown() override
    {
        // Game objects go before the clips their sources hold, and both before the managers they
        // are registered with.
        for (GameObject* go : m_Objects)
            DestroyObjectHighLevel(go);
        for (Object* o : m_Created)
            DeleteObjectAndUnregister(o);
        m_Sounds.reset();
        SetSoundManager(nullptr);
        m_Audio.reset();
        SetAudioManager(nullptr);
        SetConsoleHook(nullptr);
        unsetenv("SEDGE_AUDIO_OUTPUT");
        std::remove(m_Path.c_str());
    }

    // A tenth of a second of a mono PCM16 clip.
    AudioClip* MakeClip()
    {
        AudioClip* clip = Object::Produce<AudioClip>();
        m_Created.push_back(clip);
        clip->SetName("tone");
        clip->m_Channels = 1;
        clip->m_Frequency = 48000;
        clip->m_BitsPerSample = 16;
        clip->m_Length = 0.1f;
        clip->m_Resource.m_Source = m_Path.c_str();
        clip->m_Resource.m_Offset = 0;
        // The size of the whole file, header included, as the resource starts at offset 0.
        clip->m_Resource.m_Size = m_WavSize;
        return clip;
    }

    GameObject& MakeObject(const char* component, const Vector3f& position = Vector3f(0, 0, 0))
    {
        const char* names[] = { component };
        GameObject& go = CreateGameObject(component, names, 1);
        go.QueryTransform()->SetPosition(position);
        m_Objects.push_back(&go);
        return go;
    }

    // A source with the clip, not playing on awake.
    AudioSource& MakeSource(const Vector3f& position = Vector3f(0, 0, 0), bool withClip = true)
    {
        GameObject& go = MakeObject("AudioSource", position);
        AudioSource& source = *go.QueryComponent<AudioSource>();
        // Making the object may already have started the source, so it is stopped as well as
        // having the flag cleared.
        source.Stop(true);
        source.m_PlayOnAwake = false;
        if (withClip)
            source.SetAudioClip(MakeClip());
        return source;
    }

    AudioListener& MakeListener(const Vector3f& position = Vector3f(0, 0, 0))
    {
        return *MakeObject("AudioListener", position).QueryComponent<AudioListener>();
    }

    // One frame of the player: the manager's update, then `blocks` mixed blocks.
    void Frame(unsigned blocks = 0)
    {
        // With no blocks the DSP clock stands still, so a clock read just before Frame() is the
        // one the update sees.
        m_Audio->Update();
        if (blocks)
            m_Audio->GetFMODSystem()->mixBlocks(blocks);
    }

    std::unique_ptr<AudioManager> m_Audio;
    std::unique_ptr<SoundManager> m_Sounds;
    std::vector<Object*> m_Created;
    std::vector<GameObject*> m_Objects;
    std::string m_Path;
    uint64_t m_WavSize = 0;
};
} // namespace audiotest
