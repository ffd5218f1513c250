// Serialized fields of a script object, as a script component's data in a
// serialized file holds them: read by the sequential reader, and by the
// tolerant reader against the class's own type tree.
#include "Fuzz/Targets/ScriptFieldsFuzzScripts.h"

namespace
{
TypeTree& RecordTree()
{
    static TypeTree* s_Tree = nullptr;
    if (s_Tree == nullptr)
    {
        s_Tree = new TypeTree();
        TypeTreeBuilder builder(*s_Tree, 0);
        builder.EnterField("Base", "Record", nullptr, 0);
        FuzzScripts::Record* sample = FuzzScripts::SampleRecord();
        TransferScriptObject(builder, sample, FuzzScripts::RecordClass());
        builder.LeaveField();
    }
    return *s_Tree;
}

// One tree per stored UI class, made from a fresh instance.
TypeTree& UITree(size_t index)
{
    // Kept for the whole run (never destroyed: the leak check at exit still finds them).
    static std::vector<TypeTree*>& s_Trees = *new std::vector<TypeTree*>();
    if (s_Trees.empty())
        for (sr::Class* klass : FuzzScripts::UIClasses())
        {
            TypeTree* tree = new TypeTree();
            TypeTreeBuilder builder(*tree, 0);
            builder.EnterField("Base", "UI", nullptr, 0);
            TransferScriptObject(builder, sr::NewObject(klass), klass);
            builder.LeaveField();
            s_Trees.push_back(tree);
        }
    return *s_Trees[index];
}

// The bytes as a stored UI component, by both readers.
void ReadAsUIClasses(const uint8_t* data, size_t size)
{
    const std::vector<sr::Class*> classes = FuzzScripts::UIClasses();
    for (size_t i = 0; i < classes.size(); ++i)
    {
        sr::Class* klass = classes[i];
        SequentialBinaryRead reader(data, size, 0);
        TransferScriptObject(reader, sr::NewObject(klass), klass);
        SafeBinaryRead safe;
        safe.Init(UITree(i).Root(), data, size, 0);
        if (safe.EnterField("Base", "UI", nullptr, kIgnoreTypeName) > 0)
        {
            TransferScriptObject(safe, sr::NewObject(klass), klass);
            safe.LeaveField();
        }
    }
}
}

SEDGE_FUZZ_INIT(ScriptFields)
{
    FuzzScripts::Start();
    RecordTree();
    UITree(0);
}

namespace
{
// Apart from the target so that no pointer to this input's objects stays in a live
// frame when the collector runs.
__attribute__((noinline)) void ReadRecords(const uint8_t* data, size_t size)
{
    FuzzScripts::Record* sequential = sr::New<FuzzScripts::Record>();
    SequentialBinaryRead reader(data, size, 0);
    TransferScriptObject(reader, sequential, FuzzScripts::RecordClass());

    FuzzScripts::Record* tolerant = sr::New<FuzzScripts::Record>();
    SafeBinaryRead safe;
    safe.Init(RecordTree().Root(), data, size, 0);
    if (safe.EnterField("Base", "Record", nullptr, kIgnoreTypeName) > 0)
    {
        TransferScriptObject(safe, tolerant, FuzzScripts::RecordClass());
        safe.LeaveField();
    }
    ReadAsUIClasses(data, size);
}
}

SEDGE_FUZZ_TARGET(ScriptFields)
{
    FuzzScripts::Start();
    ReadRecords(data, size);
    CollectFuzzScriptObjects();
    return 0;
}

SEDGE_FUZZ_SEEDS(ScriptFields)
{
    FuzzScripts::Start();
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    TransferScriptObject(writer, FuzzScripts::SampleRecord(), FuzzScripts::RecordClass());
    write("record", bytes.data(), bytes.size());
    FuzzScripts::Record* empty = sr::New<FuzzScripts::Record>();
    dynamic_array<uint8_t> emptyBytes(kMemTempAlloc);
    SequentialBinaryWrite emptyWriter(emptyBytes, 0);
    TransferScriptObject(emptyWriter, empty, FuzzScripts::RecordClass());
    write("empty-record", emptyBytes.data(), emptyBytes.size());
    for (sr::Class* klass : FuzzScripts::UIClasses())
    {
        dynamic_array<uint8_t> uiBytes(kMemTempAlloc);
        SequentialBinaryWrite uiWriter(uiBytes, 0);
        TransferScriptObject(uiWriter, sr::NewObject(klass), klass);
        write(("ui-" + klass->name).c_str(), uiBytes.data(), uiBytes.size());
    }
}
