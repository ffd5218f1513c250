// The controller blob as stored in a controller asset, read by the sequential
// and the tolerant readers, checked by the validator and written back.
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
struct Holder
{
    ControllerConstant* constant = nullptr;
    RuntimeBaseAllocator& allocator;
    template<class TransferFunction>
    void Transfer(TransferFunction& t) { controllerstore::TransferControllerConstant(t, constant, allocator, "m_Controller"); }
};

const TypeTree& StoredTree()
{
    static TypeTree* tree = [] {
        TypeTree* made = new TypeTree();
        memory::ChainedAllocator scratch(4096, kMemTempAlloc);
        Holder h{nullptr, scratch};
        TypeTreeBuilder builder(*made, 0);
        builder.TransferRoot(h, "AnimatorController");
        return made;
    }();
    return *tree;
}
}

SEDGE_FUZZ_INIT(AnimatorControllerBlob)
{
    EnsureFuzzEngine();
    StoredTree();
}

SEDGE_FUZZ_TARGET(AnimatorControllerBlob)
{
    for (int reader = 0; reader < 2; ++reader)
    {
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
            in.Init(StoredTree().Root(), data, size, 0u);
            in.TransferRoot(h, "AnimatorController");
        }
        if (h.constant == nullptr || controllerstore::ValidateControllerConstant(*h.constant) != nullptr)
            continue;
        dynamic_array<uint8_t> again(kMemTempAlloc);
        SequentialBinaryWrite out(again, 0);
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
    c->m_LayerCount = 1;
    c->m_LayerArray = layers.data.Get();
    c->m_StateMachineCount = 1;
    c->m_StateMachineArray = machines.data.Get();
    c->m_Values = b.Parameters({kFloatType});
    ValueArray* defaults = b.New<ValueArray>();
    defaults->m_FloatValues = b.Array<float>({0.0f});
    c->m_DefaultValues = defaults;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite out(bytes, 0);
    Holder h{c, b.allocator};
    h.Transfer(out);
    write("two-states.bin", bytes.data(), bytes.size());
}
