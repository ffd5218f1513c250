/*
 * Registers the test classes under their IDs and bases, writes TestBaseObject's teardown steps to
 * its journal, and attaches one attribute to TestDerivedObject.
 */
#include "Runtime/BaseClasses/Tests/ObjectModelTestFixture.h"

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS_WITH_BASE(TestBaseObject, kClassTestBase, kClassEditorExtension, false)
IMPLEMENT_OBJECT_SERIALIZE(TestBaseObject)
IMPLEMENT_OBJECT_CLASS_WITH_BASE(TestDerivedObject, kClassTestDerived, kClassTestBase, false)
IMPLEMENT_OBJECT_SERIALIZE(TestDerivedObject)
IMPLEMENT_OBJECT_CLASS_WITH_BASE(TestOtherObject, kClassTestOther, kClassEditorExtension, false)
IMPLEMENT_OBJECT_SERIALIZE(TestOtherObject)

TestBaseObject::~TestBaseObject()
{
    if (m_Journal)
        m_Journal->push_back("destructor");
}

void TestBaseObject::CleanupBeforeDestroy()
{
    // The ID is still readable at this point, so the entry can show whether the map has already
    // dropped the object.
    if (m_Journal)
        m_Journal->push_back("cleanup id=" + std::to_string(GetInstanceID()) + " mapped="
            + (Object::IDToPointer(GetInstanceID()) ? "yes" : "no"));
    Super::CleanupBeforeDestroy();
}

// Constructed from its own address, which the attribute pair below also refers to.
TypeAttributeKind g_TestAttributeKind(&g_TestAttributeKind);
static const TypeAttributePair kTestDerivedAttributes[] = {{&g_TestAttributeKind, nullptr}};
static ClassAttributeRegistration s_TestDerivedAttributes(kClassTestDerived, kTestDerivedAttributes, 1);
