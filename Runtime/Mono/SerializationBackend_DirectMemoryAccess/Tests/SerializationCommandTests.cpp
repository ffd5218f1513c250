// Command lists built for script classes declared into a test image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SerializationCommands.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"

namespace SerializeTest
{
template<class T>
using List = System::Collections::Generic::List<T>;

// Engine-side classes of the test: they live in their own image.
struct EObject : System::Object
{
    void* m_CachedPtr;
};
struct EBehaviour : EObject
{
    int32_t engineOwned; // never visited: the engine's classes hold no script fields
};
struct SerializeFieldAttribute : System::Attribute
{
};
struct SerializeReferenceAttribute : System::Attribute
{
};
struct FixedBufferAttribute : System::Attribute
{
};

enum class Color : int32_t
{
    Red,
};
// Its 64-bit underlying type is the case under test: the field big gets no command and one logged
// error.
enum class Big : int64_t
{
    Huge,
};
struct IShape
{
    virtual ~IShape() = default;
    virtual int32_t Corners() = 0;
};
struct Point
{
    float x;
    float y;
};
struct Buffer // the compiler's struct behind a fixed-size buffer
{
    int32_t FixedElementField;
    // Not declared to the runtime. It gives the struct its full size of four int32_t, 16 bytes,
    // while the metadata shows one element.
    int32_t rest[3];
};
struct Packet
{
    Buffer data;
    float weight;
};
struct Exposed // stands for an ExposedReference<T> instance
{
    EObject* defaultValue;
};
// The counterpart of Exposed: also a serializable generic instance, but under a name that earns no
// exception, so its field gets no command.
struct OtherGeneric
{
    int32_t value;
};
struct Item : System::Object
{
    int32_t count;
};
// Serializable but without fields, which tells the two builds apart: the full one keeps a nested
// command with nothing after it, the selective one drops it.
struct Empty : System::Object
{
};
struct Plain : System::Object // not marked serializable
{
    int32_t a;
};
struct Square : System::Object, IShape
{
    int32_t Corners() override { return 4; }
};
struct FakeList : System::Object // a "List`1" outside the core library
{
    sr::Array<int32_t>* _items;
};
struct Node : System::Object
{
    Node* next; // a class field of its own class
};
struct CycleB;
// CycleA and CycleB hold each other, so neither has a field of its own class and the own-class
// exclusion does not stop the walk. Only the depth limit does.
struct CycleA : System::Object
{
    CycleB* b;
};
struct CycleB : System::Object
{
    CycleA* a;
};
struct Owner : EObject
{
    CycleA* start;
};

struct Base : EBehaviour
{
    int32_t baseValue;
};
// Each member is one case of the field rules. The expected command lists follow the order in which
// RegisterGame declares these fields, so a new case needs a row at the matching place there.
struct Everything : Base
{
    int32_t number;
    float hidden;
    int32_t kept;
    Color color;
    Big big;
    System::String* text;
    Point point;
    Item* item;
    Plain* plain;
    EObject* target;
    sr::Array<int32_t>* numbers;
    sr::Array<Item*>* items;
    List<Item*>* itemList;
    List<Plain*>* plainList;
    sr::Array<IShape*>* shapes;
    sr::Array<Plain*>* plainReferences;
    IShape* shape;
    Packet packet;
    Exposed exposed;
    OtherGeneric other;
    FakeList* fakeList;
    Empty* empty;
    Node* node;
    int32_t readOnly;
    int32_t skipped;
    int32_t dotted;
    static inline int32_t s_Static;
};

// SetUp finds these classes again by the same namespace and name strings, so a rename here has to
// be made there as well.
void RegisterEngine(sr::Image* image)
{
    sr::DefineClass<EObject, System::Object>(image, "SedgeEngine", "Object").Field("m_CachedPtr", &EObject::m_CachedPtr, sr::kFieldPrivate);
    sr::DefineClass<EBehaviour, EObject>(image, "SedgeEngine", "MonoBehaviour").Field("engineOwned", &EBehaviour::engineOwned);
    sr::DefineClass<SerializeFieldAttribute, System::Attribute>(image, "SedgeEngine", "SerializeField");
    sr::DefineClass<SerializeReferenceAttribute, System::Attribute>(image, "SedgeEngine", "SerializeReference");
    sr::DefineClass<FixedBufferAttribute, System::Attribute>(image, "System.Runtime.CompilerServices", "FixedBufferAttribute");
}

void RegisterGame(sr::Image* image)
{
    using sr::kClassSerializable;
    sr::DefineEnum<Color>(image, "SerializeTest", "Color").EnumValue("Red", Color::Red);
    sr::DefineEnum<Big>(image, "SerializeTest", "Big").EnumValue("Huge", Big::Huge);
    sr::DefineInterface<IShape>(image, "SerializeTest", "IShape");
    sr::DefineValueType<Point>(image, "SerializeTest", "Point").Flags(kClassSerializable).Field("x", &Point::x).Field("y", &Point::y);
    sr::DefineValueType<Buffer>(image, "SerializeTest", "<data>e__FixedBuffer").Field("FixedElementField", &Buffer::FixedElementField);
    sr::DefineValueType<Packet>(image, "SerializeTest", "Packet")
        .Flags(kClassSerializable)
        .Field("data", &Packet::data)
        .Attribute<FixedBufferAttribute>()
        .Field("weight", &Packet::weight);
    sr::Class* exposed = sr::DefineValueType<Exposed>(image, "SedgeEngine", "ExposedReference`1")
                             .Flags(kClassSerializable)
                             .Field("defaultValue", &Exposed::defaultValue)
                             .Get();
    // Set by hand because DefineValueType declares an ordinary class, and the walk is to see a
    // generic instance. Together with its namespace and name this makes the exposed field nest its
    // defaultValue.
    exposed->isInflated = true;
    sr::Class* other = sr::DefineValueType<OtherGeneric>(image, "SerializeTest", "Other`1")
                           .Flags(kClassSerializable)
                           .Field("value", &OtherGeneric::value)
                           .Get();
    // Same flag as on the exposed reference, so the two differ in name only. No expected list has
    // a row for other or its value.
    other->isInflated = true;
    sr::DefineClass<Item, System::Object>(image, "SerializeTest", "Item").Flags(kClassSerializable).Field("count", &Item::count);
    sr::DefineClass<Empty, System::Object>(image, "SerializeTest", "Empty").Flags(kClassSerializable);
    sr::DefineClass<Plain, System::Object>(image, "SerializeTest", "Plain").Field("a", &Plain::a);
    sr::DefineClass<Square, System::Object>(image, "SerializeTest", "Square").Flags(kClassSerializable).Interface<IShape>();
    // Has the name and element argument of a list but lives in the test namespace and image. Its
    // field gets no command although the class is serializable, which shows that the name alone
    // does not make a list.
    sr::DefineGenericInstance<FakeList, System::Object>(image, "SerializeTest", "List`1", {sr::ClassOf<int32_t>()})
        .Flags(kClassSerializable)
        .Field("_items", &FakeList::_items);
    sr::DefineClass<Node, System::Object>(image, "SerializeTest", "Node").Flags(kClassSerializable).Field("next", &Node::next);
    sr::DefineClass<CycleA, System::Object>(image, "SerializeTest", "CycleA").Flags(kClassSerializable).Field("b", &CycleA::b);
    sr::DefineClass<CycleB, System::Object>(image, "SerializeTest", "CycleB").Flags(kClassSerializable).Field("a", &CycleB::a);
    sr::DefineClass<Owner, EObject>(image, "SerializeTest", "Owner").Field("start", &Owner::start);
    sr::DefineClass<Base, EBehaviour>(image, "SerializeTest", "Base").Field("baseValue", &Base::baseValue);
    // The optional third argument sets the field flags, and an attribute applies to the field
    // named just before it. So hidden and kept are both private, and only kept, which has
    // SerializeField, gets a command.
    sr::DefineClass<Everything, Base>(image, "SerializeTest", "Everything")
        .Field("number", &Everything::number)
        .Field("hidden", &Everything::hidden, sr::kFieldPrivate)
        .Field("kept", &Everything::kept, sr::kFieldPrivate)
        .Attribute<SerializeFieldAttribute>()
        .Field("color", &Everything::color)
        .Field("big", &Everything::big)
        .Field("text", &Everything::text)
        .Field("point", &Everything::point)
        .Field("item", &Everything::item)
        .Field("plain", &Everything::plain)
        .Field("target", &Everything::target)
        .Field("numbers", &Everything::numbers)
        .Field("items", &Everything::items)
        .Field("itemList", &Everything::itemList)
        .Field("plainList", &Everything::plainList)
        .Field("shapes", &Everything::shapes)
        .Attribute<SerializeReferenceAttribute>()
        .Field("plainReferences", &Everything::plainReferences)
        .Attribute<SerializeReferenceAttribute>()
        .Field("shape", &Everything::shape)
        .Attribute<SerializeReferenceAttribute>()
        .Field("packet", &Everything::packet)
        .Field("exposed", &Everything::exposed)
        .Field("other", &Everything::other)
        .Field("fakeList", &Everything::fakeList)
        .Field("empty", &Everything::empty)
        .Field("node", &Everything::node)
        .Field("readOnly", &Everything::readOnly, sr::kFieldPublic | sr::kFieldInitOnly)
        .Field("skipped", &Everything::skipped, sr::kFieldPublic | sr::kFieldNotSerialized)
        .Field("<dotted>k__Backing.Field", &Everything::dotted)
        .StaticField("s_Static", &Everything::s_Static);
}
}

namespace
{
// Distinct bodies keep the functions at distinct addresses.
int g_LastFunction;
template<int N>
void Fn(const SerializationCommand&, ScriptingTransferContext&)
{
    // A linker may fold functions with identical bodies into one address. Storing N prevents that;
    // otherwise comparing executors could not tell kInt from kFloat.
    g_LastFunction = N;
}
// The values index the table in F, so both must keep the same order: kInt is 1 and kNested, the
// last, is 14.
enum : int
{
    kInt = 1, kIntArray, kFloat, kFloatArray, kString, kStringArray, kIntFixed, kObject, kObjectArray,
    kArray, kNestedElement, kRefElement, kRef, kNested,
};
// Maps a number to its marker function. Entry 0 is null, so 0 in a traits or expected row means no
// executor. The index is not checked and must stay within 0 to 14; a new enumerator needs a new
// table entry.
constexpr SerializationCommandExecutor F(int n)
{
    constexpr SerializationCommandExecutor table[] = {nullptr, &Fn<1>, &Fn<2>, &Fn<3>, &Fn<4>, &Fn<5>, &Fn<6>, &Fn<7>,
        &Fn<8>, &Fn<9>, &Fn<10>, &Fn<11>, &Fn<12>, &Fn<13>, &Fn<14>};
    return table[n];
}

// Collects log messages while it lives. The callback is registered with the object's address, so a
// capture must stay in place and must exist before the build whose messages it is to see.
class LogCapture
{
public:
    LogCapture() { GetGlobalCallbacks().logMessage.Register(&OnLog, this); }
    ~LogCapture() { GetGlobalCallbacks().logMessage.Unregister(&OnLog, this); }
    struct Entry
    {
        std::string message, file;
    };
    std::vector<Entry> entries;
    // Counts entries that contain the text, not occurrences: a message holding it twice adds one.
    int Count(const std::string& text) const
    {
        int n = 0;
        for (const Entry& e : entries)
            n += e.message.find(text) != std::string::npos;
        return n;
    }

private:
    static void OnLog(const void* self, const LogEntryData& e, LogType, bool)
    {
        // The callback hands back the registered pointer as const. Casting that away is valid as
        // long as the captures themselves are declared non-const, as they are in the tests.
        const_cast<LogCapture*>(static_cast<const LogCapture*>(self))->entries.push_back({e.message, e.file});
    }
};

class SerializationCommandTest : public ::testing::Test
{
protected:
    // Runs once before the first test, and again when a test calls it to put the assembly table
    // back. On that second call the runtime start must report success too, or the assertion
    // returns before the table is set.
    static void SetUpTestSuite()
    {
        // The engine image comes first because the game classes derive from EObject and
        // EBehaviour.
        ASSERT_TRUE(StartScriptRuntimeForTests([] {
            SerializeTest::RegisterEngine(sr::GetOrCreateImage("SerializeTest.Engine.dll"));
            SerializeTest::RegisterGame(sr::GetOrCreateImage("SerializeTest.dll"));
        }));
        SetTestAssemblies({{"SerializeTest.Engine.dll", 0}, {"SerializeTest.dll", 2}});
    }

    // Each test has its own fixture object, so the trait entries start empty and are filled once
    // per test.
    void SetUp() override
    {
        sr::Image* engine = sr::FindImage("SerializeTest.Engine.dll");
        classes.engineObject = sr::FindClass(engine, "SedgeEngine", "Object");
        classes.serializeField = sr::FindClass(engine, "SedgeEngine", "SerializeField");
        classes.serializeReference = sr::FindClass(engine, "SedgeEngine", "SerializeReference");
        classes.monoBehaviour = sr::FindClass(engine, "SedgeEngine", "MonoBehaviour");
        classes.fixedBufferAttribute = sr::FindClass(engine, "System.Runtime.CompilerServices", "FixedBufferAttribute");
        classes.multicastDelegate = FindCoreLibraryClass("System", "MulticastDelegate");
        // Stops on a failed lookup here, before a null class could show up as puzzling differences
        // in the command lists.
        ASSERT_TRUE(classes.engineObject && classes.serializeField && classes.serializeReference && classes.fixedBufferAttribute);

        // Each type gets its own flag bit, so the flags of a command show which entry it came
        // from. Int is the type with a fixed-buffer executor, which Packet::data needs.
        AddTraits(sr::ClassOf<int32_t>(), kInt, kIntArray, kIntFixed, 0x10, true);
        // Float is the one value type marked not relevant. That is what makes the selective list
        // differ from the full one for point and weight.
        AddTraits(sr::ClassOf<float>(), kFloat, kFloatArray, 0, 0x20, false);
        AddTraits(sr::ClassOf<System::String>(), kString, kStringArray, 0, 0x40, true);
        // The values stand in the same order as in AddTraits: class, single, array and
        // fixed-buffer executor, flags, relevance.
        traits.objectReference = {classes.engineObject, F(kObject), F(kObjectArray), nullptr, 0x100, 1};
        // Arrays and lists share this executor, and the element's own function goes into
        // elementExecutor. So numbers is expected as kArray with kIntArray.
        traits.listExecutor = F(kArray);
        // No class is tied to this entry or the next. An object alone uses the first executor, an
        // array element the second: item gives kNested, items gives kNestedElement.
        traits.nestedObject = {nullptr, F(kNested), F(kNestedElement), nullptr, 0, 0};
        traits.managedReference = {nullptr, F(kRef), F(kRefElement), nullptr, 0, 0};
    }

    void AddTraits(sr::Class* klass, int single, int array, int fixed, uint32_t flags, bool relevant)
    {
        traits.entries.push_back({klass, F(single), F(array), F(fixed), flags, uint8_t(relevant ? 1 : 0)});
    }

    // Searches only the game image and the SerializeTest namespace, so neither the engine classes
    // nor the exposed reference can be found through it.
    static sr::Class* Klass(const char* name) { return sr::FindClass(sr::FindImage("SerializeTest.dll"), "SerializeTest", name); }

    // Walks one class and returns its commands. The context points at the fixture's classes and
    // traits, so SetUp must have filled both.
    SerializationCommandList Build(const char* className, bool selective)
    {
        // The selective list is the remapper's for transfer flag 0x1 clear.
        ScriptFieldWalkContext context;
        context.klass = Klass(className);
        context.core = &classes;
        context.key = selective ? RemapCommandListKey(0) : CommandListKey(kSlotSequentialBinaryRead);
        context.traits = &traits;
        SerializationCommandList list;
        WalkScriptClassFields(context, list, false, nullptr);
        return list;
    }

    CoreSerializationClasses classes;
    TransferFunctionScriptingTraitsCache traits;
};

// One expected command. The functions are indexes for F with 0 for none, and elementClass is null
// unless the elements have a named class.
struct Expected
{
    const char* field;
    int function;
    int elementFunction;
    int following;
    bool managedReference;
    uint32_t flags;
    const char* elementClass;
};

void ExpectCommands(const SerializationCommandList& list, const std::vector<Expected>& expected)
{
    // A wrong count ends the helper before the loop could index past the end of the commands. Only
    // the helper returns; the calling test goes on.
    ASSERT_EQ(list.commands.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const SerializationCommand& c = list.commands[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(std::string("command ") + std::to_string(i) + " " + e.field);
        EXPECT_STREQ(c.fieldName, e.field);
        EXPECT_EQ(c.executor, F(e.function));
        EXPECT_EQ(c.elementExecutor, F(e.elementFunction));
        // The count covers the whole nested block, deeper levels included, not just direct
        // children. In the depth test the first of eight commands therefore has 7.
        EXPECT_EQ(c.nestedCommandCount, e.following);
        EXPECT_EQ(c.isManagedReference != 0, e.managedReference);
        EXPECT_EQ(c.metaFlags, e.flags);
        // Two null strings compare equal here, while null and an empty string do not.
        EXPECT_STREQ(c.elementClassName, e.elementClass);
        // Must hold before the next line, which reads the offset through the field.
        ASSERT_NE(c.field, nullptr);
        EXPECT_EQ(c.fieldOffset, ManagedFieldOffset(c.field));
    }
}

TEST_F(SerializationCommandTest, FullBuildEmitsEveryTransferableFieldInOrder)
{
    // Created before the build, since the enum error is logged while the list is being made.
    LogCapture log;
    const SerializationCommandList list = Build("Everything", false);
    // The rows of a nested class follow its field's row: point counts 2, for x and y. For an array
    // or list they describe one element, so items is followed by a single count whatever its
    // length. Declared fields without a row, such as hidden, plain, plainList, plainReferences,
    // other and readOnly, are expected to be left out, as is engineOwned.
    ExpectCommands(list, {
        {"baseValue", kInt, 0, 0, false, 0x10, nullptr}, // the base class first
        {"number", kInt, 0, 0, false, 0x10, nullptr},
        {"kept", kInt, 0, 0, false, 0x10, nullptr},      // private with SerializeField
        {"color", kInt, 0, 0, false, 0x10, nullptr},     // enum as its underlying type
        {"text", kString, 0, 0, false, 0x40, nullptr},
        {"point", kNested, 0, 2, false, 0, nullptr},
        {"x", kFloat, 0, 0, false, 0x20, nullptr},
        {"y", kFloat, 0, 0, false, 0x20, nullptr},
        {"item", kNested, 0, 1, false, 0, nullptr},
        {"count", kInt, 0, 0, false, 0x10, nullptr},
        {"target", kObject, 0, 0, false, 0x100, nullptr}, // engine-object entry
        {"numbers", kArray, kIntArray, 0, false, 0x10, nullptr},
        {"items", kArray, kNestedElement, 1, false, 0, "Item"},
        {"count", kInt, 0, 0, false, 0x10, nullptr},
        {"itemList", kArray, kNestedElement, 1, false, 0, "Item"},
        {"count", kInt, 0, 0, false, 0x10, nullptr},
        {"shapes", kArray, kRefElement, 0, true, 0, "IShape"},
        {"shape", kRef, 0, 0, true, 0, nullptr},
        {"packet", kNested, 0, 2, false, 0, nullptr},
        {"data", kIntFixed, 0, 0, false, 0x10 | kSerializationCommandFixedBuffer, nullptr},
        {"weight", kFloat, 0, 0, false, 0x20, nullptr},
        {"exposed", kNested, 0, 1, false, 0, nullptr}, // the exposed-reference generic
        {"defaultValue", kObject, 0, 0, false, 0x100, nullptr},
        {"empty", kNested, 0, 0, false, 0, nullptr},   // kept with no following commands
        {"node", kNested, 0, 0, false, 0, nullptr},    // its own-class field is left out
    });
    // The 64-bit enum is refused with one error naming the field.
    ASSERT_EQ(log.Count("Unsupported enum type"), 1);
    // Other messages may be logged during the build, so only the enum error is examined for field,
    // class and source file.
    for (const LogCapture::Entry& e : log.entries)
    {
        if (e.message.find("Unsupported enum type") == std::string::npos)
            continue;
        EXPECT_NE(e.message.find("'big'"), std::string::npos);
        EXPECT_NE(e.message.find("'Everything'"), std::string::npos);
        EXPECT_EQ(e.file, kEmitSerializationCommandsSource);
    }
    // The self-referencing node field is cut by the own-class rule, so this class never reaches
    // the depth limit.
    EXPECT_EQ(list.depthWarning, 0);
}

TEST_F(SerializationCommandTest, SelectiveBuildKeepsOnlyRelevantEntries)
{
    // Relevance is decided per field, then per block. In packet only weight drops, so its count
    // falls from 2 to 1; point loses both floats and its own row with them. Of the managed
    // references, shape keeps its row and the array shapes has none.
    const SerializationCommandList list = Build("Everything", true);
    // Float entries are not relevant: a nested class of floats disappears, and so
    // does a nested class without commands; managed references are full-build only.
    ExpectCommands(list, {
        {"baseValue", kInt, 0, 0, false, 0x10, nullptr},
        {"number", kInt, 0, 0, false, 0x10, nullptr},
        {"kept", kInt, 0, 0, false, 0x10, nullptr},
        {"color", kInt, 0, 0, false, 0x10, nullptr},
        {"text", kString, 0, 0, false, 0x40, nullptr},
        {"item", kNested, 0, 1, false, 0, nullptr},
        {"count", kInt, 0, 0, false, 0x10, nullptr},
        {"target", kObject, 0, 0, false, 0x100, nullptr},
        {"numbers", kArray, kIntArray, 0, false, 0x10, nullptr},
        {"items", kArray, kNestedElement, 1, false, 0, "Item"},
        {"count", kInt, 0, 0, false, 0x10, nullptr},
        {"itemList", kArray, kNestedElement, 1, false, 0, "Item"},
        {"count", kInt, 0, 0, false, 0x10, nullptr},
        {"shape", kRef, 0, 0, true, 0, nullptr},
        {"packet", kNested, 0, 1, false, 0, nullptr},
        {"data", kIntFixed, 0, 0, false, 0x10 | kSerializationCommandFixedBuffer, nullptr},
        {"exposed", kNested, 0, 1, false, 0, nullptr},
        {"defaultValue", kObject, 0, 0, false, 0x100, nullptr},
    });
}

TEST_F(SerializationCommandTest, ClassesOutsideTheScriptAssembliesAreNotNested)
{
    // Drop the game assembly from the manager: its classes no longer qualify.
    SetTestAssemblies({{"SerializeTest.Engine.dll", 0}});
    const SerializationCommandList list = Build("Everything", false);
    // Restores the game assembly before any check, so a failing expectation cannot leave the table
    // reduced for the tests that run later.
    SetUpTestSuite();
    // Plain values and the engine object stay; a managed-reference field does not
    // ask about its class; nested classes and reference arrays are gone.
    std::vector<std::string> fields;
    // Names are enough here: with no nested class left, each command stands for one field of the
    // object itself.
    for (const SerializationCommand& c : list.commands)
        fields.push_back(c.fieldName);
    EXPECT_EQ(fields, (std::vector<std::string>{"baseValue", "number", "kept", "color", "text", "target", "numbers", "shape"}));
}

TEST_F(SerializationCommandTest, DepthLimitIsReportedOncePerBuild)
{
    LogCapture log;
    const SerializationCommandList list = Build("Owner", false);
    // Owner.start is depth 0 and each further step adds one, so depths 0 to 7 give commands.
    // CycleB.a at depth 8 is the field that is cut and named in the message.
    EXPECT_EQ(list.depthWarning, 1);
    EXPECT_EQ(log.Count("Serialization depth limit 7 exceeded at 'SerializeTest::CycleB.a'"), 1);
    // The cut field first, then each enclosing field up to the object's own.
    EXPECT_EQ(log.Count("Serialization hierarchy:\n8: SerializeTest::CycleB.a\n7: SerializeTest::CycleA.b\n"
                        "6: SerializeTest::CycleB.a\n5: SerializeTest::CycleA.b\n4: SerializeTest::CycleB.a\n"
                        "3: SerializeTest::CycleA.b\n2: SerializeTest::CycleB.a\n1: SerializeTest::CycleA.b\n"
                        "0: SerializeTest::Owner.start\n"), 1);
    // start, then b and a alternating down to the limit, each nesting the rest.
    ASSERT_EQ(list.commands.size(), 8u);
    // Every command nests all that follow it, so the counts run 7, 6, 5 and so on down to 0 for
    // the last one.
    for (size_t i = 0; i < list.commands.size(); ++i)
    {
        EXPECT_EQ(list.commands[i].executor, F(kNested));
        EXPECT_EQ(list.commands[i].nestedCommandCount, int32_t(list.commands.size() - 1 - i));
    }
}

TEST_F(SerializationCommandTest, ShouldTransferFieldExclusions)
{
    sr::Class* everything = Klass("Everything");
    // The node case is expected to pass because Everything declares it; a field of type Node is
    // refused only inside Node itself, as the end of this test checks.
    struct Case
    {
        const char* field;
        bool expected;
    } cases[] = {
        {"number", true}, {"hidden", false}, {"kept", true}, {"readOnly", false}, {"skipped", false},
        {"<dotted>k__Backing.Field", false}, {"s_Static", false}, {"node", true},
    };
    for (const Case& c : cases)
    {
        sr::Field* f = nullptr;
        for (sr::Field* candidate : everything->fields)
            if (candidate->name == c.field)
                f = candidate;
        // Without a match the code below would use a null field, so a misspelled case name ends
        // the test and is printed.
        ASSERT_NE(f, nullptr) << c.field;
        // The rule is asked directly, without a walk, so the test fills in the field description
        // by hand from the runtime's metadata.
        ScriptFieldNode info;
        info.field = f;
        info.name = ManagedFieldName(f);
        info.type = ManagedFieldType(f);
        info.fieldClass = info.type->GetClass();
        info.declaringClass = everything;
        info.typeKind = ScriptingTypeKindOfClass(info.fieldClass);
        info.attributeFlags = ManagedFieldFlags(f);
        info.core = &classes;
        // A new list for each case keeps anything one call may record in it from reaching the
        // next.
        SerializationCommandList list;
        EXPECT_EQ(ShouldTransferField(list, everything, 0, info, classes), c.expected) << c.field;
    }
    // A class field of its own class is left out.
    sr::Class* node = Klass("Node");
    ScriptFieldNode info;
    info.field = node->fields[0];
    info.name = "next";
    // Field class and declaring class are the same here, which is the condition being tested. The
    // field is public and its class serializable, so no other exclusion in this test explains the
    // refusal.
    info.fieldClass = node;
    info.declaringClass = node;
    info.typeKind = ScriptingTypeKindOfClass(node);
    info.attributeFlags = sr::kFieldPublic;
    SerializationCommandList list;
    EXPECT_FALSE(ShouldTransferField(list, node, 0, info, classes));
}
}
