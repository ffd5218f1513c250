// The built-in default GUI skin as the data builder writes it from Data/GameSkin:
// found by the name the GUI looks it up by, a GUISkin whose styles carry the
// source's offsets, sizes and background pictures; and clear errors for bad sources.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Modules/IMGUI/GUIStyle.h"
#include "Modules/IMGUI/IMGUIConstants.h"
#include "Modules/IMGUI/IMGUIResources.h"
#include "Runtime/BaseClasses/Tests/EngineObjectTest.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Scripting/Tests/FinalizeScriptObjectsAtExit.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializedFileWriter.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/IMGUIModule/Event.h"
#include "ScriptAPI/IMGUIModule/GUISkin.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/DataBuilder/DefaultSkinResource.h"

namespace
{
// Adds nothing to the engine fixture; it gives these tests a suite name of their own.
struct DefaultSkinResourceTest : EngineObjectTest
{
};

TEST_F(DefaultSkinResourceTest, BuiltinResourcesHoldTheDefaultSkinWithItsStylesAndPictures)
{
    static TestFolder scratch;
    const std::string folder = scratch.Path() + "/sedge-builtin-skin";
    DataBuilder builder;
    ASSERT_TRUE(builder.WriteBuiltinResources(std::string(SEDGE_SOURCE_DIR) + "/Data/Shaders/", folder))
        << builder.GetError();
    // The engine asks for the built-in file by this fixed name, so the name must lead to the
    // freshly written file before Initialize runs below.
    GetPersistentManager().SetPathRemap("library/sedge default resources", (folder + "/sedge default resources").c_str());
    // As in the player, the scripting manager lists the GUI's module.
    SetTestAssemblies({{SedgeEngine::kCoreModuleAssembly, 0}, {SedgeEngine::kIMGUIModuleAssembly, 2}});
    BuiltinResourcesInstance().Initialize();

    Object* found = GetDefaultSkin();
    ASSERT_NE(found, nullptr);
    // The skin is a script object: the MonoBehaviour is the stored part, and its script instance
    // is the GUISkin that holds the styles.
    auto* skin = static_cast<SedgeEngine::GUISkin*>(static_cast<MonoBehaviour*>(found)->GetScriptInstance());
    ASSERT_NE(skin, nullptr);
    // Checks the whole style table first, so the styles picked out below can be dereferenced.
    for (int i = 0; i < SedgeEngine::GUISkin::kBuiltinStyleCount; ++i)
        ASSERT_NE(skin->m_Styles[i], nullptr) << i;
    // A script style wraps a native one, and m_Ptr leads to the native style that holds the values
    // read from the source.
    const ::GUIStyle& button = *static_cast<::GUIStyle*>(skin->get_button()->m_Ptr);
    EXPECT_STREQ(button.m_Name.c_str(), "button");
    EXPECT_EQ(button.m_Padding.left, 6);
    EXPECT_EQ(button.m_Alignment, 4);
    // Reading the reference as a pointer resolves it, so a null here would mean that the picture
    // is missing or its reference is wrong.
    Texture2D* background = button.m_Normal.background;
    ASSERT_NE(background, nullptr) << "the picture is read from the same file";
    EXPECT_EQ(background->GetDataWidth(), 8);
    // Instance IDs are compared, so the two states must refer to different pictures.
    EXPECT_NE(button.m_Hover.background.GetInstanceID(), button.m_Normal.background.GetInstanceID());
    const ::GUIStyle& thumb = *static_cast<::GUIStyle*>(skin->m_Styles[SedgeEngine::GUISkin::kHorizontalSliderThumb]->m_Ptr);
    EXPECT_EQ(thumb.m_FixedWidth, 12.0f);
    EXPECT_TRUE(static_cast<::GUIStyle*>(skin->get_textArea()->m_Ptr)->m_WordWrap);
    BuiltinResourcesInstance().UnloadAll();
}

TEST_F(DefaultSkinResourceTest, BadSourcesAreRefusedWithTheirLine)
{
    static TestFolder scratch;
    struct Case
    {
        const char* source;
        // Matched as a part of the error, so most rows leave the line out. The two texture rows
        // fail at different steps: escape.png has no entry in the table of built-in names, while
        // box.png passes that check and then fails because the folder holds no such picture.
        const char* message;
    } const cases[] = {
        {"style nosuchstyle\n", "line 1: style needs the name of a built-in style"},
        {"style box background=missing.png\n", "missing.png is not a texture named above"},
        {"texture ../escape.png\n", "has no entry in the built-in resources table"},
        {"texture box.png\n", "cannot read the PNG box.png"},
        {"style box margin=1,2\n", "margin is not four numbers"},
        {"frame box\n", "unknown record \"frame\""},
    };
    for (const Case& c : cases)
    {
        const std::string folder = scratch.Path() + "/bad-skin";
        std::filesystem::create_directories(folder);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the skin is read. Opening it also drops the text of the row before, as
        // the rows share one folder.
        std::ofstream(folder + "/GameSkin.txt") << c.source;
        SerializedFileWriter writer("bad skin");
        std::vector<int32_t> made;
        std::string error;
        // The writer is given objects here but is not asked to write a file; the call must fail
        // while reading the source.
        EXPECT_FALSE(AddDefaultSkinResource(writer, folder, made, error)) << c.source;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // A source can fail after some objects were already made. Their IDs are in the list even
        // then, and destroying them here keeps them from piling up across rows; IDs with no object
        // behind them are skipped.
        for (int32_t id : made)
            if (Object* o = Object::IDToPointer(id))
                DestroyObjectImmediate(o);
    }
}
} // namespace
