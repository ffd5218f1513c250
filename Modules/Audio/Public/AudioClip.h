#pragma once
// AudioClip: the engine's sound asset. It keeps its import settings and where
// its sound bank data lives, derives the kit mode from those settings, and
// holds the loaded sound through a SoundHandle.
#include <atomic>
#include <cstdint>

#include "Modules/Audio/Public/AudioClipMode.h"
#include "Modules/Audio/Public/SampleClipRef.h"
#include "Modules/Audio/Public/sound/SoundChannel.h"
#include "Modules/Audio/Public/sound/SoundHandle.h"
#include "Modules/Audio/Public/sound/SoundList.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/File/StreamedResource.h"

// Run-time source data of clips made by scripts; null for clips from files.
struct AudioClipLegacyData
{
    uint32_t soundType = 0;
    SoundKit::SoundFormat format = SoundKit::kFormatNone;
    bool userCreated = false;
    uint32_t userLengthSamples = 0;
    bool userStream = true;
    bool hasRunTimeSource = false;
    // The script side the PCM callbacks run: set while the clip's script domain lives.
    bool scriptDomain = false;
    const void* pcmReaderMethod = nullptr;      // InvokePCMReaderCallback_Internal
    const void* pcmSetPositionMethod = nullptr; // InvokePCMSetPositionCallback_Internal
    bool webIsStream = false;
    bool webCompressed = false;
    // The registered download a web clip reads (AudioWebStream.h); 0 for none.
    uint32_t webStreamHandle = 0;

    AudioClipLegacyData() = default;
    AudioClipLegacyData(const AudioClipLegacyData&) = delete;
    AudioClipLegacyData& operator=(const AudioClipLegacyData&) = delete;
    ~AudioClipLegacyData();
};

class SampleClip : public NamedObject
{
    DECLARE_OBJECT_CLASS(SampleClip, NamedObject)
public:
    SampleClip(MemLabelId label, ObjectCreationMode mode);
    ~SampleClip() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

    void CleanupBeforeDestroy() override;
    virtual SoundHandle::LoadState GetLoadState() const;
    virtual void OnBeforeDomainUnload() {}

    uint32_t CalculateFMODMode() const;
    uint32_t IsOneChannelOnly() const;

    void LoadSoundFromResource();
    bool LoadSound();
    SoundHandle CreateSound();
    bool LoadAudioData();
    bool UnloadAudioData();
    void ReleaseSound();
    void ReleaseSoundIfSame(const SoundHandle& handle);
    SoundChannel CreateChannel(bool paused, uint64_t startTime);
    bool SetData(const float* data, int samples, int offsetSamples);
    bool GetData(float* data, int samples, int offsetSamples);

    uint32_t GetSampleCount() const;
    int GetChannelCount() const;
    float GetLengthSeconds() const;

    SampleClipRef GetWeakRef() const { return SampleClipRef(m_WeakRecord); }
    const StreamedResource& GetResource() const { return m_Resource; }
    const SoundHandle& GetSoundHandle() const { return m_Sound; }
    bool HasLegacyData() const { return m_LegacyData != nullptr; }
    const AudioClipLegacyData* GetLegacyData() const { return m_LegacyData; }
    uint32_t GetRuntimeID() const { return m_ID; }

    int32_t m_Frequency = 0;
    int32_t m_Channels = 0;
    int32_t m_BitsPerSample = 0;
    bool m_IsTrackerFormat = false;
    bool m_Ambisonic = false;
    float m_Length = 0;
    int32_t m_LoadType = kDecompressOnLoad;
    SoundHandle m_Sound;
    int32_t m_SubsoundIndex = 0;
    bool m_PreloadAudioData = true;
    bool m_LoadInBackground = false;
    bool m_Legacy3D = false;
    StreamedResource m_Resource;
    int32_t m_CompressionFormat = 0;
    SoundListNode<SampleClip> m_ModifiedNode;
    uint32_t m_ID;
    std::atomic<uint64_t> m_PlayCount{ 0 };

protected:
    AudioClipLegacyData* m_LegacyData = nullptr;

private:
    SampleClipModeInput ModeInput() const;
    SampleClipWeakRecord* m_WeakRecord = nullptr;
};

class AudioClip : public SampleClip
{
    DECLARE_OBJECT_CLASS(AudioClip, SampleClip)
public:
    AudioClip(MemLabelId label, ObjectCreationMode mode);
    ~AudioClip() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void CleanupBeforeDestroy() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void RebuildAfterReload() override;
    void OnBeforeDomainUnload() override;

    // A clip whose samples come from its script's PCM reader: false with
    // audio off. Frequencies under 1000 Hz are raised to 1000 with an error.
    bool CreateUserSound(const char* name, int32_t lengthSamples, int32_t channels, int32_t frequency, bool stream);
    // Takes the script methods the PCM callbacks invoke (audio on only).
    void SetScriptCallbacks();
    // The kit's PCM callbacks of script-created clips.
    static SoundKit::Result ScriptPCMReadCallback(SoundKit::Sound* sound, void* data, unsigned dataLength);
    static SoundKit::Result ScriptPCMSetPositionCallback(SoundKit::Sound* sound, int subsound, unsigned position, SoundKit::TimeUnit unit);
    // The shared script array a PCM read fills, in floats (tests may lower it).
    static void SetScriptPCMBufferCapacityForTests(uint32_t floats);
    static void ReleaseScriptPCMBuffer();
    // The web download this clip plays (see InitWebStream in AudioWebStream.h).
    bool InitWebStream(class WebStream* stream, const char* url, bool isStream, bool compressed, uint32_t soundType);

    SoundHandle::Instance* m_PendingInstance = nullptr;
};

// Audio counts as off without an audio manager or with audio disabled.
bool IsAudioOff();
