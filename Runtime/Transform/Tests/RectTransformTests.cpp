// RectTransform: rect layout from the parent's rect, the setters' change test,
// catching up with transform moves, and serialisation of the rect fields.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/Tests/EngineObjectTest.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Transform/RectTransform.h"

using UI::RectTransform;
using UI::Rectf;

// The script side of rect transforms: a static hook the engine calls whenever
// driven properties may need to be applied again.
namespace RectTransformScript
{
struct EngineObject : System::Object
{
    void* m_CachedPtr;
};
struct RectTransform : EngineObject
{
    static inline std::vector<void*> s_Reapplied;
    static void SendReapplyDrivenProperties(RectTransform* driven)
    {
        s_Reapplied.push_back(driven != nullptr ? driven->m_CachedPtr : nullptr);
    }
};
}

namespace
{
class RectTransformTest : public EngineObjectTest
{
protected:
    RectTransform* Make(const char* name)
    {
        const char* components[] = {"RectTransform"};
        GameObject& go = CreateGameObject(name, components, 1);
        m_Created.push_back(go.GetInstanceID());
        Transform* t = go.QueryTransform();
        EXPECT_NE(nullptr, t);
        EXPECT_TRUE(t != nullptr && t->Is<RectTransform>());
        return static_cast<RectTransform*>(t);
    }
    // A root of rect (-50, -50, 100, 100) and a child under it.
    void MakeParentAndChild(RectTransform*& parent, RectTransform*& child)
    {
        parent = Make("Parent");
        child = Make("Child");
        ASSERT_TRUE(child->SetParent(parent, Transform::kLocalPositionStays));
    }
    static void ExpectRect(const Rectf& expected, const Rectf& actual)
    {
        EXPECT_FLOAT_EQ(expected.x, actual.x);
        EXPECT_FLOAT_EQ(expected.y, actual.y);
        EXPECT_FLOAT_EQ(expected.width, actual.width);
        EXPECT_FLOAT_EQ(expected.height, actual.height);
    }
};

TEST_F(RectTransformTest, DefaultsAndRectUnderParent)
{
    RectTransform* parent;
    RectTransform* child;
    MakeParentAndChild(parent, child);
    EXPECT_EQ(Vector2f(0.5f, 0.5f), parent->GetAnchorMin());
    EXPECT_EQ(Vector2f(0.5f, 0.5f), parent->GetAnchorMax());
    EXPECT_EQ(Vector2f(100, 100), parent->GetSizeDelta());
    EXPECT_EQ(Vector2f(0.5f, 0.5f), parent->GetPivot());
    ExpectRect(Rectf(-50, -50, 100, 100), parent->GetRect());
    child->SetLocalPosition(Vector3f(0, 0, 7));
    ExpectRect(Rectf(-50, -50, 100, 100), child->GetRect());
    const Vector3f p = child->GetLocalPosition();
    EXPECT_FLOAT_EQ(0, p.x);
    EXPECT_FLOAT_EQ(0, p.y);
    EXPECT_FLOAT_EQ(7, p.z);
}

TEST_F(RectTransformTest, StretchedAnchorsFollowParentSize)
{
    RectTransform* parent;
    RectTransform* child;
    MakeParentAndChild(parent, child);
    EXPECT_TRUE(child->SetAnchorMin(Vector2f(0, 0)));
    EXPECT_TRUE(child->SetAnchorMax(Vector2f(1, 1)));
    EXPECT_TRUE(child->SetSizeDelta(Vector2f(0, 0)));
    ExpectRect(Rectf(-50, -50, 100, 100), child->GetRect());
    EXPECT_TRUE(child->SetSizeDelta(Vector2f(-20, -20)));
    ExpectRect(Rectf(-40, -40, 80, 80), child->GetRect());

    // The parent growing re-lays out the child, also through a grandchild.
    RectTransform* grandchild = Make("Grandchild");
    ASSERT_TRUE(grandchild->SetParent(child, Transform::kLocalPositionStays));
    grandchild->SetAnchorMin(Vector2f(0, 0));
    grandchild->SetAnchorMax(Vector2f(1, 1));
    grandchild->SetSizeDelta(Vector2f(0, 0));
    EXPECT_TRUE(parent->SetSizeDelta(Vector2f(200, 100)));
    ExpectRect(Rectf(-90, -40, 180, 80), child->GetRect());
    ExpectRect(Rectf(-90, -40, 180, 80), grandchild->GetRect());
}

TEST_F(RectTransformTest, AnchoredPositionMovesTransformAndBack)
{
    RectTransform* parent;
    RectTransform* child;
    MakeParentAndChild(parent, child);
    child->SetAnchorMin(Vector2f(0, 0));
    child->SetAnchorMax(Vector2f(0, 0));
    // Reference point: parent's bottom-left corner (-50, -50).
    EXPECT_TRUE(child->SetAnchoredPosition(Vector2f(10, 20)));
    Vector3f p = child->GetLocalPosition();
    EXPECT_FLOAT_EQ(-40, p.x);
    EXPECT_FLOAT_EQ(-30, p.y);

    child->SetLocalPosition(Vector3f(5, 6, 0));
    const Vector2f anchored = child->GetAnchoredPosition();
    EXPECT_FLOAT_EQ(55, anchored.x);
    EXPECT_FLOAT_EQ(56, anchored.y);
    ExpectRect(Rectf(-50, -50, 100, 100), child->GetRect());

    // A later rect change keeps the moved position.
    child->SetSizeDelta(Vector2f(10, 10));
    p = child->GetLocalPosition();
    EXPECT_FLOAT_EQ(5, p.x);
    EXPECT_FLOAT_EQ(6, p.y);
}

TEST_F(RectTransformTest, SettersTreatNearlyEqualValuesAsUnchanged)
{
    RectTransform* t = Make("T");
    const float x = 3.25f;
    const float oneUlp = std::nextafter(x, 10.0f);
    float tenUlps = x, elevenUlps = x;
    for (int i = 0; i < 10; ++i)
        tenUlps = std::nextafter(tenUlps, 10.0f);
    elevenUlps = std::nextafter(tenUlps, 10.0f);

    EXPECT_TRUE(t->SetAnchoredPosition(Vector2f(x, x)));
    EXPECT_FALSE(t->SetAnchoredPosition(Vector2f(x, x)));
    EXPECT_FALSE(t->SetAnchoredPosition(Vector2f(oneUlp, x)));
    EXPECT_FALSE(t->SetAnchoredPosition(Vector2f(x, tenUlps)));
    EXPECT_TRUE(t->SetAnchoredPosition(Vector2f(x, elevenUlps)));
    EXPECT_EQ(elevenUlps, t->GetAnchoredPosition().y);

    EXPECT_FALSE(t->SetPivot(Vector2f(0.5f, 0.5f)));
    EXPECT_TRUE(t->SetPivot(Vector2f(0, 0)));
    ExpectRect(Rectf(0, 0, 100, 100), t->GetRect());
}

TEST_F(RectTransformTest, ReparentWithWorldRectKeptPreservesSizeAndPosition)
{
    RectTransform* parent;
    RectTransform* child;
    MakeParentAndChild(parent, child);
    RectTransform* other = Make("Other");
    other->SetSizeDelta(Vector2f(300, 40));
    other->SetLocalPosition(Vector3f(30, 40, 0));
    child->SetAnchorMin(Vector2f(0, 0));
    child->SetAnchorMax(Vector2f(1, 1));
    child->SetSizeDelta(Vector2f(-10, -10));
    child->SetAnchoredPosition(Vector2f(3, 4));

    const Vector3f world = child->GetPosition();
    ASSERT_EQ(90.0f, child->GetRect().width);
    ASSERT_TRUE(child->SetParent(other, Transform::kWorldPositionStays));
    const Rectf r = child->GetRect();
    EXPECT_FLOAT_EQ(90, r.width);
    EXPECT_FLOAT_EQ(90, r.height);
    const Vector3f after = child->GetPosition();
    EXPECT_NEAR(world.x, after.x, 1e-4f);
    EXPECT_NEAR(world.y, after.y, 1e-4f);
    // The anchors stretch over the new parent's 300 x 40: the size delta makes up the rest.
    EXPECT_NEAR(-210.0f, child->GetSizeDelta().x, 1e-3f);
    EXPECT_NEAR(50.0f, child->GetSizeDelta().y, 1e-3f);

    // Keeping local values lets the rect follow the new parent instead.
    ASSERT_TRUE(child->SetParent(parent, Transform::kLocalPositionStays));
    EXPECT_FLOAT_EQ(100 - 210, child->GetRect().width);
}

TEST_F(RectTransformTest, SerialisesRectFieldsAfterTransform)
{
    RectTransform* source = Make("Source");
    source->SetAnchorMin(Vector2f(0.1f, 0.2f));
    source->SetAnchorMax(Vector2f(0.3f, 0.4f));
    source->SetAnchoredPosition(Vector2f(5, 6));
    source->SetSizeDelta(Vector2f(7, 8));
    source->SetPivot(Vector2f(0.9f, 1.0f));
    (void)source->GetRect();
    ASSERT_FALSE(source->IsRectDirty());

    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    {
        SequentialBinaryWrite w(bytes, kPerformObjectCopy);
        source->WriteBinary(w);
    }
    ASSERT_GE(bytes.size(), 40u);
    float tail[10];
    std::memcpy(tail, bytes.data() + bytes.size() - sizeof(tail), sizeof(tail));
    const float expected[10] = {0.1f, 0.2f, 0.3f, 0.4f, 5, 6, 7, 8, 0.9f, 1.0f};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(expected[i], tail[i]) << i;

    RectTransform* copy = Make("Copy");
    (void)copy->GetRect();
    {
        SequentialBinaryRead r(bytes.data(), bytes.size(), kPerformObjectCopy);
        copy->ReadBinary(r);
    }
    EXPECT_TRUE(copy->IsRectDirty());
    EXPECT_EQ(Vector2f(0.1f, 0.2f), copy->GetAnchorMin());
    EXPECT_EQ(Vector2f(0.3f, 0.4f), copy->GetAnchorMax());
    EXPECT_EQ(Vector2f(7, 8), copy->GetSizeDelta());
    EXPECT_EQ(Vector2f(0.9f, 1.0f), copy->GetPivot());
}
TEST_F(RectTransformTest, TypeTreeAndTolerantReadWithOldAnchoredPositionName)
{
    RectTransform* source = Make("Source");
    source->SetLocalPosition(Vector3f(1, 2, 3));
    source->SetAnchorMin(Vector2f(0.1f, 0.2f));
    source->SetAnchoredPosition(Vector2f(5, 6));
    source->SetPivot(Vector2f(0.9f, 1.0f));

    TypeTree tree;
    {
        TypeTreeBuilder builder(tree, 0);
        source->BuildTypeTree(builder);
    }
    const TypeTreeCursor root = tree.Root();
    EXPECT_STREQ("RectTransform", root.GetTypeName());
    std::vector<std::string> names;
    TypeTreeCursor anchored;
    for (TypeTreeCursor c = root.FirstChild(); c; c = c.NextSibling())
    {
        names.push_back(c.GetName());
        if (names.back() == "m_AnchoredPosition")
        {
            anchored = c;
            EXPECT_STREQ("Vector2f", c.GetTypeName());
            EXPECT_EQ(2, c.ChildCount());
        }
    }
    // The transform's fields, then the rect's.
    const std::vector<std::string> tail = {"m_LocalRotation", "m_LocalPosition", "m_LocalScale", "m_Children",
        "m_Father", "m_AnchorMin", "m_AnchorMax", "m_AnchoredPosition", "m_SizeDelta", "m_Pivot"};
    ASSERT_GE(names.size(), tail.size());
    EXPECT_EQ(tail, std::vector<std::string>(names.end() - tail.size(), names.end()));
    ASSERT_FALSE(anchored.IsNull());

    // Data stored when the field had its old name.
    anchored.SetName("m_Position");
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    {
        SequentialBinaryWrite w(bytes, 0);
        source->WriteBinary(w);
    }
    RectTransform* copy = Make("Copy");
    (void)copy->GetRect();
    SafeBinaryRead reader;
    reader.Init(tree.Root(), bytes.data(), bytes.size(), 0);
    copy->ReadSafeBinary(reader);
    EXPECT_TRUE(copy->IsRectDirty());
    EXPECT_EQ(Vector2f(0.1f, 0.2f), copy->GetAnchorMin());
    EXPECT_EQ(Vector2f(0.9f, 1.0f), copy->GetPivot());
    EXPECT_EQ(Vector2f(5, 6), copy->GetAnchoredPosition());
    EXPECT_EQ(Vector3f(5, 6, 3), copy->GetLocalPosition()); // the anchored position moved the source
}

std::vector<Object*>* s_Dimensions = nullptr;
void RecordDimensions(Object* receiver, int, MessageData&)
{
    if (s_Dimensions != nullptr)
        s_Dimensions->push_back(receiver);
}

const MessageIdentifier* FindMessage(const char* name)
{
    MessageHandler& h = MessageHandler::Get();
    for (int i = 0; i < h.GetMessageCount(); ++i)
        if (const MessageIdentifier* m = h.GetMessageForID(i))
            if (std::strcmp(m->messageName, name) == 0)
                return m;
    return nullptr;
}

TEST_F(RectTransformTest, DimensionMessagesOnlyWhenRectChanges)
{
    const TypeRecord* listenerType = gameobject_test::EnableTableClass<kClassAudioSource>();
    const MessageIdentifier* message = FindMessage("OnRectTransformDimensionsChange");
    ASSERT_NE(nullptr, listenerType);
    ASSERT_NE(nullptr, message);
    MessageHandler::Get().SetClassMessageCallback(listenerType, *message, &RecordDimensions, nullptr);
    MessageHandler::Get().ResolveCallbacks();

    RectTransform* parent;
    RectTransform* child;
    MakeParentAndChild(parent, child);
    child->SetAnchorMin(Vector2f(0, 0));
    child->SetAnchorMax(Vector2f(1, 1));
    RectTransform* fixedChild = Make("Fixed");
    ASSERT_TRUE(fixedChild->SetParent(parent, Transform::kLocalPositionStays));
    Sedge::Component* parentListener = AddComponent(*parent->GetGameObjectPtr(), listenerType, nullptr, nullptr);
    Sedge::Component* childListener = AddComponent(*child->GetGameObjectPtr(), listenerType, nullptr, nullptr);
    Sedge::Component* fixedListener = AddComponent(*fixedChild->GetGameObjectPtr(), listenerType, nullptr, nullptr);
    ASSERT_TRUE(parentListener != nullptr && childListener != nullptr && fixedListener != nullptr);
    (void)child->GetRect();
    (void)fixedChild->GetRect();

    std::vector<Object*> received;
    s_Dimensions = &received;
    EXPECT_TRUE(parent->SetSizeDelta(Vector2f(120, 100)));
    // The stretched child changed size; the fixed one only moved.
    EXPECT_EQ(std::vector<Object*>({childListener, parentListener}), received);

    received.clear();
    EXPECT_TRUE(parent->SetAnchoredPosition(Vector2f(1, 1)));
    EXPECT_FALSE(parent->SetAnchoredPosition(Vector2f(1, 1)));
    EXPECT_TRUE(received.empty()); // moving keeps the rect in own space
    s_Dimensions = nullptr;
}

int FindSystem(const char* name)
{
    for (int i = 0; i < kPlayerLoopSystemCount; ++i)
        if (std::strcmp(GetPlayerLoopSystemClassName(i), name) == 0)
            return i;
    return -1;
}

TEST_F(RectTransformTest, FrameUpdateAndParentChangeCatchUpMovedRects)
{
    const int cell = FindSystem("PostLateUpdate/UpdateRectTransform");
    ASSERT_GE(cell, 0);
    PlayerLoopUpdateFunction update = GetPlayerLoopSystemTable().updateFunctions[cell];
    ASSERT_EQ(&RectTransform::UpdateAllChangedRectTransforms, update);

    RectTransform* parent;
    RectTransform* child;
    MakeParentAndChild(parent, child);
    RectTransform* mover = Make("Mover");
    auto pending = [](RectTransform* t) {
        const TransformAccess a = t->GetTransformAccess();
        return (a.hierarchy->systemChanged[a.index] & RectTransform::GetChangeSystemMask()) != 0;
    };
    (void)mover->GetRect();
    mover->SetLocalPosition(Vector3f(12, 0, 0));
    ASSERT_TRUE(pending(mover));
    update();
    EXPECT_FALSE(pending(mover));
    EXPECT_EQ(Vector2f(12, 0), mover->GetAnchoredPosition());

    // A rect transform about to change parent first folds every pending move in.
    mover->SetLocalPosition(Vector3f(20, 0, 0));
    ASSERT_TRUE(pending(mover));
    ASSERT_TRUE(child->SetParent(nullptr, Transform::kLocalPositionStays));
    EXPECT_FALSE(pending(mover));
    EXPECT_EQ(Vector2f(20, 0), mover->GetAnchoredPosition());
}

TEST_F(RectTransformTest, LayoutResetRestoresDefaults)
{
    RectTransform* t = Make("Reset");
    t->SetAnchorMin(Vector2f(0, 0));
    t->SetAnchorMax(Vector2f(1, 1));
    t->SetSizeDelta(Vector2f(3, 4));
    t->SetPivot(Vector2f(0, 1));
    t->SetAnchoredPosition(Vector2f(5, 6));
    (void)t->GetRect();
    t->ResetLayoutToDefaults();
    EXPECT_TRUE(t->IsRectDirty());
    EXPECT_EQ(Vector2f(0.5f, 0.5f), t->GetAnchorMin());
    EXPECT_EQ(Vector2f(0.5f, 0.5f), t->GetAnchorMax());
    EXPECT_EQ(Vector2f(100, 100), t->GetSizeDelta());
    EXPECT_EQ(Vector2f(0.5f, 0.5f), t->GetPivot());
    EXPECT_EQ(Vector2f(5, 6), t->GetAnchoredPosition()); // not a layout default
    ExpectRect(Rectf(-50, -50, 100, 100), t->GetRect());

    // Beside a sprite renderer without a sprite the rect is one unit wide.
    const TypeRecord* spriteRenderer = FindTypeRecordByClassID(kClassSpriteRenderer);
    ASSERT_NE(nullptr, spriteRenderer);
    ASSERT_NE(nullptr, AddComponent(t->GetGameObject(), spriteRenderer, nullptr, nullptr));
    t->ResetLayoutToDefaults();
    EXPECT_EQ(Vector2f(1, 1), t->GetSizeDelta());
}

class RectTransformScriptTest : public RectTransformTest
{
protected:
    void SetUp() override
    {
        RectTransformTest::SetUp();
        if (!sr::IsInitialized())
        {
            ASSERT_TRUE(InitializeScriptingRuntime("Data/Managed", "Data/Managed", 0, nullptr));
        }
        static bool s_Registered = false;
        if (!s_Registered)
        {
            s_Registered = true;
            sr::Image* image = sr::GetOrCreateImage("SedgeEngine.CoreModule.dll");
            sr::DefineClass<RectTransformScript::EngineObject, System::Object>(image, "SedgeEngine", "Object")
                .Field("m_CachedPtr", &RectTransformScript::EngineObject::m_CachedPtr);
            sr::DefineClass<RectTransformScript::RectTransform, RectTransformScript::EngineObject>(image, "SedgeEngine",
                "RectTransform")
                .Method<&RectTransformScript::RectTransform::SendReapplyDrivenProperties>("SendReapplyDrivenProperties",
                    {"driven"});
        }
        m_Previous = ManagerInstanceAt(kMonoManager);
        m_Manager = Object::Produce<MonoManager>();
        SetManagerInstance(kMonoManager, m_Manager);
        UseCoreModule(true);
        RectTransformScript::RectTransform::s_Reapplied.clear();
    }
    void TearDown() override
    {
        RectTransformTest::TearDown();
        SetManagerInstance(kMonoManager, m_Previous);
        DestroyObjectImmediate(m_Manager);
    }
    void UseCoreModule(bool use)
    {
        dynamic_array<core::string> names;
        dynamic_array<int32_t> types;
        if (use)
        {
            names.push_back(core::string("SedgeEngine.CoreModule.dll"));
            types.push_back(2);
        }
        m_Manager->SetAssemblies(names, types);
        m_Manager->AwakeFromLoad(kDefaultAwakeFromLoad);
    }
    Object* m_Previous = nullptr;
    MonoManager* m_Manager = nullptr;
};

TEST_F(RectTransformScriptTest, DeactivationAndActivationAskScriptsToReapplyDrivenProperties)
{
    std::vector<void*>& calls = RectTransformScript::RectTransform::s_Reapplied;
    RectTransform* t = Make("Driven");
    GameObject& go = t->GetGameObject();
    calls.clear();
    go.SetActive(false);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(static_cast<void*>(t), calls[0]); // the rect transform's own wrapper
    go.SetActive(true);
    EXPECT_EQ(2u, calls.size());

    // Without the script class the call is skipped.
    UseCoreModule(false);
    go.SetActive(false);
    go.SetActive(true);
    EXPECT_EQ(2u, calls.size());
}
} // namespace

