/*
 * Supplies small serializable classes and a fixture that starts the engine before each test.
 * TestDerivedObject adds one level below TestBaseObject, while TestOtherObject shares only
 * EditorExtension with them and so serves for checks that must not match. The fixture deletes no
 * objects, so each test has to delete those it produces.
 */
#pragma once
// Shared set-up of the object model tests: the engine's class registry, message
// tables and manager types, plus a few test classes outside the engine's table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Misc/EngineInitialization.h"

enum : int32_t
{
    kClassTestBase = 900001,   // base EditorExtension
    kClassTestDerived = 900002, // base TestBase
    kClassTestOther = 900003,  // base EditorExtension
};

class TestBaseObject : public EditorExtension
{
    DECLARE_OBJECT_CLASS(TestBaseObject, EditorExtension)
public:
    TestBaseObject(MemLabelId label, ObjectCreationMode mode) : EditorExtension(label, mode) {}
    ~TestBaseObject() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Base fields go first, then this class's own. m_Journal is left out, being a pointer into
        // the running test.
        Super::Transfer(transfer);
        transfer.Transfer(m_Value, "m_Value");
        transfer.Transfer(m_Text, "m_Text");
        transfer.Transfer(m_Ref, "m_Ref");
        transfer.Transfer(m_Numbers, "m_Numbers");
    }

    void CleanupBeforeDestroy() override;

    int32_t m_Value = 0;
    core::string m_Text;
    PPtr<Object> m_Ref;
    dynamic_array<int32_t> m_Numbers;
    // Not owned, and null means nothing is recorded. The vector must outlive the object, whose
    // destructor still appends to it.
    std::vector<std::string>* m_Journal = nullptr;
};

class TestDerivedObject : public TestBaseObject
{
    DECLARE_OBJECT_CLASS(TestDerivedObject, TestBaseObject)
public:
    TestDerivedObject(MemLabelId label, ObjectCreationMode mode) : TestBaseObject(label, mode) {}

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.Transfer(m_Extra, "m_Extra");
    }
    float m_Extra = 0.0f;
};

class TestOtherObject : public EditorExtension
{
    DECLARE_OBJECT_CLASS(TestOtherObject, EditorExtension)
public:
    TestOtherObject(MemLabelId label, ObjectCreationMode mode) : EditorExtension(label, mode) {}
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
};

extern TypeAttributeKind g_TestAttributeKind;

class ObjectModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Runs before each test rather than once per process, so both initializers have to accept
        // being called repeatedly.
        InitializeEngineNoGraphics();
        InitializeEngineGraphics();
    }
};

using LogCapture = TestLogCapture;
