// The controller blob as stored in a controller asset, read by the sequential
// and the tolerant readers, checked by the validator, evaluated for a few
// frames the way an animator does, and written back.
#include "Fuzz/FuzzTarget.h"
#include "Modules/Animation/ControllerConstantTransfer.h"
#include "Modules/Animation/gaitora/StateMachineBuilder.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"

using namespace gaitora;

namespace
{
// Loads a controller constant from the same bytes with two readers, and for each result that
// passes validation runs its state machines and serializes it again. Holder is the root object of
// every transfer, so reading, writing and building the type tree share one description of the
// layout. The tolerant reader needs that tree, which StoredTree builds once. Validation must come
// before evaluation, which follows the counts and pointers found in the blob. The seeds are put
// together with StateMachineBuilder and written through Holder as well.
struct Holder
{
    ControllerConstant* constant = nullptr;
    // Held by reference, so the allocator has to outlive the holder; the transfer is given it
    // together with the constant.
    RuntimeBaseAllocator& allocator;
    template<class TransferFunction>
    void Transfer(TransferFunction& t) { controllerstore::TransferControllerConstant(t, constant, allocator, "m_Controller"); }
};

const TypeTree& StoredTree()
{
    // Built on the first call and kept for the life of the process; later calls return the same
    // tree.
    static TypeTree* tree = [] {
        TypeTree* made = new TypeTree();
        memory::ChainedAllocator scratch(4096, kMemTempAlloc);
        // A null constant is enough here, because the tree describes the layout and not the
        // values.
        Holder h{nullptr, scratch};
        TypeTreeBuilder builder(*made, 0);
        builder.TransferRoot(h, "AnimatorController");
        return made;
    }();
    return *tree;
}

// Every state machine a validated blob holds, for three frames with every trigger set.
void EvaluateLikeAnAnimator(const ControllerConstant& constant)
{
    memory::HeapAllocator heap(kMemAnimation);
    for (uint32_t i = 0; i < constant.m_StateMachineCount; ++i)
    {
        const StateMachineConstant& machine = *constant.m_StateMachineArray[i];
        ValueArray* parameters = CreateValueArray(constant.m_Values.Get(), heap);
        StateMachineMemory* memory = CreateStateMachineMemory(machine, heap);
        StateMachineOutput* output = CreateStateMachineOutput(heap);
        StateMachineWorkspace* workspace = CreateStateMachineWorkspace(machine, GetStateMachineLeafCount(machine), heap);
        // One byte per bool parameter and one spare, so there is storage even without bools: 3
        // bools give 4 bytes, no parameters give 1. The workspace takes a bare pointer to it, so
        // the vector must live as long as the evaluation.
        std::vector<uint8_t> scratch(parameters != nullptr ? parameters->m_BoolValues.count + 1 : 1, 0);
        if (parameters != nullptr)
            for (uint8_t& b : parameters->m_BoolValues)
                b = 1;
        workspace->m_Parameters = constant.m_Values.Get();
        workspace->m_TriggerScratch = scratch.data();
        WeightStateMachineMixer mixer;
        StateMachineMixer* mixers[1] = {&mixer};
        output->m_Mixers = mixers;
        output->m_MixerCount = 1;
        SilentBehaviourPlayer player;
        StateStartRecord record;
        StateMachineInput in;
        in.m_Parameters = parameters;
        in.m_StartRecord = &record;
        in.m_BehaviourPlayer = &player;
        in.m_EvaluationStage = 1;
        in.m_DeltaTime = 0.25f;
        // Without parameters nothing is evaluated, yet the objects above are still created and
        // destroyed.
        if (parameters != nullptr)
        {
            PrepareStateMachine(machine, in, *output, *memory, *workspace);
            // The stage changes in the loop step, after the first frame: preparation and frame one
            // see stage 1, frames two and three see stage 2. At 0.25 each, the three frames
            // advance the machine by 0.75.
            for (int frame = 0; frame < 3; ++frame, in.m_EvaluationStage = 2)
                EvaluateStateMachine(machine, in, *output, *memory, *workspace);
        }
        // Torn down in the reverse of the order of creation, with the parameters last.
        DestroyStateMachineWorkspace(workspace, heap);
        DestroyStateMachineOutput(output, heap);
        DestroyStateMachineMemory(memory, heap);
        DestroyValueArray(parameters, heap);
    }
}
}

SEDGE_FUZZ_INIT(AnimatorControllerBlob)
{
    EnsureFuzzEngine();
    // Builds the tree before the first input, so no round pays for it.
    StoredTree();
}

SEDGE_FUZZ_TARGET(AnimatorControllerBlob)
{
    for (int reader = 0; reader < 2; ++reader)
    {
        // Each reader gets its own allocator and holder, so the second round starts without
        // anything the first one read.
        memory::ChainedAllocator owner(1024, kMemAnimation);
        Holder h{nullptr, owner};
        if (reader == 0)
        {
            SequentialBinaryRead in(data, size, 0);
            h.Transfer(in);
        }
        else
        {
            SafeBinaryRead in;
            // The tolerant reader is told the stored layout by the tree; the sequential one above
            // has only the order of the transfer calls to go by.
            in.Init(StoredTree().Root(), data, size, 0u);
            in.TransferRoot(h, "AnimatorController");
        }
        // A null answer from the validator means the constant passed; anything else skips to the
        // next reader.
        if (h.constant == nullptr || controllerstore::ValidateControllerConstant(*h.constant) != nullptr)
            continue;
        EvaluateLikeAnAnimator(*h.constant);
        dynamic_array<uint8_t> again(kMemTempAlloc);
        SequentialBinaryWrite out(again, 0);
        // The same Transfer now runs as a writer. The result is not compared with the input; the
        // point is that writing gets through the whole constant.
        h.Transfer(out);
    }
    return 0;
}

SEDGE_FUZZ_SEEDS(AnimatorControllerBlob)
{
    EnsureFuzzEngine();
    StateMachineBuilder b;
    StateConstant* idle = b.State(1, b.Clip(0));
    StateConstant* walk = b.State(2, b.Clip(1));
    b.SetTransitions(idle, {b.Transition(1, 0.25f, {b.Condition(1, 1, 0.5f)})});
    BlobArray<OffsetPtr<StateMachineConstant>> machines = b.Pointers(std::vector<StateMachineConstant*>{b.Machine({idle, walk})});
    LayerConstant* layer = b.New<LayerConstant>();
    BlobArray<OffsetPtr<LayerConstant>> layers = b.Pointers(std::vector<LayerConstant*>{layer});
    ControllerConstant* c = b.New<ControllerConstant>();
    // Counts and arrays are set separately, so each count must match the array beside it: one
    // layer and one state machine.
    c->m_LayerCount = 1;
    c->m_LayerArray = layers.data.Get();
    c->m_StateMachineCount = 1;
    c->m_StateMachineArray = machines.data.Get();
    c->m_Values = b.Parameters({kFloatType});
    ValueArray* defaults = b.New<ValueArray>();
    // One default value for the one float parameter declared above.
    defaults->m_FloatValues = b.Array<float>({0.0f});
    c->m_DefaultValues = defaults;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite out(bytes, 0);
    Holder h{c, b.allocator};
    h.Transfer(out);
    write("two-states.bin", bytes.data(), bytes.size());

    // The shape the game's controllers have: states entered from any state by trigger parameters.
    StateMachineBuilder t;
    StateConstant* arrive = t.State(11, t.Clip(0));
    StateConstant* spin = t.State(12, t.Clip(0));
    spin->m_Loop = true;
    TransitionConstant* enter = t.Transition(1, 0.0f, {t.Condition(kConditionIf, 7)});
    enter->m_CanTransitionToSelf = true;
    // The transition goes into the machine's own list and not into a state's, which is what lets
    // it start from any state. The third state has no clip.
    StateMachineConstant* machine = t.Machine({arrive, spin, t.State(13, nullptr)}, {enter});
    BlobArray<OffsetPtr<StateMachineConstant>> oneMachine = t.Pointers(std::vector<StateMachineConstant*>{machine});
    LayerConstant* only = t.New<LayerConstant>();
    only->m_DefaultWeight = 1.0f;
    BlobArray<OffsetPtr<LayerConstant>> oneLayer = t.Pointers(std::vector<LayerConstant*>{only});
    ControllerConstant* triggers = t.New<ControllerConstant>();
    triggers->m_LayerCount = 1;
    triggers->m_LayerArray = oneLayer.data.Get();
    triggers->m_StateMachineCount = 1;
    triggers->m_StateMachineArray = oneMachine.data.Get();
    ValueArrayConstant* parameters = t.New<ValueArrayConstant>();
    // The 7 matches the number in the transition's condition. Index 0 is the trigger's place among
    // the bool values, so its default below is a bool array of one.
    parameters->m_ValueArray = t.Array<ValueConstant>({ValueConstant{7, kTriggerType, 0}});
    triggers->m_Values = parameters;
    ValueArray* off = t.New<ValueArray>();
    off->m_BoolValues = t.Array<uint8_t>({0});
    triggers->m_DefaultValues = off;
    dynamic_array<uint8_t> triggerBytes(kMemTempAlloc);
    SequentialBinaryWrite triggerOut(triggerBytes, 0);
    Holder th{triggers, t.allocator};
    th.Transfer(triggerOut);
    write("any-state-triggers.bin", triggerBytes.data(), triggerBytes.size());
}
