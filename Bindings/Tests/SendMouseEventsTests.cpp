// The pointer messages end to end: the player loop's mouse-event step runs the
// script SendMouseEvents, which casts each camera's ray through the pointer
// into the 3D physics world and sends "OnMouseArrive", "OnMouseHover",
// "OnMousePress", "OnMouseHold", "OnMouseClick", "OnMouseRelease" and
// "OnMouseLeave" to the collider's object (its rigid body's when it has one);
// the same through the 2D physics world in its own slot.
#include <gtest/gtest.h>

#include <cmath>

#include <optional>
#include <string>
#include <vector>

#include "Modules/InputLegacy/LegacyInputModule.h"
#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/Public/Collider.h"
#include "Modules/Physics2D/Public/Collider2D.h"
#include "Modules/Physics2D/Tests/Physics2DTestSettings.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/GUIElement.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderingModule.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerState.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Transform/Transform.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/InputLegacyModule/Input.h"
#include "ScriptAPI/InputLegacyModule/SendMouseEvents.h"

namespace MouseTest
{
namespace S = SedgeEngine;

std::vector<std::string> g_Received;

struct Pointed : S::MonoBehaviour
{
    void Note(const char* what) { g_Received.push_back(sr::ToUtf8(get_name()) + " " + what); }
    void Press() { Note("Press"); }
    void Hold() { Note("Hold"); }
    void Click() { Note("Click"); }
    void Release() { Note("Release"); }
    void Hover() { Note("Hover"); }
    void Arrive() { Note("Arrive"); }
    void Leave() { Note("Leave"); }
};

void Register(sr::Image* image)
{
    S::RegisterInputLegacyModule(sr::GetOrCreateImage(S::kInputLegacyModuleAssembly));
    sr::DefineClass<Pointed, S::MonoBehaviour>(image, "MouseTest", "Pointed")
        .Method<&Pointed::Press>("OnMousePress")
        .Method<&Pointed::Hold>("OnMouseHold")
        .Method<&Pointed::Click>("OnMouseClick")
        .Method<&Pointed::Release>("OnMouseRelease")
        .Method<&Pointed::Hover>("OnMouseHover")
        .Method<&Pointed::Arrive>("OnMouseArrive")
        .Method<&Pointed::Leave>("OnMouseLeave");
}
}

namespace
{
namespace S = SedgeEngine;
using MouseTest::g_Received;

class SendMouseEventsTest : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingWithTestAssembly("MouseTest.dll", &MouseTest::Register));
        UseTestAssemblies({"MouseTest.dll", S::kInputLegacyModuleAssembly});
    }
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        InstallDelayedCallManager();
        m_OwnsRenderManager = GetRenderManagerPtr() == nullptr || GetRenderingModule() == nullptr;
        if (m_OwnsRenderManager)
        {
            CleanupRenderManager();
            InitializeRenderManager();
        }
        SetScreenManagerForTests(&m_Screen);
        m_Screen.SetPhysicalScreen(200, 100, 96.0f, 60);
        m_SavedInput = ManagerInstanceAt(kInputManager);
        m_Input = Object::Produce<InputManager>();
        SetManagerInstance(kInputManager, m_Input);
        m_SavedPhysics = ManagerInstanceAt(kPhysicsManager);
        m_Physics = Object::Produce<PhysicsManager>();
        m_Physics->Reset();
        SetManagerInstance(kPhysicsManager, m_Physics);
        m_SavedBuild = ManagerInstanceAt(kBuildSettings);
        m_Build = Object::Produce<BuildSettings>();
        m_Build->usesOnMouseEvents = true;
        SetManagerInstance(kBuildSettings, m_Build);
        SamplePlayModeForThisFrame();
        g_Received.clear();
    }
    void TearDown() override
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectHighLevel(*it);
        SetManagerInstance(kBuildSettings, m_SavedBuild);
        DeleteObjectAndUnregister(m_Build);
        SetManagerInstance(kPhysicsManager, m_SavedPhysics);
        DeleteObjectAndUnregister(m_Physics);
        SetManagerInstance(kInputManager, m_SavedInput);
        DeleteObjectAndUnregister(m_Input);
        SetScreenManagerForTests(nullptr);
        if (m_OwnsRenderManager)
            CleanupRenderManager();
        RestoreDelayedCallManager();
    }
    GameObject& Make(const char* name, std::vector<const char*> components, const Vector3f& at, bool pointed)
    {
        GameObject& go = CreateGameObject(name, components.data(), int(components.size()));
        m_Objects.push_back(&go);
        go.QueryComponent<Transform>()->SetPosition(at);
        if (pointed)
            AddScriptComponentForTests(go, "MouseTest.dll", "MouseTest", "Pointed");
        PhysicsManager::SyncTransforms();
        return go;
    }
    // One frame: the pointer and button fed to the input manager, then the player loop's mouse step.
    std::vector<std::string> Frame(float x, float y, bool pressed)
    {
        m_Input->SetMousePosition(Vector2f(x, y));
        m_Input->SetKeyState(kMouseButton0, pressed);
        g_Received.clear();
        PlayerLoopUpdateFunction* step = GetPlayerLoopSlot("PreUpdate/SendMouseEvents");
        EXPECT_TRUE(step != nullptr && *step != nullptr) << "the module fills the player loop's step";
        if (step != nullptr && *step != nullptr)
            (*step)();
        m_Input->EndFrame();
        return g_Received;
    }

    ScreenManagerIPhone m_Screen;
    InputManager* m_Input = nullptr;
    Object* m_SavedInput = nullptr;
    PhysicsManager* m_Physics = nullptr;
    Object* m_SavedPhysics = nullptr;
    std::vector<GameObject*> m_Objects;
    bool m_OwnsRenderManager = false;
    BuildSettings* m_Build = nullptr;
    Object* m_SavedBuild = nullptr;
};

TEST_F(SendMouseEventsTest, ACameraRayDeliversThePointerMessagesToTheColliderUnderThePointer)
{
    ASSERT_NE(GetRaycastInterface(), nullptr);
    Make("Eye", {"Transform", "Camera"}, Vector3f(0, 0, -10), false);
    Make("Stone", {"Transform", "BoxCollider"}, Vector3f(0, 0, 0), true);
    // A collider on a child of a body: the body's object is told.
    GameObject& board = Make("Board", {"Transform", "Rigidbody"}, Vector3f(3, 0, 0), true);
    GameObject& cell = Make("Cell", {"Transform", "BoxCollider"}, Vector3f(3, 0, 0), true);
    cell.QueryComponent<Transform>()->SetParent(board.QueryComponent<Transform>());
    PhysicsManager::SyncTransforms();
    // The screen's middle sees the stone; towards its right edge the board's cell (its ray meets x = 3).
    const float stoneX = 100, cellX = 100 + 3.0f / 10.0f * 50.0f / std::tan(30.0f * 3.14159265f / 180.0f);
    typedef std::vector<std::string> Seen;
    EXPECT_EQ(Frame(stoneX, 50, false), (Seen{"Stone Arrive", "Stone Hover"}));
    EXPECT_EQ(Frame(stoneX, 50, true), (Seen{"Stone Press", "Stone Hover"}));
    EXPECT_EQ(Frame(stoneX, 50, true), (Seen{"Stone Hold", "Stone Hover"}));
    EXPECT_EQ(Frame(stoneX, 50, false), (Seen{"Stone Click", "Stone Release", "Stone Hover"}));
    // Pressed on the stone, dragged off onto the board, released there: no click.
    EXPECT_EQ(Frame(stoneX, 50, true), (Seen{"Stone Press", "Stone Hover"}));
    EXPECT_EQ(Frame(cellX, 50, true), (Seen{"Stone Hold", "Stone Leave", "Board Arrive", "Board Hover"}));
    EXPECT_EQ(Frame(cellX, 50, false), (Seen{"Stone Release", "Board Hover"}));
    // Off everything.
    EXPECT_EQ(Frame(5, 5, false), (Seen{"Board Leave"}));
    EXPECT_EQ(Frame(5, 5, false), Seen{});
    // A GUI handler used the event: no rays this frame, so what was hovered is left.
    Frame(stoneX, 50, false);
    S::SendMouseEvents::SetMouseMoved();
    EXPECT_EQ(Frame(stoneX, 50, false), (Seen{"Stone Leave"}));
}

TEST_F(SendMouseEventsTest, CameraRaysAskNothingOfAWorldTheyCannotReach)
{
    GameObject& eye = Make("Eye", {"Transform", "Camera"}, Vector3f(0, 0, -10), false);
    Make("Stone", {"Transform", "BoxCollider"}, Vector3f(0, 0, 0), true);
    auto* camera = static_cast<S::Camera*>(ScriptingWrapperFor(eye.QueryComponent<Camera>()));
    const S::Ray forward{S::Vector3{0, 0, -10}, S::Vector3{0, 0, 1}};
    EXPECT_NE(S::CameraRaycastHelper::RaycastTry(camera, forward, 100.0f, 0), nullptr); // the mask argument is not used
    EXPECT_EQ(S::CameraRaycastHelper::RaycastTry(camera, forward, 0.0f, -1), nullptr);
    EXPECT_EQ(S::CameraRaycastHelper::RaycastTry(camera, S::Ray{S::Vector3{0, 0, -10}, S::Vector3{0, 0, 0}}, 100.0f, -1), nullptr);
    EXPECT_EQ(S::CameraRaycastHelper::RaycastTry(camera, forward, 5.0f, -1), nullptr); // out of reach
    EXPECT_EQ(S::CameraRaycastHelper::RaycastTry2D(camera, forward, 100.0f, -1), nullptr);
    // The camera's own masks decide: an event mask without the stone's layer sees nothing.
    eye.QueryComponent<Camera>()->SetEventMask(1u << 5);
    EXPECT_EQ(S::CameraRaycastHelper::RaycastTry(camera, forward, 100.0f, -1), nullptr);
    // With an event mask of 0 the camera casts no ray at all.
    eye.QueryComponent<Camera>()->SetEventMask(0);
    EXPECT_EQ(Frame(100, 50, false), std::vector<std::string>{});
}
}

namespace
{
// The GUI slot: a camera with a GUI layer hit-tests its elements first; the
// element's object is told, and a camera without a layer leaves the slot alone.
TEST_F(SendMouseEventsTest, TheGUILayerOfACameraFindsTheElementUnderThePointer)
{
    Make("Eye", {"Transform", "Camera", "GUILayer"}, Vector3f(0, 0, -10), false);
    // A texture element over the left half of the screen (viewport units).
    GameObject& label = Make("Label", {"Transform", "GUITexture"}, Vector3f(0.25f, 0.5f, 0), true);
    label.QueryComponent<Transform>()->SetLocalScale(Vector3f(0.5f, 1.0f, 1.0f));
    ASSERT_NE(GUIElementRegistry::Get(), nullptr);
    GUIElementRegistry::Get()->ApplyPending(); // as the layer's next rendering would
    typedef std::vector<std::string> Seen;
    EXPECT_EQ(Frame(20, 50, false), (Seen{"Label Arrive", "Label Hover"}));
    EXPECT_EQ(Frame(20, 50, true), (Seen{"Label Press", "Label Hover"}));
    EXPECT_EQ(Frame(20, 50, false), (Seen{"Label Click", "Label Release", "Label Hover"}));
    EXPECT_EQ(Frame(150, 50, false), (Seen{"Label Leave"}));
}
}

// The 2D slot: the same camera ray asked of the 2D world. The colliders are made
// by name only, as a stored scene or a script would.
TEST_F(SendMouseEventsTest, A2DColliderUnderThePointerGetsTheMessagesInItsOwnSlot)
{
    ScopedPhysics2DSettings settings;
    ASSERT_NE(GetPhysics2DInterface(), nullptr);
    Make("Eye", {"Transform", "Camera"}, Vector3f(0, 0, -10), false);
    GameObject& tile = Make("Tile", {"Transform", "BoxCollider2D"}, Vector3f(0, 0, 0), true);
    // Nothing in this program names the box class: it is found by its name.
    ASSERT_NE(tile.QueryComponent<Collider2D>(), nullptr);
    typedef std::vector<std::string> Seen;
    EXPECT_EQ(Frame(100, 50, false), (Seen{"Tile Arrive", "Tile Hover"}));
    EXPECT_EQ(Frame(100, 50, true), (Seen{"Tile Press", "Tile Hover"}));
    EXPECT_EQ(Frame(100, 50, false), (Seen{"Tile Click", "Tile Release", "Tile Hover"}));
    EXPECT_EQ(Frame(5, 5, false), (Seen{"Tile Leave"}));
    // Pressed on the tile, released off it: no click, and the release still goes to the tile.
    EXPECT_EQ(Frame(100, 50, true), (Seen{"Tile Press", "Tile Arrive", "Tile Hover"}));
    EXPECT_EQ(Frame(5, 5, true), (Seen{"Tile Hold", "Tile Leave"}));
    EXPECT_EQ(Frame(5, 5, false), (Seen{"Tile Release"}));

    // A 3D stone in front of it: each world's slot tells its own collider, the 3D one first.
    Make("Stone", {"Transform", "BoxCollider"}, Vector3f(0, 0, -1), true);
    EXPECT_EQ(Frame(100, 50, false), (Seen{"Stone Arrive", "Stone Hover", "Tile Arrive", "Tile Hover"}));
    EXPECT_EQ(Frame(5, 5, false), (Seen{"Stone Leave", "Tile Leave"}));
}
