// The renderer's script properties over the engine's renderer component.
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/TagManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Transform/Transform.h"
#include "ScriptAPI/CoreModule/Renderer.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

namespace
{
namespace S = SedgeEngine;

// One sprite renderer is reached from two sides: m_Renderer is the script wrapper and m_Native the
// engine component behind it, so a test writes through one and checks through the other.
class RendererScriptTest : public ::testing::Test
{
protected:
    // Runs once before the suite's first test, because SetUp already asks for script wrappers and
    // needs scripting started.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingForTests());
        UseTestAssemblies({});
    }
    void SetUp() override
    {
        // Sorting layers "Board" and "Pieces" above the default one.
        m_SavedTags = ManagerInstanceAt(kTagManager);
        m_Tags = ::Object::Produce<TagManager>();
        m_Tags->Reset();
        dynamic_array<SortingLayerEntry> layers(kMemTempAlloc);
        for (auto [name, id] : {std::pair<const char*, uint32_t>{"Default", 0}, {"Board", 1111}, {"Pieces", 2222}})
        {
            SortingLayerEntry e;
            e.name = name;
            e.uniqueID = id;
            layers.push_back(e);
        }
        m_Tags->ApplyStoredSettings(nullptr, nullptr, &layers);
        // Layer IDs are looked up through this manager slot, so the test's manager has to be in it
        // before a layer is set or read.
        SetManagerInstance(kTagManager, m_Tags);
        const char* components[] = {"Transform", "SpriteRenderer"};
        m_Object = &CreateGameObject("Stone", components, 2);
        m_Native = m_Object->QueryComponent<SpriteRenderer>();
        ASSERT_NE(m_Native, nullptr);
        m_Renderer = S::Typed::GetComponent<S::Renderer>(sr::Cast<S::GameObject>(ScriptingWrapperFor(m_Object)));
        ASSERT_NE(m_Renderer, nullptr);
    }
    void TearDown() override
    {
        // The order matters: the object goes while its tag manager is still installed, and the
        // slot gets the saved manager back before m_Tags is deleted, so it is not left pointing at
        // a deleted object.
        DestroyObjectImmediate(m_Object);
        SetManagerInstance(kTagManager, m_SavedTags);
        DeleteObjectAndUnregister(m_Tags);
    }

    ::Object* m_SavedTags = nullptr;
    TagManager* m_Tags = nullptr;
    GameObject* m_Object = nullptr;
    SpriteRenderer* m_Native = nullptr;
    S::Renderer* m_Renderer = nullptr;
};

TEST_F(RendererScriptTest, SortingShadowsAndEnabling)
{
    // The sorting order is kept as a signed 16-bit number, so larger values wrap: 40000 - 65536 =
    // -25536, and 65536 becomes 0. The lowest value that survives unchanged is -32768.
    struct OrderCase
    {
        int32_t set;
        int32_t read;
    };
    for (const OrderCase& c : {OrderCase{5, 5}, OrderCase{-32768, -32768}, OrderCase{40000, -25536}, OrderCase{65536, 0}})
    {
        m_Renderer->set_sortingOrder(c.set);
        EXPECT_EQ(m_Renderer->get_sortingOrder(), c.read) << c.set;
    }

    m_Renderer->set_sortingLayerID(2222);
    EXPECT_EQ(m_Renderer->get_sortingLayerID(), 2222);
    // The script side speaks in unique IDs, the engine side in positions: ID 2222 is position 2 in
    // [Default, Board, Pieces].
    EXPECT_EQ(m_Native->GetSortingLayer(), 2);
    // A list index is not a unique ID: refused, logged, nothing changes.
    LogEntryCapture log;
    m_Renderer->set_sortingLayerID(1);
    EXPECT_TRUE(log.Has("Invalid layer id. Please use the unique id of the layer"));
    EXPECT_EQ(m_Renderer->get_sortingLayerID(), 2222);

    // Mode 5 does not read back as 5 on the component but as 1. Receiving shadows is switched on
    // next to show that it leaves the casting value alone.
    m_Renderer->set_shadowCastingMode(S::Rendering::ShadowCastingMode(5));
    EXPECT_EQ(m_Native->GetCastShadows(), 1);
    m_Renderer->set_receiveShadows(true);
    EXPECT_TRUE(m_Native->GetReceiveShadows());
    EXPECT_EQ(m_Native->GetCastShadows(), 1);
    m_Renderer->set_receiveShadows(false);
    EXPECT_FALSE(m_Native->GetReceiveShadows());

    EXPECT_TRUE(m_Renderer->get_enabled());
    m_Renderer->set_enabled(false);
    EXPECT_FALSE(m_Native->GetEnabled());
    EXPECT_FALSE(m_Renderer->get_enabled());
}

TEST_F(RendererScriptTest, SortingLayerValuesCountFromTheDefaultLayer)
{
    // Layers [Board (1111), Default (0), Pieces (2222)]: positions relative to Default.
    dynamic_array<SortingLayerEntry> layers(kMemTempAlloc);
    for (auto [name, id] : {std::pair<const char*, uint32_t>{"Board", 1111}, {"Default", 0}, {"Pieces", 2222}})
    {
        SortingLayerEntry e;
        e.name = name;
        e.uniqueID = id;
        layers.push_back(e);
    }
    m_Tags->ApplyStoredSettings(nullptr, nullptr, &layers);
    struct Case
    {
        int32_t id;
        int32_t value;
    };
    // A value is the layer's position minus Default's: Board 0 - 1 = -1, Pieces 2 - 1 = 1. IDs
    // that no layer has (1, -5 and 777) give 0, the same answer as Default.
    for (const Case& c : {Case{1111, -1}, Case{0, 0}, Case{2222, 1}, Case{1, 0}, Case{-5, 0}, Case{777, 0}})
        EXPECT_EQ(S::SortingLayer::GetLayerValueFromID(c.id), c.value) << c.id;
    // Without tag settings every ID is the default layer's.
    SetManagerInstance(kTagManager, nullptr);
    EXPECT_EQ(S::SortingLayer::GetLayerValueFromID(2222), 0);
    SetManagerInstance(kTagManager, m_Tags);
}

TEST_F(RendererScriptTest, BoundsAreTheEnginesWorldBoundsAndADestroyedRendererRaises)
{
    m_Native->SetLocalAABB(AABB(Vector3f(0, 0, 0), Vector3f(1, 2, 3)));
    m_Object->QueryTransform()->SetPosition(Vector3f(10, 0, 0));
    const S::Bounds bounds = m_Renderer->get_bounds();
    AABB expected;
    m_Native->GetWorldBounds(expected);
    EXPECT_FLOAT_EQ(bounds.m_Center.x, expected.GetCenter().x);
    EXPECT_FLOAT_EQ(bounds.m_Extents.y, expected.GetExtent().y);
    // The checks above compare script with engine; this literal pins the result itself: a local
    // centre of 0 moved by 10.
    EXPECT_FLOAT_EQ(bounds.m_Center.x, 10.0f);

    // Just the component is destroyed. Its wrapper still takes the call, and the missing engine
    // object behind it becomes a script exception. m_Object stays valid for TearDown.
    DestroyObjectImmediate(m_Native);
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { m_Renderer->get_sortingOrder(); }));
}

TEST_F(RendererScriptTest, SharedMaterialsAreTheSlotsAsTheyAre)
{
    Material* material = ::Object::Produce<Material>();
    m_Native->SetMaterialCount(2);
    // Slot 1 stays unset, so the array has to keep its length of 2 and hold null there instead of
    // dropping the slot.
    m_Native->SetMaterial(material->GetInstanceID(), 0);
    sr::Array<S::Object*>* shared = m_Renderer->get_sharedMaterials();
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(shared->get_Length(), 2);
    EXPECT_EQ(NativeOrNull<Material>((*shared)[0]), material);
    EXPECT_EQ((*shared)[1], nullptr);
    EXPECT_EQ(m_Native->GetMaterialID(0), material->GetInstanceID()); // no instance was made
    DestroyObjectImmediate(material);
}

TEST_F(RendererScriptTest, SharedMaterialSetsTheFirstSlotAndGrowsAnEmptyList)
{
    Material* first = ::Object::Produce<Material>();
    Material* second = ::Object::Produce<Material>();
    // With no slots the getter answers null, and the setter makes slot 0 itself, taking the count
    // from 0 to 1.
    m_Native->SetMaterialCount(0);
    EXPECT_EQ(m_Renderer->get_sharedMaterial(), nullptr);
    m_Renderer->set_sharedMaterial(static_cast<S::Object*>(ScriptingWrapperFor(first)));
    EXPECT_EQ(m_Native->GetMaterialCount(), 1);
    EXPECT_EQ(NativeOrNull<Material>(m_Renderer->get_sharedMaterial()), first);
    // A longer list keeps its other slots; the instanced name is the same operation.
    m_Native->SetMaterialCount(2);
    m_Native->SetMaterial(second->GetInstanceID(), 1);
    m_Renderer->set_material(static_cast<S::Object*>(ScriptingWrapperFor(second)));
    EXPECT_EQ(m_Native->GetMaterialCount(), 2);
    EXPECT_EQ(m_Native->GetMaterialID(0), second->GetInstanceID());
    EXPECT_EQ(m_Native->GetMaterialID(1), second->GetInstanceID());
    // Null is an accepted value: it empties slot 0, which then holds instance ID 0, the ID of no
    // object.
    m_Renderer->set_sharedMaterial(nullptr);
    EXPECT_EQ(m_Native->GetMaterialID(0), 0);
    DestroyObjectImmediate(first);
    DestroyObjectImmediate(second);
}
}

