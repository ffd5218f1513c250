/*
 * Registers a handful of small C++ types with the script runtime and checks, through its
 * reflection and invoke calls, that what comes back agrees with the C++ side. GameImage registers
 * the main types the first time it is called, and the fixture calls it before each of its tests,
 * so a test run alone still finds them. Most tests then look up a class, field or method by name,
 * use it on a fresh object and compare the result, the exception slot or the stack trace. Types
 * used by a single test are defined in images of their own inside that test or its helper. The
 * static counter on Piece and the class records last from one test to the next, so tests compare
 * differences rather than absolute counts.
 */
#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gc.h>

#include "Platform/ScriptRuntime/Tests/TestSupport.h"

namespace Game
{
// The class most tests work on: it has a by-ref parameter, two static overloads, a virtual method
// and methods that fail in different ways. Adding, moving or retyping a field changes the offsets
// and signatures that the tests spell out.
struct Piece : System::Object
{
    int32_t row;
    int32_t column;
    System::String* name;
    Piece* next;
    // Grows with every Piece or Queen constructed in the process and is never reset.
    static inline int32_t s_Count;
    static inline Piece* s_First;

    Piece() { ++s_Count; }
    virtual int32_t Value() { return 1; }
    // dColumn is read as a step and then overwritten with ten times the new column, so a caller
    // can tell a write-back from an untouched argument. From row 1 and column 2, steps 3 and 4
    // return 4 and leave 60 in dColumn.
    int32_t Move(int32_t dRow, int32_t& dColumn)
    {
        row += dRow;
        column += dColumn;
        dColumn = column * 10;
        return row;
    }
    // Joins both texts as UTF-8 and makes a new script string from the result. A null prefix or
    // name counts as empty text, because ToUtf8 gives "" for null.
    System::String* Describe(System::String* prefix) { return sr::Str((sr::ToUtf8(prefix) + sr::ToUtf8(name)).c_str()); }
    void Fail() { sr::Raise<System::InvalidOperationException>("cannot"); }
    // Throws a plain C++ exception instead of raising a script one, so that Invoke has to
    // translate it.
    void NativeFail() { throw std::runtime_error("boom"); }
    // Calls Fail through the runtime, as reflection would, and passes its exception on.
    void Relay()
    {
        System::Exception* inner = nullptr;
        // Passing &inner makes the exception from Fail come back here as an object instead of
        // unwinding through Relay.
        sr::Invoke(sr::FindMethod(GetClass(), "Fail"), this, nullptr, &inner);
        // Raising the same object again keeps the frames it already has: the tests expect the Fail
        // line first and then Relay.
        sr::Raise(inner);
    }
    static int32_t Add(int32_t a, int32_t b) { return a + b; }
    // Has a C++ name of its own so that &Piece::Add3 is unambiguous as a template argument; it is
    // registered as "Add" and forms an overload with the two-argument method.
    static int32_t Add3(int32_t a, int32_t b, int32_t c) { return a + b + c; }
};

// Overrides Value, so a call through Piece's method record can be told apart by its result, 9
// instead of 1. Extra exists on this class alone, for lookups limited to declared methods.
struct Queen : Piece
{
    int32_t Value() override { return 9; }
    int32_t Extra() { return 42; }
};

struct Marker : System::Attribute
{
    System::String* text;
    explicit Marker(System::String* t) { text = t; }
    Marker() {}
};

// A plain struct without the object header. It is registered as a value type, so it is boxed when
// an object is needed and its methods take the address of a value as target.
struct Vec2
{
    float x, y;
    float Length2() const { return x * x + y * y; }
    Vec2 Doubled() const { return Vec2{x * 2, y * 2}; }
    // True here because the struct holds two floats and no pointers; a pointer member added later
    // would make it false.
    static constexpr bool kPointerFree = true;
};

// Marker is defined before Piece, which carries it as an attribute, and Piece before Queen, which
// names it as parent.
void RegisterGame(sr::Image* image)
{
    sr::DefineClass<Marker, System::Attribute>(image, "Game", "Marker").Field("text", &Marker::text);
    sr::DefineValueType<Vec2>(image, "Game", "Vec2").Field("x", &Vec2::x).Field("y", &Vec2::y).Method<&Vec2::Length2>("Length2").Method<&Vec2::Doubled>("Doubled");
    // An Attribute call applies to what was declared just before it: the first one, ahead of any
    // field, marks the class, and the one after "name" marks that field. The order of the two
    // "Add" entries matters as well, since a lookup without an arity returns the first.
    sr::DefineClass<Piece, System::Object>(image, "Game", "Piece")
        .Attribute<Marker>("a piece")
        .Field("row", &Piece::row)
        .Field("column", &Piece::column)
        .Field("name", &Piece::name)
        .Attribute<Marker>("its name")
        .Field("next", &Piece::next)
        .StaticField("s_Count", &Piece::s_Count)
        .StaticField("s_First", &Piece::s_First)
        .VirtualMethod<&Piece::Value>("Value")
        .Method<&Piece::Move>("Move", {"dRow", "dColumn"})
        .Method<&Piece::Describe>("Describe", {"prefix"})
        .Method<&Piece::Fail>("Fail")
        .Method<&Piece::NativeFail>("NativeFail")
        .Method<&Piece::Relay>("Relay")
        .Method<&Piece::Add>("Add", {"a", "b"})
        .Method<&Piece::Add3>("Add", {"a", "b", "c"});
    // Only what Queen itself declares is listed. Move and the fields are found through the parent,
    // and with no attribute here its own attribute set is null.
    sr::DefineClass<Queen, Piece>(image, "Game", "Queen")
        .VirtualMethod<&Queen::Value>("Value")
        .Method<&Queen::Extra>("Extra");
}

sr::Image* GameImage()
{
    // The static local runs the lambda once, even if several threads arrive together, so the
    // classes are not defined again for each test.
    static sr::Image* image = [] {
        sr::Image* im = sr::GetOrCreateImage("Game.dll");
        RegisterGame(im);
        return im;
    }();
    return image;
}
}

using namespace Game;

class ScriptCoreTest : public ScriptRuntimeTest
{
protected:
    void SetUp() override { image = GameImage(); }
    sr::Image* image = nullptr;
};

// Both namespace and name must match, and a miss gives null. The record found by name must be the
// same pointer as the one ClassOf gives for the C++ type.
TEST_F(ScriptCoreTest, ClassesAreFoundByNamespaceAndName)
{
    sr::Class* piece = sr::FindClass(image, "Game", "Piece");
    sr::Class* queen = sr::FindClass(image, "Game", "Queen");
    ASSERT_NE(piece, nullptr);
    ASSERT_NE(queen, nullptr);
    EXPECT_EQ(piece, sr::ClassOf<Piece>());
    EXPECT_EQ(queen->parent, piece);
    EXPECT_EQ(piece->parent, sr::ClassOf<System::Object>());
    EXPECT_EQ(sr::FindClass(image, "Game", "Nope"), nullptr);
    EXPECT_EQ(sr::FindClass(image, "Other", "Piece"), nullptr);
    EXPECT_EQ(sr::FindClass(sr::CoreImage(), "System", "String"), sr::ClassOf<System::String>());
    EXPECT_TRUE(sr::IsSubclassOf(queen, piece));
    EXPECT_FALSE(sr::IsSubclassOf(piece, queen));
    // The size includes the object header, as sizeof does for a type derived from System::Object.
    EXPECT_EQ(piece->instanceSize, sizeof(Piece));
}

TEST_F(ScriptCoreTest, LayoutHasSixteenByteHeaderAndFieldOffsets)
{
    static_assert(sizeof(System::Object) == 16);
    // Looked up through Queen although Piece declares it, so the search has to climb to the base
    // class.
    sr::Field* row = sr::FindField(sr::ClassOf<Queen>(), "row");
    ASSERT_NE(row, nullptr);
    // The first field starts directly after the 16-byte header.
    EXPECT_EQ(row->offset, 16);
    EXPECT_EQ(row->type.Name(), "System.Int32");
    EXPECT_EQ(sr::FindField(sr::ClassOf<Piece>(), "name")->type.Name(), "System.String");
    EXPECT_EQ(sr::FindField(sr::ClassOf<Piece>(), "next")->type.GetClass(), sr::ClassOf<Piece>());
    sr::Field* y = sr::FindField(sr::ClassOf<Vec2>(), "y");
    EXPECT_EQ(y->offset, 20); // header included
    // 16 bytes of header plus two 4-byte floats, although sizeof(Vec2) itself is 8.
    EXPECT_EQ(sr::ClassOf<Vec2>()->instanceSize, 24u);

    Piece* p = sr::New<Piece>();
    p->column = 7;
    EXPECT_EQ(*static_cast<int32_t*>(sr::FindField(p->GetClass(), "column")->Address(p)), 7);
    EXPECT_EQ(p->GetClass(), sr::ClassOf<Piece>());

    auto* array = sr::Array<int32_t>::New(3);
    (*array)[2] = 5;
    // Elements start 32 bytes into the array object, so element 2 of an int32_t array lies at 32 +
    // 2 * 4 = 40.
    EXPECT_EQ(*reinterpret_cast<int32_t*>(reinterpret_cast<char*>(array) + 32 + 2 * 4), 5);
    EXPECT_EQ(array->GetClass()->name, "Int32[]");
    // This is the size of the elements this array holds; the next check asks how much room the
    // array class takes when it is itself an element.
    EXPECT_EQ(array->GetClass()->ElementSizeOfArray(), 4u);
    EXPECT_EQ(array->GetClass()->ArrayElementSize(), 8u); // an array is a reference
}

TEST_F(ScriptCoreTest, MethodsAreFoundByNameAndArity)
{
    sr::Class* piece = sr::ClassOf<Piece>();
    sr::Class* queen = sr::ClassOf<Queen>();
    // With no arity given, any parameter count matches.
    sr::Method* any = sr::FindMethod(piece, "Add");
    ASSERT_NE(any, nullptr);
    EXPECT_EQ(any->ParameterCount(), 2); // the first in declaration order
    EXPECT_EQ(sr::FindMethod(piece, "Add", 3)->ParameterCount(), 3);
    EXPECT_EQ(sr::FindMethod(piece, "Add", 4), nullptr);
    EXPECT_EQ(sr::FindMethod(queen, "Move", 2)->declaringClass, piece); // from the base class
    EXPECT_EQ(sr::FindMethod(queen, "Move", 2, sr::kFindDeclaredOnly), nullptr);
    EXPECT_NE(sr::FindMethod(queen, "Extra", 0, sr::kFindDeclaredOnly), nullptr);
    // An arity of -1 also means any count. Both overloads are static, so the instance-only search
    // finds nothing and the static-only one succeeds.
    EXPECT_EQ(sr::FindMethod(piece, "Add", -1, sr::kFindInstanceOnly), nullptr);
    EXPECT_NE(sr::FindMethod(piece, "Add", -1, sr::kFindStaticOnly), nullptr);
    EXPECT_EQ(sr::FindMethod(nullptr, "Add"), nullptr);

    sr::Method* move = sr::FindMethod(piece, "Move");
    // By-ref parameters carry a trailing & in the full name, and the return type is not part of
    // it.
    EXPECT_EQ(move->FullName(), "Game.Piece::Move(System.Int32,System.Int32&)");
    EXPECT_TRUE(move->parameters[1].type.byRef);
    EXPECT_EQ(move->parameters[1].name, "dColumn");
    EXPECT_EQ(move->returnType.Name(), "System.Int32");
    EXPECT_FALSE(move->IsStatic());
    EXPECT_TRUE(any->IsStatic());

    Queen* q = sr::New<Queen>();
    // Maps the record of the base method to the one that runs for this object, here the override
    // declared by Queen.
    EXPECT_EQ(sr::VirtualMethodOf(q, sr::FindMethod(piece, "Value"))->declaringClass, queen);
}

TEST_F(ScriptCoreTest, InvokeWithTypedArgumentsReturnsBoxedResult)
{
    Piece* p = sr::New<Piece>();
    p->row = 1;
    p->column = 2;
    p->name = sr::Str("pawn");
    int32_t dRow = 3, dColumn = 4;
    // Value arguments are passed by address. For the by-ref parameter that address is the caller's
    // own variable, which is why dColumn changes.
    void* args[] = {&dRow, &dColumn};
    // Starts as a non-null dummy to prove that a successful call clears the slot; with nullptr
    // here the check below would pass even if Invoke never wrote to it.
    System::Exception* exception = reinterpret_cast<System::Exception*>(1);
    System::Object* result = sr::Invoke(sr::FindMethod(p->GetClass(), "Move"), p, args, &exception);
    EXPECT_EQ(exception, nullptr);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetClass(), sr::ClassOf<int32_t>());
    // Row 1 plus 3 is the return value; column becomes 2 + 4 = 6, and ten times that is written
    // back.
    EXPECT_EQ(sr::Unbox<int32_t>(result), 4);
    EXPECT_EQ(dColumn, 60); // written back through the by-ref parameter

    // A reference argument goes into the array as the object pointer itself, not as the address of
    // a variable holding it.
    void* stringArgs[] = {sr::Str("white ")};
    result = sr::Invoke(sr::FindMethod(p->GetClass(), "Describe"), p, stringArgs, &exception);
    EXPECT_EQ(sr::ToUtf8(sr::Cast<System::String>(result)), "white pawn");

    int32_t a = 2, b = 5;
    void* staticArgs[] = {&a, &b};
    // A static method has no target, so null is accepted here.
    EXPECT_EQ(sr::Unbox<int32_t>(sr::Invoke(sr::FindMethod(p->GetClass(), "Add", 2), nullptr, staticArgs, &exception)), 7);

    // A virtual method invoked through the base record runs the override.
    Queen* q = sr::New<Queen>();
    EXPECT_EQ(sr::Unbox<int32_t>(sr::Invoke(sr::FindMethod(sr::ClassOf<Piece>(), "Value"), q, nullptr, &exception)), 9);

    // A value-type method takes the address of the value as its target.
    Vec2 v{3, 4};
    EXPECT_EQ(sr::Unbox<float>(sr::Invoke(sr::FindMethod(sr::ClassOf<Vec2>(), "Length2"), &v, nullptr, &exception)), 25.0f);
}

TEST_F(ScriptCoreTest, ValueResultsComeBackUnboxed)
{
    Queen* q = sr::New<Queen>();
    System::Exception* exception = nullptr;
    // The object and the method record are obtained before the first reading, so that only the
    // calls lie between the two readings.
    const sr::Method* value = sr::FindMethod(sr::ClassOf<Piece>(), "Value");
    // Nothing is allocated for a value result, whatever the number of calls.
    const size_t before = GC_get_total_bytes();
    int32_t sum = 0;
    for (int i = 0; i < 1000; ++i)
        sum += sr::InvokeAs<int32_t>(value, q, nullptr, &exception);
    EXPECT_EQ(GC_get_total_bytes(), before);
    // 1000 calls of Queen's override at 9 each; the base method would give 1000.
    EXPECT_EQ(sum, 9000);
    EXPECT_EQ(exception, nullptr);

    Vec2 v{3, 4};
    EXPECT_EQ(sr::InvokeAs<float>(sr::FindMethod(sr::ClassOf<Vec2>(), "Length2"), &v, nullptr, &exception), 25.0f);
    // A whole struct comes back by value: {3, 4} doubled is {6, 8}.
    const Vec2 doubled = sr::InvokeAs<Vec2>(sr::FindMethod(sr::ClassOf<Vec2>(), "Doubled"), &v, nullptr, &exception);
    EXPECT_EQ(doubled.x, 6.0f);
    EXPECT_EQ(doubled.y, 8.0f);
    Piece* p = sr::New<Piece>();
    p->name = sr::Str("rook");
    System::String* prefix = sr::Str("a ");
    void* args[] = {prefix};
    EXPECT_EQ(sr::ToUtf8(sr::InvokeAs<System::String*>(sr::FindMethod(p->GetClass(), "Describe"), p, args, &exception)), "a rook");

    // Exceptions and their traces come back as through Invoke; the result stays untouched.
    int32_t untouched = 77;
    // InvokeValue reports failure by returning false, and the caller's buffer must then keep its
    // 77.
    EXPECT_FALSE(sr::InvokeValue(sr::FindMethod(p->GetClass(), "Relay"), p, nullptr, &untouched, &exception));
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(sr::ToUtf8(exception->get_StackTrace()),
        "at Game.Piece:Fail () [0x00000] in: <unknown>:0\nat Game.Piece:Relay () [0x00000] in: <unknown>:0\n");
    EXPECT_EQ(untouched, 77);
    // The frames of Fail and Relay must be gone once the call has returned, even though it ended
    // in an exception.
    EXPECT_EQ(sr::CurrentStackTrace(), "");
}

// Covers each way a failure can start: raised by script code, thrown by C++, caused by a null
// target, or passed on from an inner call. The same exception variable is reused, so each check
// reads what the latest call stored.
TEST_F(ScriptCoreTest, ExceptionsComeBackThroughTheOutParameter)
{
    Piece* p = sr::New<Piece>();
    System::Exception* exception = nullptr;
    EXPECT_EQ(sr::Invoke(sr::FindMethod(p->GetClass(), "Fail"), p, nullptr, &exception), nullptr);
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(exception->GetClass(), sr::ClassOf<System::InvalidOperationException>());
    EXPECT_EQ(sr::ExceptionMessage(exception), "cannot");

    // A C++ exception in script code comes back as a script exception too.
    sr::Invoke(sr::FindMethod(p->GetClass(), "NativeFail"), p, nullptr, &exception);
    ASSERT_NE(exception, nullptr);
    // Searches for the text instead of comparing it whole, so the runtime may put more around the
    // C++ message.
    EXPECT_NE(sr::ExceptionMessage(exception).find("boom"), std::string::npos);

    // A null target of an instance method raises the null-reference exception.
    sr::Invoke(sr::FindMethod(p->GetClass(), "Fail"), nullptr, nullptr, &exception);
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(exception->GetClass(), sr::ClassOf<System::NullReferenceException>());

    // Script code catches with ordinary try/catch.
    bool caught = false;
    try
    {
        // A default Ref is null, and using it through -> raises a script exception that can be
        // caught instead of touching memory at address zero.
        sr::Ref<Piece> nothing;
        nothing->row = 1;
    }
    catch (const sr::ScriptException& e)
    {
        // Also asks for an unrelated type, since an Is that accepted everything would pass the
        // first half.
        caught = e.Is<System::NullReferenceException>() && !e.Is<System::ArgumentException>();
    }
    EXPECT_TRUE(caught);

    // A raised exception carries the script frames running at the raise, innermost first;
    // passing it on keeps them, and code outside script methods has none.
    sr::Invoke(sr::FindMethod(p->GetClass(), "Relay"), p, nullptr, &exception);
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(sr::ToUtf8(exception->get_StackTrace()),
        "at Game.Piece:Fail () [0x00000] in: <unknown>:0\nat Game.Piece:Relay () [0x00000] in: <unknown>:0\n");
    EXPECT_EQ(sr::CurrentStackTrace(), "");

    System::Exception* made = sr::NewException("mscorlib.dll", "System", "ArgumentException", "bad");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(sr::Is<System::ArgumentException>(made));
    EXPECT_EQ(sr::ExceptionMessage(made), "bad");
    // String exists but is not an exception class, so the result is null and not an object of the
    // wrong kind.
    EXPECT_EQ(sr::NewException("mscorlib.dll", "System", "String", "x"), nullptr);
    EXPECT_NE(sr::ExceptionMessage(sr::NewArgumentNullException("value")).find("value"), std::string::npos);
}

namespace
{
// Throws what is neither a script exception nor a C++ failure.
struct OddThrower : System::Object
{
    void ThrowNumber() { throw 42; }
    int32_t Fine() { return 7; }
};
}

// Only script exceptions, allocation failures and C++ failures come back
// through the out parameter; anything else goes on unwinding to the caller,
// and the traced frames are left as they were either way.
TEST_F(ScriptCoreTest, OtherThrowsUnwindThroughInvoke)
{
    // Static, so repeating the test in one process does not define the class a second time.
    static sr::Class* klass = sr::DefineClass<OddThrower, System::Object>(sr::GetOrCreateImage("OddThrower.dll"), "Odd", "Thrower")
        .Method<&OddThrower::ThrowNumber>("ThrowNumber")
        .Method<&OddThrower::Fine>("Fine");
    OddThrower* thrower = sr::New<OddThrower>();
    System::Exception* exception = nullptr;
    int32_t result = 0;
    // The thrown 42 is an int, and it must arrive as an int, not wrapped in a script exception.
    EXPECT_THROW(sr::Invoke(sr::FindMethod(klass, "ThrowNumber"), thrower, nullptr, &exception), int);
    EXPECT_THROW(sr::InvokeValue(sr::FindMethod(klass, "ThrowNumber"), thrower, nullptr, &result, &exception), int);
    // Both throws skipped the normal return path, so an empty trace shows that unwinding removed
    // the frames too.
    EXPECT_EQ(sr::CurrentStackTrace(), "");
    // An ordinary call on the same object must still work after the two throws.
    EXPECT_TRUE(sr::InvokeValue(sr::FindMethod(klass, "Fine"), thrower, nullptr, &result, &exception));
    EXPECT_EQ(result, 7);
    EXPECT_EQ(exception, nullptr);
}

namespace
{
// Used by the following test alone, so that its array class does not exist before the threads ask
// for it.
struct FirstArrays : System::Object
{
};
}

// The array class of an element class is made once, whichever threads ask for
// it first at the same moment; every array made meanwhile has it.
TEST_F(ScriptCoreTest, ThreadsMakingTheFirstArraysOfAClassShareOneArrayClass)
{
    static sr::Class* element = sr::DefineClass<FirstArrays, System::Object>(sr::GetOrCreateImage("FirstArrays.dll"), "Odd", "FirstArrays");
    constexpr int kThreads = 8;
    // Each thread writes only its own slot and the slots are read after the joins, so no lock is
    // needed.
    sr::Class* seen[kThreads] = {};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // The thread attaches before its first runtime call, and as the first local the scope
            // is also destroyed last.
            sr::ThreadAttachScope attach;
            ready.fetch_add(1);
            // Holds every thread until all eight have started, so that their requests fall as
            // close together as possible. Without the wait, the first thread could finish before
            // the last one begins and there would be no race to test.
            while (ready.load() < kThreads)
                std::this_thread::yield();
            seen[i] = sr::NewArrayOfClass(element, 3)->GetClass();
        });
    for (std::thread& t : threads)
        t.join();
    // Asked for only after the joins; a call before the threads start would create the array class
    // itself and leave them nothing to compete for.
    sr::Class* arrayClass = sr::ArrayClassOf(element, 1);
    ASSERT_NE(arrayClass, nullptr);
    EXPECT_EQ(arrayClass->elementClass, element);
    for (sr::Class* klass : seen)
        EXPECT_EQ(klass, arrayClass);
}

namespace
{
// Asks for the stack trace from inside script methods entered in different ways.
struct Tracer : System::Object
{
    // Shows up in the trace only when entered through the runtime. Called directly from another
    // method it is an ordinary C++ call and adds no frame.
    System::String* Here() { return sr::Str(sr::CurrentStackTrace().c_str()); }
    // A call that has returned leaves nothing behind in this method's frame.
    System::String* AfterCall()
    {
        System::Exception* exception = nullptr;
        sr::Invoke(sr::FindMethod(GetClass(), "Here"), this, nullptr, &exception);
        // A direct call, so the expected trace is the AfterCall line alone; a Here line would be
        // left over from the finished Invoke above.
        return Here();
    }
    // Enters itself through the runtime `depth` more times, then reports.
    System::String* Deep(int32_t depth)
    {
        if (depth == 0)
            return Here();
        // The argument is passed by address, and this local stays alive until the nested call
        // returns.
        int32_t less = depth - 1;
        void* args[] = {&less};
        System::Exception* exception = nullptr;
        return sr::InvokeAs<System::String*>(sr::FindMethod(GetClass(), "Deep"), this, args, &exception);
    }
};

// The test calls this before making its first Tracer, so the class is already defined by then.
sr::Class* TracerClass()
{
    static sr::Class* klass = sr::DefineClass<Tracer, System::Object>(sr::GetOrCreateImage("Tracer.dll"), "Odd", "Tracer")
        .Method<&Tracer::Here>("Here")
        .Method<&Tracer::AfterCall>("AfterCall")
        .Method<&Tracer::Deep>("Deep", {"depth"});
    return klass;
}

// Each frame in a trace ends with a newline, so the count equals the number of frames. Text after
// the last newline is not counted.
size_t LineCount(const std::string& text)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}
}

// The trace names the frames running now on this thread, innermost first, however deep.
TEST_F(ScriptCoreTest, StackTraceNamesTheRunningFramesOnly)
{
    sr::Class* klass = TracerClass();
    Tracer* tracer = sr::New<Tracer>();
    System::Exception* exception = nullptr;
    const char* here = "at Odd.Tracer:Here () [0x00000] in: <unknown>:0\n";
    EXPECT_EQ(sr::ToUtf8(sr::InvokeAs<System::String*>(sr::FindMethod(klass, "Here"), tracer, nullptr, &exception)), here);
    EXPECT_EQ(sr::ToUtf8(sr::InvokeAs<System::String*>(sr::FindMethod(klass, "AfterCall"), tracer, nullptr, &exception)),
        "at Odd.Tracer:AfterCall () [0x00000] in: <unknown>:0\n");

    int32_t depth = 100;
    void* args[] = {&depth};
    const std::string deep = sr::ToUtf8(sr::InvokeAs<System::String*>(sr::FindMethod(klass, "Deep"), tracer, args, &exception));
    // Depth runs from 100 down to 0, which makes 101 entries into Deep; the direct call of Here at
    // the bottom adds none.
    EXPECT_EQ(LineCount(deep), 101u);
    // Cuts out the first line with its newline. As the innermost frame it must be Deep, with its
    // parameter type in brackets.
    EXPECT_EQ(deep.substr(0, deep.find('\n') + 1), "at Odd.Tracer:Deep (System.Int32) [0x00000] in: <unknown>:0\n");

    // Another thread sees its own frames, not this one's.
    std::string other;
    std::thread worker([&] {
        sr::ThreadAttachScope attach;
        System::Exception* e = nullptr;
        // The trace is copied into a std::string while the thread is still attached, and read by
        // the main thread only after the join.
        other = sr::ToUtf8(sr::InvokeAs<System::String*>(sr::FindMethod(klass, "Here"), tracer, nullptr, &e));
    });
    worker.join();
    EXPECT_EQ(other, here);
    EXPECT_EQ(sr::CurrentStackTrace(), "");
}

TEST_F(ScriptCoreTest, CastsAndBoxing)
{
    System::Object* q = sr::New<Queen>();
    EXPECT_NE(sr::Cast<Piece>(q), nullptr);
    // As answers a mismatch with null, whereas Cast raises. A null reference passes through Cast
    // as null.
    EXPECT_EQ(sr::As<System::String>(q), nullptr);
    EXPECT_THROW(sr::Cast<System::String>(q), sr::ScriptException);
    EXPECT_EQ(sr::Cast<System::String>(nullptr), nullptr);

    System::Object* boxed = sr::Box(Vec2{1, 2});
    EXPECT_EQ(boxed->GetClass(), sr::ClassOf<Vec2>());
    EXPECT_EQ(sr::Unbox<Vec2>(boxed).y, 2.0f);
    // Unboxing needs a box of the requested type; a different type and a null reference both
    // raise.
    EXPECT_THROW(sr::Unbox<int32_t>(boxed), sr::ScriptException);
    EXPECT_THROW(sr::Unbox<int32_t>(nullptr), sr::ScriptException);

    auto* grid = sr::Array2D<int32_t>::New(9, 9);
    (*grid)(8, 7) = 3;
    EXPECT_EQ(grid->get_Rank(), 2);
    EXPECT_EQ(grid->GetLength(1), 9);
    EXPECT_EQ(grid->get_Length(), 81);
    // Rows are stored one after another: (8, 7) in a 9 by 9 grid is element 8 * 9 + 7 = 79 of 81.
    EXPECT_EQ(grid->data()[8 * 9 + 7], 3);
    EXPECT_THROW((*grid)(9, 0), sr::ScriptException);
    EXPECT_EQ(grid->GetClass()->name, "Int32[,]");

    auto* pieces = sr::Array<Piece*>::New(2);
    EXPECT_EQ(pieces->GetClass()->elementClass, sr::ClassOf<Piece>());
    // A length of 2 allows indexes 0 and 1, so 2 is the first one out of range; negative indexes
    // raise as well.
    EXPECT_THROW((*pieces)[2], sr::ScriptException);
    EXPECT_THROW((*pieces)[-1], sr::ScriptException);
    // Arrays of reference types are covariant: a Piece[] can be used where an Object[] is
    // expected.
    EXPECT_TRUE(sr::IsAssignableFrom(sr::ArrayClassOf(sr::ClassOf<System::Object>(), 1), pieces->GetClass()));
}

TEST_F(ScriptCoreTest, StringsRoundTripUtf8)
{
    const char* text = "b\xC3\xA9 \xF0\x9F\x98\x80!"; // é and a non-BMP emoji
    System::String* s = sr::Str(text);
    // Length counts UTF-16 units: b, é, the space, two for the emoji and the exclamation mark.
    EXPECT_EQ(s->get_Length(), 6); // the emoji is a surrogate pair
    // Index 3 is the first half of the surrogate pair.
    EXPECT_EQ(s->Chars()[3], 0xD83D);
    EXPECT_EQ(sr::ToUtf8(s), text);
    EXPECT_EQ(sr::ToUtf8(nullptr), "");
    // 0xFF never occurs in valid UTF-8 and turns into the replacement character U+FFFD, encoded as
    // EF BF BD. The literals are split because the letter a would otherwise be read as another hex
    // digit of the escape.
    EXPECT_EQ(sr::ToUtf8(sr::Str("\xFF" "a")), "\xEF\xBF\xBD" "a");
    EXPECT_TRUE(s->Equals(sr::Str(text)));
    EXPECT_EQ(s->GetHashCode(), sr::Str(text)->GetHashCode());
}

TEST_F(ScriptCoreTest, StaticsAttributesAndTypeObjects)
{
    sr::Class* piece = sr::ClassOf<Piece>();
    sr::Field* count = sr::FindField(piece, "s_Count");
    ASSERT_NE(count, nullptr);
    EXPECT_TRUE(count->IsStatic());
    // Other tests create pieces too, so only the growth by one is checked.
    int32_t before = Piece::s_Count;
    sr::New<Piece>();
    // A static field has no target object, hence the null; the address must be that of the C++
    // variable itself.
    EXPECT_EQ(*static_cast<int32_t*>(count->Address(nullptr)), before + 1);

    sr::Class* marker = sr::ClassOf<Marker>();
    EXPECT_TRUE(sr::AttributeSetHas(sr::AttributesOf(piece), marker));
    EXPECT_TRUE(sr::HasAttribute(sr::ClassOf<Queen>(), marker)); // inherited
    auto* instance = static_cast<Marker*>(sr::AttributeSetGet(sr::AttributesOf(piece), marker));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(sr::ToUtf8(instance->text), "a piece");
    EXPECT_TRUE(sr::FindField(piece, "name")->HasAttribute(marker));
    EXPECT_FALSE(sr::FindField(piece, "row")->HasAttribute(marker));
    // Only the class's own marker counts; the one on the name field belongs to that field.
    EXPECT_EQ(sr::AttributeSetConstruct(sr::AttributesOf(piece))->get_Length(), 1);
    // The direct set does not include inherited attributes, unlike HasAttribute above.
    EXPECT_EQ(sr::AttributesOf(sr::ClassOf<Queen>()), nullptr);

    System::Type* type = sr::TypeObjectOf(piece);
    // There is one type object per class, so the comparison is by pointer.
    EXPECT_EQ(type, sr::New<Piece>()->GetType());
    EXPECT_EQ(sr::ClassFromTypeObject(type), piece);
    EXPECT_EQ(sr::ToUtf8(type->get_FullName()), "Game.Piece");
    EXPECT_TRUE(type->IsAssignableFrom(sr::TypeObjectOf(sr::ClassOf<Queen>())));
}

TEST_F(ScriptCoreTest, InternalCallsResolveByFullSignatureThenShortName)
{
    // The unary plus turns the lambda into a plain function pointer, which can then be cast to an
    // address. The different results tell the two registrations apart.
    static auto full = +[]() { return 1; };
    static auto shortName = +[]() { return 2; };
    sr::RegisterInternalCall("Game.Board::Get(System.Int32)", reinterpret_cast<const void*>(full));
    sr::RegisterInternalCall("Game.Board::Get", reinterpret_cast<const void*>(shortName));
    EXPECT_EQ(sr::ResolveInternalCall("Game.Board::Get(System.Int32)"), reinterpret_cast<const void*>(full));
    // This signature was never registered, so the lookup falls back to the name without its
    // parameter list.
    EXPECT_EQ(sr::ResolveInternalCall("Game.Board::Get(System.Single)"), reinterpret_cast<const void*>(shortName));
    EXPECT_EQ(sr::ResolveInternalCall("Game.Board::Set(System.Int32)"), nullptr);
    // Creating a slot for an unknown name does not fail; the exception comes when it is used.
    sr::InternalCall<int (*)()> missing("Game.Board::Missing()");
    EXPECT_THROW(missing(), sr::ScriptException);
    sr::InternalCall<int (*)()> slot("Game.Board::Get(System.Int32)");
    // The first pair of brackets resolves the slot to a function pointer and the second calls that
    // function.
    EXPECT_EQ(slot()(), 1);
}

TEST_F(ScriptCoreTest, ReflectionInvokesWithBoxedArgumentsConvertedToParameterTypes)
{
    sr::Class* piece = sr::ClassOf<Piece>();
    // Selects the overload by its parameter classes, where FindMethod goes by count.
    sr::Method* add3 = sr::FindMethodByParameters(piece, "Add", {sr::ClassOf<int32_t>(), sr::ClassOf<int32_t>(), sr::ClassOf<int32_t>()});
    ASSERT_NE(add3, nullptr);
    EXPECT_EQ(add3->ParameterCount(), 3);
    EXPECT_EQ(sr::FindMethodByParameters(piece, "Add", {sr::ClassOf<float>()}), nullptr);

    // None of the boxes holds an int32_t, so each must be converted before the call: 1 + 2 + 3 =
    // 6.
    System::Object* args[] = {sr::Box<int64_t>(1), sr::Box<uint8_t>(2), sr::Box<double>(3.0)};
    System::Exception* exception = nullptr;
    EXPECT_EQ(sr::Unbox<int32_t>(sr::InvokeConverted(add3, nullptr, args, 3, &exception)), 6);
    EXPECT_EQ(exception, nullptr);

    // A by-reference parameter writes back into the boxed argument.
    Piece* p = sr::New<Piece>();
    System::Object* moveArgs[] = {sr::Box<int32_t>(1), sr::Box<int32_t>(2)};
    sr::InvokeConverted(sr::FindMethod(piece, "Move"), p, moveArgs, 2, &exception);
    // The new piece starts at column 0, so 0 + 2 = 2 and ten times that, 20, lands in the box.
    EXPECT_EQ(sr::Unbox<int32_t>(moveArgs[1]), 20);

    // Despite the variable's name this argument is valid. The piece has no name set, so Describe
    // joins the text with an empty one.
    System::Object* wrong[] = {sr::Str("x")};
    EXPECT_NE(sr::InvokeConverted(sr::FindMethod(piece, "Describe"), p, wrong, 1, &exception), nullptr);
    EXPECT_EQ(exception, nullptr); // a string is a string
    System::Object* notAString[] = {sr::New<Piece>()};
    sr::InvokeConverted(sr::FindMethod(piece, "Describe"), p, notAString, 1, &exception);
    ASSERT_NE(exception, nullptr);
    EXPECT_TRUE(sr::Is<System::ArgumentException>(exception));
    sr::InvokeConverted(add3, nullptr, args, 2, &exception); // wrong count
    EXPECT_TRUE(sr::Is<System::ArgumentException>(exception));

    EXPECT_EQ(piece->thisType.GetClass(), piece);
    // For an array type this gives the class of the elements, while the type's name keeps its
    // brackets.
    EXPECT_EQ(sr::ArrayClassOf(piece, 1)->thisType.ClassOrElementClass(), piece);
    EXPECT_EQ(sr::ArrayClassOf(piece, 1)->thisType.Name(), "Game.Piece[]");
}

namespace
{
// The handler is a plain function pointer and cannot capture anything, so it hands the exception
// to the test through this variable.
System::Exception* g_LastUnhandled = nullptr;
void RecordUnhandled(System::Exception* exception)
{
    g_LastUnhandled = exception;
}
}

TEST(ScriptRuntimeDomain, SingleDomainKeepsItsFirstName)
{
    sr::Domain* domain = sr::InitializeDomain("Sedge Root Domain");
    ASSERT_NE(domain, nullptr);
    EXPECT_EQ(sr::CurrentDomain(), domain);
    // A second call returns the existing domain and ignores the new name. The name check below
    // therefore also relies on nothing in the process having initialised the domain under another
    // name earlier.
    EXPECT_EQ(sr::InitializeDomain("Another"), domain);
    EXPECT_STREQ(domain->name, "Sedge Root Domain");
}

TEST(ScriptRuntimeDomain, UnhandledExceptionsReachTheInstalledHandler)
{
    auto* exception = sr::New<System::InvalidOperationException>(sr::Str("lost"));
    sr::SetUnhandledExceptionHandler(&RecordUnhandled);
    sr::HandleUnhandledException(exception);
    // The handler is removed again so that it does not stay installed for later tests.
    sr::SetUnhandledExceptionHandler(nullptr);
    EXPECT_EQ(g_LastUnhandled, exception);
    // Drops the reference so that the global does not keep the exception reachable.
    g_LastUnhandled = nullptr;
}
