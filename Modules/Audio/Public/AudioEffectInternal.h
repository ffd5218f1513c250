#pragma once
// Effects described by an effect definition: the engine's own and those that
// native plug-in libraries offer. A definition becomes a kit DSP description
// whose callbacks hand each kit call to the definition's callback with the
// unit's effect state. The audio manager keeps the list of offered effects,
// from which sources pick their spatializer and ambisonic decoder by name.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/SoundKit/SoundKit.h"

class AudioManager;
struct SedgeAudioEffectState;

typedef int (*SedgeAudioEffectCallback)(SedgeAudioEffectState* state);
typedef int (*SedgeAudioEffectProcessCallback)(SedgeAudioEffectState* state, float* in, float* out, unsigned length, int inChannels,
    int outChannels);
typedef int (*SedgeAudioEffectSetPositionCallback)(SedgeAudioEffectState* state, unsigned position);
typedef int (*SedgeAudioEffectSetFloatParameterCallback)(SedgeAudioEffectState* state, int index, float value);
typedef int (*SedgeAudioEffectGetFloatParameterCallback)(SedgeAudioEffectState* state, int index, float* value, char* valueText);
typedef int (*SedgeAudioEffectGetFloatBufferCallback)(SedgeAudioEffectState* state, const char* name, float* buffer, int samples);

enum SedgeAudioEffectDefinitionFlags : uint64_t
{
    kAudioEffectSideChainTarget = 1u << 0,
    kAudioEffectIsSpatializer = 1u << 1,
    kAudioEffectIsAmbisonicDecoder = 1u << 2,
    kAudioEffectNeedsSpatializerData = 1u << 4,
};

enum SedgeAudioEffectStateFlags : uint32_t
{
    kAudioEffectStateIsPlaying = 1u << 0,
    kAudioEffectStateIsPaused = 1u << 1,
    kAudioEffectStateIsMuted = 1u << 2,
    kAudioEffectStateIsSideChainTarget = 1u << 3,
};

constexpr uint32_t kAudioEffectHostVersion = 0x10402;

// One parameter of a definition (64 bytes).
struct SedgeAudioParameterDefinition
{
    char name[16];
    char unit[16];
    const char* description;
    float min;
    float max;
    float defaultValue;
    float displayScale;    // copied, not used by the host
    float displayExponent; // copied, not used by the host
};

// A plug-in's or the engine's description of one effect (136 bytes).
struct SedgeAudioEffectDefinition
{
    uint32_t structSize;
    uint32_t paramStructSize;
    uint32_t apiVersion;
    uint32_t pluginVersion;
    uint32_t channels;
    uint32_t parameterCount;
    uint64_t flags;
    char name[32];
    SedgeAudioEffectCallback create;
    SedgeAudioEffectCallback release;
    SedgeAudioEffectCallback reset;
    SedgeAudioEffectProcessCallback process;
    SedgeAudioEffectSetPositionCallback setPosition;
    SedgeAudioParameterDefinition* parameterDefinitions;
    SedgeAudioEffectSetFloatParameterCallback setFloatParameter;
    SedgeAudioEffectGetFloatParameterCallback getFloatParameter;
    SedgeAudioEffectGetFloatBufferCallback getFloatBuffer;
};

// What spatializers (and effects that ask) read and the source fills.
struct SedgeAudioSpatializerData
{
    float listenerMatrix[16];
    float sourceMatrix[16];
    float spatialBlend;
    float reverbZoneMix;
    float spread;
    float stereoPan;
    int (*distanceAttenuation)(SedgeAudioEffectState* state, float distanceIn, float attenuationIn, float* attenuationOut);
    float minDistance;
    float maxDistance;
};
void ResetSpatializerData(SedgeAudioSpatializerData& data);

struct SedgeAudioAmbisonicData;

// The first 80 bytes are the effect's; the host keeps its own part behind them.
struct SedgeAudioEffectState
{
    uint32_t structSize;
    uint32_t sampleRate;
    uint64_t currentDSPClock;
    uint64_t previousDSPClock;
    float* sideChainBuffer;
    void* effectData;
    uint32_t flags;
    void* hostInfo;
    SedgeAudioSpatializerData* spatializerData;
    uint32_t dspBufferLength;
    uint32_t hostVersion;
    SedgeAudioAmbisonicData* ambisonicData;
};

static_assert(sizeof(SedgeAudioParameterDefinition) == 64, "parameter definitions are 64 bytes");
static_assert(sizeof(SedgeAudioEffectDefinition) == 136, "effect definitions are 136 bytes");
static_assert(offsetof(SedgeAudioEffectDefinition, create) == 64, "callbacks start at byte 64");
static_assert(sizeof(SedgeAudioEffectState) == 80, "the effect's part of a state is 80 bytes");
static_assert(offsetof(SedgeAudioEffectState, hostInfo) == 48 && offsetof(SedgeAudioEffectState, ambisonicData) == 72,
    "state fields sit where effects read them");

struct AudioEffectDescription;

// A counted handle on one effect's shared description, or a built-in kit type.
class AudioEffectInternal
{
public:
    AudioEffectInternal() = default;
    explicit AudioEffectInternal(const SedgeAudioEffectDefinition& definition);
    explicit AudioEffectInternal(SoundKit::DSPType builtinType) : m_BuiltinType(builtinType) {}
    AudioEffectInternal(const AudioEffectInternal& other);
    AudioEffectInternal& operator=(const AudioEffectInternal& other);
    ~AudioEffectInternal();

    // Replaces the description with a new one built from the definition.
    void SetDefinition(const SedgeAudioEffectDefinition& definition);
    // The copied definition; null for a built-in type or an empty handle.
    const SedgeAudioEffectDefinition* GetDefinition() const;
    const char* GetName() const;
    SoundKit::DSPType GetBuiltinType() const { return m_BuiltinType; }

    // A new unit of this effect; null on failure, with no state left behind.
    // `spatializerData`, when given, receives the record the unit reads.
    SoundKit::DSP* CreateDSP(SoundKit::System* system, void* effectData, float* sideChainBuffer, SedgeAudioAmbisonicData* ambisonicData,
        SedgeAudioSpatializerData** spatializerData) const;

    bool m_Seen = false;

private:
    void Release();

    AudioEffectDescription* m_Description = nullptr;
    SoundKit::DSPType m_BuiltinType = SoundKit::kDSPTypeUnknown;
};

// The manager's effect list, refreshed from the registered plug-in libraries;
// empty with audio disabled or the kit closed.
std::vector<AudioEffectInternal*>& GetEffectDefinitions();
std::vector<AudioEffectInternal*> GetEffectsWithFlags(uint64_t mask);
AudioEffectInternal* FindSpatializerEffect(AudioManager& manager);
AudioEffectInternal* FindAmbisonicDecoderEffect(AudioManager& manager, uint64_t mask);
// Frees the list (the manager's clean-up).
void ClearEffectDefinitions(AudioManager& manager);
// The effect state of a unit made from an effect definition; null for other units.
SedgeAudioEffectState* GetEffectStateOfUnit(SoundKit::DSP* unit);
// Live effect states, for tests of their release.
size_t GetLiveEffectStateCount();
