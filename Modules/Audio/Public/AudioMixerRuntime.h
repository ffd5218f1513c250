#pragma once
// The mixer runtime: a mixer's baked constant (its group tree, effects,
// snapshots and exposed parameters) built over the sound kit as one channel
// group per mixer group, one unit per effect and a meter per group, with the
// parameter state re-applied every frame. The mixer object on top owns the
// constant and its runtime, routes its output and keeps its capture sinks.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Modules/Audio/Public/AudioMixerEffects.h"
#include "Platform/SoundKit/SoundKit.h"

// Effect types below the kit's own (1-999) and plug-ins (1000 and above).
enum AudioMixerEffectType : int32_t
{
    kMixerTypeDuckVolume = -5,
    kMixerTypeReceive = -4,
    kMixerTypeSend = -3,
    kMixerTypeEmbeddedFader = -2,
    kMixerTypePluginBase = 1000,
};

constexpr uint32_t kMixerNoParameter = 0xFFFFFFFFu;

// The constant as the runtime reads it, checked against the bytes it came from.
struct AudioMixerConstant
{
    struct Group
    {
        int32_t parent = -1; // negative only for the master group (group 0)
        uint32_t volumeParameter = 0;
        uint32_t pitchParameter = 0;
        bool mute = false, solo = false, bypassEffects = false;
        std::array<uint32_t, 4> identifier {};
        std::string name;
    };
    struct Effect
    {
        int32_t type = 1;
        uint32_t group = 0;
        int32_t sendTarget = -1;
        uint32_t wetParameter = kMixerNoParameter;
        int32_t dryGainEffect = -1;
        bool bypass = false;
        std::vector<uint32_t> parameters;
    };
    struct Snapshot
    {
        std::vector<float> values; // one per parameter, in decibels where levels
        uint32_t transition = 0;
        std::vector<uint32_t> overrideTransitions;
        std::vector<int32_t> overrideParameters;
    };
    std::vector<Group> groups;
    std::vector<Effect> effects;
    uint32_t sideChainBufferCount = 0;
    std::vector<Snapshot> snapshots;
    std::vector<std::string> pluginNames;
    std::vector<int32_t> exposedParameters;

    size_t ParameterCount() const { return snapshots.empty() ? 0 : snapshots[0].values.size(); }
};

// The baked block: little-endian, relative pointers as signed 64-bit offsets
// from the field that holds them. Reading checks every count, offset and index
// against the block and the constant's own tree; an error names what is wrong.
bool ReadAudioMixerConstant(const uint8_t* data, size_t size, AudioMixerConstant& out, std::string* error);
std::vector<uint8_t> WriteAudioMixerConstant(const AudioMixerConstant& constant);

// Where a mixer's runtime arrays come from.
class AudioMixerAllocator
{
public:
    virtual ~AudioMixerAllocator() = default;
    virtual void* Allocate(size_t size, size_t alignment) = 0;
    virtual void Free(void* memory) = 0;
};
AudioMixerAllocator& GetDefaultAudioMixerAllocator();

struct AudioMixerGroupState
{
    SoundKit::ChannelGroup* channelGroup = nullptr;
    SoundKit::DSP* meterUnit = nullptr; // "VUFader"
    AudioMeterRecord fader;
    AudioMeterRecord vu;
    bool muted = false;
};

struct AudioMixerEffectState
{
    SoundKit::DSP* unit = nullptr;
    SoundKit::DSPConnection* wet = nullptr;
    SoundKit::DSPConnection* dry = nullptr;
    float linearLevel = 0.0f;
    AudioSendRecord send;
    AudioReceiveRecord receive;
    float* sideChain = nullptr;
};

struct AudioMixerRuntime
{
    size_t groupCount = 0, effectCount = 0, parameterCount = 0, exposedCount = 0;
    AudioMixerGroupState* groups = nullptr;
    AudioMixerEffectState* effects = nullptr;
    float* startValues = nullptr;
    float* currentValues = nullptr;
    float* appliedValues = nullptr;
    float* targetValues = nullptr;
    bool* changed = nullptr;
    float* exposedOverrides = nullptr;
    float transitionProgress = 1.0f;
    float transitionTime = 0.0f;
    bool directTransition = false;
    int snapshot = 0;
    float* sideChainBlock = nullptr;
    size_t sideChainSamples = 0; // per buffer
    SoundKit::ChannelGroup* muteGroup = nullptr;
    int outputRate = 48000;
    int outputChannels = 8;
};

AudioMixerRuntime* CreateAudioMixerMemory(const AudioMixerConstant& constant, SoundKit::System* system, AudioMixerAllocator& allocator,
    int startSnapshot, bool enableSuspend);
void UpdateAudioMixerMemory(const AudioMixerConstant& constant, AudioMixerRuntime& runtime, SoundKit::System* system, float deltaTime,
    float suspendThresholdPower);
void DestroyAudioMixerMemory(AudioMixerRuntime* runtime, const AudioMixerConstant& constant, SoundKit::System* system,
    AudioMixerAllocator& allocator);
void SetGroupMuted(const AudioMixerConstant& constant, AudioMixerRuntime& runtime, size_t group, bool muted);
SoundKit::ChannelGroup* GetGroupChannelGroup(const AudioMixerConstant& constant, const AudioMixerRuntime& runtime,
    const std::array<uint32_t, 4>& identifier);
void ConnectMixerOutput(AudioMixerRuntime& runtime, SoundKit::ChannelGroup* target);
void ApplyEffectBypass(const AudioMixerConstant& constant, AudioMixerRuntime& runtime);
void SetMixerSuspended(AudioMixerRuntime& runtime, bool suspended);
// Which groups mute and solo silence: with any solo, every group that is not
// soloed itself or below a soloed group; else every group muted or below one.
std::vector<bool> ComputeMutedGroups(const AudioMixerConstant& constant);
// A parameter between two snapshot values by transition type at progress t.
float TransitionValue(uint32_t type, float from, float to, float t);

// The mixer object: its constant, runtime, output and sinks.
class AudioMixer
{
public:
    AudioMixer(AudioMixerConstant constant, std::string name);
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    const std::string& GetName() const { return m_Name; }
    const AudioMixerConstant& GetConstant() const { return m_Constant; }
    AudioMixerRuntime* GetRuntime() const { return m_Runtime; }

    // Where the master group plays: a group of another mixer, else "FX_UseVol".
    void SetOutputGroup(AudioMixer* mixer, const std::array<uint32_t, 4>& group);
    AudioMixer* GetOutputMixer() const { return m_OutputMixer; }
    void SetSuspension(bool enable, float thresholdDecibels) { m_EnableSuspend = enable; m_SuspendThresholdDecibels = thresholdDecibels; }
    void SetUpdateUnscaled(bool unscaled) { m_UpdateUnscaled = unscaled; }
    bool UpdatesUnscaled() const { return m_UpdateUnscaled; }
    void SetStartSnapshot(int snapshot) { m_StartSnapshot = snapshot; }
    void SetAllocator(AudioMixerAllocator* allocator) { m_Allocator = allocator ? allocator : &GetDefaultAudioMixerAllocator(); }

    bool EnsureMixerRuntime();
    void UpdateMixer(float deltaTime);
    void SetupMixerRouting();
    SoundKit::ChannelGroup* GetMixerGroupChannelGroup(const std::array<uint32_t, 4>& group);
    void ResumeMixer();
    void UpdateMuteSolo();
    void UpdateMixerSinks();
    void ReleaseMixerSinks();
    void ReleaseMixerRuntime();

    // Snapshots and exposed parameters.
    bool TransitionToSnapshot(int snapshot, float seconds);
    bool SetExposedParameter(size_t exposedIndex, float value);
    bool ClearExposedParameter(size_t exposedIndex);
    bool GetParameterValue(size_t parameter, float& value) const;

    // Capture points on groups; a sink whose capture is cleared is removed at the next update.
    AudioMixerSink* AddSink(size_t group, float* capture, size_t capacity, bool muteOutput);
    size_t GetSinkCount() const { return m_Sinks.size(); }

private:
    struct Sink
    {
        Sink(size_t g, float* capture, size_t capacity, bool muteOutput) : group(g), data(capture, capacity, muteOutput) {}
        size_t group = 0;
        AudioMixerSink data;
        SoundKit::DSP* unit = nullptr;
    };
    AudioMixerConstant m_Constant;
    std::string m_Name;
    AudioMixerRuntime* m_Runtime = nullptr;
    AudioMixerAllocator* m_Allocator;
    AudioMixer* m_OutputMixer = nullptr;
    std::array<uint32_t, 4> m_OutputGroup {};
    bool m_EnableSuspend = false;
    float m_SuspendThresholdDecibels = -80.0f;
    bool m_UpdateUnscaled = false;
    int m_StartSnapshot = 0;
    std::vector<Sink*> m_Sinks;
};
