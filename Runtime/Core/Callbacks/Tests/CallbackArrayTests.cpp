/*
 * Exercises CallbackArray through an array of int callbacks: call order, matching by user data,
 * duplicates, the capacity limit, and changes made while a pass is running. The callbacks append a
 * letter and their argument to g_Calls, so a test compares the whole call sequence at once. The
 * fixture also listens on the global log event, so that errors logged during a test can be
 * checked. The last test covers the shared table of global arrays and one fixed position in it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"

namespace
{
std::vector<std::string> g_Calls;

struct CallbackArrayTest : ::testing::Test
{
    void SetUp() override
    {
        // The list is a global shared by the tests, so entries of an earlier one must go first.
        g_Calls.clear();
        // The fixture pointer is both the user data handed to CaptureLog and part of the
        // registration's identity. TearDown has to pass the same pair, or the global array would
        // keep a pointer to a destroyed fixture.
        GetGlobalCallbacks().logMessage.Register(&CaptureLog, this);
    }
    void TearDown() override { GetGlobalCallbacks().logMessage.Unregister(&CaptureLog, this); }

    static void CaptureLog(const void* self, const LogEntryData& entry, LogType type, bool)
    {
        // Message and file are joined with a bar so that one comparison covers both.
        if (type == LogType_Error)
            static_cast<CallbackArrayTest*>(const_cast<void*>(self))->errors.push_back(std::string(entry.message) + "|" + entry.file);
    }

    std::vector<std::string> errors;
};

typedef CallbackArray<int> IntCallbacks;
// Lets the callbacks below reach the array that is calling them. It points at a test's local
// array, so those tests set it back to null at their end.
IntCallbacks* g_Array = nullptr;

void A(int x) { g_Calls.push_back("A" + std::to_string(x)); }
void B(int x) { g_Calls.push_back("B" + std::to_string(x)); }
void C(int x) { g_Calls.push_back("C" + std::to_string(x)); }
void WithData(const void* data, int x) { g_Calls.push_back(std::string(static_cast<const char*>(data)) + std::to_string(x)); }
void RemovesItself(int x)
{
    g_Calls.push_back("R" + std::to_string(x));
    g_Array->Unregister(&RemovesItself);
}
void RegistersC(int x)
{
    g_Calls.push_back("G" + std::to_string(x));
    g_Array->Register(&C);
}
// Fires the same array again from inside its own pass, once.
void Reenters(int x)
{
    g_Calls.push_back("N" + std::to_string(x));
    // The guard ends the recursion: Invoke(1) leads to one Invoke(2), whose own call sees x == 2
    // and returns.
    if (x == 1)
        g_Array->Invoke(2);
}

TEST_F(CallbackArrayTest, PlainAndUserDataCallbacksRunInRegistrationOrder)
{
    IntCallbacks array;
    static const char kTag[] = "g";
    // A takes no user data when called; here the tag only becomes part of the key that Unregister
    // must match.
    array.Register(&A, nullptr, kTag);
    array.Register(nullptr, &WithData, kTag);
    array.Invoke(5);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{ "A5", "g5" }));

    // Other user data does not match; the right pair does.
    array.Unregister(&A, nullptr);
    EXPECT_EQ(array.GetNumRegistered(), 2u);
    array.Unregister(&A, kTag);
    EXPECT_EQ(array.GetNumRegistered(), 1u);
    array.Unregister(&A, kTag); // absent: ignored
    EXPECT_EQ(array.GetNumRegistered(), 1u);
}

TEST_F(CallbackArrayTest, DuplicatesNeedOneUnregisterEach)
{
    IntCallbacks array;
    array.Register(&A);
    array.Register(&B);
    array.Register(&A);
    array.Unregister(&A);
    array.Invoke(1);
    // From A, B, A the earliest A is removed, which leaves B before A.
    EXPECT_EQ(g_Calls, (std::vector<std::string>{ "B1", "A1" }));
    array.Unregister(&A);
    EXPECT_EQ(array.GetNumRegistered(), 1u);
}

TEST_F(CallbackArrayTest, RegistrationBeyondTheLimitIsRefusedWithAnError)
{
    IntCallbacks array;
    // Distinct user data makes each registration a different pair. The array is never invoked
    // here, so these made-up pointers are not read through.
    for (int i = 0; i < IntCallbacks::kMaxCallback; ++i)
        ASSERT_TRUE(array.Register(nullptr, &WithData, reinterpret_cast<const void*>(intptr_t(i + 1))));
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(array.Register(&A));
    EXPECT_EQ(array.GetNumRegistered(), 128u);
    EXPECT_FALSE(array.IsRegistered(&A));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Callback registration failed. Increase kMaxCallback.|./Runtime/Core/Callbacks/CallbackArray");
}

TEST_F(CallbackArrayTest, RemovalAndRegistrationDuringInvoke)
{
    IntCallbacks array;
    g_Array = &array;
    array.Register(&A);
    array.Register(&RemovesItself);
    array.Register(&B);
    array.Register(&RegistersC);
    array.Invoke(1);
    // R's removal does not make the pass skip B, and C, added during the pass, still runs in it.
    // Four entries less R plus C leaves four.
    EXPECT_EQ(g_Calls, (std::vector<std::string>{ "A1", "R1", "B1", "G1", "C1" }));
    EXPECT_EQ(array.GetNumRegistered(), 4u);
    EXPECT_FALSE(array.IsInvoking());

    g_Calls.clear();
    // Without this the next pass would register C a second time.
    array.Unregister(&RegistersC);
    array.Invoke(2);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{ "A2", "B2", "C2" }));
    g_Array = nullptr;
}

TEST_F(CallbackArrayTest, NestedInvokeDoesNotMakeTheOuterPassSkipEntries)
{
    IntCallbacks array;
    g_Array = &array;
    array.Register(&A);
    array.Register(&RemovesItself);
    array.Register(&Reenters);
    array.Register(&B);
    array.Register(&C);
    array.Invoke(1);
    // The inner pass must not close the gap under the outer one: B and C still run.
    EXPECT_EQ(g_Calls, (std::vector<std::string>{ "A1", "R1", "N1", "A2", "N2", "B2", "C2", "B1", "C1" }));
    EXPECT_EQ(array.GetNumRegistered(), 4u);
    EXPECT_FALSE(array.IsInvoking());
    g_Array = nullptr;
}

TEST(GlobalCallbacks, IsOneSharedTableOfEmptyArrays)
{
    GlobalCallbacks& callbacks = GetGlobalCallbacks();
    EXPECT_EQ(&callbacks, &GetGlobalCallbacks());
    EXPECT_EQ(callbacks.afterSceneReplaced.GetNumRegistered(), 0u);
    // Entry 65 lies 65 array sizes from the start, which also needs arrays of every argument list
    // to have the same size.
    EXPECT_EQ(static_cast<const void*>(&callbacks.logMessage),
        static_cast<const void*>(reinterpret_cast<const char*>(&callbacks) + 65 * sizeof(CallbackArray<>)));
}
}
