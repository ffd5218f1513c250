#pragma once
// The process pass of a controller's private tree without the walk of its
// playables. A short program (per layer its state machine mixer's trees, per
// tree its clips) is made from the layers when the inputs taking part or a
// clip's binding change, and takes the weights and times each frame; the
// clips' samples are blended straight from their curves into the layer's
// values through the pair lists of the animation set, which its animators share. The
// layers blend as the layer mixer blends them. Whatever the program does not express (a captured or
// default pose, a humanoid, a loop blend, Euler or integer curves, an
// additive subtree or layer) leaves the frame to the walk, which gives the same values.
#include <array>
#include <cstdint>
#include <vector>

#include "Modules/Animation/Director/AnimationClipPlayable.h"
#include "Modules/Animation/Director/AnimationPlayable.h"
#include "Modules/Animation/Director/AnimationPlayableEvaluation.h"
#include "Modules/Animation/gaitora/memory/Allocator.h"

struct AnimationSetFlatClip;
class Playable;
class AnimationBlendTreePlayable;
class AnimationLayerMixerPlayable;
class AnimationStateMachineMixerPlayable;
namespace gaitora
{
struct AnimationNodeValues;
struct Clip;
struct ClipBindingIndices;
struct ClipMemory;
struct ClipOutput;
struct ValueArray;
struct ValueArrayConstant;
struct ValueArrayMask;
struct ValueArrayWeight;
}

// One layer of a controller's private tree: its state machine mixer, the
// current and next state's trees and their clip playables by clip ID.
struct AnimationFlatLayerSource
{
    AnimationStateMachineMixerPlayable* mixer = nullptr;
    AnimationBlendTreePlayable* trees[2] = {nullptr, nullptr};
    const AnimationPlayableVector<AnimationClipPlayable*>* clips[2] = {nullptr, nullptr};
};

class AnimationFlatProgram
{
public:
    AnimationFlatProgram() = default;
    AnimationFlatProgram(const AnimationFlatProgram&) = delete;
    AnimationFlatProgram& operator=(const AnimationFlatProgram&) = delete;
    ~AnimationFlatProgram() { Release(); }

    // The frame's program: the last one with the frame's weights and times
    // while the layers play the same inputs with the same bindings, else made
    // anew from the layers; false when the walk must evaluate.
    bool Prepare(const AnimationPlayableEvaluationConstant& constant, const AnimationPlayableEvaluationInput& input,
        const gaitora::AnimationNodeValues& output, const AnimationLayerMixerPlayable& layers, const AnimationFlatLayerSource* sources,
        size_t count);
    // Right after the state machines' step, while the playables it wrote are
    // in the cache: the frame's weights and times into the program. The next
    // Prepare reads no playable then, unless Forget came between (whatever
    // changes the layers' playables or their clips' bindings calls it).
    // `weightsKept`: the step left every weight of the layers' playables as
    // it found them; the program, holding them, takes only the times then.
    void Anticipate(const AnimationLayerMixerPlayable& layers, const AnimationFlatLayerSource* sources, size_t count, bool weightsKept);
    void Forget()
    {
        m_Anticipated = false;
        m_Synced = false;
        m_LayersKept = false;
    }
    // Whether the program holds the layer mixer's weights of the last whole
    // frame; the owner forgets them (or the whole program) whenever the
    // mixer's inputs, weights or records may change, so that a frame that
    // keeps them reads none of the mixer's lines.
    bool LayersKept() const { return m_LayersKept; }
    void ForgetLayers() { m_LayersKept = false; }
    // A step of the state machines moves the times (the weights it changes, it forgets).
    void ForgetTimes()
    {
        m_Anticipated = false;
    }
    // The prepared frame into the output, through the layer mixer's blend.
    void Evaluate(const AnimationPlayableEvaluationConstant& constant, AnimationLayerMixerPlayable& layers,
        gaitora::AnimationNodeValues& output);
    uint32_t WholeFrameCount() const { return m_WholeFrames; }
    // Asks for the lines a frame reads of the program: its lists, then (with
    // them in the cache) what the leaves name.
    void PrefetchLists() const;
    void PrefetchLeaves() const;
    // Gives back its scratch and lists (their storage too).
    void Release();
    // The program's records come from the owner's arena while it has room.
    void SetArena(AnimationPlayableArena* arena) { m_Allocator.SetArena(arena); }

private:
    // The clip's pairs are the set's, shared by its animators; `counts` are
    // this animator's pairs of each kind (its values may be fewer than the set's).
    // A leaf a line: a frame reads each leaf's line and no other's.
    struct alignas(64) Leaf
    {
        AnimationClipPlayable* playable;
        const gaitora::Clip* clip;
        gaitora::ClipMemory* memory;
        const AnimationSetFlatClip* lists;
        uint16_t counts[4];
        uint32_t curveCount;
        uint32_t generation;
        uint32_t port;
        float weight;
        float time;
        bool zero;
        // The clip's root motion mark as the times were taken (the update
        // pass sets it before they are): only a set one is written back.
        bool extracted;
    };
    struct Tree
    {
        const Playable* mixer;
        const AnimationBlendTreePlayable* playable;
        // The ports taking part when the program was made.
        uint64_t ports;
        uint32_t mixerPort;
        uint32_t firstLeaf;
        uint32_t leafCount;
        float weight;
        // Every leaf binds the same values: one weight sum serves them all.
        bool uniform;
    };
    struct Layer
    {
        uint64_t ports = 0;
        uint32_t firstTree = 0;
        uint32_t treeCount = 0;
    };

    bool Build(const AnimationLayerMixerPlayable& layers, const AnimationFlatLayerSource* sources, size_t count);
    bool Refresh(const AnimationLayerMixerPlayable& layers, const AnimationFlatLayerSource* sources, size_t count);
    bool RefreshTimes();
    bool BuildTree(const AnimationFlatLayerSource& source, int slot, uint32_t mixerPort, float weight);
    // This animator's counts of the set's pairs of a clip; false where they cannot stand for its bindings.
    static bool CountPairs(const AnimationClipPlayable::FlatSampling& sampling, const gaitora::ValueArray& values, uint16_t* counts);
    static bool SameValues(const Leaf& a, const Leaf& b);
    static bool HasAdditiveLayer(const AnimationLayerMixerPlayable& layers, size_t count);
    // Whether the clip's pairs bind every value of the target (each once).
    static bool BindsEveryValue(const Leaf& leaf, const gaitora::ValueArray& values, const gaitora::ValueArrayMask& mask);
    bool EnsureScratch(const gaitora::ValueArrayConstant* values);
    // Whether every layer plays one tree whose clips bind every value of the
    // target, in value order: the frame may then be evaluated whole.
    bool BindsWholeValues(const gaitora::ValueArray& values, const gaitora::ValueArrayMask& mask) const;
    static std::array<uint32_t, 4> WholeCounts(const gaitora::ValueArray& values);
    // The layer mixer's blend where every layer taking part plays one tree
    // binding every value and none is masked or adds: the layers blend
    // straight over the first one's values (no layer values, marks or
    // defaults to fill); false, with nothing written, for any other frame.
    bool EvaluateWhole(const AnimationPlayableEvaluationConstant& constant, const AnimationLayerMixerPlayable& layers,
        gaitora::AnimationNodeValues& output);
    void EvaluateLayer(const AnimationPlayableEvaluationConstant& constant, int layer, gaitora::AnimationNodeValues& target);
    void EvaluateTree(const AnimationPlayableEvaluationConstant& constant, const Tree& tree, gaitora::AnimationNodeValues& target);
    void EvaluateUniformTree(const AnimationPlayableEvaluationConstant& constant, const Tree& tree, gaitora::AnimationNodeValues& target);
    static void SampleLeaf(Leaf& leaf, gaitora::ClipOutput& output);

    bool m_Ready = false;
    // BindsWholeValues of the program as made.
    bool m_Whole = false;
    // The value counts it was made for: its pairs index no further.
    std::array<uint32_t, 4> m_WholeCounts{};
    // Frames evaluated whole (for the tests).
    uint32_t m_WholeFrames = 0;
    // The weights and times are the frame's (Anticipate ran since the last Prepare).
    bool m_Anticipated = false;
    // The program holds the playables' weights as they were last read (made
    // or refreshed, nothing forgotten since).
    bool m_Synced = false;
    bool m_LayersKept = false;
    // The layer weights of the last whole frame (its layer count at most).
    static constexpr size_t kKeptLayers = 4;
    std::array<float, kKeptLayers> m_KeptWeights{};
    // The lists and the trees' weight sums and the blend of a layer's trees in a transition.
    AnimationPlayableAllocator m_Allocator{kMemAnimation};
    template<class T>
    AnimationPlayableVector<T> MakeVector() { return MakeAnimationPlayableVector<T>(m_Allocator); }
    AnimationPlayableVector<Layer> m_Layers = MakeVector<Layer>();
    AnimationPlayableVector<Tree> m_Trees = MakeVector<Tree>();
    AnimationPlayableVector<Leaf> m_Leaves = MakeVector<Leaf>();
    const gaitora::ValueArrayConstant* m_ScratchValues = nullptr;
    bool m_ScratchReady = false;
    gaitora::ValueArrayWeight* m_TreeWeights = nullptr;
    gaitora::ValueArrayWeight* m_MixWeights = nullptr;
    gaitora::AnimationNodeValues* m_TreeValues = nullptr;
};
