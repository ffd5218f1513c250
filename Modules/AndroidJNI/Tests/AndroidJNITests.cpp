// The Java bridge through its script classes and the engine's internal calls:
// with no Java virtual machine every call answers its empty result, and the
// script half (guarded calls, handles, signatures, conversions, proxies) works
// over those answers. A few calls are replaced by recording ones so that the
// pending-exception path and the release counts can be watched.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Modules/AndroidJNI/Public/AndroidJNIBindingsHelpers.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/AndroidJNIModule/AndroidJNI.h"
#include "ScriptAPI/AndroidJNIModule/AndroidJNIHelper.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

namespace JniTest
{
namespace S = SedgeEngine;

// Filled by the PingProxy methods in the order they run and emptied by SetUp, so a test can
// compare the whole list and also prove that a method did not run.
std::vector<std::string> g_Calls;

// A proxy with one method of each kind; only the public instance one answers Java.
struct PingProxy : S::JavaInterfaceProxy
{
    PingProxy() : S::JavaInterfaceProxy(sr::Str("org.sedge.test.Ping")) {}
    // Answers a number other than its argument, so a result cannot be mistaken for the input: 41
    // is logged as "Ping 41" and answered as 42.
    int32_t Ping(int32_t n)
    {
        g_Calls.push_back("Ping " + std::to_string(n));
        return n + 1;
    }
    // Logs whether the handle was null, which shows that a null argument both selected this method
    // and arrived as null.
    void Nothing(S::JavaObjectHandle* handle) { g_Calls.push_back(handle == nullptr ? "Nothing null" : "Nothing handle"); }
    void Secret() { g_Calls.push_back("Secret"); }
    static void Shared() { g_Calls.push_back("Shared"); }
    // Raises so that a test can watch how Invoke wraps an exception thrown by the called method.
    void Fails() { sr::Raise<System::InvalidOperationException>("proxy failed"); }
};

void Register(sr::Image* image)
{
    // Secret is public in C++; the flag given here is what makes it private to the script runtime.
    // The names are the ones the tests pass to Invoke.
    sr::DefineClass<PingProxy, S::JavaInterfaceProxy>(image, "JniTest", "PingProxy")
        .Method<&PingProxy::Ping>("Ping", {"n"})
        .Method<&PingProxy::Nothing>("Nothing", {"handle"})
        .Method<&PingProxy::Secret>("Secret", {}, sr::kMethodPrivate)
        .Method<&PingProxy::Shared>("Shared")
        .Method<&PingProxy::Fails>("Fails");
}

// Recording stand-ins for a few calls; unarmed they answer as the stubs do.
bool g_Armed = false;
// Reported only while g_Armed is also set, so a test of the exception path has to set both.
bool g_Pending = false;
int g_Cleared = 0;
// Atomic because two threads release references at once in the race test. The other counters and
// g_LocalDeletes are plain, so they must stay on one thread.
std::atomic<int> g_GlobalDeletes{0};
std::vector<intptr_t> g_LocalDeletes;
constexpr intptr_t kThrowable = 77;

intptr_t FakeExceptionOccurred() { return g_Armed && g_Pending ? kThrowable : 0; }
// Drops the flag whether armed or not, so a guarded call made after a clear finds nothing pending.
void FakeExceptionClear()
{
    g_Pending = false;
    ++g_Cleared;
}
// The offset tells the new reference from its source: 5 becomes 1005. Armed, it would make 1000
// out of 0 too, so a caller has to filter zero references itself.
intptr_t FakeNewGlobalRef(intptr_t obj) { return g_Armed ? obj + 1000 : 0; }
void FakeDeleteGlobalRef(intptr_t) { g_GlobalDeletes.fetch_add(1); }
void FakeDeleteLocalRef(intptr_t obj) { g_LocalDeletes.push_back(obj); }
// Chooses its answer by the receiver, since the method IDs looked up here are 0 and cannot tell
// one method from another. An object other than kThrowable gets an empty string.
System::String* FakeCallStringMethod(intptr_t obj, intptr_t, System::Array*)
{
    return sr::Str(g_Armed && obj == kThrowable ? "java.lang.IllegalStateException: boom" : "");
}
System::String* FakeCallStaticStringMethod(intptr_t, intptr_t, System::Array* args)
{
    // With class and method ID both 0, the argument count is what marks the stack trace request:
    // one argument gives the trace, any other count or a null array gives an empty string.
    const bool trace = g_Armed && args != nullptr && args->m_Length == 1;
    return sr::Str(trace ? "java.lang.IllegalStateException: boom\n\tat Ping.run(Ping.java:3)\n" : "");
}
}

namespace
{
namespace S = SedgeEngine;
using namespace JniTest;
using G = S::AndroidJNIGuarded;
using J = S::AndroidJNI;
using H = S::_AndroidJNIHelper;

// Addresses of four stubs that the recorders replace, kept so that a test can still call the stubs
// directly. The replaced calls that return nothing have no result to check and are not saved.
struct SavedStubs
{
    intptr_t (*exceptionOccurred)();
    intptr_t (*newGlobalRef)(intptr_t);
    System::String* (*callString)(intptr_t, intptr_t, System::Array*);
    System::String* (*callStaticString)(intptr_t, intptr_t, System::Array*);
};
SavedStubs g_Stubs;

// The recorders are installed once for the process, while SetUp puts their shared state back
// before each test. Unarmed they answer like the stubs, so a test needs to arm them only when it
// wants another answer.
class AndroidJNITest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingWithTestAssembly("JniTest.dll", &JniTest::Register));
        S::RegisterAndroidJNIModule(sr::GetOrCreateImage(S::kAndroidJNIModuleAssembly));
        // The suite setup can run more than once in a process, for example when the tests are
        // repeated. The call slots are bound by then and keep the recorders, so the swap is not
        // done again.
        static bool s_Swapped = false;
        if (s_Swapped)
            return;
        s_Swapped = true;
        // The stubs have to be resolved before the recorders take over their names; later, the
        // same lookups would find the recorders. The address comes back untyped, so each cast must
        // repeat the stub's exact signature.
        g_Stubs.exceptionOccurred = reinterpret_cast<intptr_t (*)()>(const_cast<void*>(sr::ResolveInternalCall("SedgeEngine.AndroidJNI::ExceptionOccurred")));
        g_Stubs.newGlobalRef = reinterpret_cast<intptr_t (*)(intptr_t)>(const_cast<void*>(sr::ResolveInternalCall("SedgeEngine.AndroidJNI::NewGlobalRef")));
        g_Stubs.callString = reinterpret_cast<System::String* (*)(intptr_t, intptr_t, System::Array*)>(
            const_cast<void*>(sr::ResolveInternalCall("SedgeEngine.AndroidJNI::CallStringMethod")));
        g_Stubs.callStaticString = reinterpret_cast<System::String* (*)(intptr_t, intptr_t, System::Array*)>(
            const_cast<void*>(sr::ResolveInternalCall("SedgeEngine.AndroidJNI::CallStaticStringMethod")));
        ASSERT_NE(g_Stubs.exceptionOccurred, nullptr);
        // Registered under the stubs' own names, so a slot that binds from here until the stubs
        // are registered again gets the recorder.
        sr::RegisterInternalCall("SedgeEngine.AndroidJNI::ExceptionOccurred", &FakeExceptionOccurred);
        sr::RegisterInternalCall("SedgeEngine.AndroidJNI::ExceptionClear", &FakeExceptionClear);
        sr::RegisterInternalCall("SedgeEngine.AndroidJNI::NewGlobalRef", &FakeNewGlobalRef);
        sr::RegisterInternalCall("SedgeEngine.AndroidJNI::DeleteGlobalRef", &FakeDeleteGlobalRef);
        sr::RegisterInternalCall("SedgeEngine.AndroidJNI::DeleteLocalRef", &FakeDeleteLocalRef);
        sr::RegisterInternalCall("SedgeEngine.AndroidJNI::CallStringMethod", &FakeCallStringMethod);
        sr::RegisterInternalCall("SedgeEngine.AndroidJNI::CallStaticStringMethod", &FakeCallStaticStringMethod);
        // Each slot binds on its first call: make it now, while the recorders are registered.
        J::ExceptionOccurred();
        // Zero and null arguments will do, as the calls are made for their binding alone. The
        // clears and deletes they record are wiped by SetUp before the first test.
        J::ExceptionClear();
        J::NewGlobalRef(0);
        J::DeleteGlobalRef(0);
        J::DeleteLocalRef(0);
        J::CallStringMethod(0, 0, nullptr);
        J::CallStaticStringMethod(0, 0, nullptr);
        // The registered names go back to the stubs while the slots bound above keep the
        // recorders. Moving this before the first calls would bind those slots to the stubs, and
        // nothing would be recorded.
        sr::RegisterInternalCall("SedgeEngine.AndroidJNI::ExceptionOccurred", g_Stubs.exceptionOccurred);
        RegisterBindings_SedgeEngine_AndroidJNI();
    }
    void SetUp() override
    {
        g_Armed = false;
        g_Pending = false;
        g_Cleared = 0;
        g_GlobalDeletes = 0;
        g_LocalDeletes.clear();
        g_Calls.clear();
    }
};

// Null is tested first, so a null string fails the expectation instead of being dereferenced.
bool IsEmpty(System::String* s) { return s != nullptr && s->get_Length() == 0; }

// Nonzero handles such as 9 or 42 are passed on purpose: a zero answer then shows that the
// argument was ignored, not handed back.
TEST_F(AndroidJNITest, EveryCallAnswersItsEmptyResult)
{
    auto* none = S::JValues::New(0);
    System::String* text = sr::Str("java/lang/String");
    // The stubs the recorders stand in for.
    EXPECT_EQ(g_Stubs.exceptionOccurred(), 0);
    EXPECT_EQ(g_Stubs.newGlobalRef(5), 0);
    EXPECT_TRUE(IsEmpty(g_Stubs.callString(5, 6, none)));
    EXPECT_TRUE(IsEmpty(g_Stubs.callStaticString(5, 6, none)));

    // Each row folds several calls into one number that has to be 0. The lambdas capture nothing
    // and so convert to plain function pointers. Float and double results are compared with zero
    // first, because a cast to intptr_t would turn an answer of 0.5 into 0 and hide it.
    struct RefCase { const char* name; intptr_t (*call)(S::JValues*, System::String*); } refs[] = {
        {"FindClass", [](S::JValues*, System::String* t) { return G::FindClass(t) + J::FindClass(t); }},
        {"FromReflectedMethod", [](S::JValues*, System::String*) { return G::FromReflectedMethod(9) + J::FromReflectedMethod(9); }},
        {"NewWeakGlobalRef", [](S::JValues*, System::String*) { return J::NewWeakGlobalRef(9); }},
        {"NewLocalRef", [](S::JValues*, System::String*) { return J::NewLocalRef(9); }},
        {"NewObject", [](S::JValues* a, System::String*) { return G::NewObject(1, 2, a) + J::NewObject(1, 2, a); }},
        {"GetObjectClass", [](S::JValues*, System::String*) { return G::GetObjectClass(9); }},
        {"GetMethodID", [](S::JValues*, System::String* t) { return G::GetMethodID(1, t, t) + G::GetStaticMethodID(1, t, t); }},
        {"NewStringFromStr", [](S::JValues*, System::String* t) { return G::NewStringFromStr(t) + J::NewJavaString(t); }},
        {"CallObjectMethod", [](S::JValues* a, System::String*) { return G::CallObjectMethod(1, 2, a) + G::CallStaticObjectMethod(1, 2, a); }},
        {"CallIntMethod", [](S::JValues* a, System::String*) { return intptr_t(G::CallIntMethod(1, 2, a) + G::CallStaticIntMethod(1, 2, a)); }},
        {"CallBooleanMethod", [](S::JValues* a, System::String*) { return intptr_t(G::CallBooleanMethod(1, 2, a) || G::CallStaticBooleanMethod(1, 2, a)); }},
        {"CallShortMethod", [](S::JValues* a, System::String*) { return intptr_t(G::CallShortMethod(1, 2, a) + G::CallStaticShortMethod(1, 2, a)); }},
        {"CallSByteMethod", [](S::JValues* a, System::String*) { return intptr_t(G::CallSByteMethod(1, 2, a) + G::CallStaticSByteMethod(1, 2, a)); }},
        {"CallCharMethod", [](S::JValues* a, System::String*) { return intptr_t(G::CallCharMethod(1, 2, a) + G::CallStaticCharMethod(1, 2, a)); }},
        {"CallFloatMethod", [](S::JValues* a, System::String*) { return intptr_t(G::CallFloatMethod(1, 2, a) != 0.0f || G::CallStaticFloatMethod(1, 2, a) != 0.0f); }},
        {"CallDoubleMethod", [](S::JValues* a, System::String*) { return intptr_t(G::CallDoubleMethod(1, 2, a) != 0.0 || G::CallStaticDoubleMethod(1, 2, a) != 0.0); }},
        {"CallLongMethod", [](S::JValues* a, System::String*) { return intptr_t(G::CallLongMethod(1, 2, a) + G::CallStaticLongMethod(1, 2, a)); }},
        {"ToArrays", [](S::JValues*, System::String*) {
             // The source arrays have two elements, so a zero reference cannot be put down to
             // empty input.
             return G::ToIntArray(sr::Array<int32_t>::New(2)) + G::ToBooleanArray(sr::Array<bool>::New(2)) + G::ToByteArray(sr::Array<uint8_t>::New(2)) +
                    G::ToSByteArray(sr::Array<int8_t>::New(2)) + G::ToCharArray(sr::Array<char16_t>::New(2)) + G::ToShortArray(sr::Array<int16_t>::New(2)) +
                    G::ToLongArray(sr::Array<int64_t>::New(2)) + G::ToFloatArray(sr::Array<float>::New(2)) + G::ToDoubleArray(sr::Array<double>::New(2)) +
                    G::ToObjectArray(sr::Array<void*>::New(2), 3);
         }},
        {"FromArrays", [](S::JValues*, System::String*) {
             // Counts the answers that are not null, so 0 means that each of the nine element
             // types gave a null array.
             return intptr_t(G::FromIntArray(9) != nullptr) + intptr_t(G::FromBooleanArray(9) != nullptr) + intptr_t(G::FromByteArray(9) != nullptr) +
                    intptr_t(G::FromSByteArray(9) != nullptr) + intptr_t(G::FromCharArray(9) != nullptr) + intptr_t(G::FromShortArray(9) != nullptr) +
                    intptr_t(G::FromLongArray(9) != nullptr) + intptr_t(G::FromFloatArray(9) != nullptr) + intptr_t(G::FromDoubleArray(9) != nullptr);
         }},
        {"Object arrays", [](S::JValues*, System::String*) {
             return intptr_t(G::GetArrayLength(9)) + J::NewObjectArray(3, 4, 5) + G::GetObjectArrayElement(9, 0);
         }},
    };
    // EXPECT_EQ does not stop the loop, so one run reports each failing row by its name.
    for (const RefCase& c : refs)
        EXPECT_EQ(c.call(none, text), 0) << c.name;

    // Strings are checked apart from the table because their empty result is an object of length
    // zero, not a zero or null.
    EXPECT_TRUE(IsEmpty(G::GetStringChars(9)));
    EXPECT_TRUE(IsEmpty(G::CallStringMethod(1, 2, none)));
    EXPECT_TRUE(IsEmpty(G::CallStaticStringMethod(1, 2, none)));
    // Calls without a result, with any handle, zero included, do nothing and never fail.
    for (intptr_t handle : {intptr_t(0), intptr_t(42)})
    {
        J::DeleteWeakGlobalRef(handle);
        G::CallStaticVoidMethod(handle, handle, none);
        J::SetObjectArrayElement(handle, 0, handle);
        S::AndroidJNIHelper::set_debug(true);
    }
}

TEST_F(AndroidJNITest, APendingJavaExceptionBecomesAJavaCallExceptionAfterTheCall)
{
    g_Armed = true;
    g_Pending = true;
    std::string message, trace;
    try
    {
        // The lookup itself just answers 0. The exception comes from the check after the call,
        // which finds kThrowable pending, clears it and reads the message and trace from the
        // recorders.
        G::FindClass(sr::Str("x/Y"));
        ADD_FAILURE() << "no exception";
    }
    catch (const sr::ScriptException& e)
    {
        // As answers null for another exception type, so this also checks which exception was
        // raised. The texts are copied out as they are needed after the catch block.
        auto* java = e.As<S::JavaCallException>();
        ASSERT_NE(java, nullptr);
        message = sr::ToUtf8(java->get_Message());
        trace = sr::ToUtf8(java->get_StackTrace());
    }
    EXPECT_EQ(message, "java.lang.IllegalStateException: boom");
    // rfind with position 0 can match only at the start, so this is a prefix test. The script side
    // may add its own frames after the Java trace.
    EXPECT_EQ(trace.rfind("java.lang.IllegalStateException: boom\n\tat Ping.run(Ping.java:3)\n", 0), 0u) << trace;
    // Cleared first, then the throwable released; the two class lookups answered zero and were skipped.
    EXPECT_EQ(g_Cleared, 1);
    // Comparing the whole list checks three things at once: one release, of the throwable, and
    // none of a zero reference.
    EXPECT_EQ(g_LocalDeletes, std::vector<intptr_t>{kThrowable});
    // Nothing pending: the next guarded call passes.
    EXPECT_EQ(G::FindClass(sr::Str("x/Y")), 0);

    // Raw calls never check; zero handles are never released.
    g_Pending = true;
    // The count stays at the 1 left by the guarded call above, so the raw call neither raised nor
    // cleared anything.
    EXPECT_EQ(J::FindClass(sr::Str("x/Y")), 0);
    EXPECT_EQ(g_Cleared, 1);
    // The raw call left the flag set, so it is dropped by hand before the guarded deletes. The
    // list is emptied as well, since it still holds the throwable from the first part.
    g_Pending = false;
    g_LocalDeletes.clear();
    G::DeleteLocalRef(0);
    G::DeleteGlobalRef(0);
    G::DeleteWeakGlobalRef(0);
    EXPECT_TRUE(g_LocalDeletes.empty());
    EXPECT_EQ(g_GlobalDeletes.load(), 0);
}

TEST_F(AndroidJNITest, AGlobalReferenceIsReleasedOnceWhenDisposeAndTheFinalizerRace)
{
    // Unarmed, NewGlobalRef answers 0, the holders would be empty and there would be no release to
    // count.
    g_Armed = true;
    // Many references give the two threads many chances to reach the same one at the same moment.
    constexpr int kRefs = 400;
    auto* refs = sr::Array<S::JavaGlobalRef*>::New(kRefs);
    for (int i = 0; i < kRefs; ++i)
        (*refs)[i] = sr::New<S::JavaGlobalRef>(intptr_t(5));
    EXPECT_EQ((*refs)[0]->handle, 1005);
    std::atomic<bool> go{false};
    // Each thread attaches to the script runtime before it touches a managed object, then spins
    // until go is set so that both start together. Both walk the array in the same order, which
    // keeps them close to the same element. Finalize is called directly here, so the test does not
    // depend on when a collection happens.
    auto run = [&](bool finalize) {
        sr::ThreadAttachScope attach;
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < kRefs; ++i)
            finalize ? (*refs)[i]->Finalize() : (*refs)[i]->Dispose();
    };
    std::thread a(run, false), b(run, true);
    // Set after both threads exist; otherwise the first could finish its walk before the second
    // had started.
    go = true;
    a.join();
    b.join();
    // Exactly one release for each reference: fewer than 400 would mean a leak, more would mean
    // that both threads released the same one. The joins above make the count final.
    EXPECT_EQ(g_GlobalDeletes.load(), kRefs);
    // A third pass over references already released must add nothing, so the count stays at 400.
    for (int i = 0; i < kRefs; ++i)
        (*refs)[i]->Dispose();
    EXPECT_EQ(g_GlobalDeletes.load(), kRefs);

    // A handle's Dispose, then its finalizer: each of its two references once.
    g_GlobalDeletes = 0;
    auto* handle = sr::New<S::JavaClassHandle>(sr::Str("java.lang.Object"));
    handle->Dispose();
    handle->Finalize();
    EXPECT_EQ(g_GlobalDeletes.load(), 0); // both holders were empty: the class lookup answered zero
    // A disposed handle raises, whereas a live handle with an empty holder answers 0, as the next
    // test shows.
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { handle->RawClass(); }));
}

TEST_F(AndroidJNITest, HandlesByNameHoldEmptyHoldersAndRefuseZeroReferences)
{
    // A name that resolves to no class still gives a usable handle whose references read as 0;
    // construction does not raise.
    auto* klass = sr::New<S::JavaClassHandle>(sr::Str("java.lang.String"));
    EXPECT_EQ(klass->RawObject(), 0);
    EXPECT_EQ(klass->RawClass(), 0);
    auto* object = sr::New<S::JavaObjectHandle>(sr::Str("java.lang.StringBuilder"), nullptr);
    EXPECT_EQ(object->RawObject(), 0);
    // The cast selects the constructor that takes a name. The typed zeros below select the one
    // that takes a reference, and that one refuses 0.
    EXPECT_TRUE(Raises<System::NullReferenceException>([] { sr::New<S::JavaClassHandle>(static_cast<System::String*>(nullptr)); }));
    EXPECT_TRUE(Raises<System::Exception>([] { sr::New<S::JavaObjectHandle>(intptr_t(0)); }));
    EXPECT_TRUE(Raises<System::Exception>([] { sr::New<S::JavaClassHandle>(intptr_t(0)); }));
    EXPECT_TRUE(Raises<System::Exception>([] { S::JavaObjectHandle::WrapObjectAndRelease(0); }));
    // Disposal is a different state from holding zero: RawObject answered 0 above and raises from
    // here on.
    object->Dispose();
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { object->RawObject(); }));
}

TEST_F(AndroidJNITest, TypeSignatures)
{
    // Wraps a class as a type object, so that TypeSignature is asked about a type and not about an
    // instance of it.
    auto type = [](sr::Class* k) -> System::Object* { return sr::TypeObjectOf(k); };
    // Each value is null, an instance or a type object. Both byte kinds give B, because Java has a
    // single 8-bit integer type. Each array level adds one bracket, so string[][] starts with two.
    // An unsigned 16-bit value has no entry of its own and gives an empty signature without
    // raising.
    struct Case { const char* what; System::Object* value; const char* signature; } cases[] = {
        {"null", nullptr, "Ljava/lang/Object;"},
        {"int", sr::Box(int32_t(3)), "I"},
        {"bool", sr::Box(true), "Z"},
        {"byte", sr::Box(uint8_t(3)), "B"},
        {"sbyte", sr::Box(int8_t(3)), "B"},
        {"short", sr::Box(int16_t(3)), "S"},
        {"long", sr::Box(int64_t(3)), "J"},
        {"float", sr::Box(1.5f), "F"},
        {"double", sr::Box(1.5), "D"},
        {"char", sr::Box(char16_t(u'x')), "C"},
        {"string", sr::Str("x"), "Ljava/lang/String;"},
        {"string type", type(sr::ClassOf<System::String>()), "Ljava/lang/String;"},
        {"handle type", type(sr::ClassOf<S::JavaObjectHandle>()), "Ljava/lang/Object;"},
        {"class handle", sr::New<S::JavaClassHandle>(sr::Str("java.lang.String")), "Ljava/lang/Class;"},
        {"runnable type", type(sr::ClassOf<S::JavaRunnableCallback>()), "Ljava/lang/Runnable;"},
        {"int[]", sr::Array<int32_t>::New(2), "[I"},
        {"string[][]", type(sr::ArrayClassOf(sr::ArrayClassOf(sr::ClassOf<System::String>(), 1), 1)), "[[Ljava/lang/String;"},
        {"uint16 (other primitive)", sr::Box(uint16_t(3)), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sr::ToUtf8(H::TypeSignature(c.value)), c.signature) << c.what;
    // A rectangular two-dimensional array is refused, while the nested string[][] above has a
    // signature. Java arrays nest and have no rectangular form.
    EXPECT_TRUE(Raises<System::Exception>([] { H::TypeSignature(sr::Array2D<int32_t>::New(2, 2)); }));
    EXPECT_TRUE(Raises<System::Exception>([] { H::TypeSignature(sr::New<System::Collections::Generic::List<int32_t>>()); }));
    // A handle instance names its object's Java class: the class query answers null here.
    EXPECT_TRUE(Raises<System::NullReferenceException>([] { H::TypeSignature(sr::New<S::JavaObjectHandle>(sr::Str("a.B"), nullptr)); }));

    auto* list = S::ObjectList::New(2);
    (*list)[0] = sr::Box(int32_t(1));
    (*list)[1] = sr::Str("s");
    // The arguments come from the values in the list, int then string, and a constructor always
    // ends in V.
    EXPECT_EQ(sr::ToUtf8(H::ConstructorSignature(list)), "(ILjava/lang/String;)V");
    // The same arguments with the return type taken from the template argument: bool adds Z.
    EXPECT_EQ(sr::ToUtf8(H::MethodSignature<bool>(list)), "(ILjava/lang/String;)Z");
    // The one element of the new list is null and so counts as java.lang.Object. The empty list on
    // the next line leaves nothing between the parentheses.
    EXPECT_EQ(sr::ToUtf8(H::MethodSignature<S::JavaObjectHandle*>(S::ObjectList::New(1))), "(Ljava/lang/Object;)Ljava/lang/Object;");
    EXPECT_EQ(sr::ToUtf8(H::MethodSignature<sr::Array<int32_t>*>(S::ObjectList::New(0))), "()[I");
    // The lookups answer zero here without falling back.
    EXPECT_EQ(S::AndroidJNIHelper::LookupMethodID<int32_t>(0, sr::Str("m"), list, false), 0);
    EXPECT_EQ(S::AndroidJNIHelper::LookupConstructorID(0, list), 0);
}

TEST_F(AndroidJNITest, ArgumentConversion)
{
    // One argument of each convertible kind plus the special cases: null, an unsupported primitive
    // and a string. The checks below read each result through the field of its own kind.
    auto* args = S::ObjectList::New(11);
    (*args)[0] = nullptr;
    (*args)[1] = sr::Box(int32_t(-7));
    (*args)[2] = sr::Box(true);
    (*args)[3] = sr::Box(uint8_t(200));
    (*args)[4] = sr::Box(int16_t(-3));
    (*args)[5] = sr::Box(int64_t(1) << 40);
    (*args)[6] = sr::Box(2.5f);
    (*args)[7] = sr::Box(-0.25);
    (*args)[8] = sr::Box(char16_t(u'q'));
    (*args)[9] = sr::Box(uint16_t(9)); // outside the nine kinds: silently zero
    (*args)[10] = sr::Str("text");
    S::JValues* v = H::BuildArgArray(args);
    ASSERT_EQ(v->get_Length(), 11);
    EXPECT_EQ((*v)[0].j, 0);
    EXPECT_EQ((*v)[1].i, -7);
    EXPECT_TRUE((*v)[2].z);
    // The bits are kept and read as signed, since a Java byte is signed: 200 becomes 200 - 256 =
    // -56.
    EXPECT_EQ((*v)[3].b, int8_t(200 - 256));
    EXPECT_EQ((*v)[4].s, -3);
    // 2 to the power 40 does not fit in 32 bits, so a conversion that passed through an int would
    // lose it.
    EXPECT_EQ((*v)[5].j, int64_t(1) << 40);
    EXPECT_EQ((*v)[6].f, 2.5f);
    EXPECT_EQ((*v)[7].d, -0.25);
    EXPECT_EQ((*v)[8].c, u'q');
    EXPECT_EQ((*v)[9].j, 0);
    EXPECT_EQ((*v)[10].l, 0); // the Java string: zero here
    // Takes the source arguments along with the converted ones. The string in the last place is
    // the candidate for release here.
    H::ReleaseArgArray(args, v);
    EXPECT_EQ(g_LocalDeletes.size(), 0u); // zero references are never released

    auto* bad = S::ObjectList::New(1);
    (*bad)[0] = sr::New<System::Collections::Generic::List<int32_t>>();
    // An object with no Java form raises, unlike the unsupported primitive above, which turns
    // silently into zero.
    EXPECT_TRUE(Raises<System::Exception>([&] { H::BuildArgArray(bad); }));
    EXPECT_TRUE(Raises<System::NullReferenceException>([] { H::BuildArgArray(nullptr); }));
    EXPECT_TRUE(Raises<System::NullReferenceException>([] { H::ArrayToJava(nullptr); }));
    EXPECT_TRUE(Raises<System::Exception>([] { H::ArrayToJava(sr::Array<S::JavaClassHandle*>::New(1)); }));

    auto* handle = sr::New<S::JavaObjectHandle>(sr::Str("java.lang.Object"), nullptr);
    // A value that is already a handle comes back as the same object, not as a new wrapper.
    EXPECT_EQ(H::ToJavaObject(handle), handle);
    EXPECT_EQ(H::ToJavaObject(nullptr), nullptr);
    // The wrapper object exists even though the Java reference behind it is zero here, so a result
    // that is not null does not prove that a Java object was made.
    EXPECT_NE(H::ToJavaObject(sr::Box(int32_t(3))), nullptr);
    EXPECT_NE(H::ToJavaObject(sr::Str("s")), nullptr);
    // The same kind of value that BuildArgArray turned into zero is refused here.
    EXPECT_TRUE(Raises<System::Exception>([] { H::ToJavaObject(sr::Box(uint16_t(3))); }));
    // The class query of the way back answers null here.
    EXPECT_EQ(H::FromJavaObject(nullptr), nullptr);
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { H::FromJavaObject(handle); }));
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { H::ArrayFromJavaObject(handle); }));
    // The result depends on the element type: int and uint16_t arrays come back null, a string
    // array comes back as an array of length 0, and an array of class handles raises. Callers
    // cannot treat null as the one empty answer.
    EXPECT_EQ(S::AndroidJNIHelper::ArrayFromJava<sr::Array<int32_t>*>(5), nullptr);
    auto* strings = S::AndroidJNIHelper::ArrayFromJava<sr::Array<System::String*>*>(5);
    ASSERT_NE(strings, nullptr);
    EXPECT_EQ(strings->get_Length(), 0);
    EXPECT_EQ(S::AndroidJNIHelper::ArrayFromJava<sr::Array<uint16_t>*>(5), nullptr);
    EXPECT_TRUE(Raises<System::Exception>([] { S::AndroidJNIHelper::ArrayFromJava<sr::Array<S::JavaClassHandle*>*>(5); }));
}

TEST_F(AndroidJNITest, TypedCallsAnswerEmptyResults)
{
    auto* handle = sr::New<S::JavaObjectHandle>(sr::Str("java.lang.StringBuilder"), nullptr);
    System::String* m = sr::Str("length");
    // A null argument list is accepted as a call without arguments; the uint8_t call below passes
    // an empty list and gets the same kind of answer.
    EXPECT_EQ(handle->InvokeMethod<int32_t>(m, nullptr), 0);
    EXPECT_FALSE(handle->InvokeMethod<bool>(m, nullptr));
    EXPECT_EQ(handle->InvokeMethod<uint8_t>(m, S::ObjectList::New(0)), 0);
    EXPECT_EQ(handle->InvokeMethod<int64_t>(m, nullptr), 0);
    EXPECT_EQ(handle->InvokeMethod<double>(m, nullptr), 0.0);
    EXPECT_EQ(handle->InvokeMethod<char16_t>(m, nullptr), 0);
    EXPECT_TRUE(IsEmpty(handle->InvokeMethod<System::String*>(m, nullptr)));
    // A zero reference becomes a null handle. It could not be wrapped, because the handle
    // constructors refuse zero.
    EXPECT_EQ(handle->InvokeMethod<S::JavaObjectHandle*>(m, nullptr), nullptr);
    EXPECT_EQ(handle->InvokeMethod<S::JavaClassHandle*>(m, nullptr), nullptr);
    EXPECT_EQ(handle->InvokeMethod<sr::Array<int32_t>*>(m, nullptr), nullptr);
    EXPECT_EQ(handle->InvokeStaticMethod<int32_t>(m, nullptr), 0);
    EXPECT_EQ(handle->InvokeStaticMethod<S::JavaObjectHandle*>(m, nullptr), nullptr);
    handle->Dispose();
    // With empty holders the calls above still answered. Once disposed, the same call raises
    // before any result is made.
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { handle->InvokeMethod<int32_t>(m, nullptr); }));
}

TEST_F(AndroidJNITest, ProxiesDispatchOnlyTheirPublicInstanceMethods)
{
    auto* proxy = sr::New<PingProxy>();
    auto* one = S::ObjectList::New(1);
    (*one)[0] = sr::Box(int32_t(41));
    // The result is checked only for not being null, because the Java Integer behind the wrapper
    // has a zero reference here and 42 cannot be read back.
    EXPECT_NE(proxy->Invoke(sr::Str("Ping"), one), nullptr); // 42 as a Java Integer
    auto* nullArg = S::ObjectList::New(1);
    EXPECT_EQ(proxy->Invoke(sr::Str("Nothing"), nullArg), nullptr); // a Java null reaches a handle parameter
    // Covers a private method, a static one, names that PingProxy does not declare itself and a
    // name that matches nothing. The empty list fits Secret and Shared, so the argument count is
    // not what refuses them. A refusal answers null and does not raise.
    for (const char* refused : {"Secret", "Shared", "Invoke", "RawProxy", "ToString", "Missing"})
        EXPECT_EQ(proxy->Invoke(sr::Str(refused), S::ObjectList::New(0)), nullptr) << refused;
    // The wrong argument type finds no method either.
    auto* text = S::ObjectList::New(1);
    (*text)[0] = sr::Str("41");
    EXPECT_EQ(proxy->Invoke(sr::Str("Ping"), text), nullptr);
    // The exact list shows that the refused methods never ran, since Secret and Shared would have
    // left entries.
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"Ping 41", "Nothing null"}));

    try
    {
        proxy->Invoke(sr::Str("Fails"), S::ObjectList::New(0));
        ADD_FAILURE() << "no exception";
    }
    catch (const sr::ScriptException& e)
    {
        // The proxy's exception arrives wrapped: the original is the inner exception, and the
        // outer message names the class and the method that failed.
        auto* wrapped = e.As<System::Reflection::TargetInvocationException>();
        ASSERT_NE(wrapped, nullptr);
        EXPECT_TRUE(sr::Is<System::InvalidOperationException>(wrapped->get_InnerException()));
        EXPECT_NE(sr::ToUtf8(wrapped->get_Message()).find("JniTest.PingProxy.Fails()"), std::string::npos);
    }
    // A null argument list raises here, unlike in InvokeMethod, which takes null as no arguments.
    // The cast gives the null its list type.
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { proxy->Invoke(sr::Str("Ping"), static_cast<S::ObjectList*>(nullptr)); }));

    // A call from Java with no arguments and no name finds nothing and answers zero.
    EXPECT_EQ(H::DispatchProxyCall(proxy, 0, 0), 0);
}

TEST_F(AndroidJNITest, AProxyWithNoJavaCounterpartHoldsNoCollectorHandle)
{
    auto* proxy = sr::New<PingProxy>();
    auto* probe = sr::New<System::Object>();
    // Made and freed at once to learn which handle value is handed out next. The check at the end
    // rests on a freed handle being reused: if each handle made in between was freed, the same
    // value comes back.
    const sr::GCHandle before = sr::NewStrongHandle(probe);
    sr::FreeHandle(before);
    // Each of these asks for a Java proxy and gets none: the handle made for it is freed again.
    for (int i = 0; i < 3; ++i)
    {
        // Repeated three times with the same proxy: a failed attempt must leave nothing behind, so
        // the next one starts from the same state.
        EXPECT_EQ(proxy->RawProxy(), 0);
        EXPECT_EQ(S::AndroidJNIHelper::MakeJavaProxy(proxy), 0);
        EXPECT_EQ(S::AndroidJNIHelper::MakeJavaRunnable(S::JavaRunnableCallback::FromLambda([] {})), 0);
        proxy->Invoke(sr::Str("Missing"), S::ObjectList::New(0)); // reports to Java through a handle too
    }
    // The proxy's own fields must also be back at their unset values, or a later release could act
    // on a handle that has already been freed.
    EXPECT_EQ(proxy->proxyRef, 0);
    EXPECT_EQ(proxy->proxyGCHandle, sr::kInvalidHandle);
    // Asks for a handle again for the same probe. One left behind by the loop would still occupy
    // its place, and the value would differ from before.
    const sr::GCHandle after = sr::NewStrongHandle(probe);
    EXPECT_EQ(after, before) << "a collector handle was left behind";
    sr::FreeHandle(after);
}
}
