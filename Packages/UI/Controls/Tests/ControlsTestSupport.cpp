/*
 * Builds the scene, clock and script set that each controls test runs in, and takes them down
 * again. SetUp picks the script assemblies and starts the clocks from zero. MakeCanvas and
 * MakeUIObject record the instance ID of what they make in m_Made, which TearDown walks to destroy
 * it. Tests then call Frame to move time on and step the delayed calls, which read the clocks held
 * in m_Clocks.
 */
#include "Packages/UI/Controls/Tests/ControlsTestSupport.h"

#include "Modules/UI/Canvas.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Transform/RectTransform.h"
#include "Packages/UI/Core/CanvasScriptAPI.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

void UIControlsTest::SetUp()
{
    // A null m_Assembly leaves the assembly set as it is, so a derived fixture must assign the
    // name before it calls this.
    if (m_Assembly != nullptr)
        UseTestAssemblies({m_Assembly, SedgeEngine::kUIModuleAssembly, SedgeEngine::UI::kUIAssembly,
            SedgeEngine::kTextRenderingModuleAssembly});
    InstallDelayedCallManager();
    m_Clocks = {0.0, 0.0, 0.0, 0};
    SetDelayedCallClocksOverride(&m_Clocks);
    SetTimeScale(1.0f);
}

void UIControlsTest::TearDown()
{
    // Newest first, so children go before the parents made ahead of them. IDs are kept instead of
    // pointers because a test may already have destroyed an object; its lookup then gives null and
    // is skipped.
    for (auto it = m_Made.rbegin(); it != m_Made.rend(); ++it)
        if (Object* o = Object::IDToPointer(*it))
            DestroyObjectHighLevel(o);
    m_Made.clear();
    m_Canvas = nullptr;
    RestoreDelayedCallManager();
    SetDelayedCallClocksOverride(nullptr);
    SetTimeScale(1.0f);
}

GameObject& UIControlsTest::MakeCanvas(const char* name)
{
    const char* components[] = {"RectTransform", "Canvas"};
    GameObject& root = CreateGameObject(name, components, 2);
    m_Made.push_back(root.GetInstanceID());
    // Its lower left corner at the origin, so screen points are canvas points.
    static_cast<UI::RectTransform*>(root.QueryTransform())->SetPivot(Vector2f(0, 0));
    m_Canvas = &root;
    return root;
}

GameObject& UIControlsTest::MakeUIObject(const char* name, float width, float height, GameObject* parent)
{
    // With no parent and no canvas yet, MakeCanvas makes one and stores it in m_Canvas, so later
    // calls share it.
    if (parent == nullptr)
        parent = m_Canvas != nullptr ? m_Canvas : &MakeCanvas();
    const char* components[] = {"RectTransform", "CanvasRenderer"};
    GameObject& go = CreateGameObject(name, components, 2);
    m_Made.push_back(go.GetInstanceID());
    go.QueryTransform()->SetParent(parent->QueryTransform(), Transform::kLocalPositionStays);
    auto* rect = static_cast<UI::RectTransform*>(go.QueryTransform());
    rect->SetAnchorMin(Vector2f(0, 0));
    rect->SetAnchorMax(Vector2f(0, 0));
    rect->SetPivot(Vector2f(0, 0));
    rect->SetSizeDelta(Vector2f(width, height));
    return go;
}

void* UIControlsTest::AddScriptComponent(GameObject& go, const char* image, const char* ns, const char* name)
{
    return AddScriptComponentForTests(go, image, ns, name);
}

SedgeEngine::GameObject* UIControlsTest::Wrap(GameObject& go)
{
    return static_cast<SedgeEngine::GameObject*>(ManagedWrapperForObject(&go));
}

void UIControlsTest::SetActive(GameObject& go, bool active)
{
    go.SetActive(active);
}

void UIControlsTest::Frame(float seconds)
{
    GetTimeManager().NextFrame(seconds);
    // The clocks must move before Update, since a delayed call falls due by comparing against
    // them.
    ++m_Clocks.frameCount;
    m_Clocks.frameTime += seconds;
    m_Clocks.scriptTime = m_Clocks.fixedTime = m_Clocks.frameTime;
    SetDelayedCallClocksOverride(&m_Clocks);
    m_Calls->Update(kRunDynamicFrameRate);
}

void UIControlsTest::SetTimeScale(float scale)
{
    GetTimeManager().SetTimeScale(scale);
}
