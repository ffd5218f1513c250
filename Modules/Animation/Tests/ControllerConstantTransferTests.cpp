// The controller blob's stored form through the sequential and tolerant
// readers, the defaults of records the stream lacks, older stored versions and
// the validator that refuses broken indices.
#include <gtest/gtest.h>

#include "Modules/Animation/ControllerConstantTransfer.h"
#include "Modules/Animation/gaitora/StateMachineBuilder.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"

using namespace gaitora;

namespace
{
// Each transfer in these tests goes through this one Transfer call: writing, both kinds of reading
// and building the type tree. Because they share it, field names and order agree between the
// stream and the tree that describes it.
struct Holder
{
    // Null before a read, and filled in by the reader. A write that starts from null also leaves a
    // new record here, which the defaults test picks up afterwards.
    ControllerConstant* constant = nullptr;
    // Held by reference and used for the records a transfer makes, so it has to outlive whatever
    // is still read through the constant.
    RuntimeBaseAllocator& allocator;
    template<class TransferFunction>
    void Transfer(TransferFunction& t) { controllerstore::TransferControllerConstant(t, constant, allocator, "m_Controller"); }
};

// Two layers over two state machines: states with transitions and conditions,
// a 1D and a 2D blend tree, a direct node, an any-state and a selector, a
// skeleton mask and three parameters.
ControllerConstant* Sample(StateMachineBuilder& b)
{
    BlendTreeConstant* walk = b.Clip(0);
    BlendTreeNodeConstant* blend = b.New<BlendTreeNodeConstant>();
    blend->m_BlendType = kBlendFreeformDirectional2D;
    blend->m_BlendEventID = 1;
    blend->m_BlendEventYID = 2;
    // Positions in the tree's m_NodeArray, which is filled further down as {blend, left, right}: 1
    // is left and 2 is right. Reordering that array breaks these links.
    blend->m_ChildIndices = b.Array<uint32_t>({1, 2});
    Blend2dDataConstant* two = b.New<Blend2dDataConstant>();
    two->m_ChildPositionArray = b.Array<float2>({{0, 1}, {1, 0}});
    two->m_ChildMagnitudeArray = b.Array<float>({1, 1});
    // A 2x2 table flattened by rows, where entry i * 2 + j is position j minus position i. Entry 1
    // is (1,0) - (0,1) = (1,-1), entry 2 is its negative, and the diagonal is zero.
    two->m_ChildPairVectorArray = b.Array<float2>({{0, 0}, {1, -1}, {-1, 1}, {0, 0}});
    two->m_ChildPairAvgMagInvArray = b.Array<float>({0, 0.5f, 0.5f, 0});
    MotionNeighborList list;
    list.m_NeighborArray = b.Array<uint32_t>({0, 1});
    // The second child gets an empty list, so the round trip covers a nested array with elements
    // and one without.
    two->m_ChildNeighborListArray = b.Array<MotionNeighborList>({list, MotionNeighborList()});
    blend->m_Blend2dData = two;
    // The node's type is a 2D blend, yet it also carries 1D and direct data, so one node takes all
    // three kinds of record through the transfer.
    Blend1dDataConstant* one = b.New<Blend1dDataConstant>();
    one->m_ChildThresholdArray = b.Array<float>({0.25f, 0.75f});
    blend->m_Blend1dData = one;
    BlendDirectDataConstant* direct = b.New<BlendDirectDataConstant>();
    direct->m_ChildBlendEventIDArray = b.Array<uint32_t>({1});
    direct->m_NormalizedBlendValues = true;
    blend->m_BlendDirectData = direct;
    BlendTreeNodeConstant* left = b.New<BlendTreeNodeConstant>();
    left->m_ClipID = 1;
    left->m_Mirror = true;
    BlendTreeNodeConstant* right = b.New<BlendTreeNodeConstant>();
    right->m_ClipID = 2;
    right->m_Duration = 1.5f;
    BlendTreeConstant* tree = b.New<BlendTreeConstant>();
    tree->m_NodeArray = b.Pointers(std::vector<BlendTreeNodeConstant*>{blend, left, right});

    StateConstant* idle = b.State(11, walk);
    idle->m_Loop = true;
    idle->m_CycleOffset = 0.5f;
    StateConstant* move = b.State(22, tree);
    move->m_Speed = 2.0f;
    move->m_TagID = 99;
    // The first argument of Condition is the mode. The second condition's 3 is the value the round
    // trip test expects to read back from m_ConditionMode.
    TransitionConstant* go = b.Transition(1, 0.25f, {b.Condition(1, 0, 0.5f), b.Condition(3, 2)});
    go->m_HasExitTime = true;
    go->m_InterruptionSource = 2;
    b.SetTransitions(idle, {go});
    SelectorTransitionConstant* pick = b.New<SelectorTransitionConstant>();
    pick->m_Destination = 0;
    pick->m_ConditionConstantArray = b.Pointers(std::vector<ConditionConstant*>{b.Condition(4, 2)});
    SelectorStateConstant* entry = b.New<SelectorStateConstant>();
    entry->m_TransitionConstantArray = b.Pointers(std::vector<SelectorTransitionConstant*>{pick});
    entry->m_IsEntry = true;
    entry->m_FullPathID = 7;
    StateMachineConstant* base = b.Machine({idle, move}, {b.Transition(0, 0.1f)}, {entry});
    // A state with no blend tree and a machine with neither any-state transitions nor selectors,
    // so the sample also holds the sparse form of these records.
    StateMachineConstant* upper = b.Machine({b.State(33, nullptr)});

    SkeletonMask* mask = b.New<SkeletonMask>();
    mask->m_Data = b.Array<SkeletonMaskElement>({{5, 1.0f}, {6, 0.5f}});
    LayerConstant* l0 = b.New<LayerConstant>();
    l0->m_DefaultWeight = 1.0f;
    LayerConstant* l1 = b.New<LayerConstant>();
    // The sample has two state machines, so 0 and 1 are the valid indices. The validator test
    // raises this one to 2 to step just past the end.
    l1->m_StateMachineIndex = 1;
    l1->m_SkeletonMask = mask;
    l1->m_LayerBlendingMode = 1;
    l1->m_BodyMask.word2 = 0xABCD;
    l1->m_IKPass = false;

    ControllerConstant* c = b.New<ControllerConstant>();
    BlobArray<OffsetPtr<LayerConstant>> layers = b.Pointers(std::vector<LayerConstant*>{l0, l1});
    // Layers and state machines are kept as a separate count and pointer, so both must be set from
    // the same array or they disagree.
    c->m_LayerCount = layers.count;
    c->m_LayerArray = layers.data.Get();
    BlobArray<OffsetPtr<StateMachineConstant>> machines = b.Pointers(std::vector<StateMachineConstant*>{base, upper});
    c->m_StateMachineCount = machines.count;
    c->m_StateMachineArray = machines.data.Get();
    // A parameter's index counts within the default values of its own type. The bool is the third
    // parameter but has index 0, because m_BoolValues holds one entry.
    c->m_Values = b.Parameters({kFloatType, kFloatType, kBoolType});
    ValueArray* defaults = b.New<ValueArray>();
    defaults->m_FloatValues = b.Array<float>({0.5f, -1.0f});
    defaults->m_BoolValues = b.Array<uint8_t>({1});
    // No parameter has this type. The value is here so that a quaternion array with an element is
    // stored and its w of 1 can be read back.
    defaults->m_QuaternionValues = b.Array<float4s>({float4s{0, 0, 0, 1}});
    c->m_DefaultValues = defaults;
    return c;
}

// The allocator is needed even for writing, because the transfer creates single records that are
// still null. Writing can therefore add to the constant it is given.
dynamic_array<uint8_t> Write(ControllerConstant* c, RuntimeBaseAllocator& allocator)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite out(bytes, 0);
    Holder h{c, allocator};
    h.Transfer(out);
    return bytes;
}

// Reads without a type tree, so the bytes must have exactly the layout that the current Transfer
// writes. The result is used after the Holder is gone, so the caller's allocator must stay alive.
ControllerConstant* ReadSequential(const dynamic_array<uint8_t>& bytes, RuntimeBaseAllocator& allocator)
{
    SequentialBinaryRead in(bytes.data(), bytes.size(), 0);
    Holder h{nullptr, allocator};
    h.Transfer(in);
    return h.constant;
}

// Describes the layout by running the same Transfer on a null constant. The scratch allocator ends
// with the function, and the tree is the part that is kept.
void MakeTree(TypeTree& tree)
{
    memory::ChainedAllocator scratch(4096, kMemTempAlloc);
    Holder h{nullptr, scratch};
    TypeTreeBuilder builder(tree, 0);
    builder.TransferRoot(h, "AnimatorController");
}

// Finds fields through the tree instead of by position. The tests change the tree and leave the
// bytes alone to imitate a stream with other fields or an older version. The root name must match
// the one given in MakeTree.
ControllerConstant* ReadTolerant(const TypeTree& tree, const dynamic_array<uint8_t>& bytes, RuntimeBaseAllocator& allocator)
{
    SafeBinaryRead in;
    in.Init(tree.Root(), bytes.data(), bytes.size(), 0u);
    Holder h{nullptr, allocator};
    in.TransferRoot(h, "AnimatorController");
    return h.constant;
}

// The byte comparison at the end covers what the transfer stores, but it would miss a field that
// both writing and reading skip. The checks on single values in between catch that for the fields
// they name.
TEST(ControllerBlob, BothReadersRebuildTheBlobAndWriteItBackByteIdentical)
{
    StateMachineBuilder b;
    ControllerConstant* c = Sample(b);
    // The validator returns null for a sound blob and otherwise a text with the reason.
    // ASSERT_STREQ accepts null as equal to null alone, and it prints the reason on failure.
    ASSERT_STREQ(nullptr, controllerstore::ValidateControllerConstant(*c));
    const dynamic_array<uint8_t> bytes = Write(c, b.allocator);
    TypeTree tree;
    MakeTree(tree);
    for (int tolerant = 0; tolerant < 2; ++tolerant)
    {
        SCOPED_TRACE(tolerant ? "tolerant reader" : "sequential reader");
        // A new allocator for each pass keeps the two readers' results apart.
        memory::ChainedAllocator owner(1024, kMemAnimation);
        ControllerConstant* read = tolerant ? ReadTolerant(tree, bytes, owner) : ReadSequential(bytes, owner);
        ASSERT_NE(nullptr, read);
        EXPECT_STREQ(nullptr, controllerstore::ValidateControllerConstant(*read));
        ASSERT_EQ(2u, read->m_LayerCount);
        const LayerConstant& l1 = *read->m_LayerArray[1];
        EXPECT_EQ(1u, l1.m_StateMachineIndex);
        EXPECT_EQ(0xABCDu, l1.m_BodyMask.word2);
        EXPECT_FALSE(l1.m_IKPass);
        EXPECT_EQ(6u, l1.m_SkeletonMask->m_Data[1].m_PathHash);
        const StateMachineConstant& base = *read->m_StateMachineArray[0];
        const StateConstant& idle = *base.m_StateConstantArray[0];
        EXPECT_EQ(0.5f, idle.m_CycleOffset);
        EXPECT_TRUE(idle.m_Loop);
        const TransitionConstant& go = *idle.m_TransitionConstantArray[0];
        EXPECT_TRUE(go.m_HasExitTime);
        EXPECT_EQ(2, go.m_InterruptionSource);
        EXPECT_EQ(3u, go.m_ConditionConstantArray[1]->m_ConditionMode);
        const BlendTreeNodeConstant& blend = *base.m_StateConstantArray[1]->m_BlendTreeConstantArray[0]->m_NodeArray[0];
        EXPECT_EQ(1u, blend.m_Blend2dData->m_ChildNeighborListArray[0].m_NeighborArray[1]);
        EXPECT_EQ(0.75f, blend.m_Blend1dData->m_ChildThresholdArray[1]);
        EXPECT_TRUE(blend.m_BlendDirectData->m_NormalizedBlendValues);
        EXPECT_TRUE(base.m_SelectorStateConstantArray[0]->m_IsEntry);
        EXPECT_EQ(1.0f, read->m_DefaultValues->m_QuaternionValues[0].w);
        EXPECT_EQ(uint32_t(kBoolType), read->m_Values->m_ValueArray[2].m_Type);
        const dynamic_array<uint8_t> again = Write(read, owner);
        // Sizes are compared first, since std::equal with three iterators would run past the end
        // of a shorter second buffer.
        EXPECT_TRUE(bytes.size() == again.size() && std::equal(bytes.begin(), bytes.end(), again.begin()));
    }
}

TEST(ControllerBlob, RecordsTheStreamLacksTakeTheStoredDefaults)
{
    // Declared outside the inner block because the record made there is still examined after its
    // Holder and byte buffer are gone.
    memory::ChainedAllocator owner(1024, kMemAnimation);
    // No layers: the stream holds one count of 0 for them.
    ControllerConstant* empty = nullptr;
    {
        // Writes from a null constant. The nine counts of four bytes make 36 bytes, so the two
        // single records add no marker of their own to the stream.
        Holder h{nullptr, owner};
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        SequentialBinaryWrite out(bytes, 0);
        h.Transfer(out);
        empty = h.constant;
        // Layer, state-machine and parameter counts and the six default arrays.
        EXPECT_EQ(size_t(4 * (3 + 6)), bytes.size());
        EXPECT_EQ(0, bytes[0]);
    }
    // Writing made the single-record pointers.
    ASSERT_NE(nullptr, empty->m_Values.Get());
    ASSERT_NE(nullptr, empty->m_DefaultValues.Get());
    EXPECT_EQ(0u, empty->m_LayerCount);
    EXPECT_TRUE(empty->m_LayerArray.IsNull());

    // A state machine with one state, one transition and one node whose fields
    // the stored tree lacks: each record is made with its stored defaults.
    StateMachineBuilder b;
    ControllerConstant* c = b.New<ControllerConstant>();
    StateConstant* state = b.State(1, b.Clip(0));
    // The condition is stored with mode 2 while the default is 1, so the later check for 1 shows
    // that the stored value was not picked up. Clip 0 against the default 0xFFFFFFFF works the
    // same way.
    b.SetTransitions(state, {b.Transition(0, 0.0f, {b.Condition(2, 0)})});
    BlobArray<OffsetPtr<StateMachineConstant>> machines = b.Pointers(std::vector<StateMachineConstant*>{b.Machine({state})});
    c->m_StateMachineCount = 1;
    c->m_StateMachineArray = machines.data.Get();
    const dynamic_array<uint8_t> bytes = Write(c, b.allocator);
    TypeTree tree;
    MakeTree(tree);
    // Renaming leaves types and sizes as they were, so the tree still fits the bytes and the
    // reader can step over the unknown fields; m_Speed, for instance, becomes oldm_Speed. The four
    // arrays keep their names because the state, transition, condition and node are reached
    // through them.
    for (size_t i = 0; i < tree.NodeCount(); ++i)
    {
        const TypeTreeCursor node = tree.At(int32_t(i));
        const std::string type = node.GetTypeName();
        const std::string name = node.GetName();
        // Rename the fields so that the reader finds none of them.
        if (node.Parent() && (std::string(node.Parent().GetTypeName()) == "TransitionConstant" ||
                              std::string(node.Parent().GetTypeName()) == "StateConstant" ||
                              std::string(node.Parent().GetTypeName()) == "BlendTreeNodeConstant" ||
                              std::string(node.Parent().GetTypeName()) == "ConditionConstant") &&
            name.rfind("m_", 0) == 0 && name != "m_TransitionConstantArray" && name != "m_BlendTreeConstantArray" &&
            name != "m_NodeArray" && name != "m_ConditionConstantArray")
            node.SetName(("old" + name).c_str());
        (void)type;
    }
    ControllerConstant* read = ReadTolerant(tree, bytes, owner);
    ASSERT_NE(nullptr, read);
    const StateConstant& s = *read->m_StateMachineArray[0]->m_StateConstantArray[0];
    EXPECT_EQ(1.0f, s.m_Speed);
    EXPECT_TRUE(s.m_IKOnFeet);
    EXPECT_TRUE(s.m_WriteDefaultValues);
    EXPECT_EQ(0u, s.m_NameID);
    const TransitionConstant& t = *s.m_TransitionConstantArray[0];
    // 0.9 has no exact binary form, hence the tolerant comparison; the other float expected here,
    // 1.0, is exact.
    EXPECT_FLOAT_EQ(0.9f, t.m_ExitTime);
    EXPECT_TRUE(t.m_OrderedInterruption);
    EXPECT_FALSE(t.m_HasExitTime);
    EXPECT_EQ(0u, t.m_DestinationState);
    EXPECT_EQ(1u, t.m_ConditionConstantArray[0]->m_ConditionMode);
    const BlendTreeNodeConstant& node = *s.m_BlendTreeConstantArray[0]->m_NodeArray[0];
    // All bits set is the default for a clip ID; cast to int32_t, as ClipOf does, it gives -1, the
    // value that stands for no clip.
    EXPECT_EQ(0xFFFFFFFFu, node.m_ClipID);
    EXPECT_EQ(0xFFFFFFFFu, node.m_BlendEventID);
    // A node with no 2D data in the file still owns an empty record.
    ASSERT_NE(nullptr, node.m_Blend2dData.Get());
    // Both counts are unsigned, so a sum of 0 covers the two arrays in one check.
    EXPECT_EQ(0u, node.m_Blend2dData->m_ChildPositionArray.count + node.m_Blend2dData->m_ChildNeighborListArray.count);
}

TEST(ControllerBlob, OlderStatesDropTheirCycleOffsetAndMapClipIDsThroughLeafInfo)
{
    StateMachineBuilder b;
    ControllerConstant* c = Sample(b);
    const dynamic_array<uint8_t> bytes = Write(c, b.allocator);
    TypeTree tree;
    MakeTree(tree);
    // Lowers the version on the state nodes alone. The bytes still hold idle's cycle offset of
    // 0.5, so reading 0 shows that the version decided the result, while the speed of 2 shows that
    // other fields still come through.
    for (size_t i = 0; i < tree.NodeCount(); ++i)
        if (std::string(tree.At(int32_t(i)).GetTypeName()) == "StateConstant")
            tree.At(int32_t(i)).GetNodeMutable().m_Version = 1;
    memory::ChainedAllocator owner(1024, kMemAnimation);
    ControllerConstant* read = ReadTolerant(tree, bytes, owner);
    ASSERT_NE(nullptr, read);
    EXPECT_EQ(0.0f, read->m_StateMachineArray[0]->m_StateConstantArray[0]->m_CycleOffset);
    EXPECT_EQ(2.0f, read->m_StateMachineArray[0]->m_StateConstantArray[1]->m_Speed);

    // Leaf info: clip 7 appears in two entries; the last occurrence wins, and a
    // node without a match keeps its ID.
    StateConstant* state = b.State(1, b.Clip(7));
    BlendTreeNodeConstant* other = b.New<BlendTreeNodeConstant>();
    other->m_ClipID = 3;
    BlendTreeConstant* secondTree = b.New<BlendTreeConstant>();
    secondTree->m_NodeArray = b.Pointers(std::vector<BlendTreeNodeConstant*>{other});
    // Keeps the state's first tree and adds a second, so the remapping is checked on a state with
    // more than one tree.
    state->m_BlendTreeConstantArray = b.Pointers(std::vector<BlendTreeConstant*>{state->m_BlendTreeConstantArray[0].Get(), secondTree});
    dynamic_array<controllerstore::LeafInfoConstant> leaves(kMemTempAlloc);
    leaves.resize_initialized(2);
    const uint32_t first[] = {4, 7, 7};
    leaves[0].m_IDArray.assign(first, first + 3);
    leaves[0].m_IndexOffset = 10;
    const uint32_t second[] = {7, 9};
    leaves[1].m_IDArray.assign(second, second + 2);
    // A match yields the entry's offset plus the position in its ID list. Clip 7 could become 10 +
    // 1 = 11 or 10 + 2 = 12 from the first entry, but the second gives 20 + 0 = 20, and that later
    // match is the one kept.
    leaves[1].m_IndexOffset = 20;
    controllerstore::ApplyLeafInfo(*state, leaves);
    EXPECT_EQ(20u, state->m_BlendTreeConstantArray[0]->m_NodeArray[0]->m_ClipID);
    EXPECT_EQ(3u, other->m_ClipID);
}

TEST(ControllerBlob, ValidatorRefusesBrokenIndices)
{
    struct Case
    {
        const char* reason;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*damage)(ControllerConstant&);
    };
    // Each case makes one change to a valid sample. The indices move out of range: state machine 2
    // of two, default state 5 of two, bool value 1 of one. The last two clear a pointer while its
    // count still claims entries.
    const Case cases[] = {
        {"a layer names a state machine past the controller's", [](ControllerConstant& c) { c.m_LayerArray[1]->m_StateMachineIndex = 2; }},
        {"the default state is past the state machine's states", [](ControllerConstant& c) { c.m_StateMachineArray[0]->m_DefaultState = 5; }},
        {"a parameter names a default value past the controller's", [](ControllerConstant& c) { c.m_Values->m_ValueArray[2].m_Index = 1; }},
        {"a layer entry is empty", [](ControllerConstant& c) { c.m_LayerArray[0].Set(nullptr); }},
        {"the controller's state machines are missing", [](ControllerConstant& c) { c.m_StateMachineArray.Set(nullptr); }},
    };
    for (const Case& test : cases)
    {
        // The sample is rebuilt for each case, since the damage is done in place and would
        // otherwise carry over and hide the next reason.
        StateMachineBuilder b;
        ControllerConstant* c = Sample(b);
        test.damage(*c);
        // The texts must match exactly, so rewording a reason in the validator means changing it
        // in this table too. A null result fails the comparison without a crash.
        EXPECT_STREQ(test.reason, controllerstore::ValidateControllerConstant(*c));
    }
}
}
