// The animation demo: a director graph of playables driven through the update
// stage for 10 frames with its callback trace and the cycle warning after a
// self-connection; a clip's streamed and dense data sampled beside the curves it
// was built from; a 2D freeform blend tree's weights over a parameter grid; a
// state machine's state, transition progress and event masks per frame for a
// scripted parameter sequence; an Animator playing a 2-layer controller whose
// base state blends five clips by a 2D blend tree as two parameters move, a
// trigger moving the upper layer between states with their state info, and a
// looping root-motion clip run from normalized time 0.9 to 1.1; then the same
// controller driven by a scene script that sets a bool and a trigger and
// prints the states as the animator reports them, with a clip's event calling
// the script's method (--png FOLDER: each frame drawn as a PNG).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Modules/Animation/Animator.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Modules/Animation/AnimatorController.h"
#include "Modules/Animation/Director/AnimatorControllerPlayable.h"
#include "Modules/Animation/gaitora/BlendTree.h"
#include "Modules/Animation/gaitora/ClipData.h"
#include "Modules/Animation/gaitora/StateMachineBuilder.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Director/Core/DirectorManager.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Modules/Animation/AnimationEvent.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "ScriptAPI/AnimationModule/Animator.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "Tools/Pictures/Pictures.h"

// The demo scene's script, as a game's would be: each frame it prints the
// upper layer's state and whether the base layer is in a transition as the
// animator reports them, then sets the "Crouch" bool and the "Raise" trigger
// on its frames; the hat clip's event calls its Footstep method.
namespace AnimDemo
{
namespace S = SedgeEngine;
// RunScriptedAnimator sets this before each script update; the script only reads it, to know when
// to act and what to print.
int g_Frame = 0;
// Counts the event calls that reached the script; RunScriptedAnimator expects exactly 1 at its
// end.
int g_Footsteps = 0;

// The states are printed before the parameters are set, and the animators update after the
// scripts. The "Crouch" set on frame 4 is therefore acted on within frame 4, but its effect shows
// in this printout from frame 5 on.
struct Driver : S::MonoBehaviour
{
    void Update()
    {
        S::Animator* animator = S::Typed::GetComponent<S::Animator>(this->get_gameObject());
        // Layer 0 is the base layer with "Move" and "Crouch"; layer 1 is the hat's with "Bob" and
        // "Raise".
        const S::AnimatorStateInfo base = animator->GetCurrentAnimatorStateInfo(0);
        const S::AnimatorStateInfo hat = animator->GetCurrentAnimatorStateInfo(1);
        // The state info carries only a hash of the name, so the text is found by hashing the four
        // known names and comparing. A state added to the controller prints as "none" until its
        // name is listed here.
        auto name = [](const S::AnimatorStateInfo& info) {
            for (const char* state : {"Move", "Crouch", "Bob", "Raise"})
                if (info.get_shortNameHash() == S::Animator::StringToHash(sr::Str(state)))
                    return state;
            return "none";
        };
        std::printf("  script, frame %2d: base %-6s %.2f%s, hat %-5s %.2f\n", g_Frame, name(base), double(base.get_normalizedTime()),
            animator->IsInTransition(0) ? " in transition" : "              ", name(hat), double(hat.get_normalizedTime()));
        if (g_Frame == 4)
            animator->SetBool(sr::Str("Crouch"), true);
        if (g_Frame == 10)
            animator->SetBool(sr::Str("Crouch"), false);
        if (g_Frame == 7)
            animator->SetTrigger(sr::Str("Raise"));
    }
    // Reached by name: the clip event's functionName, the string given in Register and this method
    // have to agree, or the event finds nothing to call.
    void Footstep()
    {
        ++g_Footsteps;
        std::printf("  event Footstep called the script's method on frame %d\n", g_Frame);
    }
};

// RunScriptedAnimator looks the class up by this namespace and name in the "AnimDemo.dll" image,
// so these strings and the lookup change together.
void Register(sr::Image* image)
{
    sr::DefineClass<Driver, S::MonoBehaviour>(image, "AnimDemo", "Driver")
        .Method<&Driver::Update>("Update")
        .Method<&Driver::Footstep>("Footstep");
}
}

using namespace gaitora;

namespace
{
// Indexed by the callback's enum value, so the order must follow PlayableCallback. The same
// strings serve as the method entries of the callback set in RunDirector.
const char* const kCallbackNames[kPlayableCallbackCount] = {
    "PrepareData", "PrepareFrame", "ProcessFrame", "OnPlayableDestroy", "OnPlayableCreate",
    "OnBehaviourDelay", "OnBehaviourPlay", "OnBehaviourPause", "OnGraphStart", "OnGraphStop",
};

// Only the pointer to the name is kept, so the string has to outlive the playable; the demo passes
// literals.
struct DemoPlayable : Playable
{
    const char* name;
    explicit DemoPlayable(const char* n) : Playable(0), name(n) {}
};

// The cast holds because RunDirector creates nothing but DemoPlayable nodes while this invoker is
// set. A playable of another type in the graph would have its name read from the wrong memory.
void TraceCallback(Playable& playable, PlayableCallback callback, const void*, const FrameData*, double)
{
    std::printf("  callback %-17s %s\n", kCallbackNames[callback], static_cast<DemoPlayable&>(playable).name);
}

// An output that processes nothing. It gives the graph an end point to pull the playables through.
struct DemoOutput : PlayableOutput
{
    explicit DemoOutput(PlayableGraph* graph) : PlayableOutput(0, graph) {}
    static void Process(PlayableOutput**, int) {}
    // The stage given here has to be the one that RunDirector runs, kDirectorUpdate, for the
    // output to take part in it.
    void GetProcessCallbacks(dynamic_array<PlayableProcessCallback>& callbacks) override
    {
        callbacks.push_back({ Process, kDirectorUpdate });
    }
    void OnTopologyChanged() override {}
};

// Every state other than playing and delayed reads as "Paused".
const char* StateName(PlayState s)
{
    return s == kPlayStatePlaying ? "Playing" : (s == kPlayStateDelayed ? "Delayed" : "Paused");
}

void RunDirector()
{
    std::printf("== director: passthrough over a delayed and a looping playable\n");
    DirectorManager& manager = GetDirectorManager();
    manager.SetCallbackInvoker(TraceCallback);
    // Every callback present: the set's methods are the callback names.
    PlayableCallbackSet set;
    for (int i = 0; i < kPlayableCallbackCount; ++i)
        set.methods[i] = kCallbackNames[i];
    // What identifies the set is the variable's address, not its value. Static storage keeps that
    // address from being reused once the function has returned.
    static const int behaviourClass = 0;
    const int16_t code = manager.RegisterCallbackSet(&behaviourClass, set);

    PlayableGraph* graph = manager.CreateGraph("demo");
    graph->SetTimeUpdateMode(TimeUpdateMode::GameTime);
    DemoPlayable* passthrough = graph->CreatePlayable<DemoPlayable>(0, "passthrough");
    passthrough->SetFlag(Playable::kPassthrough, true);
    DemoPlayable* delayed = graph->CreatePlayable<DemoPlayable>(0, "delay0.5");
    delayed->m_Delay = 0.5;
    DemoPlayable* looping = graph->CreatePlayable<DemoPlayable>(0, "loop2");
    looping->m_WrapMode = kWrapModeLoop;
    looping->m_Duration = 2.0;
    // All three nodes share one callback set, so the trace shows the same callbacks for each and
    // their order can be compared.
    for (DemoPlayable* p : { passthrough, delayed, looping })
        p->m_CallbackSetCode = code;
    // The chain runs delayed, looping, passthrough, output: each call connects its first argument
    // as an input of its second.
    Playable::Connect(delayed, looping, 0, -1);
    Playable::Connect(looping, passthrough, 0, -1);
    graph->CreateOutput<DemoOutput>(graph)->SetSourcePlayable(passthrough);
    graph->Play();
    // Ten steps of 0.3 s make 3.0 s, more than the 0.5 s delay and the 2 s loop, so the printout
    // covers the end of the delay as well as a wrap.
    for (int frame = 0; frame < 10; ++frame)
    {
        std::printf("frame %d\n", frame);
        manager.SampleTime(0.3f, 0.3f);
        manager.RunStage(kDirectorUpdate);
        for (DemoPlayable* p : { passthrough, looping, delayed })
            std::printf("  %-12s time %.3f state %s\n", p->name, p->m_Time, StateName(p->GetPlayState()));
    }
    std::printf("self-connection of loop2 through a second output port\n");
    // Port 0 of the looping playable already feeds the passthrough, so a second port is opened
    // first. Connecting port 1 back to the same node closes a cycle, and the next stage run meets
    // it.
    looping->SetOutputCount(2);
    Playable::Connect(looping, looping, 1, -1);
    manager.SampleTime(0.3f, 0.3f);
    manager.RunStage(kDirectorUpdate);
    std::printf("cyclic %s\n", graph->IsCyclic() ? "yes" : "no");
    // The trace invoker is taken away last, so callbacks raised while the graph is destroyed and
    // the events are processed are still printed.
    manager.DestroyGraph(graph->GetHandle());
    manager.ProcessEvents();
    manager.SetCallbackInvoker(nullptr);
}

// Builds the same curves twice, as plain animation curves and as a streamed clip, and compares the
// two at many times. The largest gap found is the measure.
void RunClipSampling()
{
    std::printf("== clip sampling against AnimationCurve::Evaluate\n");
    memory::HeapAllocator heap(kMemAnimation);
    std::vector<AnimationCurve> curves(6);
    for (size_t c = 0; c < curves.size(); ++c)
        for (int k = 0; k < 9; ++k)
        {
            // Nine keys, 0.25 s apart, span 0 to 2 s. The curve number shifts the phase, so no two
            // curves are alike, and equal in and out slopes keep each curve smooth across its
            // keys.
            AnimationCurve::Keyframe key(k * 0.25f, std::sin(0.7f * k + (float)c));
            key.inSlope = key.outSlope = std::cos(0.7f * k + (float)c);
            curves[c].AddKey(key);
        }
    Clip* clip = CreateClip(heap);
    StreamedClipBuilder streamed((int32_t)curves.size(), 64);
    for (size_t c = 0; c < curves.size(); ++c)
        streamed.AddFloatCurve((int32_t)c, curves[c]);
    // The streamed data goes into the clip before its memory and output are created, since both
    // are made from the clip.
    streamed.WriteTo(clip->m_StreamedClip, heap);
    ClipMemory* memory = CreateClipMemory(*clip, heap);
    ClipOutput* output = CreateClipOutput(*clip, heap);
    float largest = 0.0f;
    for (int step = 0; step <= 240; ++step)
    {
        // Step 0 is time 0, step 120 is 1.0 and step 240 is 2.0, the last key's time, so sampling
        // stays within the keyed range with both ends included.
        const float t = step / 120.0f;
        EvaluateClip(*clip, t, *memory, *output);
        for (size_t c = 0; c < curves.size(); ++c)
            largest = std::max(largest, std::fabs(output->m_Values[c] - curves[c].Evaluate(t)));
    }
    std::printf("streamed: %zu curves, 241 times, largest difference %.3g (%s 1e-5)\n", curves.size(), largest,
                largest <= 1e-5f ? "within" : "beyond");
    // Memory and output go before the clip they were made from.
    ReleaseClipOutput(output, heap);
    ReleaseClipMemory(memory, heap);
    DestroyClip(clip, heap);
}

// Fills in by hand the precomputed tables that a 2D blend node needs, then prints the five clip
// weights at each point of a parameter grid.
void RunBlendGrid()
{
    std::printf("== 2D freeform cartesian blend weights\n");
    // All the tables below are carved from this allocator and none is freed on its own, so nothing
    // built here may be used after the function returns.
    memory::ChainedAllocator heap(4096, kMemAnimation);
    const float2 positions[] = { { 0, 0 }, { 1, 0 }, { 0, 1 }, { -1, 0 }, { 0, -1 } };
    const uint32_t n = 5;
    // Copies items into the allocator's memory and returns an array header pointing at the copy,
    // so the vectors used as sources need not outlive it. The const is stripped from the element
    // type because positions is const and the copies have to be constructed. Placement new is used
    // because the allocated memory holds no objects yet.
    auto array = [&](auto* items, uint32_t count) {
        using T = std::remove_cv_t<std::remove_reference_t<decltype(items[0])>>;
        BlobArray<T> a;
        T* p = AllocateArray<T>(heap, count, 8);
        for (uint32_t i = 0; i < count; ++i)
            new (&p[i]) T(items[i]);
        a.count = count;
        a.data = p;
        return a;
    };
    std::vector<float> magnitudes, avg;
    std::vector<float2> pairs;
    std::vector<MotionNeighborList> neighbours(n);
    for (const float2& p : positions)
        magnitudes.push_back(std::sqrt(p.x * p.x + p.y * p.y));
    // The pair tables are laid out with j as the row, so pair (j, i) sits at j * n + i. For j = 1
    // and i = 3 the vector is (1, 0) - (-1, 0) = (2, 0), stored at index 8, and its entry in avg
    // is 1 / 4 = 0.25.
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < n; ++i)
        {
            const float2 v { positions[j].x - positions[i].x, positions[j].y - positions[i].y };
            pairs.push_back(v);
            const float m = v.x * v.x + v.y * v.y;
            // The value is the inverse of the squared length. On the diagonal, where i equals j,
            // the length is 0 and the entry is set to 0 instead of dividing.
            avg.push_back(m > 0 ? 1.0f / m : 0.0f);
        }
    Blend2dDataConstant* data = new (heap.Allocate(sizeof(Blend2dDataConstant), 8)) Blend2dDataConstant();
    data->m_ChildPositionArray = array(positions, n);
    data->m_ChildMagnitudeArray = array(magnitudes.data(), n);
    data->m_ChildPairVectorArray = array(pairs.data(), n * n);
    data->m_ChildPairAvgMagInvArray = array(avg.data(), n * n);
    // Every clip counts all the others as neighbours: clip 2 gets 0, 1, 3 and 4. No pair is left
    // out of the weighting.
    for (uint32_t i = 0; i < n; ++i)
    {
        std::vector<uint32_t> others;
        for (uint32_t j = 0; j < n; ++j)
            if (j != i)
                others.push_back(j);
        neighbours[i].m_NeighborArray = array(others.data(), (uint32_t)others.size());
    }
    data->m_ChildNeighborListArray = array(neighbours.data(), n);
    BlendTreeNodeConstant node;
    node.m_BlendType = kBlendFreeformCartesian2D;
    const uint32_t children[] = { 1, 2, 3, 4, 5 };
    node.m_ChildIndices = array(children, n);
    node.m_Blend2dData = data;
    // Room for n + 1 = 6 nodes: the blend node itself and its children at indices 1 to 5.
    BlendTreeWorkspace* ws = CreateBlendTreeWorkspace(n + 1, heap);
    // Steps of 0.5 are exact in floating point, so both loops reach their last value and give 5 x
    // 5 = 25 rows. Five of those points fall exactly on a clip's position.
    for (float y = 1.0f; y >= -1.0f; y -= 0.5f)
        for (float x = -1.0f; x <= 1.0f; x += 0.5f)
        {
            float w[5];
            ComputeBlendChildWeights(node, *ws, w, x, y);
            std::printf("  (%5.2f, %5.2f):", x, y);
            for (float f : w)
                std::printf(" %.3f", f);
            std::printf("\n");
        }
}
}

// Runs a hand-built state machine without an Animator, so the steps that a controller otherwise
// takes, such as writing parameters and resetting triggers, are done in the frame loop here.
void RunStateMachine()
{
    std::printf("== state machine: idle, walk and run by a speed parameter and a jump trigger\n");
    // Conditions refer to parameters by these ids, while values are written by index within their
    // type: speed is float 0 and jump is bool 0.
    enum : uint32_t { kSpeedParameter = 1, kJumpParameter = 2 };
    StateMachineBuilder b;
    memory::HeapAllocator heap(kMemAnimation);
    const char* const names[] = {"Idle", "Walk", "Run", "Jump"};
    const std::vector<float> clipLengths = {1.0f, 1.0f, 0.5f, 0.4f};
    // The first argument is the state's id, 1 to 4, but transitions name their target by its
    // position in the list given to Machine, 0 to 3. Transition(1, ...) thus leads to Walk, whose
    // id is 2.
    StateConstant* idle = b.State(1, b.Clip(0));
    StateConstant* walk = b.State(2, b.Clip(1));
    StateConstant* run = b.State(3, b.Clip(2));
    StateConstant* jump = b.State(4, b.Clip(3));
    // Leaving needs a speed above 0.1 and coming back one below it, so a speed of exactly 0.1
    // triggers neither.
    b.SetTransitions(idle, {b.Transition(1, 0.25f, {b.Condition(kConditionGreater, kSpeedParameter, 0.1f)})});
    TransitionConstant* walkToRun = b.Transition(2, 0.5f, {b.Condition(kConditionGreater, kSpeedParameter, 0.6f)});
    // While walk is still blending into run, run's own transition back to idle may cut in.
    walkToRun->m_InterruptionSource = kInterruptionDestination;
    // The two conditions, above 0.6 and below 0.1, cannot hold together, so their order in the
    // list does not decide anything.
    b.SetTransitions(walk, {walkToRun, b.Transition(0, 0.25f, {b.Condition(kConditionLess, kSpeedParameter, 0.1f)})});
    b.SetTransitions(run, {b.Transition(0, 0.5f, {b.Condition(kConditionLess, kSpeedParameter, 0.1f)})});
    // This transition has no condition; its exit time alone ends the jump.
    TransitionConstant* land = b.Transition(0, 0.2f);
    land->m_HasExitTime = true;
    land->m_ExitTime = 0.9f;
    b.SetTransitions(jump, {land});
    // The second list belongs to the machine and not to one state, so a jump can start from
    // whichever state is current.
    StateMachineConstant* sm = b.Machine({idle, walk, run, jump},
        {b.Transition(3, 0.1f, {b.Condition(kConditionIf, kJumpParameter)})});
    // Checked before the values, memory, output and workspace exist, so the early return has
    // nothing to destroy.
    if (const char* reason = ValidateStateMachineConstant(*sm))
    {
        std::printf("error: %s\n", reason);
        return;
    }
    ValueArrayConstant* parameters = b.Parameters({kFloatType, kTriggerType});
    ValueArray* values = CreateValueArray(parameters, heap);
    StateMachineMemory* mem = CreateStateMachineMemory(*sm, heap);
    StateMachineOutput* out = CreateStateMachineOutput(heap);
    StateMachineWorkspace* ws = CreateStateMachineWorkspace(*sm, GetStateMachineLeafCount(*sm), heap);
    // One byte is enough for the single trigger. The evaluation marks here what it consumed, and
    // the loop below reads and clears it.
    uint8_t triggers[1] = {};
    ws->m_Parameters = parameters;
    ws->m_TriggerScratch = triggers;
    WeightStateMachineMixer mixer;
    // The mixer, the output and the input keep pointers to locals of this function, so those
    // locals have to live until the last evaluation.
    mixer.clipLengths = &clipLengths;
    StateMachineMixer* mixers[1] = {&mixer};
    out->m_Mixers = mixers;
    out->m_MixerCount = 1;
    SilentBehaviourPlayer player;
    StateStartRecord record;
    StateMachineInput in;
    in.m_Parameters = values;
    in.m_StartRecord = &record;
    in.m_BehaviourPlayer = &player;
    // Stage 1 holds for the preparation and for frame 0; the loop switches to 2 after its first
    // evaluation, and later frames stay there.
    in.m_EvaluationStage = 1;
    PrepareStateMachine(*sm, in, *out, *mem, *ws);
    in.m_DeltaTime = 0.1f;
    for (int frame = 0; frame < 30; ++frame)
    {
        // Speed is 0 on frames 0 to 3, 0.5 on 4 to 8, 1.0 on 9 to 14 and 0 from 15 on. The 0.5
        // passes the walk condition of 0.1 but not the run condition of 0.6, so walking and
        // running are asked for one after the other.
        const float speed = frame < 4 ? 0.0f : (frame < 9 ? 0.5f : (frame < 15 ? 1.0f : 0.0f));
        values->m_FloatValues[0] = speed;
        // Written anew on each frame, so a trigger that was not consumed on frame 22 would be gone
        // on frame 23.
        values->m_BoolValues[0] = frame == 22 ? 1 : 0;
        EvaluateStateMachine(*sm, in, *out, *mem, *ws);
        // The controller resets the triggers the evaluation consumed.
        if (triggers[0] != 0)
            values->m_BoolValues[0] = triggers[0] = 0;
        in.m_EvaluationStage = 2;
        std::printf("frame %2d speed %.1f%s  %-4s t %.3f", frame, speed, frame == 22 ? " jump" : "     ",
            names[mem->m_CurrentStateIndex], mem->m_CurrentStateTime);
        if (mem->m_InTransition)
            std::printf("  -> %-4s progress %.3f", names[mem->m_NextStateIndex], mem->m_TransitionProgress);
        else
            std::printf("                       ");
        std::printf("  events %3u %3u %3u%s%s\n", out->m_CurrentStateEvents, out->m_NextStateEvents,
            out->m_InterruptedStateEvents, out->m_Interrupted ? " interrupted" : "",
            out->m_TransitionFinished ? " finished" : "");
    }
    // The constants come from the builder and are not destroyed here; only the blocks created from
    // the local heap are.
    DestroyStateMachineWorkspace(ws, heap);
    DestroyStateMachineOutput(out, heap);
    DestroyStateMachineMemory(mem, heap);
    DestroyValueArray(values, heap);
}

// Two keys with linear slopes give a straight line. From (0, 1, 0) at 0 s to (0, 1.5, 0) at 1 s,
// the value at 0.5 s is (0, 1.25, 0).
AnimationCurveTpl<Vector3f> Line3(float t0, Vector3f v0, float t1, Vector3f v1)
{
    KeyframeTpl<Vector3f> keys[] = {KeyframeTpl<Vector3f>(t0, v0), KeyframeTpl<Vector3f>(t1, v1)};
    AnimationCurveTpl<Vector3f> curve;
    curve.Assign(keys, keys + 2);
    curve.SetLinearSlopes();
    return curve;
}

// Makes a clip of one position curve lasting 1 s. Equal from and to values hold a fixed pose. The
// clip is added to made, and the caller has to delete what that list holds.
AnimationClip* MakeClip(const char* path, Vector3f from, Vector3f to, std::vector<Object*>& made)
{
    AnimationClip* clip = Object::Produce<AnimationClip>();
    ClipVector3Curve curve;
    curve.path = path;
    curve.curve = Line3(0, from, 1, to);
    clip->GetPositionCurves().push_back(curve);
    made.push_back(clip);
    return clip;
}

// The blend plane's five spots, one clip's each, as the blend tree places them.
const float kSpotX[] = {0, 1, 0, -1, 0};
const float kSpotY[] = {0, 0, 1, 0, -1};

// The five clips placing the body at their spots (clips 0 to 4).
void AddBodyClips(AnimatorController& controller, std::vector<Object*>& made)
{
    // Clips are referred to by the order they were added, so these five have to go in before any
    // other to get the indices 0 to 4 that the blend tree lists. Each clip holds the body at its
    // own blend position, which makes the body's position show the blended point directly.
    for (int i = 0; i < 5; ++i)
        controller.AddClip(MakeClip("Body", Vector3f(kSpotX[i], kSpotY[i], 0), Vector3f(kSpotX[i], kSpotY[i], 0), made));
}

// An animated figure: a root with an animator and its "Body" and "Hat".
GameObject& MakeFigure(const char* name)
{
    const char* rootComponents[] = {"Transform", "Animator"};
    const char* part[] = {"Transform"};
    GameObject& root = CreateGameObject(name, rootComponents, 2);
    // The child names double as paths: the clips' curves and the lookups of the transforms use
    // "Body" and "Hat".
    for (const char* partName : {"Body", "Hat"})
        CreateGameObject(partName, part, 1).QueryComponent<Transform>()->SetParent(root.QueryComponent<Transform>(),
            Transform::kLocalPositionStays);
    return root;
}

// One frame of the scripted scene as a picture: the blend plane's grid, the
// five clips' spots, the body (blue) where the blend puts it and the hat (red)
// at its height beside it.
bool DrawFrame(const std::string& folder, int frame, const Vector3f& body, const Vector3f& hat)
{
    Pictures::Picture picture;
    picture.width = picture.height = 200;
    picture.rgba.assign(size_t(200 * 200 * 4), 0);
    // Paints an opaque square with sides of 2 * half + 1 pixels around the centre. Pixels outside
    // the picture are skipped, so a marker near or past the edge is cut off and does not write out
    // of bounds.
    auto fill = [&](int cx, int cy, int half, uint8_t r, uint8_t g, uint8_t b) {
        for (int y = cy - half; y <= cy + half; ++y)
            for (int x = cx - half; x <= cx + half; ++x)
                if (x >= 0 && y >= 0 && x < 200 && y < 200)
                {
                    // Rows are stored top to bottom with 4 bytes a pixel: x = 10, y = 2 starts at
                    // byte (2 * 200 + 10) * 4 = 1640.
                    uint8_t* p = &picture.rgba[(size_t(y) * 200 + size_t(x)) * 4];
                    p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
                }
    };
    fill(100, 100, 99, 235, 235, 230);
    // Grid lines are 20 pixels apart, a third of a unit.
    for (int i = 20; i <= 180; i += 20)
    {
        for (int k = 20; k <= 180; ++k)
        {
            fill(i, k, 0, 200, 200, 200);
            fill(k, i, 0, 200, 200, 200);
        }
    }
    // A unit of the plane is 60 pixels; y up.
    auto px = [](float x) { return int(std::lround(80.0f + x * 60.0f)); };
    auto py = [](float y) { return int(std::lround(100.0f - y * 60.0f)); };
    for (int i = 0; i < 5; ++i)
        fill(px(kSpotX[i]), py(kSpotY[i]), 3, 120, 120, 120);
    fill(px(body.x), py(body.y), 7, 40, 90, 220);
    // Taking 1 off brings the hat's heights into the picture: y = 1 is drawn at row 100, 1.5 at
    // row 70 and the raised 2 at row 40.
    fill(185, py(hat.y - 1.0f), 6, 220, 50, 40);
    char name[64];
    std::snprintf(name, sizeof(name), "/frame-%02d.png", frame);
    std::string error;
    if (!Pictures::WritePNG(picture, folder + name, error))
    {
        std::fprintf(stderr, "error: %s\n", error.c_str());
        return false;
    }
    return true;
}

void RunScriptedAnimator(const char* pngFolder)
{
    // A folder that cannot be created is not reported here; it shows when the first PNG fails to
    // be written.
    std::error_code ignored;
    if (pngFolder != nullptr)
        std::filesystem::create_directories(pngFolder, ignored);
    std::printf("== scripted animator: the scene's script sets a bool and a trigger; a clip event calls its method\n");
    std::vector<Object*> made;
    AnimatorController* controller = Object::Produce<AnimatorController>();
    made.push_back(controller);
    AddBodyClips(*controller, made);
    AnimationClip* bob = MakeClip("Hat", Vector3f(0, 1, 0), Vector3f(0, 1.5f, 0), made);
    dynamic_array<AnimationEvent> events(kMemTempAlloc);
    AnimationEvent footstep;
    // Halfway through the 1 s bob. The clip loops, but the trigger on frame 7 takes the layer to
    // "Raise" before a second pass gets here, hence the single call expected at the end.
    footstep.time = 0.5f;
    footstep.functionName = "Footstep";
    events.push_back(footstep);
    bob->SetEvents(events);
    controller->AddClip(bob);
    // The bob took index 5, so this raised pose is 6 and the crouch pose after it is 7, the
    // numbers the states below use.
    controller->AddClip(MakeClip("Hat", Vector3f(0, 2, 0), Vector3f(0, 2, 0), made));
    controller->AddClip(MakeClip("Body", Vector3f(0, -1.2f, 0), Vector3f(0, -1.2f, 0), made));
    controller->AddParameter("X", kFloatType);
    controller->AddParameter("Y", kFloatType);
    controller->AddParameter("Crouch", kBoolType);
    // The two coordinate lists repeat kSpotX and kSpotY; a change to one has to be made in the
    // other, or the body no longer shows the blend point.
    controller->AddBlendTreeState("Move", {0, 1, 2, 3, 4}, {0, 1, 0, -1, 0}, {0, 0, 1, 0, -1}, "X", "Y", kBlendFreeformCartesian2D,
        nullptr, true);
    controller->AddState("Crouch", 7, nullptr, true);
    // The pair tests the same bool for set and not set, so one of the two directions is open at
    // any moment and the state follows the bool.
    controller->AddTransition("Move", "Crouch", "Crouch", kConditionIf, 0, 0.2f);
    controller->AddTransition("Crouch", "Move", "Crouch", kConditionIfNot, 0, 0.2f);
    // States added from here on belong to the new layer, so "Bob" and "Raise" have to come after
    // this call and "Move" and "Crouch" before it.
    controller->AddLayer("Hat", 1.0f, false);
    controller->AddState("Bob", 5, nullptr, true);
    controller->AddState("Raise", 6, "Raise", false);

    GameObject& root = MakeFigure("Dancer");
    core::string error;
    // If the script cannot be added, the run goes on without it and the checks below report the
    // states that were not reached.
    if (AddComponent(root, &MonoBehaviour::s_TypeRecord, sr::FindClass(sr::FindImage("AnimDemo.dll"), "AnimDemo", "Driver"), &error) == nullptr)
        std::printf("error: the scene script could not be added: %s\n", error.c_str());
    Animator& animator = *root.QueryComponent<Animator>();
    animator.SetRuntimeAnimatorController(controller);
    Transform& body = *root.QueryComponent<Transform>()->FindRelativeTransformWithPath("Body");
    Transform& hat = *root.QueryComponent<Transform>()->FindRelativeTransformWithPath("Hat");
    for (int frame = 0; frame < 16; ++frame)
    {
        // The parameters walk a circle of radius 0.8, starting at (0.8, 0). Frame 15 is at 6.0
        // radians, just short of a full turn.
        const float angle = float(frame) * 0.4f;
        animator.SetFloat(AnimatorStringToHash("X"), std::cos(angle) * 0.8f);
        animator.SetFloat(AnimatorStringToHash("Y"), std::sin(angle) * 0.8f);
        // A frame: the scripts' update, then the animators'.
        AnimDemo::g_Frame = frame;
        // Scripts first, so that a parameter set on a frame counts in that frame's animator
        // update. Swapped, every change would come a frame later and the expectations below would
        // no longer fit.
        GetBehaviourManager().Update();
        UpdateAnimators(0.1f);
        std::printf("frame %2d  body %6.3f %6.3f  hat y %5.3f\n", frame, body.GetLocalPosition().x, body.GetLocalPosition().y,
            hat.GetLocalPosition().y);
        // The picture is drawn only when a folder was given. A failed write ends the loop, and the
        // cleanup after it still runs.
        if (pngFolder != nullptr && !DrawFrame(pngFolder, frame, body.GetLocalPosition(), hat.GetLocalPosition()))
            break;
        // What the script set shows in the states: crouched after the bool, the hat raised after the trigger, up again after the bool's reset.
        const uint32_t expectedBase = AnimatorStringToHash(frame >= 7 && frame <= 12 ? "Crouch" : "Move");
        AnimatorStateInfo base, upper;
        if (frame >= 1 && frame != 5 && frame != 6 && frame != 11 && frame != 12 &&
            (!animator.GetAnimatorStateInfo(0, 0, base) || base.m_Name != expectedBase))
            std::printf("error: frame %d's base state is not the one the script's bool asks for\n", frame);
        // The trigger is set on frame 7 and checked from frame 8 on. No transition leads out of
        // "Raise", so the layer stays there to the end.
        if (frame >= 8 && (!animator.GetAnimatorStateInfo(1, 0, upper) || upper.m_Name != AnimatorStringToHash("Raise")))
            std::printf("error: frame %d's hat is not raised after the script's trigger\n", frame);
    }
    if (AnimDemo::g_Footsteps != 1)
        std::printf("error: the clip's event called the script's method %d times, not once\n", AnimDemo::g_Footsteps);
    // The figure goes first because its animator uses the controller. The list is then walked
    // backwards, which deletes the clips before the controller, its first entry.
    DestroyObjectHighLevel(&root);
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        DeleteObjectAndUnregister(*it);
}

// Plays a controller with no script involved: the loop sets the parameters and the trigger on the
// animator directly. A second figure then tests root motion across a loop.
void RunAnimator()
{
    std::printf("== animator: a 2-layer controller, a 5-clip blend tree, a trigger, root motion\n");
    std::vector<Object*> made;
    AnimatorController* controller = Object::Produce<AnimatorController>();
    made.push_back(controller);
    // Five clips placing the body at their own spot of the blend plane.
    AddBodyClips(*controller, made);
    // Clip 5 lifts the hat from 0 to 1 and clip 6 holds it at 2, so a hat height above 1 in the
    // printout can come only from "Raise" taking part.
    controller->AddClip(MakeClip("Hat", Vector3f(0, 0, 0), Vector3f(0, 1, 0), made));
    controller->AddClip(MakeClip("Hat", Vector3f(0, 2, 0), Vector3f(0, 2, 0), made));
    controller->AddParameter("X", kFloatType);
    controller->AddParameter("Y", kFloatType);
    controller->AddBlendTreeState("Move", {0, 1, 2, 3, 4}, {0, 1, 0, -1, 0}, {0, 0, 1, 0, -1}, "X", "Y", kBlendFreeformCartesian2D,
        nullptr, true);
    controller->AddLayer("Hat", 1.0f, false);
    controller->AddState("Bob", 5, nullptr, true);
    controller->AddState("Raise", 6, "Raise", false);

    GameObject& root = MakeFigure("Walker");
    Animator& animator = *root.QueryComponent<Animator>();
    animator.SetRuntimeAnimatorController(controller);
    Transform& body = *root.QueryComponent<Transform>()->FindRelativeTransformWithPath("Body");
    Transform& hat = *root.QueryComponent<Transform>()->FindRelativeTransformWithPath("Hat");
    std::printf("frame   X     Y     body x  body y  hat y  layer 1 state  in transition\n");
    for (int frame = 0; frame < 12; ++frame)
    {
        const float angle = float(frame) * 0.5f;
        animator.SetFloat(AnimatorStringToHash("X"), std::cos(angle) * 0.8f);
        animator.SetFloat(AnimatorStringToHash("Y"), std::sin(angle) * 0.8f);
        if (frame == 6)
            animator.SetTrigger(AnimatorStringToHash("Raise"));
        UpdateAnimators(0.1f);
        AnimatorStateInfo info;
        animator.GetAnimatorStateInfo(1, 0, info);
        std::printf("%5d %5.2f %5.2f %7.3f %7.3f %6.3f  %-13s  %s\n", frame, std::cos(angle) * 0.8f, std::sin(angle) * 0.8f,
            body.GetLocalPosition().x, body.GetLocalPosition().y, hat.GetLocalPosition().y,
            info.m_Name == AnimatorStringToHash("Raise") ? "Raise" : "Bob", animator.IsInTransition(1) ? "yes" : "no");
    }
    // Destroyed before the next part because UpdateAnimators advances whatever animators exist,
    // and this figure would otherwise move along in the steps below.
    DestroyObjectHighLevel(&root);

    // A walk moving 1 forward per pass of 1 s, its root motion applied.
    AnimatorController* walk = Object::Produce<AnimatorController>();
    made.push_back(walk);
    walk->AddClip(MakeClip("", Vector3f(0, 0, 0), Vector3f(0, 0, 1), made));
    walk->AddState("Walk", 0, nullptr, true);
    const char* walkerComponents[] = {"Transform", "Animator"};
    GameObject& walker = CreateGameObject("Walker", walkerComponents, 2);
    Animator& walking = *walker.QueryComponent<Animator>();
    walking.SetRuntimeAnimatorController(walk);
    walking.SetApplyRootMotion(true);
    // Nine steps bring the walk to 0.9 of its 1 s pass; the two steps that are measured then cross
    // the loop point at 1.0.
    for (int i = 0; i < 9; ++i)
        UpdateAnimators(0.1f);
    const float before = walker.QueryComponent<Transform>()->GetLocalPosition().z;
    UpdateAnimators(0.1f);
    UpdateAnimators(0.1f);
    const float after = walker.QueryComponent<Transform>()->GetLocalPosition().z;
    // Two steps of 0.1 s at 1 unit a second are 0.2 forward. Reading the curve at both ends alone
    // would give 0.1 - 0.9 = -0.8.
    std::printf("root motion from normalized time 0.9 to 1.1: moved %.4f forward (the clip's curve goes back by 0.8)\n", after - before);
    DestroyObjectHighLevel(&walker);
    // The walk's controller and clip were added to the same list, so this one loop deletes the
    // objects of both parts.
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        DeleteObjectAndUnregister(*it);
}

int main(int argc, char** argv)
{
    const char* pngFolder = nullptr;
    // "--png" counts only with an argument after it, which the extra increment consumes. A
    // trailing "--png" or anything else prints the usage and returns 2.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc)
            pngFolder = argv[++i];
        else
        {
            std::fprintf(stderr, "usage: sedge-animdemo [--png FOLDER]\n");
            return 2;
        }
    SetupArgv(argc, argv);
    SetMainThread();
    EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    // These four demos work on the director and the blend and state machine code directly, so they
    // run before the file system and the engine are set up.
    RunDirector();
    RunClipSampling();
    RunBlendGrid();
    RunStateMachine();
    CreateVirtualFileSystem();
    InitializeEngineNoGraphics();
    // The animators' passes run their jobs on workers, as in the player (and the
    // thread sanitizer build sees them there).
    CreateJobQueue("Job", "Worker", 4);
    RunAnimator();
    // The script runtime starts only now, as the scripted scene is the sole demo that needs it.
    if (!InitializeScriptingRuntime("Data/Managed", "Data/Managed", 0, nullptr))
    {
        std::fprintf(stderr, "error: the script runtime did not start\n");
        return 1;
    }
    // The core module goes in before the demo's own image because Driver is defined as derived
    // from its MonoBehaviour.
    SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
    // Nothing is registered in this image; it only has to exist under the name that the assembly
    // list below includes.
    sr::GetOrCreateImage("SedgeEngine.dll");
    AnimDemo::Register(sr::GetOrCreateImage("AnimDemo.dll"));
    if (MonoManagerInstanceOrNull() == nullptr)
        SetManagerInstance(kMonoManager, Object::Produce<MonoManager>());
    dynamic_array<core::string> names;
    dynamic_array<int32_t> kinds;
    // The two arrays run in parallel, so every name pushed needs its kind pushed with it.
    for (const char* assembly : {"SedgeEngine.dll", SedgeEngine::kCoreModuleAssembly, SedgeEngine::kAnimationModuleAssembly, "AnimDemo.dll"})
    {
        names.push_back(core::string(assembly));
        kinds.push_back(std::strcmp(assembly, "SedgeEngine.dll") == 0 ? 0 : 2);
    }
    MonoManagerInstance().SetAssemblies(names, kinds);
    MonoManagerInstance().AwakeFromLoad(kDefaultAwakeFromLoad);
    RunScriptedAnimator(pngFolder);
    // The workers are shut down before the runtime cleanups, so no job can still be running while
    // those take things apart.
    DestroyJobQueue();
    CallRuntimeCleanups();
    // Mismatches found by the demos appear only in their output; a status of 0 says that the
    // program ran to its end.
    return 0;
}
