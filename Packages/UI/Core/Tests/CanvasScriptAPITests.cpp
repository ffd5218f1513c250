// The script faces of the native canvas renderer and canvas group reach the
// back end's objects.
#include <gtest/gtest.h>

#include "Modules/UI/CanvasGroup.h"
#include "Modules/UI/CanvasRenderer.h"
#include "Packages/UI/Core/CanvasScriptAPI.h"
#include "Packages/UI/UIModule.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"

namespace SE = SedgeEngine;

namespace
{
// The image argument goes unused because this suite defines no script classes of its own. The UI
// module's classes go into the image named by kUIAssembly instead.
void RegisterModules(sr::Image*)
{
    SE::UI::RegisterUIModule(sr::GetOrCreateImage(SE::UI::kUIAssembly));
}

class CanvasScriptAPITest : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("UICanvasAPITest.dll", &RegisterModules)); }
    void SetUp() override { UseTestAssemblies({"UICanvasAPITest.dll", SE::kUIModuleAssembly}); }
};
}  // namespace

// Values are written through the script face and read back through it. The alpha is also read from
// the native component, so a value kept only on the script side would fail.
TEST_F(CanvasScriptAPITest, RendererAndGroupMembersReachTheNativeObjects)
{
    const char* components[] = {"RectTransform", "CanvasRenderer", "CanvasGroup"};
    GameObject& go = CreateGameObject("element", components, 3);
    // The cast is unchecked, so the script type named here must match the component type that was
    // queried.
    auto* renderer = reinterpret_cast<SE::CanvasRenderer*>(ScriptingWrapperFor(go.QueryComponent<UI::CanvasRenderer>()));
    auto* group = reinterpret_cast<SE::CanvasGroup*>(ScriptingWrapperFor(go.QueryComponent<UI::CanvasGroup>()));
    ASSERT_NE(renderer, nullptr);
    ASSERT_NE(group, nullptr);
    renderer->SetColor(SE::Color {0.25f, 0.5f, 0.75f, 1});
    EXPECT_EQ(renderer->GetColor().g, 0.5f);
    // Both nulls are cast so that overload resolution picks the form taking a material and a
    // texture.
    renderer->SetMaterial(static_cast<SE::Material*>(nullptr), static_cast<SE::Texture*>(nullptr));
    EXPECT_EQ(renderer->get_materialCount(), 1) << "the two-argument form makes one slot";
    // 1.5 lies above the range, so both reads below must give 1.0.
    group->set_alpha(1.5f);
    EXPECT_EQ(group->get_alpha(), 1.0f) << "the native group clamps";
    EXPECT_EQ(go.QueryComponent<UI::CanvasGroup>()->GetAlpha(), 1.0f);
    DestroyObjectHighLevel(&go);
}
