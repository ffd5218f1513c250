/*
 * Evaluates a layered animation graph from three flat arrays (layers, their blend trees, the
 * trees' clip leaves) instead of walking the playables. Prepare must return true before Evaluate
 * runs: it refreshes the weights and times of the arrays, or rebuilds them when the set of
 * contributing inputs changed. Anticipate may do that refresh earlier in the frame, and Prepare
 * then consumes the result once. Evaluate first tries a whole-pose path where every clip binds
 * every value, and otherwise has the layer mixer call back for each layer. The scratch values and
 * weights belong to the program, so one program serves one evaluation at a time.
 */
#include "Modules/Animation/Director/AnimationFlatEvaluation.h"

#include <algorithm>
#include <cstring>

#include "Modules/Animation/AnimationSetBinding.h"
#include "Modules/Animation/Director/AnimationClipPlayable.h"
#include "Modules/Animation/Director/AnimationLayerMixerPlayable.h"
#include "Modules/Animation/Director/AnimationMixerPlayable.h"
#include "Modules/Animation/gaitora/ClipData.h"
#include "Modules/Animation/gaitora/ClipValues.h"
#include "Modules/Animation/gaitora/ValueArray.h"

using namespace gaitora;

namespace
{
// The clip playables sample at most this many curves (their stack sample).
constexpr uint32_t kSampleCurves = 512;
// A frame evaluated whole holds its layers' weights on the stack.
constexpr size_t kWholeLayers = 16;

// The order is shared data: it indexes the lists' first, counts, tables and limits, a leaf's
// counts, and the arrays in CountPairs and WholeCounts. Reordering it means reordering all of
// those together.
enum BindingKind : uint32_t
{
    kPositions,
    kRotations,
    kScales,
    kFloats,
};

// The animation input a mixer reads at a port, as CollectContributors finds
// it: null to skip, `unsupported` for one the program does not express.
AnimationPlayable* ContributorAt(const Playable& mixer, int port, float& weight, bool& unsupported)
{
    // A null return alone means the port adds nothing and is skipped; with unsupported set it
    // makes the whole build fail, so callers must test the flag before the pointer.
    const PlayableInput& connection = mixer.GetInput(port);
    weight = connection.weight;
    // Written as a negated comparison so that a NaN weight is skipped along with zero and negative
    // ones. PortsOf uses the same test, which keeps its bits in step with the ports accepted here.
    if (!(weight > 0.0f) || connection.source == nullptr)
        return nullptr;
    // Another kind of input, or one delayed (its delay may run out on any frame).
    if (connection.source->m_DataKind != kAnimationPlayableDataKind || connection.source->m_Delay > 0.0)
    {
        unsupported = true;
        return nullptr;
    }
    // The cast relies on the data kind checked above.
    return static_cast<AnimationPlayable*>(connection.source);
}

// A sample's value into the accumulated blend of a tree, to the bits of the
// mixer's ValueArrayBlendAccumulate over the clip's ValuesFromClip.
template<bool quat>
void AccumulateVectors(const uint32_t* bindings, uint32_t count, const float* sample, float w, float4s* values, uint8_t* flags,
    float* weights)
{
    // Bindings are interleaved pairs of value index and curve offset. The pair {7, 12} adds w
    // times sample[12], sample[13] and sample[14] to value 7.
    for (uint32_t b = 0; b < count; ++b)
    {
        const uint32_t k = bindings[2 * b];
        const float* v = sample + bindings[2 * b + 1];
        if (!quat)
        {
            // Lane by lane what the float4 blend does (the fourth lane is 0 in a sample).
            float* out = &values[k].x;
            if (!flags[k])
            {
                // The first clip to reach a value overwrites both its sum and its weight, so
                // neither needs clearing between trees. This holds only if the caller cleared the
                // flags first; a stale flag would add to the previous tree's result.
                flags[k] = 1;
                weights[k] = 0.0f + w;
                // The addition to 0.0f is not redundant: it turns a product of -0.0 into +0.0, as
                // a sum started from a cleared value would. Dropping it changes the bits of the
                // result.
                out[0] = 0.0f + w * v[0];
                out[1] = 0.0f + w * v[1];
                out[2] = 0.0f + w * v[2];
                out[3] = 0.0f + w * 0.0f;
            }
            else
            {
                weights[k] += w;
                out[0] += w * v[0];
                out[1] += w * v[1];
                out[2] += w * v[2];
                out[3] += w * 0.0f;
            }
            continue;
        }
        const float4 x = QuaternionFromCurves(v);
        if (!flags[k])
        {
            flags[k] = 1;
            weights[k] = 0.0f + w;
            // The first rotation has no running sum to compare with, so it takes the fixed
            // alignment; the later ones are aligned to the sum so far.
            values[k].Store(float4() + w * math::QuatAlignToZero(x));
        }
        else
        {
            weights[k] += w;
            const float4 value = values[k].Load();
            // A quaternion and its negation are the same rotation, so adding opposite signs would
            // cancel. Aligning to the running sum avoids that, and it also makes the result depend
            // on the order of the clips.
            values[k].Store(value + w * math::QuatAlign(x, value));
        }
    }
}

// A uniform tree's positions or scales: the first leaf starts the sums, the
// others add to them (lane by lane the float4 blend; a sample's fourth lane
// is 0). The sample has room to read four floats at any curve.
void BlendVectors(const uint32_t* __restrict bindings, uint32_t count, const float* __restrict sample, float w, bool start,
    float4s* __restrict values)
{
#if GAITORA_SSE2
    const __m128 weight = _mm_set1_ps(w);
    // The arguments of _mm_set_epi32 run from the highest lane down, so this keeps lanes 0 to 2
    // and clears lane 3. The load brings in a fourth float that belongs to the next curve or to
    // the padding, and it must not reach the sum.
    const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    for (uint32_t b = 0; b < count; ++b)
    {
        float* o = &values[bindings[2 * b]].x;
        const __m128 x = _mm_mul_ps(weight, _mm_and_ps(_mm_loadu_ps(sample + bindings[2 * b + 1]), xyz));
        // The store needs each value on a 16 byte boundary. On the first leaf the old contents are
        // not read at all, so the target may hold anything; the zero is still added to give the
        // same signed zeros as the scalar form.
        _mm_store_ps(o, _mm_add_ps(start ? _mm_setzero_ps() : _mm_load_ps(o), x));
    }
#else
    // Does lane by lane what the SSE2 branch does. The two must stay equal, including the fourth
    // lane and the addition to zero on the first leaf.
    for (uint32_t b = 0; b < count; ++b)
    {
        float* __restrict o = &values[bindings[2 * b]].x;
        const float* __restrict v = sample + bindings[2 * b + 1];
        const float x[4] = {w * v[0], w * v[1], w * v[2], w * 0.0f};
        for (int lane = 0; lane < 4; ++lane)
            o[lane] = (start ? 0.0f : o[lane]) + x[lane];
    }
#endif
}

// ValuesFromClip for a clip that binds every value: the sample's values, all marked.
void WriteSample(const AnimationSetFlatClip& lists, const uint16_t* counts, const float* __restrict sample, ValueArray& values,
    ValueArrayMask& mask)
{
    // Needs a clip that BindsEveryValue accepted. Nothing here fills a value without a pair, yet
    // the mask is set as a whole at the end, so a missing pair would leave an old value marked as
    // set.
    for (BlobArray<float4s>* vectors : {&values.m_PositionValues, &values.m_ScaleValues})
    {
        // The kind is told from the address of the array, which is why the loop runs over pointers
        // to the two members and not over copies.
        const uint32_t kind = vectors == &values.m_PositionValues ? kPositions : kScales;
        const uint32_t* at = lists.pairs + 2 * lists.first[kind];
        float4s* __restrict out = vectors->begin();
        for (uint32_t b = 0; b < counts[kind]; ++b)
        {
#if GAITORA_SSE2
            const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
            _mm_store_ps(&out[at[2 * b]].x, _mm_and_ps(_mm_loadu_ps(sample + at[2 * b + 1]), xyz));
#else
            const float* v = sample + at[2 * b + 1];
            out[at[2 * b]].Store(float4(v[0], v[1], v[2], 0.0f));
#endif
        }
    }
    const uint32_t* rotations = lists.pairs + 2 * lists.first[kRotations];
    float4s* quaternions = values.m_QuaternionValues.begin();
    // Rotations take one to one what QuaternionFromCurves gives; there is no weight here, and so
    // no alignment or normalizing step.
    for (uint32_t b = 0; b < counts[kRotations]; ++b)
        quaternions[rotations[2 * b]].Store(QuaternionFromCurves(sample + rotations[2 * b + 1]));
    const uint32_t* floats = lists.pairs + 2 * lists.first[kFloats];
    float* scalars = values.m_FloatValues.begin();
    for (uint32_t b = 0; b < counts[kFloats]; ++b)
        scalars[floats[2 * b]] = sample[floats[2 * b + 1]];
    // Without integers the marks are the four kinds'.
    SetValueArrayMask(mask, true);
}

// A uniform tree's end of the blend (ValueArrayBlendEnd) for the values it binds.
void EndVectors(const uint32_t* __restrict bindings, uint32_t count, float sum, const BlobArray<float4s>& defaults,
    float4s* __restrict values, uint8_t* __restrict flags, bool quat)
{
    // Null flags mean that the caller marks the whole mask itself, so the loop does not run.
    for (uint32_t b = 0; flags != nullptr && b < count; ++b)
        flags[bindings[2 * b]] = 1;
    // At full weight positions and scales stay as summed.
    if (!quat && !(sum < 1.0f))
        return;
    // The share left to the defaults: with clip weights 0.5 and 0.25 the sum is 0.75 and each
    // default adds a quarter of itself. One number serves the whole list because the leaves of a
    // uniform tree bind the same values.
    const float rest = 1.0f - sum;
    const float4s* d = defaults.begin();
    for (uint32_t b = 0; b < count; ++b)
    {
        // A value past the end of the defaults keeps its partial sum.
        const uint32_t k = bindings[2 * b];
        float4 value = values[k].Load();
        if (sum < 1.0f && k < defaults.count)
            value += rest * (quat ? math::QuatAlign(d[k].Load(), value) : d[k].Load());
        // Rotations reach this even at full weight, since a weighted sum of unit quaternions is
        // generally shorter than one. It has to follow the default's share, which is part of the
        // same sum.
        if (quat)
            value = math::QuatNormalize(value);
        values[k].Store(value);
    }
}

// The mixer's ValueArrayBlendEnd against the defaults.
template<bool quat>
void EndVectors(const BlobArray<float4s>& defaults, const BlobArray<uint8_t>& mask, const BlobArray<float>& weights,
    BlobArray<float4s>& values)
{
    // The arrays may differ in length, so the loop stops at the shortest. The defaults are bounded
    // apart, so a value without a default is still normalized and stored.
    const uint32_t n = std::min({values.count, mask.count, weights.count});
    const uint32_t nd = std::min(n, defaults.count);
    for (uint32_t i = 0; i < n; ++i)
    {
        // A value no clip wrote still holds old data and stays unmarked.
        if (!mask[i])
            continue;
        float4 value = values[i].Load();
        // Here the weight is kept per value. With two clips at 0.5 of which one binds value i, its
        // weight is 0.5 and the default supplies the other half, while a value bound by both gets
        // nothing from the defaults.
        if (i < nd && weights[i] < 1.0f)
        {
            const float4 fallback = quat ? math::QuatAlign(defaults[i].Load(), value) : defaults[i].Load();
            value += (1.0f - weights[i]) * fallback;
        }
        if (quat)
            value = math::QuatNormalize(value);
        values[i].Store(value);
    }
}
}

// Puts the program back to where EnsureScratch must allocate and Prepare must build. The pair
// counts in the leaves were taken against the scratch values, so the lists go with them. The kept
// weights and whole counts are not reset, as they are read only under the flags cleared here.
void AnimationFlatProgram::Release()
{
    DestroyValueArrayWeight(m_TreeWeights, m_Allocator);
    DestroyValueArrayWeight(m_MixWeights, m_Allocator);
    DestroyAnimationNodeValues(m_TreeValues, m_Allocator);
    m_TreeWeights = nullptr;
    m_MixWeights = nullptr;
    m_TreeValues = nullptr;
    m_ScratchValues = nullptr;
    m_ScratchReady = false;
    ReleaseVectorStorage(m_Leaves);
    ReleaseVectorStorage(m_Trees);
    ReleaseVectorStorage(m_Layers);
    m_Ready = false;
    m_Whole = false;
    m_Anticipated = false;
    m_Synced = false;
    m_LayersKept = false;
}

// The scratch is keyed on the address of the layout, so a steady frame costs one comparison. The
// address is stored even when an allocation failed: the failure is remembered and not tried again
// until a different layout arrives.
bool AnimationFlatProgram::EnsureScratch(const ValueArrayConstant* values)
{
    if (values != m_ScratchValues)
    {
        Release();
        m_TreeWeights = CreateValueArrayWeight(values, m_Allocator);
        m_MixWeights = CreateValueArrayWeight(values, m_Allocator);
        m_TreeValues = CreateAnimationNodeValues(values, false, false, m_Allocator);
        m_ScratchValues = values;
        // Checked once: a steady frame does not read the scratch records.
        m_ScratchReady = m_TreeWeights != nullptr && m_MixWeights != nullptr && m_TreeValues != nullptr &&
                         m_TreeValues->m_Values != nullptr && m_TreeValues->m_Mask != nullptr;
    }
    return m_ScratchReady;
}

// Finds how many of a clip's shared pairs apply to this animator, per kind. The counts array may
// be partly written when it returns false, so the caller must then drop the leaf.
bool AnimationFlatProgram::CountPairs(const AnimationClipPlayable::FlatSampling& sampling, const ValueArray& values, uint16_t* counts)
{
    // Euler rotations and integers (object references among them) blend by
    // other rules: the walk evaluates them.
    const AnimationSetFlatClip* lists = sampling.lists;
    if (values.m_IntValues.count != 0 || lists == nullptr || lists->indices != sampling.bindings || lists->pairs == nullptr)
        return false;
    const ClipBindingIndices& indices = *sampling.bindings;
    const int16_t* tables[4] = {indices.m_PositionCurveIndices, indices.m_QuaternionCurveIndices, indices.m_ScaleCurveIndices,
        indices.m_FloatCurveIndices};
    const uint32_t sizes[4] = {values.m_PositionValues.count, values.m_QuaternionValues.count, values.m_ScaleValues.count,
        values.m_FloatValues.count};
    for (uint32_t kind = 0; kind < 4; ++kind)
    {
        // A clip forgotten since the set was made, or values past what the pairs stand for.
        if (tables[kind] != lists->tables[kind] || sizes[kind] > lists->limits[kind])
            return false;
        // The pairs are in value order: this animator's are those below its count.
        const uint32_t* first = lists->pairs + 2 * lists->first[kind];
        // Trims from the end only, which is enough in a sorted list. With value indices 0, 2, 5, 9
        // and an animator of 6 values, the 9 is dropped and n becomes 3.
        uint32_t n = lists->counts[kind];
        while (n != 0 && first[2 * (n - 1)] >= sizes[kind])
            --n;
        // The leaf keeps its counts in 16 bits; a larger one would wrap and silently lose pairs.
        if (n > 0xFFFFu)
            return false;
        counts[kind] = uint16_t(n);
    }
    return true;
}

namespace
{
// The ports of a mixer with a weight above 0 and a source. The program is
// made only where every such input takes part (none delayed).
bool PortsOf(const Playable& mixer, uint64_t& ports)
{
    // One bit stands for each port, so a mixer of more than 64 inputs cannot be described and is
    // refused.
    const int count = mixer.GetInputCount();
    if (count > 64)
        return false;
    ports = 0;
    // The inputs are read as one contiguous array from port 0, and that address is not taken when
    // there are none. Weights 0.3, 0 and 0.7 on connected ports give bits 0 and 2, so ports is 5;
    // a later change to 0.6, 0 and 0.4 gives 5 again, and no rebuild is needed.
    const PlayableInput* inputs = count != 0 ? &mixer.GetInput(0) : nullptr;
    for (int port = 0; port < count; ++port)
        if (inputs[port].weight > 0.0f && inputs[port].source != nullptr)
            ports |= uint64_t(1) << port;
    return true;
}
}

// CountPairs kept only pairs whose value lies inside the animator's arrays, so with no value
// paired twice an equal count means full coverage. The mask sizes are compared too because callers
// then mark the whole mask in one call instead of value by value.
bool AnimationFlatProgram::BindsEveryValue(const Leaf& leaf, const ValueArray& values, const ValueArrayMask& mask)
{
    const uint16_t* counts = leaf.counts;
    return counts[kPositions] == values.m_PositionValues.count && counts[kRotations] == values.m_QuaternionValues.count &&
           counts[kScales] == values.m_ScaleValues.count && counts[kFloats] == values.m_FloatValues.count &&
           mask.m_PositionValues.count == values.m_PositionValues.count && mask.m_QuaternionValues.count == values.m_QuaternionValues.count &&
           mask.m_ScaleValues.count == values.m_ScaleValues.count && mask.m_FloatValues.count == values.m_FloatValues.count &&
           mask.m_IntValues.count == 0;
}

// Compares the value indices only; the curve offsets may differ, since each leaf reads its own
// sample through its own pairs. When this holds for all leaves of a tree, one weight sum is right
// for every value it binds.
bool AnimationFlatProgram::SameValues(const Leaf& a, const Leaf& b)
{
    for (int kind = 0; kind < 4; ++kind)
    {
        if (a.counts[kind] != b.counts[kind])
            return false;
        const uint32_t* x = a.lists->pairs + 2 * a.lists->first[kind];
        const uint32_t* y = b.lists->pairs + 2 * b.lists->first[kind];
        for (uint32_t i = 0; i < a.counts[kind]; ++i)
            if (x[2 * i] != y[2 * i])
                return false;
    }
    return true;
}

// Appends one tree and its leaves. On failure leaves may already have been added without a tree to
// own them, which is harmless only because Prepare then leaves the program not ready and Build
// clears the lists.
bool AnimationFlatProgram::BuildTree(const AnimationFlatLayerSource& source, int slot, uint32_t mixerPort, float weight)
{
    const AnimationBlendTreePlayable* tree = source.trees[slot];
    const AnimationPlayableVector<AnimationClipPlayable*>& clips = *source.clips[slot];
    // The leaves are addressed by index, since the vector can move its storage while later trees
    // are added. They stay contiguous because a tree is finished before the next one starts.
    Tree record{source.mixer, tree, 0, mixerPort, uint32_t(m_Leaves.size()), 0, weight, true};
    if (!PortsOf(*tree, record.ports))
        return false;
    const int count = tree->GetInputCount();
    for (int port = 0; port < count; ++port)
    {
        float w = 0.0f;
        bool unsupported = false;
        AnimationPlayable* input = ContributorAt(*tree, port, w, unsupported);
        if (unsupported)
            return false;
        if (input == nullptr)
            continue;
        // The default-values pose, or an input the controller did not connect.
        if (port + 1 == count || size_t(port) >= clips.size() || clips[size_t(port)] != input)
            return false;
        AnimationClipPlayable& clip = *clips[size_t(port)];
        AnimationClipPlayable::FlatSampling sampling;
        Leaf leaf{&clip, sampling.clip, sampling.memory, nullptr, {0, 0, 0, 0}, 0, 0, uint32_t(port), w, 0.0f, false, false};
        // The order matters: GetFlatSampling fills the record that CountPairs reads. The counts
        // are taken against the scratch values, so EnsureScratch must have succeeded before any
        // build.
        if (!clip.GetFlatSampling(sampling) || !CountPairs(sampling, *m_TreeValues->m_Values, leaf.counts))
            return false;
        leaf.clip = sampling.clip;
        leaf.memory = sampling.memory;
        leaf.lists = sampling.lists;
        leaf.curveCount = sampling.curveCount;
        leaf.generation = sampling.generation;
        leaf.time = sampling.time;
        leaf.zero = sampling.zero;
        leaf.extracted = sampling.extracted;
        // Comparing with the first leaf alone is enough, since having the same value list is
        // transitive. A tree with a single leaf stays uniform.
        if (record.leafCount != 0 && !SameValues(m_Leaves[record.firstLeaf], leaf))
            record.uniform = false;
        m_Leaves.push_back(leaf);
        ++record.leafCount;
    }
    m_Trees.push_back(record);
    return true;
}

// Rebuilds everything from the current graph. Each tree index range belongs to one layer, because
// layers are taken in order and their trees appended as found.
bool AnimationFlatProgram::Build(const AnimationLayerMixerPlayable& layers, const AnimationFlatLayerSource* sources, size_t count)
{
    m_Layers.assign(count, Layer());
    m_Trees.clear();
    m_Leaves.clear();
    for (size_t i = 0; i < count; ++i)
    {
        const AnimationFlatLayerSource& source = sources[i];
        const PlayableInput& connection = layers.GetInput(int(i));
        if (source.mixer == nullptr)
        {
            // A layer without a mixer is accepted only when nothing is connected there. It keeps a
            // tree count of 0, which EvaluateLayer turns into a cleared mask.
            if (connection.source != nullptr)
                return false;
            continue;
        }
        if (connection.source != source.mixer || source.trees[0] == nullptr || source.trees[1] == nullptr ||
            source.clips[0] == nullptr || source.clips[1] == nullptr || !PortsOf(*source.mixer, m_Layers[i].ports))
            return false;
        // Set before the loop adds trees, so it is also well defined for a layer whose ports all
        // turn out to be skipped.
        m_Layers[i].firstTree = uint32_t(m_Trees.size());
        for (int port = 0; port < source.mixer->GetInputCount(); ++port)
        {
            float w = 0.0f;
            bool unsupported = false;
            AnimationPlayable* tree = ContributorAt(*source.mixer, port, w, unsupported);
            if (unsupported)
                return false;
            if (tree == nullptr)
                continue;
            // The captured pose (or anything but the two trees) is the walk's.
            const int slot = tree == source.trees[0] ? 0 : tree == source.trees[1] ? 1 : -1;
            if (slot < 0 || !BuildTree(source, slot, uint32_t(port), w))
                return false;
            ++m_Layers[i].treeCount;
        }
    }
    return true;
}

void AnimationFlatProgram::Anticipate(const AnimationLayerMixerPlayable& layers, const AnimationFlatLayerSource* sources, size_t count,
    bool weightsKept)
{
    // The times are read here, where the step has just written the clips' lines:
    // the process pass then touches only the one line of each clip it writes.
    m_Anticipated = m_Ready && (weightsKept && m_Synced ? RefreshTimes() : Refresh(layers, sources, count));
    // A refresh that fails midway leaves some records new and others old. Clearing this forces the
    // next pass through the full Refresh, or a rebuild, before the weights are used again.
    m_Synced = m_Anticipated;
}

bool AnimationFlatProgram::RefreshTimes()
{
    // The call both tests that the leaf still matches its playable and renews its time and
    // extracted state; nothing else writes those two after BuildTree.
    for (Leaf& leaf : m_Leaves)
        if (!leaf.playable->FlatSamplingHolds(leaf.generation, leaf.clip, leaf.time, leaf.extracted))
            return false;
    return true;
}

// Renews weights and times in place as long as the structure is the one built. It may return false
// after changing some records, so the only valid next step is a rebuild.
bool AnimationFlatProgram::Refresh(const AnimationLayerMixerPlayable& layers, const AnimationFlatLayerSource* sources, size_t count)
{
    if (count != m_Layers.size())
        return false;
    uint64_t ports = 0;
    const PlayableInput* layerInputs = count != 0 ? &layers.GetInput(0) : nullptr;
    // The port bits catch an input that starts or stops contributing. A tree fading in from weight
    // 0 sets a new bit and forces a rebuild, while a fade already under way only changes weights.
    for (size_t i = 0; i < count; ++i)
        if (layerInputs[i].source != sources[i].mixer ||
            (sources[i].mixer != nullptr && (!PortsOf(*sources[i].mixer, ports) || ports != m_Layers[i].ports)))
            return false;
    for (Tree& tree : m_Trees)
    {
        const PlayableInput& connection = tree.mixer->GetInput(int(tree.mixerPort));
        // The delay is tested again on every refresh because the build only saw the graph as it
        // was then. The ports of the tree are compared so that a clip gaining weight is not
        // missed: the leaf loop below visits known leaves only.
        if (connection.source != tree.playable || tree.playable->m_Delay > 0.0 || !PortsOf(*tree.playable, ports) || ports != tree.ports)
            return false;
        tree.weight = connection.weight;
        const PlayableInput* inputs = &tree.playable->GetInput(0);
        for (uint32_t l = tree.firstLeaf; l < tree.firstLeaf + tree.leafCount; ++l)
        {
            Leaf& leaf = m_Leaves[l];
            const PlayableInput& input = inputs[leaf.port];
            if (input.source != leaf.playable || leaf.playable->m_Delay > 0.0 ||
                !leaf.playable->FlatSamplingHolds(leaf.generation, leaf.clip, leaf.time, leaf.extracted))
                return false;
            leaf.weight = input.weight;
        }
    }
    return true;
}

// An additive layer's clips give their difference to their reference pose,
// which the program does not take: the walk evaluates such a frame.
bool AnimationFlatProgram::HasAdditiveLayer(const AnimationLayerMixerPlayable& layers, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (layers.LayerIsAdditive(int(i)))
            return true;
    return false;
}

// True means that Evaluate may run for this frame; false means that the program cannot express it
// and the caller must evaluate it another way.
bool AnimationFlatProgram::Prepare(const AnimationPlayableEvaluationConstant& constant, const AnimationPlayableEvaluationInput& input,
    const AnimationNodeValues& output, const AnimationLayerMixerPlayable& layers, const AnimationFlatLayerSource* sources, size_t count)
{
    // Kept layers passed the mixer's checks below, and it has not changed since.
    const bool kept = m_LayersKept && m_Ready && count == m_Layers.size();
    // EnsureScratch stands last so that a frame refused by the cheaper tests allocates nothing,
    // and so that its layout pointer is known not to be null.
    if (constant.m_Humanoid || input.m_Reserved != 0 || input.m_Pointer != nullptr || constant.m_DefaultValues == nullptr ||
        constant.m_Values == nullptr || output.m_Values == nullptr || output.m_Mask == nullptr || output.m_Values->m_IntValues.count != 0 ||
        (!kept && (size_t(layers.GetInputCount()) != count || HasAdditiveLayer(layers, count))) || !EnsureScratch(constant.m_Values))
    {
        // Dropping all four flags makes the next frame that passes build from nothing, since the
        // graph may have changed while the program was not following it.
        m_Ready = false;
        m_Anticipated = false;
        m_Synced = false;
        m_LayersKept = false;
        return false;
    }
    // The flag is taken and cleared at once, so one Anticipate covers one Prepare. A second
    // Prepare without a new Anticipate goes through Refresh.
    const bool anticipated = m_Anticipated;
    m_Anticipated = false;
    if (m_Ready && (anticipated || Refresh(layers, sources, count)))
    {
        m_Synced = true;
        return true;
    }
    m_LayersKept = false;
    m_Ready = Build(layers, sources, count);
    // Settled once per build: the pairs and their coverage cannot change while Refresh succeeds.
    // The sizes are stored next to it so that EvaluateWhole can turn down an output of another
    // shape.
    m_Whole = m_Ready && BindsWholeValues(*output.m_Values, *output.m_Mask);
    m_WholeCounts = WholeCounts(*output.m_Values);
    m_Synced = m_Ready;
    return m_Ready;
}

// Needs at least one leaf, since the first one is dereferenced after the loop; EvaluateTree
// handles an empty tree before calling. With equal value lists the per-value weights reduce to one
// running sum, so m_TreeWeights is not touched.
void AnimationFlatProgram::EvaluateUniformTree(const AnimationPlayableEvaluationConstant& constant, const Tree& tree,
    AnimationNodeValues& target)
{
    // The blend of ValueArrayBlendAccumulate and ValueArrayBlendEnd to the
    // same bits: every value's weight sum is the leaves' sum, taken in order.
    ValueArray& values = *target.m_Values;
    ValueArrayMask& mask = *target.m_Mask;
    const ValueArray& defaults = *constant.m_DefaultValues;
    // The first clip binding every value marks them all at the end, as a
    // single clip does; else the marks are cleared and set one by one.
    const bool marksAll = BindsEveryValue(m_Leaves[tree.firstLeaf], values, mask);
    if (!marksAll)
        SetValueArrayMask(mask, false);
    // The four spare floats let a vector load read past the last curve. A position at curves 509
    // to 511 loads indices 509 to 512, and 512 is the first spare one.
    alignas(16) float sample[kSampleCurves + 4];
    ClipOutput output;
    output.m_Values = sample;
    float sum = 0.0f;
    const Leaf* first = nullptr;
    for (uint32_t l = tree.firstLeaf; l < tree.firstLeaf + tree.leafCount; ++l)
    {
        Leaf& leaf = m_Leaves[l];
        SampleLeaf(leaf, output);
        const AnimationSetFlatClip& lists = *leaf.lists;
        const float w = leaf.weight;
        const bool start = first == nullptr;
        // Summed in leaf order, as the per-value weights would be. Floating point addition depends
        // on order, so computing the sum ahead or in another order could change the last bits.
        sum = start ? 0.0f + w : sum + w;
        BlendVectors(lists.pairs + 2 * lists.first[kPositions], leaf.counts[kPositions], sample, w, start, values.m_PositionValues.begin());
        BlendVectors(lists.pairs + 2 * lists.first[kScales], leaf.counts[kScales], sample, w, start, values.m_ScaleValues.begin());
        const uint32_t* rotations = lists.pairs + 2 * lists.first[kRotations];
        float4s* quaternions = values.m_QuaternionValues.begin();
        for (uint32_t b = 0; b < leaf.counts[kRotations]; ++b)
        {
            const float4 x = QuaternionFromCurves(sample + rotations[2 * b + 1]);
            float4s& out = quaternions[rotations[2 * b]];
            if (start)
                out.Store(float4() + w * math::QuatAlignToZero(x));
            else
                out.Store(out.Load() + w * math::QuatAlign(x, out.Load()));
        }
        const uint32_t* floats = lists.pairs + 2 * lists.first[kFloats];
        float* scalars = values.m_FloatValues.begin();
        for (uint32_t b = 0; b < leaf.counts[kFloats]; ++b)
        {
            float& out = scalars[floats[2 * b]];
            const float x = sample[floats[2 * b + 1]];
            out = start ? 0.0f + w * x : out + w * x;
        }
        // Set only after the leaf's rotations and floats have used start. The pointer stays valid
        // because the leaf vector does not grow during evaluation.
        if (start)
            first = &leaf;
    }
    // The values bound, marked, and completed from the defaults below a full weight.
    const AnimationSetFlatClip& lists = *first->lists;
    EndVectors(lists.pairs + 2 * lists.first[kPositions], first->counts[kPositions], sum, defaults.m_PositionValues,
        values.m_PositionValues.begin(), marksAll ? nullptr : mask.m_PositionValues.begin(), false);
    EndVectors(lists.pairs + 2 * lists.first[kRotations], first->counts[kRotations], sum, defaults.m_QuaternionValues,
        values.m_QuaternionValues.begin(), marksAll ? nullptr : mask.m_QuaternionValues.begin(), true);
    EndVectors(lists.pairs + 2 * lists.first[kScales], first->counts[kScales], sum, defaults.m_ScaleValues, values.m_ScaleValues.begin(),
        marksAll ? nullptr : mask.m_ScaleValues.begin(), false);
    const uint32_t* list = lists.pairs + 2 * lists.first[kFloats];
    const float rest = 1.0f - sum;
    for (uint32_t b = 0; b < first->counts[kFloats]; ++b, list += 2)
    {
        const uint32_t k = list[0];
        if (!marksAll)
            mask.m_FloatValues[k] = 1;
        // With a sum of 0.75 and a default of 4, this adds 0.25 * 4 = 1.
        if (sum < 1.0f && k < defaults.m_FloatValues.count)
            values.m_FloatValues[k] += rest * defaults.m_FloatValues[k];
    }
    if (marksAll)
        SetValueArrayMask(mask, true);
}

// The clip's motion record serves one evaluation, as in its own pass.
void AnimationFlatProgram::SampleLeaf(Leaf& leaf, ClipOutput& output)
{
    // The sample buffer is uninitialized stack memory reused from leaf to leaf, so a curve the
    // evaluation does not write would carry the previous clip's number. The clearing has to come
    // before EvaluateClip.
    if (leaf.zero)
        std::memset(output.m_Values, 0, leaf.curveCount * sizeof(float));
    EvaluateClip(*leaf.clip, leaf.time, *leaf.memory, output);
    if (leaf.extracted)
        leaf.playable->ClearMotionExtracted();
}

// Chooses the cheapest way that gives the blend's result: an empty tree clears the marks, a lone
// clip at full weight is written directly, equal value lists share one weight sum, and anything
// else accumulates with a weight per value. The target's mask is set on each way.
void AnimationFlatProgram::EvaluateTree(const AnimationPlayableEvaluationConstant& constant, const Tree& tree, AnimationNodeValues& target)
{
    ValueArray& values = *target.m_Values;
    ValueArrayMask& mask = *target.m_Mask;
    if (tree.leafCount == 0)
    {
        SetValueArrayMask(mask, false);
        return;
    }
    alignas(16) float sample[kSampleCurves + 4];
    ClipOutput output;
    output.m_Values = sample;
    // The weight must be exactly 1. A lone clip at 0.6 still needs 0.4 of the defaults, so it goes
    // through the uniform blend instead.
    const bool single = tree.leafCount == 1 && m_Leaves[tree.firstLeaf].weight == 1.0f;
    if (!single && tree.uniform)
    {
        EvaluateUniformTree(constant, tree, target);
        return;
    }
    if (!single)
        SetValueArrayMask(mask, false);
    // Not cleared here: the first clip to touch a value sets its weight, guided by the mask
    // cleared just above. Weights of unmarked values are left over from earlier trees and must not
    // be read.
    ValueArrayWeight& weights = *m_TreeWeights;
    for (uint32_t l = tree.firstLeaf; l < tree.firstLeaf + tree.leafCount; ++l)
    {
        Leaf& leaf = m_Leaves[l];
        SampleLeaf(leaf, output);
        const AnimationSetFlatClip& lists = *leaf.lists;
        if (single)
        {
            // A clip binding every value writes them all from its pairs; else
            // the defaults fill the values it leaves.
            if (BindsEveryValue(leaf, values, mask))
                WriteSample(lists, leaf.counts, sample, values, mask);
            else
            {
                // The layers' blend leaves the marks to this evaluation.
                SetValueArrayMask(mask, false);
                ValuesFromClip(*constant.m_DefaultValues, sample, *lists.indices, 4, values, mask, false);
            }
            return;
        }
        AccumulateVectors<false>(lists.pairs + 2 * lists.first[kPositions], leaf.counts[kPositions], sample, leaf.weight,
            values.m_PositionValues.begin(), mask.m_PositionValues.begin(), weights.m_PositionValues.begin());
        AccumulateVectors<true>(lists.pairs + 2 * lists.first[kRotations], leaf.counts[kRotations], sample, leaf.weight,
            values.m_QuaternionValues.begin(), mask.m_QuaternionValues.begin(), weights.m_QuaternionValues.begin());
        AccumulateVectors<false>(lists.pairs + 2 * lists.first[kScales], leaf.counts[kScales], sample, leaf.weight,
            values.m_ScaleValues.begin(), mask.m_ScaleValues.begin(), weights.m_ScaleValues.begin());
        const uint32_t* list = lists.pairs + 2 * lists.first[kFloats];
        float* floats = values.m_FloatValues.begin();
        uint8_t* flags = mask.m_FloatValues.begin();
        float* sums = weights.m_FloatValues.begin();
        for (uint32_t b = 0; b < leaf.counts[kFloats]; ++b)
        {
            const uint32_t k = list[2 * b];
            const float x = sample[list[2 * b + 1]];
            // The same first-touch reset as in AccumulateVectors, written as a reset followed by
            // the ordinary addition.
            if (!flags[k])
            {
                flags[k] = 1;
                sums[k] = 0.0f;
                floats[k] = 0.0f;
            }
            sums[k] += leaf.weight;
            floats[k] += leaf.weight * x;
        }
    }
    const ValueArray& defaults = *constant.m_DefaultValues;
    EndVectors<false>(defaults.m_PositionValues, mask.m_PositionValues, weights.m_PositionValues, values.m_PositionValues);
    EndVectors<true>(defaults.m_QuaternionValues, mask.m_QuaternionValues, weights.m_QuaternionValues, values.m_QuaternionValues);
    EndVectors<false>(defaults.m_ScaleValues, mask.m_ScaleValues, weights.m_ScaleValues, values.m_ScaleValues);
    FloatValueArrayBlendEnd(&defaults, mask, weights, values);
}

// The target must not be the program's own m_TreeValues, which is overwritten by each tree while a
// layer is being mixed.
void AnimationFlatProgram::EvaluateLayer(const AnimationPlayableEvaluationConstant& constant, int layer, AnimationNodeValues& target)
{
    // The state machine mixer's blend of the layer's trees; every way through
    // sets each of the target's marks.
    const Layer& record = m_Layers[size_t(layer)];
    if (record.treeCount == 0)
    {
        SetValueArrayMask(*target.m_Mask, false);
        return;
    }
    // A lone tree at full weight needs no mixing and is evaluated straight into the target. At any
    // other weight it takes the loop below, where the blend end can bring in the defaults.
    if (record.treeCount == 1 && m_Trees[record.firstTree].weight == 1.0f)
    {
        EvaluateTree(constant, m_Trees[record.firstTree], target);
        return;
    }
    SetValueArrayMask(*target.m_Mask, false);
    // Unlike the tree weights, these are cleared before use, because they are summed by the
    // mixer's own accumulate function and not by the first-touch code above.
    ClearValueArrayWeight(*m_MixWeights);
    AnimationNodeValues& temporary = *m_TreeValues;
    // Each tree is completed with defaults on its own before it is weighted. In a transition of
    // 0.3 and 0.7, the first tree's finished pose counts for 0.3, whatever its clip weights were.
    for (uint32_t t = record.firstTree; t < record.firstTree + record.treeCount; ++t)
    {
        SetValueArrayMask(*temporary.m_Mask, false);
        EvaluateTree(constant, m_Trees[t], temporary);
        ValueArrayBlendAccumulate(*temporary.m_Values, *temporary.m_Mask, *target.m_Values, *target.m_Mask, *m_MixWeights,
            m_Trees[t].weight);
    }
    ValueArrayBlendEnd(constant.m_DefaultValues, *target.m_Mask, *m_MixWeights, *target.m_Values);
}

// A prefetch is only a hint and does not fault, so the addresses of empty vectors do no harm. The
// leaves are requested for writing, since a refresh stores their weights and times.
void AnimationFlatProgram::PrefetchLists() const
{
    __builtin_prefetch(m_Layers.data());
    __builtin_prefetch(m_Trees.data());
    for (const Leaf& leaf : m_Leaves)
        __builtin_prefetch(&leaf, 1);
    if (m_TreeValues != nullptr)
        __builtin_prefetch(m_TreeValues);
}

// Useful between Anticipate and Prepare, as Prepare clears the flag read here. Without an
// anticipated refresh the clip's playable still has to be examined; with one, it is touched again
// only to clear an extracted motion.
void AnimationFlatProgram::PrefetchLeaves() const
{
    for (const Leaf& leaf : m_Leaves)
    {
        if (!m_Anticipated)
            leaf.playable->PrefetchFrameLines();
        else if (leaf.extracted)
            leaf.playable->PrefetchSampledLine();
        __builtin_prefetch(leaf.memory);
    }
}

// The sizes in BindingKind order, so two outputs can be compared in one step.
std::array<uint32_t, 4> AnimationFlatProgram::WholeCounts(const ValueArray& values)
{
    return {values.m_PositionValues.count, values.m_QuaternionValues.count, values.m_ScaleValues.count, values.m_FloatValues.count};
}

// Decides whether a frame can skip marks and defaults altogether. It looks only at structure; the
// weights that vary from frame to frame are tested in EvaluateWhole.
bool AnimationFlatProgram::BindsWholeValues(const ValueArray& values, const ValueArrayMask& mask) const
{
    // The first layer supplies every value, so it needs its one tree. A layer above it may have
    // none, as long as it takes no part in the blend.
    if (m_Layers.empty() || m_Layers[0].treeCount != 1)
        return false;
    for (const Layer& layer : m_Layers)
        if (layer.treeCount > 1)
            return false;
    for (const Tree& tree : m_Trees)
    {
        if (!tree.uniform || tree.leafCount == 0)
            return false;
        for (uint32_t l = tree.firstLeaf; l < tree.firstLeaf + tree.leafCount; ++l)
        {
            const Leaf& leaf = m_Leaves[l];
            if (!BindsEveryValue(leaf, values, mask))
                return false;
            // Pair b is value b's.
            for (uint32_t kind = 0; kind < 4; ++kind)
            {
                // With value b always in pair b, BlendLayerOver can fetch the curve of value k
                // from pair k without a search. Full coverage alone would not allow that.
                const uint32_t* pairs = leaf.lists->pairs + 2 * leaf.lists->first[kind];
                for (uint32_t b = 0; b < leaf.counts[kind]; ++b)
                    if (pairs[2 * b] != b)
                        return false;
            }
        }
    }
    return true;
}

namespace
{
// A layer over the values below it, to the bits of ValueArrayLayerBlend where
// every value of both is set: `over` gives the layer's value k of each kind.
template<class Position, class Rotation, class Scalar>
void BlendLayerOver(ValueArray& values, float w, Position position, Rotation rotation, Position scale, Scalar scalar)
{
    // One routine serves positions, rotations and scales; the caller's functor says where the
    // layer's value k comes from, so a sample can be blended without first being written out as a
    // pose.
    const auto vectors = [w](BlobArray<float4s>& out, auto over, bool quat) {
        float4s* __restrict to = out.begin();
        for (uint32_t k = 0; k < out.count; ++k)
        {
            const float4 l = over(k);
            // At full weight the layer replaces the value, and the one below is not read.
            if (w >= 1.0f)
                to[k].Store(l);
            else
            {
                const float4 prior = to[k].Load();
                // With 2 below, 6 in the layer and a weight of 0.25 this gives 2 + 0.25 * 4 = 3. A
                // rotation is first aligned to the one below, then normalized, because the blend
                // of two unit quaternions is shorter than one.
                to[k].Store(quat ? math::QuatNormalize(prior + w * (math::QuatAlign(l, prior) - prior)) : prior + w * (l - prior));
            }
        }
    };
    vectors(values.m_PositionValues, position, false);
    vectors(values.m_QuaternionValues, rotation, true);
    vectors(values.m_ScaleValues, scale, false);
    float* floats = values.m_FloatValues.begin();
    // The same numbers give 6 * 0.25 + 0.75 * 2 = 3. This form and the one for vectors agree in
    // exact arithmetic but can round differently, so they should not be merged if the bits are to
    // hold.
    for (uint32_t k = 0; k < values.m_FloatValues.count; ++k)
        floats[k] = w >= 1.0f ? scalar(k) : scalar(k) * w + (1.0f - w) * floats[k];
}
}

// Each refusal comes before the first write to the output, which lets Evaluate fall back to the
// layer by layer way on the same output.
bool AnimationFlatProgram::EvaluateWhole(const AnimationPlayableEvaluationConstant& constant, const AnimationLayerMixerPlayable& layers,
    AnimationNodeValues& output)
{
    const size_t n = m_Layers.size();
    float weights[kWholeLayers];
    // The program's pairs are bound to the values it was made for.
    if (!m_Whole || WholeCounts(*output.m_Values) != m_WholeCounts || n > kWholeLayers)
        return false;
    // Weights kept from an earlier frame spare the query to the mixer. Prepare drops them on a
    // rebuild or a refusal, and more than kKeptLayers layers are asked for anew on each frame.
    if (m_LayersKept)
        std::copy_n(m_KeptWeights.begin(), n, weights);
    else if (!layers.GetWholeLayerWeights(weights, n))
        return false;
    else if (n <= kKeptLayers)
    {
        std::copy_n(weights, n, m_KeptWeights.begin());
        m_LayersKept = true;
    }
    // A layer in a transition (or its tree weighted) blends its trees by the state machine's mixer.
    for (size_t i = 0; i < n; ++i)
        if ((i == 0 || weights[i] > 0.0f) && (m_Layers[i].treeCount != 1 || m_Trees[m_Layers[i].firstTree].weight != 1.0f))
            return false;
    ValueArray& values = *output.m_Values;
    // The first layer's tree is the values; each layer taking part over them
    // blends its tree's values, or its lone clip's sample straight from the
    // sample (no layer values, marks or defaults to fill: every value is set).
    EvaluateTree(constant, m_Trees[m_Layers[0].firstTree], output);
    for (size_t i = 1; i < n; ++i)
    {
        if (!(weights[i] > 0.0f))
            continue;
        const Tree& tree = m_Trees[m_Layers[i].firstTree];
        // A first leaf exists: BindsWholeValues refused trees without leaves.
        Leaf& first = m_Leaves[tree.firstLeaf];
        // The same test as the single case of EvaluateTree. Here the clip can be blended from its
        // sample in one pass over the values, without passing through the scratch pose.
        if (tree.leafCount == 1 && first.weight == 1.0f)
        {
            alignas(16) float sample[kSampleCurves + 4];
            ClipOutput clip;
            clip.m_Values = sample;
            SampleLeaf(first, clip);
            const AnimationSetFlatClip& lists = *first.lists;
            const uint32_t* pairs[4];
            for (uint32_t kind = 0; kind < 4; ++kind)
                pairs[kind] = lists.pairs + 2 * lists.first[kind];
            // As WriteSample writes the layer's values (a sample's fourth lane is 0).
            const auto vector = [&](uint32_t kind) {
                // The kind is captured by value because this inner function outlives the call that
                // made it; the sample and the pairs live in the enclosing block and can be held by
                // reference.
                return [&, kind](uint32_t k) {
                    const float* v = sample + pairs[kind][2 * k + 1];
                    return float4(v[0], v[1], v[2], 0.0f);
                };
            };
            BlendLayerOver(values, weights[i], vector(kPositions),
                [&](uint32_t k) { return QuaternionFromCurves(sample + pairs[kRotations][2 * k + 1]); }, vector(kScales),
                [&](uint32_t k) { return sample[pairs[kFloats][2 * k + 1]]; });
        }
        else
        {
            // The scratch pose is free here, since EvaluateTree does not use it itself. The blend
            // reads it without looking at its marks, as the tree writes every value.
            AnimationNodeValues& layer = *m_TreeValues;
            EvaluateTree(constant, tree, layer);
            const ValueArray& over = *layer.m_Values;
            const auto vector = [](const BlobArray<float4s>& from) { return [&from](uint32_t k) { return from[k].Load(); }; };
            BlendLayerOver(values, weights[i], vector(over.m_PositionValues), vector(over.m_QuaternionValues), vector(over.m_ScaleValues),
                [&](uint32_t k) { return over.m_FloatValues[k]; });
        }
    }
    // The first layer's tree marked every value.
    output.m_HasHuman = false;
    // Counts only the frames completed on this path; the refusals above do not reach it.
    ++m_WholeFrames;
    return true;
}

// Must follow a Prepare that returned true for the same output and layers, as the records are used
// here without further checks of the graph.
void AnimationFlatProgram::Evaluate(const AnimationPlayableEvaluationConstant& constant, AnimationLayerMixerPlayable& layers,
    AnimationNodeValues& output)
{
    if (EvaluateWhole(constant, layers, output))
        return;
    // Carries the program and the constants through the callback's untyped user pointer. It lives
    // on this stack frame, so it is valid only while ProcessLayers runs.
    struct Pass
    {
        AnimationFlatProgram& program;
        const AnimationPlayableEvaluationConstant& constant;
    } pass{*this, constant};
    // The lambda captures nothing, so it can be passed as a plain function. It ignores the
    // playable it is given and finds the layer's record by index, which relies on m_Layers having
    // one entry per mixer input, as Prepare checks.
    layers.ProcessLayers(constant, output, [](void* user, int layer, AnimationPlayable&, AnimationNodeValues& target) {
        Pass& p = *static_cast<Pass*>(user);
        p.program.EvaluateLayer(p.constant, layer, target);
    }, &pass, true);
}
