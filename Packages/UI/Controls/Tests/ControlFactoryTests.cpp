// The control factory: every builder's hierarchy with its components, the
// root sizes and the rects the controls lay out to, the colours and texts it
// sets, the dropdown's template left inactive and layers set down the tree.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "Packages/UI/Controls/ControlFactory.h"
#include "Packages/UI/Controls/Dropdown.h"
#include "Packages/UI/Controls/InputField.h"
#include "Packages/UI/Controls/Slider.h"
#include "Packages/UI/Controls/Tests/ControlsTestSupport.h"
#include "Packages/UI/Controls/Toggle.h"
#include "Packages/UI/Core/Image.h"
#include "Packages/UI/Core/Text.h"
#include "Packages/UI/Layout/ScrollRect.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Transform/RectTransform.h"

namespace SE = SedgeEngine;
namespace SUI = SedgeEngine::UI;

namespace
{
// Suite setup and the fixture's SetUp both use this name, so the loaded test assembly and
// m_Assembly agree.
constexpr const char* kDll = "UIControlFactoryTest.dll";

// Goes from the scripting wrapper to the engine object behind it. There is no null test, so the
// wrapper must still have its object.
GameObject& Native(SE::GameObject* go)
{
    return *static_cast<GameObject*>(go->GetCachedPtr());
}

// "name{components}(children)", components by their class names.
std::string Describe(GameObject& go)
{
    std::string out = std::string(go.GetName()) + "{";
    for (int i = 0; i < go.GetComponentCount(); ++i)
    {
        Sedge::Component& c = go.GetComponentAtIndex(i);
        // Script components share one engine class, so their script class name is used to tell an
        // Image from a Slider. Built-in components such as CanvasRenderer give their own class
        // name.
        const char* name = c.Is<MonoBehaviour>()
            ? ManagedClassName(static_cast<MonoBehaviour&>(c).GetScriptReference().GetScriptClass())
            : c.GetClassName();
        out += std::string(i > 0 ? " " : "") + name;
    }
    out += "}";
    Transform* t = go.QueryTransform();
    // An object without children gets no parentheses, so a lone text reads Text{RectTransform
    // CanvasRenderer Text}.
    if (t->GetChildrenCount() > 0)
    {
        out += "(";
        // Children are written in sibling order and by recursion, so a changed order fails the
        // comparison just as a missing object does.
        for (int i = 0; i < t->GetChildrenCount(); ++i)
            out += std::string(i > 0 ? " " : "") + Describe(*t->GetChild(i).GetGameObjectPtr());
        out += ")";
    }
    return out;
}

// Walks child names one path part at a time. For Fill Area/Fill it first finds Fill Area under the
// root and then Fill under that. An empty path returns the root, and a part with no match returns
// null.
GameObject* FindBelow(GameObject& root, const std::string& path)
{
    GameObject* at = &root;
    size_t start = 0;
    while (at != nullptr && start < path.size())
    {
        const size_t slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        Transform* t = at->QueryTransform();
        GameObject* next = nullptr;
        // Stops at the first match. The input field has two children named Text, and the path Text
        // means the first of them.
        for (int i = 0; i < t->GetChildrenCount() && next == nullptr; ++i)
            if (part == t->GetChild(i).GetGameObjectPtr()->GetName())
                next = t->GetChild(i).GetGameObjectPtr();
        at = next;
        // After the last part start moves to the end of the path, which ends the loop.
        start = slash == std::string::npos ? path.size() : slash + 1;
    }
    return at;
}

// The cast is unchecked, so it suits only objects whose transform is a RectTransform, as the built
// controls have.
UI::RectTransform& RectOf(GameObject& go)
{
    return *static_cast<UI::RectTransform*>(go.QueryTransform());
}

// Looks the component up through the scripting side, so the result can be compared directly with
// what the controls' getters return. An object with no wrapper yields null.
template<class T>
T* Script(GameObject& go)
{
    return static_cast<T*>(ManagedWrapperForObject(&go) != nullptr
        ? static_cast<SE::GameObject*>(ManagedWrapperForObject(&go))->GetComponent(sr::TypeObjectOf(sr::ClassOf<T>()))
        : nullptr);
}

class UIControlFactory : public UIControlsTest
{
protected:
    // Scripting starts once for the whole suite; the callback registers the text module and then
    // the UI module before a test builds a control.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingWithTestAssembly(kDll, [](sr::Image*) {
            SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
            SUI::RegisterUIModule(sr::GetOrCreateImage(SUI::kUIAssembly));
        }));
    }
    void SetUp() override
    {
        m_Assembly = kDll;
        UIControlsTest::SetUp();
        // Build parents its controls to this canvas, so it has to exist before a test body runs.
        MakeCanvas();
    }
    // Builds a control and parents it at the canvas's centre, as a caller would.
    GameObject& Build(const std::function<SE::GameObject*()>& builder)
    {
        GameObject& go = Native(builder());
        m_Made.push_back(go.GetInstanceID());
        // Keeping the local position puts the control at its own offset from the canvas. Keeping
        // the world position would instead rewrite the offset to hold the control where it was.
        go.QueryTransform()->SetParent(m_Canvas->QueryTransform(), Transform::kLocalPositionStays);
        return go;
    }
    // With an empty set the tests need no sprite assets, and the images are expected to have no
    // sprite.
    static SUI::ControlSprites NoSprites() { return SUI::ControlSprites{}; }
};

using F = SUI::ControlFactory;

// Compares the whole tree as one string, so names, component order, child order and nesting are
// checked together.
TEST_F(UIControlFactory, EachBuilderMakesItsHierarchyWithItsComponents)
{
    // The part of a scrollbar after its name. It is reused for a bar alone, the dropdown's bar and
    // both bars of the scroll view, which differ in name only.
    const std::string bar = "{RectTransform CanvasRenderer Image Scrollbar}(Sliding Area{RectTransform}(Handle{RectTransform CanvasRenderer Image}))";
    const struct
    {
        std::function<SE::GameObject*()> build;
        std::string tree;
    } cases[] = {
        {[] { return F::MakePanel(NoSprites()); }, "Panel{RectTransform CanvasRenderer Image}"},
        {[] { return F::MakeButton(NoSprites()); },
            "Button{RectTransform CanvasRenderer Image Button}(Text{RectTransform CanvasRenderer Text})"},
        {[] { return F::MakeText(); }, "Text{RectTransform CanvasRenderer Text}"},
        {[] { return F::MakeImage(); }, "Image{RectTransform CanvasRenderer Image}"},
        {[] { return F::MakeRawImage(); }, "RawImage{RectTransform CanvasRenderer RawImage}"},
        {[] { return F::MakeSlider(NoSprites()); },
            "Slider{RectTransform Slider}(Background{RectTransform CanvasRenderer Image} Fill Area{RectTransform}(Fill{RectTransform "
            "CanvasRenderer Image}) Handle Slide Area{RectTransform}(Handle{RectTransform CanvasRenderer Image}))"},
        {[] { return F::MakeScrollbar(NoSprites()); }, "Scrollbar" + bar},
        {[] { return F::MakeToggle(NoSprites()); },
            "Toggle{RectTransform Toggle}(Background{RectTransform CanvasRenderer Image}(Checkmark{RectTransform CanvasRenderer Image}) "
            "Label{RectTransform CanvasRenderer Text})"},
        {[] { return F::MakeInputField(NoSprites()); },
            "InputField{RectTransform CanvasRenderer Image InputField}(Text{RectTransform CanvasRenderer Text} Text{RectTransform "
            "CanvasRenderer Text})"},
        {[] { return F::MakeDropdown(NoSprites()); },
            "Dropdown{RectTransform CanvasRenderer Image Dropdown}(Label{RectTransform CanvasRenderer Text} Arrow{RectTransform "
            "CanvasRenderer Image} Template{RectTransform CanvasRenderer Image ScrollRect}(Viewport{RectTransform CanvasRenderer Image "
            "Mask}(Content{RectTransform}(Item{RectTransform Toggle}(Item Background{RectTransform CanvasRenderer Image} Item "
            "Checkmark{RectTransform CanvasRenderer Image} Item Label{RectTransform CanvasRenderer Text}))) Scrollbar" + bar + "))"},
        {[] { return F::MakeScrollView(NoSprites()); },
            "Scroll View{RectTransform CanvasRenderer Image ScrollRect}(Viewport{RectTransform CanvasRenderer Image Mask}(Content{"
            "RectTransform}) Scrollbar Horizontal" + bar + " Scrollbar Vertical" + bar + ")"},
    };
    // Calls the builder directly and not through Build, since the parent has to be checked while
    // it is still unset.
    for (const auto& c : cases)
    {
        SE::GameObject* made = c.build();
        GameObject& go = Native(made);
        m_Made.push_back(go.GetInstanceID());
        // Not parented: the caller places it.
        EXPECT_EQ(go.QueryTransform()->GetParent(), nullptr) << go.GetName();
        EXPECT_EQ(Describe(go), c.tree);
    }
}

// Measures the resulting rects and not the anchors or offsets behind them. A child's size follows
// from its parent's: the toggle's label is 132 by 17, which is 28 narrower and 3 shorter than its
// 160 by 20 root.
TEST_F(UIControlFactory, RootSizesAndTheRectsTheControlsLayOutTo)
{
    const struct
    {
        std::function<SE::GameObject*()> build;
        const char* path; // "" for the root
        float width, height;
    } cases[] = {
        {[] { return F::MakeButton(NoSprites()); }, "", 160, 30},
        {[] { return F::MakeButton(NoSprites()); }, "Text", 160, 30},
        {[] { return F::MakeText(); }, "", 160, 30},
        {[] { return F::MakeImage(); }, "", 100, 100},
        {[] { return F::MakeRawImage(); }, "", 100, 100},
        {[] { return F::MakeSlider(NoSprites()); }, "", 160, 20},
        {[] { return F::MakeSlider(NoSprites()); }, "Background", 160, 10},
        {[] { return F::MakeSlider(NoSprites()); }, "Handle Slide Area/Handle", 20, 20},
        {[] { return F::MakeScrollbar(NoSprites()); }, "", 160, 20},
        {[] { return F::MakeToggle(NoSprites()); }, "", 160, 20},
        {[] { return F::MakeToggle(NoSprites()); }, "Background", 20, 20},
        {[] { return F::MakeToggle(NoSprites()); }, "Label", 132, 17},
        {[] { return F::MakeInputField(NoSprites()); }, "", 160, 30},
        {[] { return F::MakeInputField(NoSprites()); }, "Text", 140, 17},
        {[] { return F::MakeDropdown(NoSprites()); }, "", 160, 30},
        {[] { return F::MakeDropdown(NoSprites()); }, "Label", 125, 17},
        {[] { return F::MakeDropdown(NoSprites()); }, "Template", 160, 150},
        {[] { return F::MakeDropdown(NoSprites()); }, "Template/Scrollbar", 20, 150},
        {[] { return F::MakeScrollView(NoSprites()); }, "", 200, 200},
        {[] { return F::MakeScrollView(NoSprites()); }, "Viewport/Content", 200, 300},
        {[] { return F::MakeScrollView(NoSprites()); }, "Scrollbar Horizontal", 200, 20},
        {[] { return F::MakeScrollView(NoSprites()); }, "Scrollbar Vertical", 20, 200},
    };
    // Each row builds a fresh control, so rows for the same control cannot affect one another.
    for (const auto& c : cases)
    {
        GameObject& root = Build(c.build);
        GameObject* go = *c.path == 0 ? &root : FindBelow(root, c.path);
        // A missing object ends the test here with its path, before the pointer is used for the
        // rect.
        ASSERT_NE(go, nullptr) << root.GetName() << "/" << c.path;
        const Rectf r = RectOf(*go).GetRect();
        EXPECT_FLOAT_EQ(r.width, c.width) << root.GetName() << "/" << c.path;
        EXPECT_FLOAT_EQ(r.height, c.height) << root.GetName() << "/" << c.path;
    }
}

TEST_F(UIControlFactory, TheDropdownIsWiredWithItsTemplateLeftInactive)
{
    GameObject& root = Build([] { return F::MakeDropdown(NoSprites()); });
    // The lookup follows transform children and ignores the active state, so it finds the template
    // although it is switched off.
    GameObject* listTemplate = FindBelow(root, "Template");
    ASSERT_NE(listTemplate, nullptr);
    EXPECT_FALSE(listTemplate->IsActive());
    // The root is checked too, to show that only the template was switched off and not the whole
    // dropdown.
    EXPECT_TRUE(root.IsActive());

    auto* dropdown = Script<SUI::Dropdown>(root);
    ASSERT_NE(dropdown, nullptr);
    // The getter returns a scripting wrapper while the lookup gives an engine object, so both
    // sides are brought down to the engine pointer.
    EXPECT_EQ(dropdown->get_listTemplate()->GetCachedPtr(), listTemplate->QueryTransform());
    // The caption shows the first of the three choices before anything has been picked, and the
    // entry label in the template carries the same text.
    EXPECT_EQ(sr::ToUtf8(dropdown->get_captionLabel()->get_content()), "Option A");
    EXPECT_EQ(dropdown->get_choices()->get_Count(), 3);
    EXPECT_EQ(sr::ToUtf8(dropdown->get_entryLabel()->get_content()), "Option A");

    auto* scroll = Script<SUI::ScrollRect>(*listTemplate);
    ASSERT_NE(scroll, nullptr);
    // The list scrolls vertically only, which fits a template with a single bar.
    EXPECT_FALSE(scroll->get_scrollX());
    EXPECT_EQ(scroll->get_limitMode(), SUI::ScrollLimitMode::HardStop);
    EXPECT_EQ(scroll->get_barYShow(), SUI::BarShowMode::WhenNeededWidenView);
    EXPECT_FLOAT_EQ(scroll->get_barYGap(), -3);
    auto* bar = Script<SUI::Scrollbar>(*FindBelow(root, "Template/Scrollbar"));
    // Both sides are scripting wrappers here, so they are compared directly.
    EXPECT_EQ(scroll->get_barY(), bar);
    // Upward means position 0 is at the bottom of the list and 1 at the top.
    EXPECT_EQ(bar->get_direction(), SUI::TravelDirection::Upward);

    auto* item = Script<SUI::Toggle>(*FindBelow(root, "Template/Viewport/Content/Item"));
    EXPECT_TRUE(item->get_switchedOn());
    EXPECT_EQ(item->get_checkGraphic(), Script<SUI::Image>(*FindBelow(root, "Template/Viewport/Content/Item/Item Checkmark")));
    // The viewport's image is there to give the mask its shape and should not be drawn itself.
    EXPECT_FALSE(Script<SUI::Mask>(*FindBelow(root, "Template/Viewport"))->get_drawMaskGraphic());
}

// Checks the references between a control and its parts, which the hierarchy strings cannot show:
// a slider with an unset fill target would have the same tree.
TEST_F(UIControlFactory, ControlsAreWiredToTheirParts)
{
    GameObject& slider = Build([] { return F::MakeSlider(NoSprites()); });
    auto* s = Script<SUI::Slider>(slider);
    EXPECT_EQ(s->get_fillTarget()->GetCachedPtr(), FindBelow(slider, "Fill Area/Fill")->QueryTransform());
    EXPECT_EQ(s->get_knobTarget()->GetCachedPtr(), FindBelow(slider, "Handle Slide Area/Handle")->QueryTransform());
    // The handle, not the background, is the graphic that shows the slider's state, whereas the
    // toggle below uses its background.
    EXPECT_EQ(s->get_stateGraphic(), Script<SUI::Image>(*FindBelow(slider, "Handle Slide Area/Handle")));
    EXPECT_EQ(s->get_direction(), SUI::TravelDirection::Rightward);

    GameObject& toggle = Build([] { return F::MakeToggle(NoSprites()); });
    auto* t = Script<SUI::Toggle>(toggle);
    EXPECT_TRUE(t->get_switchedOn());
    EXPECT_EQ(t->get_checkGraphic(), Script<SUI::Image>(*FindBelow(toggle, "Background/Checkmark")));
    EXPECT_EQ(t->get_stateGraphic(), Script<SUI::Image>(*FindBelow(toggle, "Background")));
    EXPECT_EQ(sr::ToUtf8(Script<SUI::Text>(*FindBelow(toggle, "Label"))->get_content()), "Toggle");

    GameObject& view = Build([] { return F::MakeScrollView(NoSprites()); });
    auto* scroll = Script<SUI::ScrollRect>(view);
    // Comparing each bar with its own named object would catch the two being swapped, which a null
    // test would miss.
    EXPECT_EQ(scroll->get_barX(), Script<SUI::Scrollbar>(*FindBelow(view, "Scrollbar Horizontal")));
    EXPECT_EQ(scroll->get_barY(), Script<SUI::Scrollbar>(*FindBelow(view, "Scrollbar Vertical")));
    EXPECT_EQ(scroll->get_contentRect()->GetCachedPtr(), FindBelow(view, "Viewport/Content")->QueryTransform());
    EXPECT_EQ(scroll->get_barXShow(), SUI::BarShowMode::WhenNeededWidenView);
    EXPECT_FLOAT_EQ(scroll->get_barXGap(), -3);
}

TEST_F(UIControlFactory, ColoursTextsAndDrawModes)
{
    // The shared text colour, a grey of about 0.196 per channel. The hint, the input text and the
    // button caption are all measured against it.
    const SE::Color label{50 / 255.0f, 50 / 255.0f, 50 / 255.0f, 1};
    GameObject& field = Build([] { return F::MakeInputField(NoSprites()); });
    auto* f = Script<SUI::InputField>(field);
    ASSERT_NE(f->get_textView(), nullptr);
    // The hint getter has a more general type, so the cast is needed to read text settings; the
    // assertion after it stops the test if the hint is not a Text.
    auto* hint = sr::As<SUI::Text>(f->get_emptyHint());
    ASSERT_NE(hint, nullptr);
    // Both objects are named Text, so the references are compared to make sure that the hint and
    // the typed text are separate.
    EXPECT_NE(hint, f->get_textView());
    EXPECT_EQ(hint->get_fontStyle(), SE::FontStyle::Italic);
    // The hint has the text's colour at half the opacity.
    EXPECT_TRUE(SE::Color::op_Equality(hint->get_tint(), SE::Color{label.r, label.g, label.b, 0.5f}));
    EXPECT_TRUE(SE::Color::op_Equality(f->get_textView()->get_tint(), label));
    // With rich text off, markup typed by a user shows as plain characters.
    EXPECT_FALSE(f->get_textView()->get_richText());
    // The hint draws with the same font as the text.
    EXPECT_EQ(hint->get_font(), f->get_textView()->get_font());

    const struct
    {
        std::function<SE::GameObject*()> build;
        const char* path;
        SE::Color tint;
        SUI::ImageDrawMode mode;
    } images[] = {
        {[] { return F::MakePanel(NoSprites()); }, "", {1, 1, 1, 0.392f}, SUI::ImageDrawMode::NineSlice},
        {[] { return F::MakeButton(NoSprites()); }, "", {1, 1, 1, 1}, SUI::ImageDrawMode::NineSlice},
        {[] { return F::MakeSlider(NoSprites()); }, "Handle Slide Area/Handle", {1, 1, 1, 1}, SUI::ImageDrawMode::Plain},
        {[] { return F::MakeDropdown(NoSprites()); }, "Template/Viewport/Content/Item/Item Background",
            {245 / 255.0f, 245 / 255.0f, 245 / 255.0f, 1}, SUI::ImageDrawMode::Plain},
        {[] { return F::MakeScrollView(NoSprites()); }, "", {1, 1, 1, 0.392f}, SUI::ImageDrawMode::NineSlice},
    };
    for (const auto& c : images)
    {
        GameObject& root = Build(c.build);
        GameObject* go = *c.path == 0 ? &root : FindBelow(root, c.path);
        ASSERT_NE(go, nullptr);
        auto* image = Script<SUI::Image>(*go);
        EXPECT_TRUE(SE::Color::op_Equality(image->get_tint(), c.tint)) << root.GetName() << "/" << c.path;
        // NineSlice is expected even without a sprite, so the mode has to be set by the builder
        // and cannot depend on a sprite being there.
        EXPECT_EQ(image->get_drawMode(), c.mode) << root.GetName() << "/" << c.path;
        // Follows from NoSprites: a builder that put in a sprite of its own would fail here.
        EXPECT_EQ(image->get_sprite(), nullptr);
    }
    GameObject& button = Build([] { return F::MakeButton(NoSprites()); });
    auto* caption = Script<SUI::Text>(*FindBelow(button, "Text"));
    EXPECT_EQ(sr::ToUtf8(caption->get_content()), "Button");
    EXPECT_EQ(caption->get_alignment(), SE::TextAnchor::MiddleCenter);
    EXPECT_TRUE(SE::Color::op_Equality(caption->get_tint(), label));
}

// The dropdown has the deepest tree of the controls and an inactive branch, so this also shows
// that the layer reaches objects that are switched off.
TEST_F(UIControlFactory, SetLayerTreeReachesEveryObjectBelow)
{
    GameObject& root = Build([] { return F::MakeDropdown(NoSprites()); });
    // The call takes a scripting object, so the wrapper of the engine root is passed.
    F::SetLayerTree(static_cast<SE::GameObject*>(ManagedWrapperForObject(&root)), 5);
    // Held in a std::function so that the lambda can call itself by name; the capture by reference
    // is fine because the calls end before check goes out of scope.
    std::function<void(GameObject&)> check = [&](GameObject& go) {
        // The root is included as well as its descendants, and the name in the message tells which
        // object was left out.
        EXPECT_EQ(go.GetLayer(), 5u) << go.GetName();
        for (int i = 0; i < go.QueryTransform()->GetChildrenCount(); ++i)
            check(*go.QueryTransform()->GetChild(i).GetGameObjectPtr());
    };
    check(root);
}
}  // namespace
