/*
 * Decodes and checks a baked block into an AudioMixerConstant, can write one back, and builds from
 * it a live graph of channel groups and DSP units that an AudioMixer drives. Creation allocates
 * the state, wires groups, effects and meters, and runs a first update; later updates compute
 * values from snapshots and exposed overrides and push the changed ones. The update uses the
 * constant's parameter and group numbers unchecked, so they must be valid beforehand. AudioMixer
 * makes the runtime on first need, then adds captures, mute state and routing. Units point into
 * the runtime's arrays and are released before them.
 */
#include "Modules/Audio/Public/AudioMixerRuntime.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "Modules/Audio/Public/AudioEffectInternal.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioMixerMath.h"
#include "Runtime/Logging/LogAssert.h"

using SoundKit::ChannelGroup;
using SoundKit::DSP;
using SoundKit::DSPConnection;
using SoundKit::Result;

namespace
{
// Marks an empty slot in two arrays: no override in exposedOverrides, nothing pushed yet in
// appliedValues. SetExposedParameter refuses values that are not finite, so a caller's override
// cannot be mistaken for the mark.
constexpr float kMinusInfinity = -std::numeric_limits<float>::infinity();

void ReportMixerCall(int result, int line, const char* text)
{
    if (result != SoundKit::kOK)
        PrintConsole("SoundKit error in %s line %d: code=%s (%d)\n", text, line, SoundKit::ResultString(result), result);
}
// Evaluates the call once and passes its source text and line along, so a failed kit call is
// logged and the mixer carries on.
#define MIXER_CHECK(call) ReportMixerCall((call), __LINE__, #call)

// ---------------------------------------------------------------- the baked block

constexpr size_t kHeaderSize = 152;
// The record sizes are strides in the baked block, shared by the reader and the writer. Changing
// one moves the records after the first and makes existing blocks unreadable.
constexpr size_t kGroupSize = 20;
constexpr size_t kEffectSize = 40;
constexpr size_t kSnapshotSize = 40;

// Bounds-checked view of a baked block. It borrows the bytes, which must outlive it. The scalar
// reads return false and leave their output untouched when the value does not fit.
class BlockReader
{
public:
    BlockReader(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}

    bool U32(size_t at, uint32_t& v) const
    {
        // Testing `at` first keeps m_Size - at from wrapping below zero, which would let an offset
        // past the end through.
        if (at > m_Size || m_Size - at < 4)
            return false;
        // The bytes are joined lowest first, so the result does not depend on the machine's byte
        // order: 0x98 0 0 0 reads as 152.
        v = uint32_t(m_Data[at]) | uint32_t(m_Data[at + 1]) << 8 | uint32_t(m_Data[at + 2]) << 16 | uint32_t(m_Data[at + 3]) << 24;
        return true;
    }
    bool I32(size_t at, int32_t& v) const
    {
        uint32_t u;
        if (!U32(at, u))
            return false;
        v = int32_t(u);
        return true;
    }
    bool F32(size_t at, float& v) const
    {
        uint32_t u;
        if (!U32(at, u))
            return false;
        std::memcpy(&v, &u, 4);
        return true;
    }
    bool U8(size_t at, uint8_t& v) const
    {
        if (at >= m_Size)
            return false;
        v = m_Data[at];
        return true;
    }
    // The array a relative pointer at `field` names, `count` elements of `width`
    // bytes: false when it does not lie inside the block. Absent (0) is only
    // allowed for an empty array.
    bool Array(size_t field, uint64_t count, size_t width, size_t& at) const
    {
        if (field > m_Size || m_Size - field < 8)
            return false;
        // Eight bytes, lowest first, form a signed offset. Going from byte 7 down lets each shift
        // make room for the next lower byte.
        int64_t offset = 0;
        for (int i = 7; i >= 0; --i)
            offset = int64_t(uint64_t(offset) << 8 | m_Data[field + size_t(i)]);
        if (offset == 0)
        {
            at = 0;
            return count == 0;
        }
        // An offset may lead backwards, but not before byte 0 or beyond the end. With field 8 and
        // offset 144 the array starts at 152, straight after the header.
        if (offset < -int64_t(field) || offset > int64_t(m_Size - field))
            return false;
        at = size_t(int64_t(field) + offset);
        // Dividing the room left by the width avoids count * width, which could overflow for a
        // huge count. With 64 bytes left and 20-byte records, three fit and four are refused.
        return count <= (m_Size - at) / width;
    }
    // Zero-terminated strings one after the other from `at`.
    bool Strings(size_t at, size_t count, std::vector<std::string>& out) const
    {
        out.clear();
        for (size_t i = 0; i < count; ++i)
        {
            // The search stops at the block's end, so a last string without its zero fails instead
            // of running on.
            const void* end = at < m_Size ? std::memchr(m_Data + at, 0, m_Size - at) : nullptr;
            if (!end)
                return false;
            const size_t length = size_t(static_cast<const uint8_t*>(end) - (m_Data + at));
            out.emplace_back(reinterpret_cast<const char*>(m_Data + at), length);
            at += length + 1;
        }
        return true;
    }
    size_t Size() const { return m_Size; }

private:
    const uint8_t* m_Data;
    size_t m_Size;
};

// Returns false so that a caller can store the message and fail in one statement; a null `error`
// just drops the text.
bool Fail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

// Grows a block in a byte vector. Positions are passed around as offsets, since a later Reserve
// can move the bytes and would leave pointers dangling.
class BlockWriter
{
public:
    size_t Reserve(size_t bytes)
    {
        // Each piece is rounded up to 8 bytes, so pieces start at multiples of 8: the 60 bytes of
        // three groups take 64. The new bytes are zero, which serves later as absent pointers,
        // padding and string ends.
        const size_t at = m_Bytes.size();
        m_Bytes.resize(at + ((bytes + 7) & ~size_t(7)), 0);
        return at;
    }
    void U32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_Bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
    void F32(size_t at, float v)
    {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        U32(at, u);
    }
    void U8(size_t at, uint8_t v) { m_Bytes[at] = v; }
    void Pointer(size_t field, size_t target)
    {
        // The distance runs from the field and not from the block's start, so the block can be
        // moved in memory as a whole. BlockReader::Array undoes this.
        const int64_t offset = int64_t(target) - int64_t(field);
        for (int i = 0; i < 8; ++i)
            m_Bytes[field + size_t(i)] = uint8_t(uint64_t(offset) >> (8 * i));
    }
    // Stores the strings back to back, the zero after each coming from Reserve. A string must hold
    // no zero byte itself, or the reader would split it and shift the names after it.
    size_t Text(const std::vector<std::string>& strings)
    {
        size_t bytes = 0;
        for (const std::string& s : strings)
            bytes += s.size() + 1;
        const size_t at = Reserve(bytes);
        size_t p = at;
        for (const std::string& s : strings)
        {
            std::memcpy(m_Bytes.data() + p, s.data(), s.size());
            p += s.size() + 1;
        }
        return at;
    }
    std::vector<uint8_t> m_Bytes;
};

// ---------------------------------------------------------------- runtime helpers

template<class T>
T* AllocateArray(AudioMixerAllocator& allocator, size_t count)
{
    // A count of 0 gives null just as a failed allocation does, so callers must look at the count
    // to tell the two apart.
    if (count == 0)
        return nullptr;
    void* memory = allocator.Allocate(sizeof(T) * count, alignof(T) < 16 ? 16 : alignof(T));
    if (!memory)
        return nullptr;
    // T() value-initialises each item, so arrays of floats start at 0 and bools at false.
    T* items = static_cast<T*>(memory);
    for (size_t i = 0; i < count; ++i)
        new (items + i) T();
    return items;
}

template<class T>
void FreeArray(AudioMixerAllocator& allocator, T* items, size_t count)
{
    // Null is accepted, so teardown can pass arrays that were empty or never allocated.
    if (!items)
        return;
    for (size_t i = 0; i < count; ++i)
        items[i].~T();
    allocator.Free(items);
}

class HeapAllocator final : public AudioMixerAllocator
{
public:
    void* Allocate(size_t size, size_t alignment) override
    {
        // std::aligned_alloc wants a size that is a multiple of the alignment: 20 bytes at
        // alignment 16 become 32.
        const size_t rounded = (size + alignment - 1) / alignment * alignment;
        return std::aligned_alloc(alignment, rounded);
    }
    void Free(void* memory) override { std::free(memory); }
};

// Null stands for an effect that is no plug-in or was not found, and counts as no target.
bool IsSideChainTarget(const AudioEffectInternal* effect)
{
    const SedgeAudioEffectDefinition* definition = effect ? effect->GetDefinition() : nullptr;
    return definition && (definition->flags & kAudioEffectSideChainTarget) != 0;
}

const AudioEffectInternal* FindPlugin(const std::string& name)
{
    // The first definition with the name wins if two share it; null entries are passed over.
    for (AudioEffectInternal* effect : GetEffectDefinitions())
        if (effect && name == effect->GetName())
            return effect;
    return nullptr;
}

const std::string& PluginName(const AudioMixerConstant& constant, int32_t type)
{
    static const std::string none;
    // A type below the base turns into a huge unsigned index, so the one comparison below covers
    // both ends of the range.
    const size_t index = size_t(type - kMixerTypePluginBase);
    return index < constant.pluginNames.size() ? constant.pluginNames[index] : none;
}

// Searches the group's own channels first, then its child groups. Mixers routed into a group are
// children too, so their sounds count as well. Nesting deeper than 64 is not followed, and a
// channel whose query fails counts as not playing.
bool AnyChannelPlaying(ChannelGroup* group, int depth)
{
    if (!group || depth > 64)
        return false;
    int channels = 0;
    MIXER_CHECK(group->getNumChannels(&channels));
    for (int i = 0; i < channels; ++i)
    {
        SoundKit::Channel* channel = nullptr;
        bool playing = false;
        if (group->getChannel(i, &channel) == SoundKit::kOK && channel && channel->isPlaying(&playing) == SoundKit::kOK && playing)
            return true;
    }
    int children = 0;
    MIXER_CHECK(group->getNumGroups(&children));
    for (int i = 0; i < children; ++i)
    {
        ChannelGroup* child = nullptr;
        if (group->getGroup(i, &child) == SoundKit::kOK && AnyChannelPlaying(child, depth + 1))
            return true;
    }
    return false;
}

// The dry path's gain beside a wet effect: the linear level of the effect the
// constant names for it, 1 without one.
float DryGain(const AudioMixerConstant& constant, const AudioMixerRuntime& runtime, const AudioMixerConstant::Effect& effect)
{
    // The named effect's level counts only if that effect has a dry connection itself; otherwise
    // the gain stays 1.
    const int32_t index = effect.dryGainEffect;
    if (index < 0 || size_t(index) >= constant.effects.size() || runtime.effects[index].dry == nullptr)
        return 1.0f;
    return runtime.effects[index].linearLevel;
}
} // namespace

AudioMixerAllocator& GetDefaultAudioMixerAllocator()
{
    // Created on first use and shared by the mixers that take it in their constructor.
    static HeapAllocator s_Allocator;
    return s_Allocator;
}

// ---------------------------------------------------------------- reading and writing

bool ReadAudioMixerConstant(const uint8_t* data, size_t size, AudioMixerConstant& out, std::string* error)
{
    // Starting from an empty constant keeps old content from mixing with new. After a failure
    // `out` holds what was decoded so far and must not be used.
    out = AudioMixerConstant();
    if (!data || size < kHeaderSize)
        return Fail(error, "mixer constant shorter than its header");
    BlockReader r(data, size);
    uint32_t groupCount = 0, effectCount = 0, snapshotCount = 0, exposedCount = 0;
    // The size check above covers these fixed header offsets, so the reads need no test of their
    // own. Fields inside records are covered in the same way by the Array check on their table.
    r.U32(0, groupCount);
    r.U32(24, effectCount);
    r.U32(48, out.sideChainBufferCount);
    r.U32(56, snapshotCount);
    r.U32(128, exposedCount);
    size_t groupsAt = 0, idsAt = 0, effectsAt = 0, snapshotsAt = 0, exposedAt = 0;
    if (groupCount == 0 || !r.Array(8, groupCount, kGroupSize, groupsAt))
        return Fail(error, "mixer groups outside the constant");
    // Identifiers are optional. When the first call fails, the second accepts an absent pointer
    // for zero elements and leaves idsAt at 0, so the groups keep the identifier they were
    // constructed with.
    if (!r.Array(16, groupCount, 16, idsAt) && !r.Array(16, 0, 16, idsAt))
        return Fail(error, "mixer group identifiers outside the constant");
    if (!r.Array(32, effectCount, kEffectSize, effectsAt))
        return Fail(error, "mixer effects outside the constant");
    if (snapshotCount == 0 || !r.Array(64, snapshotCount, kSnapshotSize, snapshotsAt))
        return Fail(error, "mixer snapshots outside the constant");
    if (!r.Array(144, exposedCount, 4, exposedAt))
        return Fail(error, "mixer exposed parameters outside the constant");
    // An effect takes at most one buffer, so a larger count could never be used. The check also
    // bounds the allocation that CreateAudioMixerMemory makes from this number.
    if (out.sideChainBufferCount > effectCount)
        return Fail(error, "more side-chain buffers than effects");

    // Snapshots first: the first one fixes the parameter count.
    out.snapshots.resize(snapshotCount);
    for (uint32_t s = 0; s < snapshotCount; ++s)
    {
        const size_t at = snapshotsAt + s * kSnapshotSize;
        AudioMixerConstant::Snapshot& snapshot = out.snapshots[s];
        uint32_t valueCount = 0, overrideCount = 0;
        r.U32(at + 4, valueCount);
        r.U32(at + 16, snapshot.transition);
        r.U32(at + 20, overrideCount);
        size_t valuesAt = 0, typesAt = 0, paramsAt = 0;
        if (!r.Array(at + 8, valueCount, 4, valuesAt) || !r.Array(at + 24, overrideCount, 4, typesAt)
            || !r.Array(at + 32, overrideCount, 4, paramsAt))
            return Fail(error, "mixer snapshot " + std::to_string(s) + " outside the constant");
        // Snapshots are indexed by the same parameter numbers, so a shorter one would be read past
        // its end during a transition.
        if (s > 0 && valueCount != out.snapshots[0].values.size())
            return Fail(error, "mixer snapshot " + std::to_string(s) + " has another parameter count than the first");
        snapshot.values.resize(valueCount);
        for (uint32_t i = 0; i < valueCount; ++i)
            r.F32(valuesAt + 4 * i, snapshot.values[i]);
        snapshot.overrideTransitions.resize(overrideCount);
        snapshot.overrideParameters.resize(overrideCount);
        for (uint32_t i = 0; i < overrideCount; ++i)
        {
            r.U32(typesAt + 4 * i, snapshot.overrideTransitions[i]);
            r.I32(paramsAt + 4 * i, snapshot.overrideParameters[i]);
        }
    }
    const size_t parameters = out.ParameterCount();
    // Taking int64_t lets one check serve signed and unsigned indices: -1 stays negative,
    // 4294967295 stays large, and both are refused.
    auto validParameter = [parameters](int64_t index) { return index >= 0 && uint64_t(index) < parameters; };
    for (const AudioMixerConstant::Snapshot& snapshot : out.snapshots)
        for (int32_t p : snapshot.overrideParameters)
            if (!validParameter(p))
                return Fail(error, "mixer snapshot override names parameter " + std::to_string(p) + " of " + std::to_string(parameters));

    out.groups.resize(groupCount);
    std::vector<std::string> names;
    size_t namesAt = 0;
    // Names are optional and are taken for the whole list or not at all: if one string is missing,
    // no group gets a name, yet reading goes on.
    const bool hasNames = r.Array(88, 1, 1, namesAt) && r.Strings(namesAt, groupCount, names);
    for (uint32_t g = 0; g < groupCount; ++g)
    {
        const size_t at = groupsAt + g * kGroupSize;
        AudioMixerConstant::Group& group = out.groups[g];
        uint8_t mute = 0, solo = 0, bypass = 0;
        r.I32(at, group.parent);
        r.U32(at + 4, group.volumeParameter);
        r.U32(at + 8, group.pitchParameter);
        r.U8(at + 16, mute);
        r.U8(at + 17, solo);
        r.U8(at + 18, bypass);
        group.mute = mute != 0;
        group.solo = solo != 0;
        group.bypassEffects = bypass != 0;
        if (idsAt != 0)
            for (int w = 0; w < 4; ++w)
                r.U32(idsAt + g * 16 + size_t(w) * 4, group.identifier[size_t(w)]);
        if (hasNames)
            group.name = names[g];
        // Group 0 is the master and the one group with a negative parent. Comparing the two
        // conditions refuses a master that has a parent as well as another group that has none.
        if ((g == 0) != (group.parent < 0) || group.parent >= int32_t(groupCount))
            return Fail(error, "mixer group " + std::to_string(g) + " has no valid parent");
        if (!validParameter(group.volumeParameter) || !validParameter(group.pitchParameter))
            return Fail(error, "mixer group " + std::to_string(g) + " names a parameter outside the snapshots");
    }
    // Every group must reach the master group: a loop of parents is refused.
    for (uint32_t g = 1; g < groupCount; ++g)
    {
        int32_t at = int32_t(g);
        uint32_t steps = 0;
        // A valid chain reaches group 0 in fewer steps than there are groups. If groups 1 and 2
        // name each other, the step limit ends the walk with `at` still above 0, and the block is
        // refused.
        while (at > 0 && steps++ <= groupCount)
            at = out.groups[size_t(at)].parent;
        if (at != 0)
            return Fail(error, "mixer group " + std::to_string(g) + " is in a loop of parents");
    }

    out.effects.resize(effectCount);
    size_t pluginCount = 0;
    for (uint32_t e = 0; e < effectCount; ++e)
    {
        const size_t at = effectsAt + e * kEffectSize;
        AudioMixerConstant::Effect& effect = out.effects[e];
        uint8_t bypass = 0;
        uint32_t parameterCount = 0;
        r.I32(at, effect.type);
        r.U32(at + 4, effect.group);
        r.I32(at + 8, effect.sendTarget);
        r.U32(at + 12, effect.wetParameter);
        r.I32(at + 16, effect.dryGainEffect);
        r.U8(at + 20, bypass);
        r.U32(at + 24, parameterCount);
        effect.bypass = bypass != 0;
        size_t parametersAt = 0;
        if (!r.Array(at + 32, parameterCount, 4, parametersAt))
            return Fail(error, "mixer effect " + std::to_string(e) + " parameters outside the constant");
        effect.parameters.resize(parameterCount);
        for (uint32_t i = 0; i < parameterCount; ++i)
        {
            r.U32(parametersAt + 4 * i, effect.parameters[i]);
            if (!validParameter(effect.parameters[i]))
                return Fail(error, "mixer effect " + std::to_string(e) + " names a parameter outside the snapshots");
        }
        if (effect.group >= groupCount)
            return Fail(error, "mixer effect " + std::to_string(e) + " is on no group");
        // kMixerNoParameter is a legal value here and means the effect has no wet level.
        if (effect.wetParameter != kMixerNoParameter && !validParameter(effect.wetParameter))
            return Fail(error, "mixer effect " + std::to_string(e) + " has a wet level outside the snapshots");
        if (effect.dryGainEffect < -1 || effect.dryGainEffect >= int32_t(effectCount))
            return Fail(error, "mixer effect " + std::to_string(e) + " names no effect for its dry gain");
        // The names are a plain run of strings without a count, so the highest plug-in type
        // decides how many to read: a single effect of type base + 2 asks for three.
        if (effect.type >= kMixerTypePluginBase)
            pluginCount = std::max(pluginCount, size_t(effect.type - kMixerTypePluginBase) + 1);
    }
    size_t pluginsAt = 0;
    if (pluginCount > 0 && (!r.Array(120, 1, 1, pluginsAt) || !r.Strings(pluginsAt, pluginCount, out.pluginNames)))
        return Fail(error, "mixer plug-in effect names outside the constant");

    out.exposedParameters.resize(exposedCount);
    for (uint32_t i = 0; i < exposedCount; ++i)
    {
        r.I32(exposedAt + 4 * i, out.exposedParameters[i]);
        if (!validParameter(out.exposedParameters[i]))
            return Fail(error, "mixer exposed parameter " + std::to_string(i) + " is outside the snapshots");
    }
    return true;
}

// Uses the same offsets as ReadAudioMixerConstant, so a change to the layout has to be made in
// both. Indices are written as they stand; checking them is the reader's task.
std::vector<uint8_t> WriteAudioMixerConstant(const AudioMixerConstant& c)
{
    BlockWriter w;
    w.Reserve(kHeaderSize);
    w.U32(0, uint32_t(c.groups.size()));
    w.U32(24, uint32_t(c.effects.size()));
    w.U32(48, c.sideChainBufferCount);
    w.U32(56, uint32_t(c.snapshots.size()));
    w.U32(128, uint32_t(c.exposedParameters.size()));

    const size_t groups = w.Reserve(kGroupSize * c.groups.size());
    w.Pointer(8, groups);
    const size_t ids = w.Reserve(16 * c.groups.size());
    w.Pointer(16, ids);
    std::vector<std::string> names;
    for (size_t g = 0; g < c.groups.size(); ++g)
    {
        const AudioMixerConstant::Group& group = c.groups[g];
        const size_t at = groups + g * kGroupSize;
        // A parent of -1 is stored as 0xFFFFFFFF and comes back as -1 through I32.
        w.U32(at, uint32_t(group.parent));
        w.U32(at + 4, group.volumeParameter);
        w.U32(at + 8, group.pitchParameter);
        w.U8(at + 16, group.mute);
        w.U8(at + 17, group.solo);
        w.U8(at + 18, group.bypassEffects);
        for (size_t word = 0; word < 4; ++word)
            w.U32(ids + g * 16 + word * 4, group.identifier[word]);
        names.push_back(group.name);
    }
    w.Pointer(88, w.Text(names));

    const size_t effects = w.Reserve(kEffectSize * c.effects.size());
    // An empty list keeps its pointer at 0, which Array accepts as absent for a count of 0.
    if (!c.effects.empty())
        w.Pointer(32, effects);
    for (size_t e = 0; e < c.effects.size(); ++e)
    {
        const AudioMixerConstant::Effect& effect = c.effects[e];
        const size_t at = effects + e * kEffectSize;
        w.U32(at, uint32_t(effect.type));
        w.U32(at + 4, effect.group);
        w.U32(at + 8, uint32_t(effect.sendTarget));
        w.U32(at + 12, effect.wetParameter);
        w.U32(at + 16, uint32_t(effect.dryGainEffect));
        w.U8(at + 20, effect.bypass);
        w.U32(at + 24, uint32_t(effect.parameters.size()));
        if (!effect.parameters.empty())
        {
            // The list goes behind the pieces written so far. `at` stays usable after this growth
            // because it is an offset.
            const size_t list = w.Reserve(4 * effect.parameters.size());
            w.Pointer(at + 32, list);
            for (size_t i = 0; i < effect.parameters.size(); ++i)
                w.U32(list + 4 * i, effect.parameters[i]);
        }
    }

    const size_t snapshots = w.Reserve(kSnapshotSize * c.snapshots.size());
    if (!c.snapshots.empty())
        w.Pointer(64, snapshots);
    for (size_t s = 0; s < c.snapshots.size(); ++s)
    {
        const AudioMixerConstant::Snapshot& snapshot = c.snapshots[s];
        const size_t at = snapshots + s * kSnapshotSize;
        w.U32(at + 4, uint32_t(snapshot.values.size()));
        w.U32(at + 16, snapshot.transition);
        w.U32(at + 20, uint32_t(snapshot.overrideParameters.size()));
        if (!snapshot.values.empty())
        {
            const size_t values = w.Reserve(4 * snapshot.values.size());
            w.Pointer(at + 8, values);
            for (size_t i = 0; i < snapshot.values.size(); ++i)
                w.F32(values + 4 * i, snapshot.values[i]);
        }
        if (!snapshot.overrideParameters.empty())
        {
            const size_t types = w.Reserve(4 * snapshot.overrideParameters.size());
            const size_t params = w.Reserve(4 * snapshot.overrideParameters.size());
            w.Pointer(at + 24, types);
            w.Pointer(at + 32, params);
            for (size_t i = 0; i < snapshot.overrideParameters.size(); ++i)
            {
                // An override without a transition of its own gets 0, the linear curve in
                // TransitionValue.
                w.U32(types + 4 * i, i < snapshot.overrideTransitions.size() ? snapshot.overrideTransitions[i] : 0);
                w.U32(params + 4 * i, uint32_t(snapshot.overrideParameters[i]));
            }
        }
    }
    if (!c.pluginNames.empty())
        w.Pointer(120, w.Text(c.pluginNames));
    if (!c.exposedParameters.empty())
    {
        const size_t exposed = w.Reserve(4 * c.exposedParameters.size());
        w.Pointer(144, exposed);
        for (size_t i = 0; i < c.exposedParameters.size(); ++i)
            w.U32(exposed + 4 * i, uint32_t(c.exposedParameters[i]));
    }
    // m_Bytes is a member, so a plain return would copy it; the move hands the buffer over.
    return std::move(w.m_Bytes);
}

// ---------------------------------------------------------------- the runtime

float TransitionValue(uint32_t type, float a, float b, float t)
{
    // Equal ends skip the curve, and with it the 0 that an unknown type returns.
    if (a == b)
        return a;
    t = std::clamp(t, 0.0f, 1.0f);
    // From 0 to -20 at t = 0.25, type 0 gives -5, type 1 gives -3.125, type 2 gives -1.25 and type
    // 3 gives -10. Type 4 jumps to b as soon as t leaves 0, while type 5 holds a until t reaches
    // 1.
    switch (type)
    {
    case 0: return a + t * (b - a);
    case 1: return a + (3 * t * t - 2 * t * t * t) * (b - a);
    case 2: return a + t * t * (b - a);
    case 3: return a + std::sqrt(t) * (b - a);
    case 4: return t > 1e-9f ? b : a;
    case 5: return t >= 1.0f ? b : a;
    default: return 0.0f;
    }
}

std::vector<bool> ComputeMutedGroups(const AudioMixerConstant& constant)
{
    const size_t count = constant.groups.size();
    // Looks for the flag on the group itself and then on its parents. The master's negative parent
    // ends the walk, and the pointer to member lets one walk serve both flags.
    auto anyUp = [&](size_t g, bool AudioMixerConstant::Group::*flag) {
        // Parents were checked to reach the master group without a loop.
        for (int32_t at = int32_t(g); at >= 0; at = constant.groups[size_t(at)].parent)
            if (constant.groups[size_t(at)].*flag)
                return true;
        return false;
    };
    bool anySolo = false;
    for (const AudioMixerConstant::Group& group : constant.groups)
        anySolo = anySolo || group.solo;
    std::vector<bool> muted(count);
    // Once a group is soloed, mute flags no longer count and a group is heard only if it or a
    // parent is soloed. With solo on group 1 and group 2 below it, both are heard, while the
    // master itself is marked muted. The mark affects what is sent straight to a group, not the
    // sound passing up through it.
    for (size_t g = 0; g < count; ++g)
        muted[g] = anySolo ? !anyUp(g, &AudioMixerConstant::Group::solo) : anyUp(g, &AudioMixerConstant::Group::mute);
    return muted;
}

AudioMixerRuntime* CreateAudioMixerMemory(const AudioMixerConstant& constant, SoundKit::System* system, AudioMixerAllocator& allocator,
    int startSnapshot, bool enableSuspend)
{
    // Later code takes groups[0] and snapshots[0] for granted, so a constant without either is
    // refused before memory is allocated.
    if (!system || constant.groups.empty() || constant.snapshots.empty())
        return nullptr;
    AudioMixerRuntime* runtime = AllocateArray<AudioMixerRuntime>(allocator, 1);
    if (!runtime)
        return nullptr;
    AudioMixerRuntime& rt = *runtime;
    rt.groupCount = constant.groups.size();
    rt.effectCount = constant.effects.size();
    rt.parameterCount = constant.ParameterCount();
    rt.exposedCount = constant.exposedParameters.size();
    rt.groups = AllocateArray<AudioMixerGroupState>(allocator, rt.groupCount);
    rt.effects = AllocateArray<AudioMixerEffectState>(allocator, rt.effectCount);
    rt.startValues = AllocateArray<float>(allocator, rt.parameterCount);
    rt.currentValues = AllocateArray<float>(allocator, rt.parameterCount);
    rt.appliedValues = AllocateArray<float>(allocator, rt.parameterCount);
    rt.targetValues = AllocateArray<float>(allocator, rt.parameterCount);
    rt.changed = AllocateArray<bool>(allocator, rt.parameterCount);
    rt.exposedOverrides = AllocateArray<float>(allocator, rt.exposedCount);
    // Null is a failure only where the count is not 0, as empty arrays come back null too.
    if (!rt.groups || (rt.effectCount && !rt.effects) || (rt.parameterCount && (!rt.startValues || !rt.currentValues
        || !rt.appliedValues || !rt.targetValues || !rt.changed)) || (rt.exposedCount && !rt.exposedOverrides))
    {
        // The teardown copes with a half-built runtime, since it tests arrays, units and groups
        // for null.
        DestroyAudioMixerMemory(runtime, constant, system, allocator);
        return nullptr;
    }

    // The muted group has two uses: it is the master's parent until routing connects the mixer to
    // an output, and it is what GetGroupChannelGroup returns for a muted group.
    MIXER_CHECK(system->createChannelGroup("MuteGroup", &rt.muteGroup));
    if (rt.muteGroup)
        MIXER_CHECK(rt.muteGroup->setMute(true));
    int rate = 0, channels = 0;
    // If the query fails or gives no positive numbers, the runtime keeps the rate and channel
    // count it was constructed with.
    if (system->getSoftwareFormat(&rate, nullptr, &channels, nullptr, nullptr, nullptr) == SoundKit::kOK && rate > 0 && channels > 0)
    {
        rt.outputRate = rate;
        rt.outputChannels = channels;
    }
    unsigned blockLength = 0;
    MIXER_CHECK(system->getDSPBufferSize(&blockLength, nullptr));

    for (size_t g = 0; g < rt.groupCount; ++g)
    {
        AudioMixerGroupState& group = rt.groups[g];
        MIXER_CHECK(system->createChannelGroup(constant.groups[g].name.c_str(), &group.channelGroup));
        // The vu record starts out applying the group's volume; an embedded fader found below
        // takes that over. The master also meters, because its power decides about suspending.
        group.vu.flags |= AudioMeterRecord::kApplyGain;
        if (g == 0)
        {
            group.vu.SetRate(float(rt.outputRate));
            group.vu.flags |= AudioMeterRecord::kMeter;
        }
    }
    for (size_t g = 0; g < rt.groupCount; ++g)
    {
        // Parents are linked in a second pass because a group's parent may stand later in the list
        // than the group itself.
        ChannelGroup* parent = g == 0 ? rt.muteGroup : rt.groups[size_t(constant.groups[g].parent)].channelGroup;
        if (parent && rt.groups[g].channelGroup)
            MIXER_CHECK(parent->addGroup(rt.groups[g].channelGroup));
    }

    // Side-chain buffers, handed out in effect order to the effects that read one.
    rt.sideChainSamples = size_t(blockLength) * size_t(rt.outputChannels);
    const size_t bufferCount = constant.sideChainBufferCount;
    // Unlike the arrays above, a failed allocation here is tolerated. Effects then get no
    // side-chain buffer, and sends find nothing to feed and are left out.
    if (bufferCount > 0 && rt.sideChainSamples > 0)
        rt.sideChainBlock = AllocateArray<float>(allocator, bufferCount * rt.sideChainSamples);
    size_t handedOut = 0;
    std::vector<const AudioEffectInternal*> plugins(rt.effectCount, nullptr);
    // This pass has to finish before units are made: a send may feed a receive that stands later
    // in the list, and it needs that buffer's address.
    for (size_t e = 0; e < rt.effectCount; ++e)
    {
        const int32_t type = constant.effects[e].type;
        if (type >= kMixerTypePluginBase)
            plugins[e] = FindPlugin(PluginName(constant, type));
        const bool wantsBuffer = type == kMixerTypeDuckVolume || type == kMixerTypeReceive || IsSideChainTarget(plugins[e]);
        // Effects that ask after the baked number of buffers is used up keep a null side chain.
        if (wantsBuffer && rt.sideChainBlock && handedOut < bufferCount)
            rt.effects[e].sideChain = rt.sideChainBlock + (handedOut++) * rt.sideChainSamples;
    }

    // These wrappers are built on the first call and reused for mixers made later.
    static const AudioEffectInternal s_Duck(GetMixerEffectDefinition(kMixerEffectDuckVolume));
    static const AudioEffectInternal s_Receive(GetMixerEffectDefinition(kMixerEffectReceive));
    static const AudioEffectInternal s_Send(GetMixerEffectDefinition(kMixerEffectSend));
    static const AudioEffectInternal s_Fader(GetMixerEffectDefinition(kMixerEffectEmbeddedFader));
    static const AudioEffectInternal s_Meter(GetMixerEffectDefinition(kMixerEffectVUFader));
    for (size_t e = 0; e < rt.effectCount; ++e)
    {
        const AudioMixerConstant::Effect& effect = constant.effects[e];
        AudioMixerEffectState& state = rt.effects[e];
        AudioMixerGroupState& group = rt.groups[effect.group];
        DSP* unit = nullptr;
        bool reported = false;
        switch (effect.type)
        {
        case kMixerTypeDuckVolume:
            unit = s_Duck.CreateDSP(system, nullptr, state.sideChain, nullptr, nullptr);
            break;
        case kMixerTypeReceive:
            // The sample count is 0 without a buffer, so it never promises more than the pointer
            // holds.
            state.receive.bufferSamples = state.sideChain ? rt.sideChainSamples : 0;
            unit = s_Receive.CreateDSP(system, &state.receive, state.sideChain, nullptr, nullptr);
            break;
        case kMixerTypeSend:
            reported = true; // a send without a receive to feed is left out quietly
            // A target qualifies by having a side-chain buffer, whatever its type, so a send can
            // feed a receive, a duck or a plug-in that takes a side chain.
            if (effect.sendTarget >= 0 && size_t(effect.sendTarget) < rt.effectCount && rt.effects[effect.sendTarget].sideChain)
            {
                state.send.buffer = rt.effects[effect.sendTarget].sideChain;
                state.send.bufferSamples = rt.sideChainSamples;
                unit = s_Send.CreateDSP(system, &state.send, nullptr, nullptr, nullptr);
                reported = false;
            }
            break;
        case kMixerTypeEmbeddedFader:
            // The embedded fader applies the volume at its own place in the effect order. Clearing
            // the flag in vu keeps the gain from being applied twice.
            group.fader.SetRate(float(rt.outputRate));
            group.fader.flags |= AudioMeterRecord::kApplyGain;
            group.vu.flags &= ~AudioMeterRecord::kApplyGain;
            unit = s_Fader.CreateDSP(system, &group.fader, nullptr, nullptr, nullptr);
            break;
        default:
            if (effect.type >= kMixerTypePluginBase)
            {
                if (plugins[e])
                    unit = plugins[e]->CreateDSP(system, nullptr, state.sideChain, nullptr, nullptr);
                if (!unit)
                {
                    ErrorStringMsg("Audio effect %s could not be found. Check that the project contains the correct native audio plugin libraries and that the importer settings are set up correctly.",
                        PluginName(constant, effect.type).c_str());
                    reported = true;
                }
            }
            else
            {
                // Types that matched no case and lie below the plug-in base are passed to the kit
                // as its DSP types; values below 1 ask for type 1.
                const int kitType = effect.type >= 1 ? effect.type : 1;
                if (system->createDSPByType(SoundKit::DSPType(kitType), &unit) != SoundKit::kOK)
                {
                    unit = nullptr;
                    ErrorString("Could not initialise internal audio effect");
                }
            }
            break;
        }
        if (!unit)
        {
            if (!reported)
                ErrorStringMsg("AudioMixer: Instantiation of DSP effect of type %d failed. The target platform does not seem to support it.\n", int(effect.type));
            // The effect keeps a null unit, which the update skips, so the mixer works without it.
            continue;
        }
        state.unit = unit;
        // Units stay bypassed while the chain is built. The bypass is lifted further down, once
        // the connections and parameter arrays are set up.
        MIXER_CHECK(unit->setBypass(true));
        if (group.channelGroup)
            MIXER_CHECK(group.channelGroup->addDSP(unit));
    }

    for (size_t g = 0; g < rt.groupCount; ++g)
    {
        AudioMixerGroupState& group = rt.groups[g];
        // When an embedded fader has taken the volume, a group other than the master has neither
        // flag left and gets no meter unit.
        if ((group.vu.flags & (AudioMeterRecord::kApplyGain | AudioMeterRecord::kMeter)) == 0)
            continue;
        group.meterUnit = s_Meter.CreateDSP(system, &group.vu, nullptr, nullptr, nullptr);
        if (!group.meterUnit)
            continue;
        MIXER_CHECK(group.meterUnit->setBypass(true));
        if (group.channelGroup)
            MIXER_CHECK(group.channelGroup->addDSP(group.meterUnit));
    }

    // Effects with a wet level get a dry path beside them: what feeds the
    // effect also goes straight to what the effect feeds.
    for (size_t e = 0; e < rt.effectCount; ++e)
    {
        const AudioMixerConstant::Effect& effect = constant.effects[e];
        AudioMixerEffectState& state = rt.effects[e];
        // A unit without a wet parameter keeps level 1, so ApplyEffectBypass does not take it for
        // silent.
        state.linearLevel = state.unit ? 1.0f : 0.0f;
        if (!state.unit || effect.wetParameter == kMixerNoParameter || effect.type == kMixerTypeDuckVolume
            || effect.type == kMixerTypeReceive || effect.type == kMixerTypeSend)
            continue;
        DSP* feeding = nullptr;
        DSP* fed = nullptr;
        // This runs after the effect and meter units are in the chain, because input 0 and output
        // 0 are whatever is linked at this moment.
        MIXER_CHECK(state.unit->getInput(0, &feeding));
        // state.wet is the connection leaving the unit and state.dry the one leading round it. The
        // update sets the mix of both to fade between them.
        MIXER_CHECK(state.unit->getOutput(0, &fed, &state.wet));
        if (feeding && fed)
            MIXER_CHECK(fed->addInput(feeding, &state.dry));
    }

    const AudioMixerConstant::Snapshot& first = constant.snapshots[0];
    // The start snapshot is only chosen here. The arrays take the values of snapshot 0, and a
    // progress of 1 makes the update below go to the chosen snapshot at once.
    rt.snapshot = std::clamp(startSnapshot, 0, int(constant.snapshots.size()) - 1);
    for (size_t p = 0; p < rt.parameterCount; ++p)
    {
        rt.startValues[p] = first.values[p];
        rt.currentValues[p] = first.values[p];
        rt.targetValues[p] = first.values[p];
        // No finite value equals this mark, so the first update treats the parameters as changed
        // and pushes them.
        rt.appliedValues[p] = kMinusInfinity;
    }
    for (size_t i = 0; i < rt.exposedCount; ++i)
        rt.exposedOverrides[i] = kMinusInfinity;
    rt.transitionProgress = 1.0f;
    rt.transitionTime = 0.0f;

    for (size_t e = 0; e < rt.effectCount; ++e)
        if (rt.effects[e].unit)
            MIXER_CHECK(rt.effects[e].unit->setBypass(false));
    for (size_t g = 0; g < rt.groupCount; ++g)
        if (rt.groups[g].meterUnit)
            MIXER_CHECK(rt.groups[g].meterUnit->setBypass(false));
    if (enableSuspend)
        rt.groups[0].vu.flags |= AudioMeterRecord::kMaySuspend;
    // A time step of 0 is enough to push the start values. The threshold of 10000 lets a mixer
    // that may suspend and has nothing playing do so right away: its power lies below that and its
    // countdown is still 0.
    UpdateAudioMixerMemory(constant, rt, system, 0.0f, 10000.0f);
    return runtime;
}

// The order matters: advance the progress, compute the values, lay exposed overrides over them,
// mark the changes, push those to groups and effects, remember them, and last decide about
// suspending.
void UpdateAudioMixerMemory(const AudioMixerConstant& constant, AudioMixerRuntime& rt, SoundKit::System* system, float deltaTime,
    float suspendThresholdPower)
{
    (void)system;
    // A time of 0 completes the transition at once and avoids dividing by 0. With a time of 2
    // seconds and steps of 0.5, each call adds 0.25 and the fourth reaches 1.
    if (rt.transitionTime <= 0.0f)
        rt.transitionProgress = 1.0f;
    else
        rt.transitionProgress = std::min(1.0f, rt.transitionProgress + deltaTime / rt.transitionTime);
    const float t = std::max(rt.transitionProgress, 0.0f);

    // A direct transition runs in a straight line to targetValues; the snapshot's values and
    // curves are not consulted.
    if (rt.directTransition)
    {
        for (size_t p = 0; p < rt.parameterCount; ++p)
            rt.currentValues[p] = TransitionValue(0, rt.startValues[p], rt.targetValues[p], t);
    }
    else
    {
        const AudioMixerConstant::Snapshot& snapshot = constant.snapshots[size_t(rt.snapshot)];
        for (size_t p = 0; p < rt.parameterCount; ++p)
            rt.currentValues[p] = TransitionValue(snapshot.transition, rt.startValues[p], snapshot.values[p], t);
        // Overrides replace the value just computed with one on their own curve, so this loop has
        // to follow the general one.
        for (size_t i = 0; i < snapshot.overrideParameters.size(); ++i)
        {
            const size_t p = size_t(snapshot.overrideParameters[i]);
            rt.currentValues[p] = TransitionValue(snapshot.overrideTransitions[i], rt.startValues[p], snapshot.values[p], t);
        }
    }
    // Written after the snapshot values so that an exposed override wins. The snapshot is still
    // evaluated underneath, so its value shows again in the first update after the override is
    // cleared.
    for (size_t i = 0; i < rt.exposedCount; ++i)
        if (rt.exposedOverrides[i] != kMinusInfinity)
            rt.currentValues[size_t(constant.exposedParameters[i])] = rt.exposedOverrides[i];
    // Comparing with what was last pushed spares kit calls for steady parameters. The flags are
    // taken once, before pushing, because several groups or effects may share a parameter.
    for (size_t p = 0; p < rt.parameterCount; ++p)
        rt.changed[p] = rt.currentValues[p] != rt.appliedValues[p];

    for (size_t g = 0; g < rt.groupCount; ++g)
    {
        const AudioMixerConstant::Group& group = constant.groups[g];
        AudioMixerGroupState& state = rt.groups[g];
        if (rt.changed[group.volumeParameter])
        {
            // Volumes are in decibels: 0 gives a gain of 1, -20 about 0.1, and -80 or lower gives
            // 0.
            const float gain = AudioMixerMath::LevelToGain(rt.currentValues[group.volumeParameter]);
            bool applied = false;
            if (state.vu.flags & AudioMeterRecord::kApplyGain)
            {
                state.vu.targetGain = gain;
                applied = true;
            }
            if (state.fader.flags & AudioMeterRecord::kApplyGain)
            {
                state.fader.targetGain = gain;
                applied = true;
            }
            // The gain is applied in a DSP unit and not as the group's own volume, so the group is
            // told of it separately.
            if (applied && state.channelGroup)
                MIXER_CHECK(state.channelGroup->setAudibilityFactor(gain));
        }
        if (rt.changed[group.pitchParameter] && state.channelGroup)
            MIXER_CHECK(state.channelGroup->setPitch(rt.currentValues[group.pitchParameter]));
    }

    for (size_t e = 0; e < rt.effectCount; ++e)
    {
        const AudioMixerConstant::Effect& effect = constant.effects[e];
        AudioMixerEffectState& state = rt.effects[e];
        if (!state.unit)
            continue;
        if (effect.wetParameter != kMixerNoParameter && rt.changed[effect.wetParameter])
        {
            const float wet = AudioMixerMath::LevelToGain(rt.currentValues[effect.wetParameter]);
            // Kept for DryGain and ApplyEffectBypass, which read the level without computing it
            // again.
            state.linearLevel = wet;
            // A send gets no wet connection in creation, so its level goes into the record that
            // its unit works with on the mixer thread.
            if (effect.type == kMixerTypeSend)
                state.send.level = wet;
            if (state.wet)
                MIXER_CHECK(state.wet->setMix(wet));
            // Dry takes what wet leaves over, scaled by the named effect's level: wet 0.25 beside
            // a level of 0.5 gives 0.75 * 0.5 = 0.375.
            if (state.dry)
                MIXER_CHECK(state.dry->setMix((1.0f - wet) * DryGain(constant, rt, effect)));
            bool bypass = false;
            if (effect.type >= 0 || effect.type < kMixerTypeDuckVolume)
                bypass = wet == 0.0f || constant.groups[effect.group].bypassEffects || effect.bypass;
            else if (effect.type == kMixerTypeSend)
                bypass = wet == 0.0f;
            // The unit is asked for its present state so that setBypass is called only on a real
            // change.
            bool current = false;
            MIXER_CHECK(state.unit->getBypass(&current));
            if (current != bypass)
                MIXER_CHECK(state.unit->setBypass(bypass));
        }
        for (size_t i = 0; i < effect.parameters.size(); ++i)
        {
            const uint32_t p = effect.parameters[i];
            if (!rt.changed[p])
                continue;
            // The position in the effect's list is the unit's own parameter index.
            // kErrInvalidFloat is passed over silently, while other failures are logged.
            const Result r = state.unit->setParameter(int(i), rt.currentValues[p]);
            if (r != SoundKit::kErrInvalidFloat)
                ReportMixerCall(r, __LINE__, "dsp->setParameter(index, value)");
        }
    }
    // Values count as applied even where the kit call failed, so a failed push is not repeated
    // until the value changes.
    for (size_t p = 0; p < rt.parameterCount; ++p)
        rt.appliedValues[p] = rt.currentValues[p];

    AudioMeterRecord& master = rt.groups[0].vu;
    // A playing channel keeps the master awake and renews its countdown. Without one, the mixer
    // suspends when that is allowed, the measured power is below the threshold and the countdown
    // has run down to 0.
    if (AnyChannelPlaying(rt.groups[0].channelGroup, 0))
        SetMixerSuspended(rt, false);
    else if ((master.flags & AudioMeterRecord::kMaySuspend) && suspendThresholdPower > master.power && master.suspendCountdown == 0)
    {
        // With -1 the test for 0 above fails, so the suspend is not repeated in each update while
        // the mixer sleeps.
        master.suspendCountdown = -1;
        SetMixerSuspended(rt, true);
    }
}

void SetMixerSuspended(AudioMixerRuntime& rt, bool suspended)
{
    ChannelGroup* master = rt.groupCount ? rt.groups[0].channelGroup : nullptr;
    DSP* head = nullptr;
    if (!master || master->getDSPHead(&head) != SoundKit::kOK || !head)
        return;
    bool active = false;
    MIXER_CHECK(head->getActive(&active));
    // The countdown restarts at the output rate, for example 48000, only if the master was already
    // active. The call that wakes a sleeping master leaves it at -1, and the next such call sets
    // it.
    if (!suspended && active)
        rt.groups[0].vu.suspendCountdown = rt.outputRate;
    MIXER_CHECK(head->setActive(!suspended));
}

// Accepts null and half-built runtimes. Units are released before groups, and both before the
// arrays, because the units were made with pointers to the records and side-chain buffers in them.
void DestroyAudioMixerMemory(AudioMixerRuntime* runtime, const AudioMixerConstant& constant, SoundKit::System* system,
    AudioMixerAllocator& allocator)
{
    (void)constant;
    if (!runtime)
        return;
    AudioMixerRuntime& rt = *runtime;
    for (size_t e = 0; rt.effects && e < rt.effectCount; ++e)
        if (rt.effects[e].unit)
            MIXER_CHECK(rt.effects[e].unit->release());
    for (size_t g = 0; rt.groups && g < rt.groupCount; ++g)
        if (rt.groups[g].meterUnit)
            MIXER_CHECK(rt.groups[g].meterUnit->release());
    for (size_t g = 0; rt.groups && g < rt.groupCount; ++g)
        if (rt.groups[g].channelGroup)
            MIXER_CHECK(rt.groups[g].channelGroup->release());
    if (rt.muteGroup)
        MIXER_CHECK(rt.muteGroup->release());
    // The update stands between the releases and the frees, while the memory the units were given
    // still exists. The system may be null when the audio manager is already gone.
    if (system)
        MIXER_CHECK(system->update());
    FreeArray(allocator, rt.groups, rt.groupCount);
    FreeArray(allocator, rt.effects, rt.effectCount);
    FreeArray(allocator, rt.startValues, rt.parameterCount);
    FreeArray(allocator, rt.currentValues, rt.parameterCount);
    FreeArray(allocator, rt.appliedValues, rt.parameterCount);
    FreeArray(allocator, rt.targetValues, rt.parameterCount);
    FreeArray(allocator, rt.changed, rt.parameterCount);
    FreeArray(allocator, rt.exposedOverrides, rt.exposedCount);
    // A count of 1 is enough, since destroying a float does nothing and Free needs only the
    // pointer.
    FreeArray(allocator, rt.sideChainBlock, 1);
    // The runtime goes last, as `rt` and the counts used above live in it.
    FreeArray(allocator, runtime, 1);
}

// Records the mark and tells the group's effects about it, but moves no sound. A caller has to
// renew the routing afterwards, as UpdateMuteSolo does, because GetGroupChannelGroup reads the
// mark.
void SetGroupMuted(const AudioMixerConstant& constant, AudioMixerRuntime& rt, size_t group, bool muted)
{
    if (group >= rt.groupCount)
        return;
    rt.groups[group].muted = muted;
    for (size_t e = 0; e < rt.effectCount; ++e)
    {
        // Types below 0 are skipped, so just kit effects and plug-ins are asked for an effect
        // state.
        if (constant.effects[e].group != group || constant.effects[e].type < 0)
            continue;
        // Changes the one muted bit and leaves the other state flags as they are.
        if (SedgeAudioEffectState* state = GetEffectStateOfUnit(rt.effects[e].unit))
            state->flags = muted ? (state->flags | kAudioEffectStateIsMuted) : (state->flags & ~kAudioEffectStateIsMuted);
    }
}

// A muted group is answered with the mute group, so what is sent there stays silent while the
// group itself keeps its place in the graph. The first matching identifier wins, and an unknown
// one gives null.
ChannelGroup* GetGroupChannelGroup(const AudioMixerConstant& constant, const AudioMixerRuntime& rt, const std::array<uint32_t, 4>& identifier)
{
    for (size_t g = 0; g < rt.groupCount; ++g)
        if (constant.groups[g].identifier == identifier)
            return rt.groups[g].muted ? rt.muteGroup : rt.groups[g].channelGroup;
    return nullptr;
}

// Takes the master group out from under the mute group it was created in, so the mixer is not
// heard until this has been called with a target.
void ConnectMixerOutput(AudioMixerRuntime& rt, ChannelGroup* target)
{
    if (target && rt.groupCount && rt.groups[0].channelGroup)
        MIXER_CHECK(target->addGroup(rt.groups[0].channelGroup));
}

// Needed after creation because the update sets the bypass only for effects whose wet parameter
// changed. An effect without a wet parameter gets its own and its group's bypass flag here.
void ApplyEffectBypass(const AudioMixerConstant& constant, AudioMixerRuntime& rt)
{
    for (size_t e = 0; e < rt.effectCount; ++e)
    {
        const AudioMixerConstant::Effect& effect = constant.effects[e];
        AudioMixerEffectState& state = rt.effects[e];
        if (!state.unit)
            continue;
        bool bypass = false;
        if (effect.type >= 0 || effect.type < kMixerTypeDuckVolume)
            bypass = state.linearLevel == 0.0f || constant.groups[effect.group].bypassEffects || effect.bypass;
        else if (effect.type == kMixerTypeSend)
            bypass = state.linearLevel == 0.0f;
        MIXER_CHECK(state.unit->setBypass(bypass));
    }
}

// ---------------------------------------------------------------- the mixer object

AudioMixer::AudioMixer(AudioMixerConstant constant, std::string name)
    : m_Constant(std::move(constant)), m_Name(std::move(name)), m_Allocator(&GetDefaultAudioMixerAllocator())
{
    // Registering lets the manager's other mixers find this one for routing. Without a manager the
    // mixer still exists but cannot make a runtime.
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->AddMixer(this);
}

AudioMixer::~AudioMixer()
{
    // The runtime goes first, which also releases the capture units. These were made with pointers
    // to the sinks' data, so the sinks may be deleted only afterwards.
    ReleaseMixerRuntime();
    for (Sink* sink : m_Sinks)
        delete sink;
    m_Sinks.clear();
    if (AudioManager* manager = GetAudioManagerPtr())
    {
        manager->RemoveMixer(this);
        // Mixers that play into this one would otherwise keep a dangling pointer and follow it in
        // SetupMixerRouting or ResumeMixer.
        for (AudioMixer* other : manager->GetMixers())
            if (other->m_OutputMixer == this)
                other->m_OutputMixer = nullptr;
    }
}

void AudioMixer::SetOutputGroup(AudioMixer* mixer, const std::array<uint32_t, 4>& group)
{
    // A mixer set as its own output counts as having none. The choice is only stored here and
    // takes effect with the next SetupMixerRouting.
    m_OutputMixer = mixer == this ? nullptr : mixer;
    m_OutputGroup = group;
}

bool AudioMixer::EnsureMixerRuntime()
{
    AudioManager* manager = GetAudioManagerPtr();
    // This test comes before the one for an existing runtime, so a runtime is not reported as
    // usable while audio is disabled.
    if (!manager || manager->IsAudioDisabled())
        return false;
    if (m_Runtime)
        return true;
    // m_Runtime has to be set before the routing below. Routing can create the output mixer, which
    // then looks back at the mixers feeding it; finding the runtime in place ends that recursion,
    // even for two mixers that output to each other.
    m_Runtime = CreateAudioMixerMemory(m_Constant, manager->GetFMODSystem(), *m_Allocator, m_StartSnapshot, m_EnableSuspend);
    if (!m_Runtime)
        return false;
    UpdateMixerSinks();
    UpdateMuteSolo();
    ApplyEffectBypass(m_Constant, *m_Runtime);
    return true;
}

void AudioMixer::UpdateMixer(float deltaTime)
{
    AudioManager* manager = GetAudioManagerPtr();
    if (!manager || manager->IsAudioDisabled())
        return;
    if (!EnsureMixerRuntime())
    {
        ErrorString("Mixer is not initialized");
        return;
    }
    // Power uses a tenth of the decibels, where LevelToGain uses a twentieth: -20 dB is a power of
    // about 0.01. Without suspending, the threshold of 0 is never above the power.
    const float threshold = m_EnableSuspend ? AudioMixerMath::FastPow10(m_SuspendThresholdDecibels * 0.1f) : 0.0f;
    UpdateAudioMixerMemory(m_Constant, *m_Runtime, manager->GetFMODSystem(), deltaTime, threshold);
}

void AudioMixer::SetupMixerRouting()
{
    AudioManager* manager = GetAudioManagerPtr();
    if (!manager || manager->IsAudioDisabled() || !m_Runtime)
        return;
    // The manager's group is the target unless an output mixer supplies a group of its own.
    ChannelGroup* target = manager->GetChannelGroup_FX_UseVolume();
    if (m_OutputMixer)
    {
        // This creates the output mixer's runtime if it has none yet, and yields the mute group if
        // the chosen group is muted.
        ChannelGroup* group = m_OutputMixer->GetMixerGroupChannelGroup(m_OutputGroup);
        if (group)
            target = group;
        else
            ErrorStringMsg("Invalid AudioMixerGroup output for mixer: %s, routing directly to device output.", m_Name.c_str());
    }
    ConnectMixerOutput(*m_Runtime, target);
    // Mixers that play into this one follow its groups (a group may have been muted).
    for (AudioMixer* other : manager->GetMixers())
        if (other != this && other->m_OutputMixer == this && other->m_Runtime)
        {
            // Mixers without a runtime are left out here, because they route themselves when
            // theirs is made. A group that is not found falls back to the manager's.
            ChannelGroup* group = GetMixerGroupChannelGroup(other->m_OutputGroup);
            ConnectMixerOutput(*other->m_Runtime, group ? group : manager->GetChannelGroup_FX_UseVolume());
        }
}

ChannelGroup* AudioMixer::GetMixerGroupChannelGroup(const std::array<uint32_t, 4>& group)
{
    // The error is logged only while audio is enabled; with audio disabled, a missing runtime is
    // the normal state.
    if (!EnsureMixerRuntime())
    {
        AudioManager* manager = GetAudioManagerPtr();
        if (manager && !manager->IsAudioDisabled())
            ErrorString("Mixer is not initialized");
        return nullptr;
    }
    return GetGroupChannelGroup(m_Constant, *m_Runtime, group);
}

void AudioMixer::ResumeMixer()
{
    // The chain of outputs is followed at most once round every mixer.
    AudioManager* manager = GetAudioManagerPtr();
    const size_t limit = manager ? manager->GetMixers().size() + 1 : 1;
    AudioMixer* mixer = this;
    // The mixers further down the chain must be awake too, since the sound passes through them.
    // Two mixers that output to each other give a limit of 3, so the walk ends.
    for (size_t i = 0; mixer && i < limit; ++i, mixer = mixer->m_OutputMixer)
        if (mixer->EnsureMixerRuntime())
            SetMixerSuspended(*mixer->m_Runtime, false);
}

void AudioMixer::UpdateMuteSolo()
{
    if (!m_Runtime)
        return;
    // The marks are computed afresh for the whole tree, because one solo flag can change the
    // result for groups in other branches.
    const std::vector<bool> muted = ComputeMutedGroups(m_Constant);
    for (size_t g = 0; g < muted.size(); ++g)
        SetGroupMuted(m_Constant, *m_Runtime, g, muted[g]);
    // Routing follows the marks, as a group that was just muted now resolves to the mute group for
    // the mixers playing into it.
    SetupMixerRouting();
}

AudioMixerSink* AudioMixer::AddSink(size_t group, float* capture, size_t capacity, bool muteOutput)
{
    if (group >= m_Constant.groups.size())
        return nullptr;
    // Each sink is allocated by itself, so the returned pointer stays valid when m_Sinks grows.
    // The mixer owns it and deletes it once UpdateMixerSinks finds its capture gone.
    Sink* sink = new Sink(group, capture, capacity, muteOutput);
    m_Sinks.push_back(sink);
    // Without a runtime the sink just waits in the list; EnsureMixerRuntime makes its unit later.
    if (m_Runtime)
        UpdateMixerSinks();
    return &sink->data;
}

void AudioMixer::UpdateMixerSinks()
{
    AudioManager* manager = GetAudioManagerPtr();
    if (!manager || manager->IsAudioDisabled() || !m_Runtime)
        return;
    static const AudioEffectInternal s_Capture(GetMixerEffectDefinition(kMixerEffectMixer));
    for (size_t i = 0; i < m_Sinks.size();)
    {
        Sink* sink = m_Sinks[i];
        if (!sink->data.HasCapture())
        {
            // The unit has to go before the sink, because it was made with a pointer to the sink's
            // data.
            if (sink->unit)
                FMOD_ASSERT(sink->unit->release());
            delete sink;
            // The last sink fills the gap and i stays where it is, so the moved sink is looked at
            // next. If A is removed from A, B, C, the list becomes C, B.
            m_Sinks[i] = m_Sinks.back();
            m_Sinks.pop_back();
            continue;
        }
        // A sink whose unit could not be made is tried again on the next call.
        if (!sink->unit)
        {
            ChannelGroup* outputGroup = m_Runtime->groups[sink->group].channelGroup;
            sink->unit = s_Capture.CreateDSP(manager->GetFMODSystem(), &sink->data, nullptr, nullptr, nullptr);
            if (sink->unit && outputGroup)
                FMOD_ASSERT(outputGroup->addDSP(sink->unit, NULL));
        }
        ++i;
    }
}

void AudioMixer::ReleaseMixerSinks()
{
    for (Sink* sink : m_Sinks)
        if (sink->unit)
        {
            FMOD_ASSERT(sink->unit->release());
            // The sinks themselves stay in the list; with a null unit, UpdateMixerSinks gives them
            // a new one when a runtime is made again.
            sink->unit = nullptr;
        }
}

void AudioMixer::ReleaseMixerRuntime()
{
    // Capture units sit on the runtime's channel groups, so they are released before those groups
    // are.
    ReleaseMixerSinks();
    if (!m_Runtime)
        return;
    AudioManager* manager = GetAudioManagerPtr();
    DestroyAudioMixerMemory(m_Runtime, m_Constant, manager ? manager->GetFMODSystem() : nullptr, *m_Allocator);
    m_Runtime = nullptr;
}

bool AudioMixer::TransitionToSnapshot(int snapshot, float seconds)
{
    if (snapshot < 0 || size_t(snapshot) >= m_Constant.snapshots.size() || !EnsureMixerRuntime())
        return false;
    AudioMixerRuntime& rt = *m_Runtime;
    // The transition starts from the values in force now, including exposed overrides and a
    // transition still under way, so changing course causes no jump.
    for (size_t p = 0; p < rt.parameterCount; ++p)
        rt.startValues[p] = rt.currentValues[p];
    rt.snapshot = snapshot;
    rt.directTransition = false;
    rt.transitionProgress = 0.0f;
    // Negative, infinite or NaN times become 0, which the next update treats as an immediate
    // change.
    rt.transitionTime = std::isfinite(seconds) ? std::max(seconds, 0.0f) : 0.0f;
    return true;
}

bool AudioMixer::SetExposedParameter(size_t exposedIndex, float value)
{
    if (exposedIndex >= m_Constant.exposedParameters.size() || !std::isfinite(value) || !EnsureMixerRuntime())
        return false;
    // The value is stored here and reaches the units with the next UpdateMixer.
    m_Runtime->exposedOverrides[exposedIndex] = value;
    return true;
}

bool AudioMixer::ClearExposedParameter(size_t exposedIndex)
{
    if (exposedIndex >= m_Constant.exposedParameters.size() || !EnsureMixerRuntime())
        return false;
    // The parameter drops back to the snapshot's value in the next update, without a fade of its
    // own.
    m_Runtime->exposedOverrides[exposedIndex] = kMinusInfinity;
    return true;
}

bool AudioMixer::GetParameterValue(size_t parameter, float& value) const
{
    if (!m_Runtime || parameter >= m_Runtime->parameterCount)
        return false;
    // Gives the value computed by the last update, so an override set since then does not show
    // yet. Being const, the method never creates a runtime and fails without one.
    value = m_Runtime->currentValues[parameter];
    return true;
}
