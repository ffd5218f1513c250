/*
 * Checks the type registry through its public lookups: numbering, subclass tests, name and ID
 * searches, duplicate IDs and attribute bits. Most expectations rest on one property, that a class
 * and its subclasses fill one unbroken run of runtime indices starting at the class itself.
 * Several tests therefore walk index ranges and compare them with the base pointers or with
 * descendantCount. The tests expect the engine classes to be registered and numbered before their
 * bodies run.
 */
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/Tests/ObjectModelTestFixture.h"
#include "Runtime/BaseClasses/TypeManager.h"

namespace
{
class TypeManagerTest : public ObjectModelTest {};

// Gives null for an ID that is not registered; tests that dereference the result directly depend
// on that class being present.
const TypeRecord* Rec(int32_t id)
{
    return FindTypeRecordByClassID(id);
}

TEST_F(TypeManagerTest, ObjectIsTheFirstRootAndSpansEveryClass)
{
    const TypeRecord* object = Rec(kClassObject);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->runtimeTypeIndex, 0u);
    // Object's subtree holds every engine class; the non-object types are roots of their own.
    uint32_t objectClasses = 0;
    for (uint32_t i = 0; i < GetRuntimeTypeCount(); ++i)
    {
        const TypeRecord* t = TypeOfRuntimeIndex(i);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->runtimeTypeIndex, i);
        // True for Object itself too, so the tally includes it, just as descendantCount counts the
        // record it belongs to.
        if (t->IsDerivedFrom(object))
        {
            ++objectClasses;
        }
        else
        {
            EXPECT_GE(t->classID, 100000);
        }
    }
    EXPECT_EQ(object->descendantCount, objectClasses);
    // The remaining 12 are the non-object types; registering another one changes this number.
    EXPECT_EQ(GetRuntimeTypeCount(), objectClasses + 12);
}

TEST_F(TypeManagerTest, SubclassTestFollowsTheClassTree)
{
    // The false rows cover a base tested against its own subclass, classes on separate branches,
    // and a non-object type that lies outside Object's tree.
    struct Case { int32_t cls; int32_t base; bool derived; };
    const Case cases[] = {
        {kClassTransform, kClassComponent, true},
        {kClassRectTransform, kClassTransform, true},
        {kClassRectTransform, kClassEditorExtension, true},
        {kClassMonoBehaviour, kClassBehaviour, true},
        {kClassGameObject, kClassComponent, false},
        {kClassComponent, kClassTransform, false},
        {kClassTimeManager, kClassGlobalGameManager, true},
        {kClassTimeManager, kClassEditorExtension, false},
        {kClassRenderSettings, kClassLevelGameManager, true},
        {kClassCubemap, kClassTexture, true},
        {kClassInt, kClassObject, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rec(c.cls)->IsDerivedFrom(Rec(c.base)), c.derived) << Rec(c.cls)->className << " / " << Rec(c.base)->className;

    // Every subtree is one interval that contains exactly the classes whose base chain reaches it.
    for (uint32_t i = 0; i < GetRuntimeTypeCount(); ++i)
    {
        const TypeRecord* base = TypeOfRuntimeIndex(i);
        for (uint32_t j = 0; j < GetRuntimeTypeCount(); ++j)
        {
            const TypeRecord* t = TypeOfRuntimeIndex(j);
            bool chain = false;
            // Starts at the class itself, since a class counts as derived from itself. Walking the
            // base pointers gives an answer that does not depend on the indices, which the
            // interval test must match for every pair.
            for (const TypeRecord* b = t; b != nullptr; b = b->base)
                chain = chain || b == base;
            ASSERT_EQ(t->IsDerivedFrom(base), chain) << t->className << " / " << base->className;
        }
    }
}

TEST_F(TypeManagerTest, SiblingsAreNumberedByClassName)
{
    const TypeRecord* parent = Rec(kClassGlobalGameManager);
    const TypeRecord* previous = nullptr;
    // Begins one past the parent, whose count includes itself: a parent at index 10 with a count
    // of 4 has its subtree at 11 to 13.
    for (uint32_t i = parent->runtimeTypeIndex + 1; i < parent->runtimeTypeIndex + parent->descendantCount; ++i)
    {
        const TypeRecord* t = TypeOfRuntimeIndex(i);
        // Deeper descendants sit between the direct children in index order, and their names are
        // not ordered against them.
        if (t->base != parent)
            continue;
        if (previous != nullptr)
        {
            EXPECT_LT(std::strcmp(previous->className, t->className), 0);
        }
        previous = t;
    }
    // Fails if no direct child was found, in which case the loop would have compared nothing.
    EXPECT_NE(previous, nullptr);
}

TEST_F(TypeManagerTest, LookupsByIDAndName)
{
    EXPECT_EQ(FindTypeRecordByName("GameObject"), Rec(kClassGameObject));
    EXPECT_EQ(FindTypeRecordByName("gameobject"), nullptr);
    EXPECT_EQ(FindTypeRecordByName("gameobject", true), Rec(kClassGameObject));
    EXPECT_EQ(FindTypeRecordByName("VFXManager"), nullptr);
    EXPECT_EQ(Rec(1480428607)->className, std::string("LowerResBlitTexture"));
    EXPECT_STREQ(Rec(kClassComponent)->classNamespace, "Sedge");
    EXPECT_EQ(Rec(12345), nullptr);

    const TypeRecord* placeholder = GetOrCreateTypeRecordForClassID(12345);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_STREQ(placeholder->className, "[UNREGISTERED]");
    EXPECT_STREQ(placeholder->moduleName, "undefined");
    EXPECT_EQ(placeholder->size, -1);
    EXPECT_EQ(placeholder->classID, 12345);
    // A second request returns the same record, yet the plain ID lookup below still finds nothing,
    // because placeholders are kept apart from registered classes.
    EXPECT_EQ(GetOrCreateTypeRecordForClassID(12345), placeholder);
    EXPECT_EQ(Rec(12345), nullptr);
    // The placeholder keeps the unset index 0x80000000; less Object's index 0, that is far above
    // Object's descendant count, so the test is false.
    EXPECT_FALSE(placeholder->IsDerivedFrom(Rec(kClassObject)));
}

TEST_F(TypeManagerTest, FindAllDerivedTypesListsTheSubtreeInIndexOrder)
{
    dynamic_array<const TypeRecord*> all(kMemTempAlloc);
    FindAllDerivedTypes(Rec(kClassCollider), all, false);
    ASSERT_EQ(all.size(), Rec(kClassCollider)->descendantCount);
    EXPECT_EQ(all[0], Rec(kClassCollider));
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_EQ(all[i]->runtimeTypeIndex, all[i - 1]->runtimeTypeIndex + 1);

    dynamic_array<const TypeRecord*> concrete(kMemTempAlloc);
    FindAllDerivedTypes(Rec(kClassCollider), concrete, true);
    // Exactly one class in this subtree is abstract; adding another abstract collider type breaks
    // this line.
    EXPECT_EQ(concrete.size(), all.size() - 1);
    for (const TypeRecord* t : concrete)
        EXPECT_FALSE(t->isAbstract);
}

TEST_F(TypeManagerTest, ConflictingClassIDIsReportedAndTheLaterRecordWins)
{
    // Static because the registry stores the destination addresses and may still hold them after
    // the test body returns.
    static TypeRecord first, second;
    TypeRegistrationDescriptor d;
    d.record.className = "ConflictFirst";
    d.record.classID = 910000;
    d.destination = &first;
    RegisterTypeRecord(d);

    LogCapture log;
    // Only the name and destination change; the descriptor keeps class ID 910000, which causes the
    // clash.
    d.record.className = "ConflictSecond";
    d.destination = &second;
    RegisterTypeRecord(d);
    EXPECT_TRUE(log.Contains("ClassID 910000 (ConflictSecond) conflicts with that of another class (ConflictFirst). Please resolve the conflict."));
    EXPECT_EQ(Rec(910000), &second);
    // The two names differ, so the first record keeps its name entry although it has lost the ID.
    EXPECT_EQ(FindTypeRecordByName("ConflictFirst"), &first);
}

TEST_F(TypeManagerTest, TypeAttributeBitsFollowRuntimeIndices)
{
    EXPECT_TRUE(HasTypeAttribute(g_TestAttributeKind, Rec(kClassTestDerived)));
    EXPECT_FALSE(HasTypeAttribute(g_TestAttributeKind, Rec(kClassTestBase)));
    TypeRecord unnumbered;
    // An unset index fails the range check, so no attribute word is read for it.
    EXPECT_FALSE(HasTypeAttribute(g_TestAttributeKind, &unnumbered));
}
}
