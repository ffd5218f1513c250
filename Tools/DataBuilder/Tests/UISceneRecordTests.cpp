// UI scenes in scene sources: rect transforms, canvases, canvas groups,
// canvas renderers and the UI framework's script fields written by the builder
// and read back by the loader; unknown fields and bad values or references
// fail with their line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "Modules/UI/Canvas.h"
#include "Modules/UI/CanvasGroup.h"
#include "Modules/UI/CanvasRenderer.h"
#include "Packages/UI/Controls/InputField.h"
#include "Packages/UI/Controls/Slider.h"
#include "Packages/UI/Core/CanvasScriptAPI.h"
#include "Packages/UI/Layout/Fitters.h"
#include "Packages/UI/Layout/ScrollRect.h"
#include "Packages/UI/UIModule.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/Image/ImageDecoder.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Transform/RectTransform.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/DataBuilder/Tests/SceneBuildTestSupport.h"

namespace
{
namespace SE = SedgeEngine;
namespace SUI = SedgeEngine::UI;

void Append(void* context, const void* data, size_t size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
}

const char kProject[] =
    "scene Assets/Scenes/U.sedge source=scene.txt\n"
    "script SedgeEngine.UI.CanvasScaler assembly=SedgeEngine.UI.dll\n"
    "script SedgeEngine.UI.Scrollbar assembly=SedgeEngine.UI.dll\n"
    "script SedgeEngine.UI.ScrollRect assembly=SedgeEngine.UI.dll\n"
    "script SedgeEngine.UI.Text assembly=SedgeEngine.UI.dll\n"
    "script SedgeEngine.UI.InputField assembly=SedgeEngine.UI.dll\n";

class UISceneRecords : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptRuntimeForTests([] {
            SE::RegisterCoreModule(sr::GetOrCreateImage(SE::kCoreModuleAssembly));
            SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
            SUI::RegisterUIModule(sr::GetOrCreateImage(SUI::kUIAssembly));
        }));
        InitializeEngineGraphics();
        SetTestAssemblies({{SE::kCoreModuleAssembly, 0}, {SE::kTextRenderingModuleAssembly, 4}, {SE::kUIModuleAssembly, 4},
            {SUI::kUIAssembly, 2}});
    }

    void SetUp() override
    {
        m_Folder = ScratchFolder();
        Image picture(4, 4, kTexFormatRGBA32);
        picture.ClearImage(ColorRGBA32(255, 255, 255, 255));
        std::vector<uint8_t> png;
        ASSERT_TRUE(EncodeImageToPNG(picture, &png, Append));
        databuilder_test::WriteText(m_Folder + "/white.png", std::string(png.begin(), png.end()));
    }

    void TearDown() override
    {
        PersistentManager& pm = GetPersistentManager();
        pm.FinishLoading();
        for (int32_t id : m_Loaded)
            if (Object* o = Object::IDToPointer(id); o != nullptr && o->Is<GameObject>())
                DestroyObjectImmediate(o, true);
        for (int32_t id : m_Loaded)
            if (Object* o = Object::IDToPointer(id))
                DestroyObjectImmediate(o, true);
        // The sprites the level's references loaded from the shared file.
        DestroyLoadedObjectsOfFile("sharedassets0.assets");
        for (const char* file : {"level0", "sharedassets0.assets", "globalgamemanagers.assets"})
            pm.CloseFile((m_Folder + "/out/" + file).c_str(), true);
        for (const char* file : {"sharedassets0.assets", "globalgamemanagers.assets"})
        {
            pm.CloseFile(file, true);
            pm.SetPathRemap(file, "");
        }
    }

    bool Build(const std::string& scene, std::string& error)
    {
        databuilder_test::WriteText(m_Folder + "/project.txt", kProject);
        databuilder_test::WriteText(m_Folder + "/scene.txt",
            "asset Texture2D White source=white.png\nasset Sprite Knob texture=White rect=0,0,4,4\n" + scene);
        std::filesystem::create_directories(m_Folder + "/out");
        DataBuilder builder;
        const bool ok = builder.Build(m_Folder, m_Folder + "/out");
        error = builder.GetError();
        for (const char* file : {"globalgamemanagers", "globalgamemanagers.assets", "level0", "sharedassets0.assets"})
            GetPersistentManager().CloseFile((m_Folder + "/out/" + file).c_str(), true);
        return ok;
    }

    // As a scene loads: its scripts first, then the whole level.
    void Load()
    {
        PersistentManager& pm = GetPersistentManager();
        // The level names its scripts' and assets' files as the player's data folder holds them.
        for (const char* file : {"globalgamemanagers.assets", "sharedassets0.assets"})
            pm.SetPathRemap(file, (m_Folder + "/out/" + file).c_str());
        const std::string scripts = "globalgamemanagers.assets";
        for (int64_t pathID = 2; pathID <= 6; ++pathID)
        {
            const int32_t id = pm.InstanceIDFromPathAndLocalID(scripts.c_str(), pathID);
            m_Loaded.push_back(id);
            ASSERT_NE(ResolvePPtr(id), nullptr);
        }
        const std::string level = m_Folder + "/out/level0";
        ASSERT_TRUE(pm.LoadFileCompletely(level.c_str()));
        dynamic_array<int64_t> pathIDs(kMemTempAlloc);
        dynamic_array<const TypeRecord*> types(kMemTempAlloc);
        pm.CollectFileObjectsAndClasses(level.c_str(), pathIDs, types);
        for (int64_t pathID : pathIDs)
            m_Loaded.push_back(pm.InstanceIDFromPathAndLocalID(level.c_str(), pathID));
    }

    GameObject* Find(const char* name)
    {
        for (int32_t id : m_Loaded)
            if (Object* o = Object::IDToPointer(id); o != nullptr && o->Is<GameObject>() && std::strcmp(o->GetName(), name) == 0)
                return static_cast<GameObject*>(o);
        return nullptr;
    }

    template<class T>
    T* Script(const char* object)
    {
        GameObject* go = Find(object);
        MonoBehaviour* behaviour = go != nullptr ? go->QueryComponent<MonoBehaviour>() : nullptr;
        return behaviour != nullptr ? reinterpret_cast<T*>(behaviour->GetScriptInstance()) : nullptr;
    }

    // The game object behind a script-side reference.
    static std::string OwnerName(ScriptingObjectPtr wrapper)
    {
        Object* o = wrapper != nullptr ? Object::IDToPointer(InstanceIDOfManagedObject(wrapper)) : nullptr;
        if (o == nullptr)
            return "none";
        if (o->Is<GameObject>())
            return o->GetName();
        return static_cast<Sedge::Component*>(o)->GetGameObject().GetName();
    }

    std::string m_Folder;
    std::vector<int32_t> m_Loaded;
};

const char kScene[] =
    "object Root\n"
    "  RectTransform sizeDelta=800,600\n"
    "  Canvas renderMode=overlay sortingOrder=3 pixelPerfect=true additionalShaderChannels=1\n"
    "  CanvasGroup alpha=0.5 interactable=false\n"
    "  MonoBehaviour script=SedgeEngine.UI.CanvasScaler scaleRule=1 referenceResolution=800,600 widthHeightBlend=0.5\n"
    "object Scroll parent=Root\n"
    "  RectTransform anchorMin=0,0 anchorMax=1,1\n"
    "  MonoBehaviour script=SedgeEngine.UI.ScrollRect contentRect=Content viewportRect=View barY=Bar limitMode=2 "
    "momentumDecay=0.25 scrollX=false\n"
    "object View parent=Scroll\n"
    "  RectTransform anchorMin=0,0 anchorMax=1,1 pivot=0,1 sizeDelta=-20,0\n"
    "object Content parent=View\n"
    "  RectTransform anchoredPosition=0,-35.5 sizeDelta=0,1000\n"
    "object Bar parent=Scroll\n"
    "  RectTransform anchorMin=1,0 anchorMax=1,1 sizeDelta=20,0\n"
    "  CanvasRenderer cullTransparentMesh=true\n"
    "  MonoBehaviour script=SedgeEngine.UI.Scrollbar direction=2 thumbSize=0.25 stateColors.pressed=1,0,0,1 "
    "stateSprites.pressedSprite=Knob nav.navMode=4\n"
    "object Second parent=Root\n"
    "  RectTransform siblingIndex=0\n"
    "object Panel parent=Second\n"
    "  RectTransform anchorMin=1,1 anchorMax=1,1 pivot=1,1 anchoredPosition=-40,-40 sizeDelta=300,400\n"
    "object Knob parent=Panel\n"
    "  RectTransform anchorMin=1,0 anchorMax=1,1 pivot=1,1 sizeDelta=20,0\n";
}  // namespace

TEST_F(UISceneRecords, UISceneReadsBackThroughTheLoader)
{
    std::string error;
    ASSERT_TRUE(Build(kScene, error)) << error;
    Load();

    GameObject* root = Find("Root");
    ASSERT_NE(root, nullptr);
    auto* rootRect = dynamic_cast<UI::RectTransform*>(root->QueryTransform());
    ASSERT_NE(rootRect, nullptr);
    EXPECT_EQ(rootRect->GetSizeDelta(), Vector2f(800, 600));
    auto* canvas = root->QueryComponent<UI::Canvas>();
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->m_RenderMode, UI::kScreenSpaceOverlay);
    EXPECT_EQ(canvas->m_SortingOrder, 3);
    EXPECT_TRUE(canvas->m_PixelPerfect);
    EXPECT_EQ(canvas->m_AdditionalShaderChannelsFlag, 1);
    auto* group = root->QueryComponent<UI::CanvasGroup>();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->m_Alpha, 0.5f);
    EXPECT_FALSE(group->m_Interactable);
    EXPECT_TRUE(group->m_BlocksRaycasts);

    auto* view = dynamic_cast<UI::RectTransform*>(Find("View")->QueryTransform());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetPivot(), Vector2f(0, 1));
    EXPECT_EQ(view->GetAnchorMax(), Vector2f(1, 1));
    EXPECT_EQ(view->GetSizeDelta(), Vector2f(-20, 0));
    auto* content = dynamic_cast<UI::RectTransform*>(Find("Content")->QueryTransform());
    EXPECT_EQ(content->GetAnchoredPosition(), Vector2f(0, -35.5f));
    EXPECT_EQ(content->GetParent(), view);
    // Children keep the order given, and a sibling index moves one.
    ASSERT_EQ(rootRect->GetChildrenCount(), 2);
    EXPECT_STREQ(rootRect->GetChild(0).GetGameObject().GetName(), "Second");
    EXPECT_TRUE(Find("Bar")->QueryComponent<UI::CanvasRenderer>()->m_CullTransparentMesh);
    // A child's place is the scene's, relative to its parent wherever the parent stands.
    auto* knobRect = dynamic_cast<UI::RectTransform*>(Find("Knob")->QueryTransform());
    ASSERT_NE(knobRect, nullptr);
    EXPECT_EQ(knobRect->GetAnchoredPosition(), Vector2f(0, 0));

    auto* scaler = Script<SUI::CanvasScaler>("Root");
    ASSERT_NE(scaler, nullptr);
    EXPECT_EQ(scaler->get_scaleRule(), SUI::CanvasScaleRule::FollowScreenSize);
    EXPECT_EQ(scaler->get_referenceResolution(), (SE::Vector2 {800, 600}));
    EXPECT_EQ(scaler->get_widthHeightBlend(), 0.5f);

    auto* scroll = Script<SUI::ScrollRect>("Scroll");
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(OwnerName(reinterpret_cast<ScriptingObjectPtr>(scroll->m_ContentRect)), "Content");
    EXPECT_EQ(OwnerName(reinterpret_cast<ScriptingObjectPtr>(scroll->m_ViewportRect)), "View");
    EXPECT_EQ(OwnerName(reinterpret_cast<ScriptingObjectPtr>(scroll->m_BarY)), "Bar");
    EXPECT_EQ(scroll->m_BarX, nullptr);
    EXPECT_EQ(scroll->get_limitMode(), SUI::ScrollLimitMode::HardStop);
    EXPECT_EQ(scroll->get_momentumDecay(), 0.25f);
    EXPECT_FALSE(scroll->m_ScrollX);
    EXPECT_TRUE(scroll->m_ScrollY); // not given: its default

    auto* bar = Script<SUI::Scrollbar>("Bar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(int(bar->get_direction()), 2);
    EXPECT_EQ(bar->get_thumbSize(), 0.25f);
    EXPECT_EQ(bar->m_StateColors.m_Pressed, (SE::Color {1, 0, 0, 1}));
    EXPECT_EQ(bar->m_StateColors.m_Normal, SUI::StateColors::get_defaultColors().m_Normal);
    Object* knob = bar->m_StateSprites.m_PressedSprite != nullptr
        ? Object::IDToPointer(InstanceIDOfManagedObject(reinterpret_cast<ScriptingObjectPtr>(bar->m_StateSprites.m_PressedSprite)))
        : nullptr;
    ASSERT_NE(knob, nullptr);
    EXPECT_TRUE(knob->Is<Sprite>());
    EXPECT_STREQ(knob->GetName(), "Knob");
    EXPECT_EQ(int(bar->m_Nav.m_NavMode), 4);
}

// Unknown fields, bad values and references that name nothing of the right
// class fail with the line of the record and build nothing.
TEST_F(UISceneRecords, BadFieldsFailWithTheirLine)
{
    const char* const kHead = "object Root\n  RectTransform\n";
    const struct
    {
        const char* records;
        const char* message;
    } cases[] = {
        {"  MonoBehaviour script=SedgeEngine.UI.ScrollRect speed=4", "scene.txt:5: unknown field \"speed\" of SedgeEngine.UI.ScrollRect"},
        {"  MonoBehaviour script=SedgeEngine.UI.ScrollRect stateColors.pressed=1,1,1,1", "unknown field \"stateColors.pressed\""},
        {"  MonoBehaviour script=SedgeEngine.UI.ScrollRect contentRect=Nobody", "scene.txt:5: field \"contentRect\" of SedgeEngine.UI.ScrollRect: \"Nobody\" is not a RectTransform of the scene"},
        // An object without the component the field needs, and an asset of the wrong class.
        {"  MonoBehaviour script=SedgeEngine.UI.ScrollRect barY=Root", "\"Root\" is not a Scrollbar of the scene"},
        {"  MonoBehaviour script=SedgeEngine.UI.Scrollbar stateSprites.pressedSprite=White", "\"White\" is not a Sprite of the scene"},
        {"  MonoBehaviour script=SedgeEngine.UI.ScrollRect momentumDecay=fast", "momentumDecay\" of SedgeEngine.UI.ScrollRect: \"fast\" is not a number"},
        {"  MonoBehaviour script=SedgeEngine.UI.ScrollRect scrollX=maybe", "\"maybe\" is not true, false or a whole number of 0-255"},
        {"  MonoBehaviour script=SedgeEngine.UI.ScrollRect limitMode=1.5", "\"1.5\" is not a whole number"},
        {"  MonoBehaviour script=SedgeEngine.UI.CanvasScaler referenceResolution=800", "\"800\" is not 2 values"},
        {"  MonoBehaviour script=SedgeEngine.UI.Scrollbar stateColors.pressed=1,0,0,1 stateColors=1,0,0,1", "given twice"},
        {"  MonoBehaviour script=SedgeEngine.UI.ScrollRect onScrolled=x", "field \"onScrolled\" of SedgeEngine.UI.ScrollRect cannot be given in text"},
        {"  Canvas renderMode=sideways", "scene.txt:5: renderMode is not overlay, camera or world"},
        {"  Canvas camera=Root", "camera \"Root\" is not an object with a Camera"},
        {"  CanvasGroup alpha=2", "alpha is not a number of 0-1"},
        {"  CanvasRenderer color=1,1,1,1", "unknown field \"color\" of CanvasRenderer"},
        {"  RectTransform pivot=0.5", "scene.txt:5: pivot is not x,y"},
        {"  RectTransform siblingIndex=0", "siblingIndex needs a parent"},
    };
    for (const auto& c : cases)
    {
        std::string error;
        EXPECT_FALSE(Build(std::string(kHead) + c.records + "\n", error)) << c.records;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.records << " gave: " << error;
    }
}

// Script components that refer to each other in a ring are written, and every
// reference of the ring loads filled, whichever of them the file holds first;
// a reference to a component of another class stays empty.
TEST_F(UISceneRecords, ScriptComponentsReferringInARingLoadFilled)
{
    const char* const kRings[] = {
        // Two components, each naming the other.
        "object Root\n  RectTransform\n"
        "  MonoBehaviour script=SedgeEngine.UI.Scrollbar nav.navMode=4 nav.selectOnDown=Other\n"
        "object Other parent=Root\n  RectTransform\n"
        "  MonoBehaviour script=SedgeEngine.UI.Scrollbar nav.navMode=4 nav.selectOnUp=Root\n",
        // Three in a ring, with a scroll view outside it naming one of them.
        "object Root\n  RectTransform\n"
        "  MonoBehaviour script=SedgeEngine.UI.Scrollbar nav.navMode=4 nav.selectOnDown=Other\n"
        "object Other parent=Root\n  RectTransform\n"
        "  MonoBehaviour script=SedgeEngine.UI.Scrollbar nav.navMode=4 nav.selectOnDown=Third\n"
        "object Third parent=Root\n  RectTransform\n"
        "  MonoBehaviour script=SedgeEngine.UI.Scrollbar nav.navMode=4 nav.selectOnDown=Root\n"
        "object View parent=Root\n  RectTransform\n"
        "  MonoBehaviour script=SedgeEngine.UI.ScrollRect barY=Third\n",
    };
    for (const char* scene : kRings)
    {
        std::string error;
        ASSERT_TRUE(Build(scene, error)) << error;
        Load();
        auto* root = Script<SUI::Scrollbar>("Root");
        auto* other = Script<SUI::Scrollbar>("Other");
        ASSERT_NE(root, nullptr);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(root->m_Nav.m_SelectOnDown, other);
        if (auto* third = Script<SUI::Scrollbar>("Third"))
        {
            EXPECT_EQ(other->m_Nav.m_SelectOnDown, third);
            EXPECT_EQ(third->m_Nav.m_SelectOnDown, root);
            EXPECT_EQ(Script<SUI::ScrollRect>("View")->m_BarY, third);
        }
        else
            EXPECT_EQ(other->m_Nav.m_SelectOnUp, root);
        TearDown();
        m_Loaded.clear();
        SetUp();
    }
}

// An input field is written and read back with its text view, like every other
// control of the framework.
TEST_F(UISceneRecords, AnInputFieldReadsBackWithItsTextView)
{
    std::string error;
    ASSERT_TRUE(Build("object Field\n  RectTransform sizeDelta=160,30\n"
                      "  MonoBehaviour script=SedgeEngine.UI.InputField textView=Label charFilter=2 maxLength=5\n"
                      "object Label parent=Field\n  RectTransform\n  CanvasRenderer\n"
                      "  MonoBehaviour script=SedgeEngine.UI.Text content=12\n",
        error))
        << error;
    Load();
    auto* field = Script<SUI::InputField>("Field");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(OwnerName(reinterpret_cast<ScriptingObjectPtr>(field->get_textView())), "Label");
    EXPECT_EQ(int(field->get_charFilter()), 2);
    EXPECT_EQ(field->get_maxLength(), 5);
}
