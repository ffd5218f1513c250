/*
 * Turns effect definitions into kit units and keeps the manager's list of effects current.
 * BuildDescription copies a definition into a counted record, which lives until the last handle or
 * unit state lets go of it. CreateDSP gives a unit made from a definition its own EffectStateHost
 * as user data; the Effect callbacks fetch that host, call the definition's matching function and
 * turn its int into a kit result. EffectRelease or CreateDSP's failure path frees the host.
 * GetEffectDefinitions refreshes the list, on which the lookups by flag and name rest.
 */
#include "Modules/Audio/Public/AudioEffectInternal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "Modules/Audio/Public/AudioManager.h"
#include "Runtime/Player/RuntimeServices.h"

using namespace SoundKit;

// One per definition, shared by every handle and unit of it.
struct AudioEffectDescription
{
    DSPDescription kit;
    SedgeAudioEffectDefinition definition;
    std::vector<SedgeAudioParameterDefinition> parameters;
    std::vector<std::string> descriptions;
    std::atomic<uint32_t> references{1};
};

namespace
{
std::atomic<size_t> s_LiveStates{0};

// The host's record behind the 80 bytes the effect sees.
struct EffectStateHost
{
    SedgeAudioEffectState state;
    AudioEffectDescription* description;
    DSP* unit;
    // True only for the record EffectCreate allocates; the manager's shared record must not be
    // deleted with the unit.
    bool ownsSpatializerData;
};

void Retain(AudioEffectDescription* description)
{
    if (description)
        description->references.fetch_add(1);
}

void ReleaseDescription(AudioEffectDescription* description)
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    if (description && description->references.fetch_sub(1) == 1)
        delete description;
}

void FreeState(EffectStateHost* host)
{
    if (host->ownsSpatializerData)
        delete host->state.spatializerData;
    ReleaseDescription(host->description);
    delete host;
    s_LiveStates.fetch_sub(1);
}

void RefreshFromHost(SedgeAudioEffectState& state)
{
    const AudioHostInfo* info = static_cast<const AudioHostInfo*>(state.hostInfo);
    if (!info)
        return;
    // Only the playing and paused bits come from the host; the others stay with the unit. Flags 8
    // (side chain target) and host flags 1 (playing) give 9.
    state.flags = (state.flags & ~3u) | (info->flags.load(std::memory_order_relaxed) & 3u);
    state.currentDSPClock = info->dspClock.load(std::memory_order_relaxed);
    state.sampleRate = info->sampleRate.load(std::memory_order_relaxed);
    state.dspBufferLength = info->dspBufferLength.load(std::memory_order_relaxed);
}

// The state of a unit, or the kit's answer when there is none.
Result FetchState(DSPState* kitState, EffectStateHost*& host)
{
    host = nullptr;
    if (!kitState || !kitState->instance)
        return kErrInvalidHandle;
    void* data = nullptr;
    const Result result = kitState->instance->getUserData(&data);
    if (result != kOK)
        return result;
    host = static_cast<EffectStateHost*>(data);
    return host ? kOK : kErrInvalidHandle;
}

// The effect's own error number is dropped: 0 becomes kOK and any other value kErrUnsupported.
Result Answer(int effectResult) { return effectResult == 0 ? kOK : kErrUnsupported; }

Result EffectCreate(DSPState* kitState)
{
    EffectStateHost* host;
    if (const Result r = FetchState(kitState, host); r != kOK)
        return r;
    RefreshFromHost(host->state);
    const SedgeAudioEffectDefinition& definition = host->description->definition;
    // A spatializer gets a record of its own, filled with defaults before its create callback can
    // read it. CreateDSP later passes this record to its caller.
    if ((definition.flags & kAudioEffectIsSpatializer) != 0)
    {
        host->state.spatializerData = new SedgeAudioSpatializerData;
        ResetSpatializerData(*host->state.spatializerData);
        host->ownsSpatializerData = true;
    }
    int result = 0;
    if (definition.create)
        result = definition.create(&host->state);
    kitState->pluginData = host;
    return Answer(result);
}

Result EffectRelease(DSPState* kitState)
{
    EffectStateHost* host;
    if (const Result r = FetchState(kitState, host); r != kOK)
        return r;
    // Unlinking first makes a later FetchState fail instead of returning a freed host. The host
    // goes even when the effect's release reports an error.
    kitState->instance->setUserData(nullptr);
    int result = 0;
    if (host->description->definition.release)
        result = host->description->definition.release(&host->state);
    FreeState(host);
    return Answer(result);
}

// Reset, position and parameter calls share one pattern: an absent callback counts as success, and
// the state is not refreshed, so the effect sees the host values of the last create or read.
Result EffectReset(DSPState* kitState)
{
    EffectStateHost* host;
    if (const Result r = FetchState(kitState, host); r != kOK)
        return r;
    const SedgeAudioEffectDefinition& definition = host->description->definition;
    return Answer(definition.reset ? definition.reset(&host->state) : 0);
}

Result EffectRead(DSPState* kitState, const float* in, float* out, unsigned length, int inChannels, int outChannels)
{
    EffectStateHost* host;
    if (const Result r = FetchState(kitState, host); r != kOK)
        return r;
    SedgeAudioEffectState& state = host->state;
    RefreshFromHost(state);
    const bool sideChain = state.sideChainBuffer && (state.flags & kAudioEffectStateIsSideChainTarget) != 0;
    const size_t sideChainFloats = size_t(length) * size_t(std::max(inChannels, 0));
    // Data older than one block was not written by this mix: it is silence.
    const bool stale = sideChain && state.currentDSPClock - state.previousDSPClock > uint64_t(length);
    // With 1024-sample blocks, a previous clock of 4096 and a current one of 5120 differ by 1024
    // and the data is kept. At 6144 the difference is 2048, so it is cleared before the effect
    // reads it.
    if (stale)
        std::fill(state.sideChainBuffer, state.sideChainBuffer + sideChainFloats, 0.0f);
    int result = 0;
    const SedgeAudioEffectDefinition& definition = host->description->definition;
    if (definition.process)
        result = definition.process(&state, const_cast<float*>(in), out, length, inChannels, outChannels);
    // Data that was used is cleared so that the next block does not hear it again; a stale buffer
    // was already cleared above.
    if (sideChain && !stale)
        std::fill(state.sideChainBuffer, state.sideChainBuffer + sideChainFloats, 0.0f);
    state.previousDSPClock = state.currentDSPClock;
    return Answer(result);
}

Result EffectSetPosition(DSPState* kitState, unsigned position)
{
    EffectStateHost* host;
    if (const Result r = FetchState(kitState, host); r != kOK)
        return r;
    const SedgeAudioEffectDefinition& definition = host->description->definition;
    return Answer(definition.setPosition ? definition.setPosition(&host->state, position) : 0);
}

Result EffectSetParameter(DSPState* kitState, int index, float value)
{
    EffectStateHost* host;
    if (const Result r = FetchState(kitState, host); r != kOK)
        return r;
    const SedgeAudioEffectDefinition& definition = host->description->definition;
    return Answer(definition.setFloatParameter ? definition.setFloatParameter(&host->state, index, value) : 0);
}

Result EffectGetParameter(DSPState* kitState, int index, float* value, char* valueText)
{
    EffectStateHost* host;
    if (const Result r = FetchState(kitState, host); r != kOK)
        return r;
    const SedgeAudioEffectDefinition& definition = host->description->definition;
    return Answer(definition.getFloatParameter ? definition.getFloatParameter(&host->state, index, value, valueText) : 0);
}

// Copies the parameter table and its description texts, so the source's tables are not needed
// afterwards; the callbacks still point into the code that supplied them. The caller gets a record
// with a count of 1.
AudioEffectDescription* BuildDescription(const SedgeAudioEffectDefinition& source)
{
    AudioEffectDescription* description = new AudioEffectDescription();
    description->definition = source;
    // The name is at most 31 characters and always ends.
    description->definition.name[sizeof(description->definition.name) - 1] = '\0';
    if (source.parameterDefinitions && source.parameterCount > 0)
    {
        description->parameters.assign(source.parameterDefinitions, source.parameterDefinitions + source.parameterCount);
        // Reserved up front because the c_str pointers below refer to strings inside this vector;
        // growing it could move short strings and leave earlier pointers dangling.
        description->descriptions.reserve(source.parameterCount);
        for (SedgeAudioParameterDefinition& p : description->parameters)
        {
            description->descriptions.push_back(p.description ? p.description : "");
            p.description = description->descriptions.back().c_str();
        }
    }
    // Taken from the copy, not the source: a count of 3 with a null table becomes 0 with a null
    // pointer, so the two agree.
    description->definition.parameterCount = uint32_t(description->parameters.size());
    description->definition.parameterDefinitions = description->parameters.empty() ? nullptr : description->parameters.data();
    DSPDescription& kit = description->kit;
    std::snprintf(kit.name, sizeof(kit.name), "%s", description->definition.name);
    kit.version = 0;
    kit.channels = 0;
    kit.create = &EffectCreate;
    kit.release = &EffectRelease;
    kit.read = &EffectRead;
    kit.reset = &EffectReset;
    kit.setPosition = &EffectSetPosition;
    kit.numParameters = int(description->parameters.size());
    kit.setParameter = &EffectSetParameter;
    kit.getParameter = &EffectGetParameter;
    return description;
}

std::vector<AudioEffectInternal*> s_NoEffects;
} // namespace

void ResetSpatializerData(SedgeAudioSpatializerData& data)
{
    std::memset(&data, 0, sizeof(data));
    // Steps of 5 hit elements 0, 5, 10 and 15, the diagonal of a 4 by 4 matrix, which makes both
    // matrices identity.
    for (int i = 0; i < 4; ++i)
        data.listenerMatrix[i * 5] = data.sourceMatrix[i * 5] = 1.0f;
}

AudioEffectInternal::AudioEffectInternal(const SedgeAudioEffectDefinition& definition) { SetDefinition(definition); }

AudioEffectInternal::AudioEffectInternal(const AudioEffectInternal& other)
    : m_Seen(other.m_Seen), m_Description(other.m_Description), m_BuiltinType(other.m_BuiltinType)
{
    Retain(m_Description);
}

AudioEffectInternal& AudioEffectInternal::operator=(const AudioEffectInternal& other)
{
    if (this != &other)
    {
        // Retained before the release, so a description shared by both handles keeps its count: 2
        // goes to 3 and back to 2.
        Retain(other.m_Description);
        Release();
        m_Description = other.m_Description;
        m_BuiltinType = other.m_BuiltinType;
        m_Seen = other.m_Seen;
    }
    return *this;
}

AudioEffectInternal::~AudioEffectInternal() { Release(); }

void AudioEffectInternal::Release()
{
    ReleaseDescription(m_Description);
    m_Description = nullptr;
}

void AudioEffectInternal::SetDefinition(const SedgeAudioEffectDefinition& definition)
{
    // Built before the old description is released, since the argument may be the very definition
    // this handle's GetDefinition returned.
    AudioEffectDescription* description = BuildDescription(definition);
    Release();
    m_Description = description;
}

const SedgeAudioEffectDefinition* AudioEffectInternal::GetDefinition() const
{
    return m_Description ? &m_Description->definition : nullptr;
}

const char* AudioEffectInternal::GetName() const { return m_Description ? m_Description->definition.name : ""; }

SedgeAudioEffectState* GetEffectStateOfUnit(SoundKit::DSP* unit)
{
    // The create callback serves as the type mark: EffectCreate is set by BuildDescription, whose
    // units carry an EffectStateHost as user data, so the cast below is valid only for them.
    if (!unit || unit->m_Desc.create != &EffectCreate)
        return nullptr;
    void* data = nullptr;
    if (unit->getUserData(&data) != kOK || !data)
        return nullptr;
    return &static_cast<EffectStateHost*>(data)->state;
}

DSP* AudioEffectInternal::CreateDSP(SoundKit::System* system, void* effectData, float* sideChainBuffer, SedgeAudioAmbisonicData* ambisonicData,
    SedgeAudioSpatializerData** spatializerData) const
{
    if (!system)
        return nullptr;
    DSP* unit = nullptr;
    // A built-in type goes straight to the kit and needs no state; the effect arguments are
    // ignored and spatializerData is left unwritten.
    if (m_BuiltinType != kDSPTypeUnknown)
        return system->createDSPByType(m_BuiltinType, &unit) == kOK ? unit : nullptr;
    if (!m_Description)
        return nullptr;
    AudioManager* manager = GetAudioManagerPtr();
    EffectStateHost* host = new EffectStateHost();
    s_LiveStates.fetch_add(1);
    std::memset(&host->state, 0, sizeof(host->state));
    host->state.structSize = sizeof(SedgeAudioEffectState);
    host->state.sideChainBuffer = sideChainBuffer;
    host->state.effectData = effectData;
    host->state.ambisonicData = ambisonicData;
    host->state.hostInfo = manager ? &manager->GetHostInfo() : nullptr;
    host->state.hostVersion = kAudioEffectHostVersion;
    if ((m_Description->definition.flags & kAudioEffectSideChainTarget) != 0)
        host->state.flags |= kAudioEffectStateIsSideChainTarget;
    Retain(m_Description);
    host->description = m_Description;
    host->ownsSpatializerData = false;
    // The kit copies the description; its user data is this unit's state.
    DSPDescription description = m_Description->kit;
    // Set on a local copy, since the shared kit description serves units with different states.
    description.userData = host;
    // On failure the user data is cleared before the unit is released, so EffectRelease finds no
    // host and the FreeState below is the one that frees it.
    if (system->createDSP(&description, &unit) != kOK || unit == nullptr)
    {
        if (unit)
        {
            unit->setUserData(nullptr);
            unit->release();
        }
        FreeState(host);
        return nullptr;
    }
    host->unit = unit;
    // The record EffectCreate made for a spatializer comes first; an effect that only asks for
    // data gets the manager's shared one, which the unit does not own. Otherwise the caller's
    // pointer is left as it was.
    if (spatializerData)
    {
        if (host->state.spatializerData)
            *spatializerData = host->state.spatializerData;
        else if ((m_Description->definition.flags & kAudioEffectNeedsSpatializerData) != 0 && manager)
        {
            host->state.spatializerData = &manager->GetSharedSpatializerData();
            *spatializerData = host->state.spatializerData;
        }
    }
    else if (!host->state.spatializerData && (m_Description->definition.flags & kAudioEffectNeedsSpatializerData) != 0 && manager)
        host->state.spatializerData = &manager->GetSharedSpatializerData();
    return unit;
}

std::vector<AudioEffectInternal*>& GetEffectDefinitions()
{
    AudioManager* manager = GetAudioManagerPtr();
    if (!manager || manager->IsAudioDisabled() || !manager->GetFMODSystem())
    {
        s_NoEffects.clear();
        return s_NoEffects;
    }
    std::vector<AudioEffectInternal*>& list = manager->GetEffectList();
    // Entries start unmarked, except built-in types, which come from no library and must survive
    // the sweep at the end.
    for (AudioEffectInternal* effect : list)
        effect->m_Seen = effect->GetBuiltinType() != kDSPTypeUnknown;
    for (size_t library = 0; library < GetNativePluginCount(); ++library)
    {
        void** definitions = nullptr;
        const int32_t count = GetNativePluginAudioEffects(library, &definitions);
        for (int32_t i = 0; definitions && i < count; ++i)
        {
            const SedgeAudioEffectDefinition* definition = static_cast<const SedgeAudioEffectDefinition*>(definitions[i]);
            if (!definition)
                continue;
            char name[32];
            // Cut to 31 characters as BuildDescription does, so a name that fills all 32 bytes
            // still matches its listed entry instead of being added again at each refresh.
            std::snprintf(name, sizeof(name), "%.*s", int(sizeof(name) - 1), definition->name);
            auto listed = std::find_if(list.begin(), list.end(), [&](AudioEffectInternal* e) { return std::strcmp(e->GetName(), name) == 0; });
            if (listed != list.end())
                (*listed)->m_Seen = true;
            else
            {
                AudioEffectInternal* effect = new AudioEffectInternal(*definition);
                effect->m_Seen = true;
                list.push_back(effect);
            }
        }
    }
    for (size_t i = 0; i < list.size();)
    {
        if (list[i]->m_Seen)
        {
            ++i;
            continue;
        }
        // The last entry fills the gap, and i stays put so that it is checked too: in A, B, C with
        // B unmarked, C moves to index 1. Units of a deleted effect keep its description through
        // their own reference.
        delete list[i];
        list[i] = list.back();
        list.pop_back();
    }
    return list;
}

// One shared bit is enough: mask 6 takes both spatializers (2) and ambisonic decoders (4).
// Built-in types without a definition are left out. Each call refreshes the list, so pointers from
// an earlier call may be gone.
std::vector<AudioEffectInternal*> GetEffectsWithFlags(uint64_t mask)
{
    std::vector<AudioEffectInternal*> found;
    for (AudioEffectInternal* effect : GetEffectDefinitions())
        if (const SedgeAudioEffectDefinition* definition = effect->GetDefinition(); definition && (definition->flags & mask) != 0)
            found.push_back(effect);
    return found;
}

namespace
{
AudioEffectInternal* FindByName(const std::string& name, uint64_t mask)
{
    if (name.empty())
        return nullptr;
    for (AudioEffectInternal* effect : GetEffectsWithFlags(mask))
        if (name == effect->GetName())
            return effect;
    return nullptr;
}
}

AudioEffectInternal* FindSpatializerEffect(AudioManager& manager)
{
    return FindByName(manager.GetSettings().spatializerPlugin, kAudioEffectIsSpatializer);
}

AudioEffectInternal* FindAmbisonicDecoderEffect(AudioManager& manager, uint64_t mask)
{
    return FindByName(manager.GetSettings().ambisonicDecoderPlugin, mask);
}

void ClearEffectDefinitions(AudioManager& manager)
{
    // Only the handles go here; units still alive hold their descriptions until EffectRelease. The
    // list is then emptied so that no deleted pointer stays in it.
    for (AudioEffectInternal* effect : manager.GetEffectList())
        delete effect;
    manager.GetEffectList().clear();
}

size_t GetLiveEffectStateCount() { return s_LiveStates.load(); }
