/*
 * Supplies ready-made game objects and two kinds of component whose callbacks can be logged or
 * hooked by a test. TableComponent poses as whichever class its type record names, while
 * TestBehaviour joins the real update managers and logs its calls as "name:call". The fixtures
 * call EnsureEngine before they create any of these. The static logs and the factories set here
 * are shared between tests.
 */
#pragma once
// Helpers shared by the game-object, behaviour and object-utility tests.
#include <functional>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

namespace gameobject_test
{
// Fixtures run this before each test, so both calls have to cope with an engine that is already
// up.
inline void EnsureEngine()
{
    InitializeEngineNoGraphics();
    InitializeEngineGraphics();
}

using LogCapture = TestLogCapture;

// A component standing in for a class of the class table (its record is given
// at creation), so the rules can be exercised on real records.
class TableComponent : public Sedge::Component
{
public:
    TableComponent(MemLabelId label, const TypeRecord* record)
        : Sedge::Component(label, kCreateObjectDefault), m_Record(record) {}
    ~TableComponent() override
    {
        if (s_DeleteLog != nullptr && !label.empty())
            s_DeleteLog->push_back(label);
    }
    // Shared by all instances and not owned, so a test must set it back to null before its vector
    // goes away. Components without a label are not logged.
    static inline std::vector<std::string>* s_DeleteLog = nullptr;
    std::string label;
    // Type checks see the given record, but the C++ object is still a TableComponent and must not
    // be cast to the class that the record names.
    const TypeRecord* GetTypeRecord() const override { return m_Record; }
    void WillDestroy() override { if (onWillDestroy) onWillDestroy(); }
    void Deactivate(int mode) override { if (onDeactivate) onDeactivate(mode); }
    // Reading has to follow the same order, base part, ref, value, because the bytes are taken in
    // sequence.
    void WriteBinary(SequentialBinaryWrite& t) override { Sedge::Component::WriteBinary(t); t.Transfer(ref, "ref"); t.Transfer(value, "value"); }
    void ReadBinary(SequentialBinaryRead& t) override { Sedge::Component::ReadBinary(t); t.Transfer(ref, "ref"); t.Transfer(value, "value"); }
    // Only ref is remapped, since value is a plain number and not an id.
    void RemapInstanceIDs(InstanceIDRemapTransfer& t) override { Sedge::Component::RemapInstanceIDs(t); t.Transfer(ref, "ref"); }
    void AwakeFromLoad(AwakeFromLoadMode mode) override
    {
        // Set before the hook runs, so onAwake already sees the current mode. It stays -1 until
        // the first awake.
        lastAwake = int(mode);
        if (s_AwakeLog != nullptr)
            s_AwakeLog->push_back(value);
        if (onAwake)
            onAwake();
    }
    // While set, each awake appends the component's value.
    static inline std::vector<int32_t>* s_AwakeLog = nullptr;

    std::function<void()> onWillDestroy;
    std::function<void(int)> onDeactivate;
    std::function<void()> onAwake;
    PPtr<Object> ref;
    int32_t value = 0;
    int lastAwake = -1;

private:
    const TypeRecord* m_Record;
};

// The class id is a template argument because the factory is a plain function pointer that
// receives only a label and a mode.
template<int ClassID>
Object* ProduceTableComponent(MemLabelId label, ObjectCreationMode)
{
    return SEDGE_NEW(TableComponent, label)(label, FindTypeRecordByClassID(ClassID));
}

// Gives a table class without a C++ implementation a factory for the tests.
template<int ClassID>
const TypeRecord* EnableTableClass()
{
    // The table hands out const records, hence the cast. The factory stays in place after the
    // test. An unknown id gives null, and an abstract class is returned without a factory.
    TypeRecord* record = const_cast<TypeRecord*>(FindTypeRecordByClassID(ClassID));
    if (record != nullptr && !record->isAbstract)
        record->factory = &ProduceTableComponent<ClassID>;
    return record;
}

// A behaviour that joins the three managers and records its calls.
class TestBehaviour : public Behaviour
{
public:
    explicit TestBehaviour(std::string name_, std::vector<std::string>* log_ = nullptr, int order_ = 0)
        : Behaviour(kMemBaseObject, kCreateObjectDefault), name(std::move(name_)), log(log_), order(order_),
          updateNode(this), fixedNode(this), lateNode(this) {}

    void JoinUpdateManagers() override
    {
        GetBehaviourManager().AddBehaviour(updateNode, order);
        GetFixedBehaviourManager().AddBehaviour(fixedNode, order);
        GetLateBehaviourManager().AddBehaviour(lateNode, order);
    }
    void LeaveUpdateManagers() override
    {
        // All three must go together, or a manager would keep calling a behaviour that has left.
        updateNode.RemoveFromList();
        fixedNode.RemoveFromList();
        lateNode.RemoveFromList();
    }
    void Update() override { Record("Update"); if (onUpdate) onUpdate(); }
    void FixedUpdate() override { Record("FixedUpdate"); }
    void LateUpdate() override { Record("LateUpdate"); }
    void AwakeFromLoad(AwakeFromLoadMode mode) override
    {
        // Logged with the mode's number, such as "Awake8", and before the base class runs, so
        // entries caused by the base follow it.
        Record("Awake" + std::to_string(int(mode)));
        Behaviour::AwakeFromLoad(mode);
    }
    void Deactivate(int mode) override
    {
        Record("Deactivate");
        // The hook runs while the deactivation is still under way, which lets a test call back
        // into the game object at that moment.
        if (onDeactivate) onDeactivate();
        Behaviour::Deactivate(mode);
    }
    void WillDestroy() override { Record("WillDestroy"); if (onWillDestroy) onWillDestroy(); }
    void Record(const std::string& what)
    {
        ++calls;
        if (log != nullptr)
            log->push_back(name + ":" + what);
    }

    std::string name;
    std::vector<std::string>* log;
    int order;
    int calls = 0;
    // One node for each manager, because the behaviour sits in three lists at once.
    BehaviourListNode updateNode, fixedNode, lateNode;
    std::function<void()> onUpdate, onDeactivate, onWillDestroy;
};

// The behaviour gets its instance id here, since references are stored by id. It belongs to the
// caller until a game object takes it.
inline TestBehaviour* NewBehaviour(const std::string& name, std::vector<std::string>* log = nullptr, int order = 0)
{
    TestBehaviour* b = SEDGE_NEW(TestBehaviour, kMemBaseObject)(name, log, order);
    Object::AssignNewInstanceID(b);
    return b;
}

inline GameObject* NewGameObject(const char* name, bool active = true)
{
    // Reset comes before the name so that it cannot wipe it, and activation comes last, on an
    // object that is already awake.
    GameObject* go = Object::Produce<GameObject>();
    go->Reset();
    go->SetName(name);
    go->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    if (active)
        go->Activate();
    return go;
}

// Going by id works after the object is gone, when a pointer could no longer be used.
inline bool IsAlive(int32_t id) { return Object::IDToPointer(id) != nullptr; }
}
