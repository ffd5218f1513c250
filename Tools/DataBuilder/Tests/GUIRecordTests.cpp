// Legacy GUI elements and text meshes in scene sources: the level carries a GUI
// layer, a GUI text, a GUI texture and a text mesh with their fields; bad values
// fail with their line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "Modules/TextRendering/Public/GUIText.h"
#include "Modules/TextRendering/Public/TextMesh.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/GUILayer.h"
#include "Runtime/Camera/GUITexture.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tools/DataBuilder/DataBuilder.h"

namespace
{
// Writes a project with one scene, builds it into the folder's "out" directory and returns the
// builder's verdict, with its message in error. The folder must already exist. It can be reused
// from case to case, because the source files are overwritten and the built files are closed again
// after every build, whether it succeeded or not.
bool BuildGUIScene(const std::string& folder, const std::string& scene, std::string& error)
{
    // The project names scene.txt as the scene's source, and that is the name the expected
    // messages carry.
    for (const auto& [name, text] : {std::pair<const char*, std::string>{"/project.txt", "scene Assets/Scenes/L.sedge source=scene.txt\n"},
             std::pair<const char*, std::string>{"/scene.txt", scene}})
    {
        // Binary mode keeps line ends as written on every platform, and "w" empties a source left
        // by an earlier case. If opening fails, the function returns false without touching error.
        FILE* file = std::fopen((folder + name).c_str(), "wb");
        if (file == nullptr)
            return false;
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    // A directory that is already there is not an error, so repeated builds pass through here.
    std::filesystem::create_directories(folder + "/out");
    DataBuilder builder;
    const bool ok = builder.Build(folder, folder + "/out");
    // Copied on success too, so a message from an earlier failing build does not linger in the
    // caller's string.
    error = builder.GetError();
    for (const char* file : {"globalgamemanagers", "globalgamemanagers.assets", "level0", "sharedassets0.assets"})
        GetPersistentManager().CloseFile((folder + "/out/" + file).c_str(), true);
    return ok;
}

// Finds the first object in the file whose type is exactly T; a derived type does not match. It
// returns nullptr when there is none, and the caller destroys the object, or the game object that
// holds it.
template<class T>
T* LoadFirstOf(const std::string& level)
{
    PersistentManager& pm = GetPersistentManager();
    dynamic_array<int64_t> pathIDs(kMemTempAlloc);
    dynamic_array<const TypeRecord*> types(kMemTempAlloc);
    pm.CollectFileObjectsAndClasses(level.c_str(), pathIDs, types);
    // The two arrays run in parallel, so types[i] describes pathIDs[i]. Only the matching object
    // is requested, and the exact type test is what makes the static cast valid.
    for (size_t i = 0; i < pathIDs.size(); ++i)
        if (types[i] == T::GetTypeStatic())
            return static_cast<T*>(pm.LoadObject(pm.PathAndPathIDToInstanceID(level.c_str(), pathIDs[i])));
    return nullptr;
}
} // namespace

TEST(GUIRecords, LevelCarriesGUIElementFields)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::string error;
    ASSERT_TRUE(BuildGUIScene(folder,
        "object Camera\n  Camera\n  GUILayer\n"
        "object Score\n  Transform position=0.5,0.9,1\n"
        "  GUIText text=\"Score: 9\" anchor=4 alignment=1 pixelOffset=3,-2 fontSize=24 fontStyle=1 color=1,0,0,1 "
        "pixelCorrect=false richText=false\n"
        "object Panel\n  GUITexture color=1,1,1,0.5 pixelInset=-10,-10,20,20 border=1,2,3,4 enabled=false\n",
        error)) << error;
    const std::string level = folder + "/out/level0";
    EXPECT_NE(LoadFirstOf<GUILayer>(level), nullptr);
    auto* text = LoadFirstOf<TextRenderingPrivate::GUIText>(level);
    ASSERT_NE(text, nullptr);
    // The quotes group a value that contains a space: they are dropped, and the text after the
    // space belongs to the same field.
    EXPECT_EQ(std::string(text->GetText().c_str()), "Score: 9");
    EXPECT_EQ(text->m_Anchor, 4);
    EXPECT_EQ(text->m_Alignment, 1);
    EXPECT_EQ(text->m_PixelOffset, Vector2f(3, -2));
    EXPECT_EQ(text->m_FontSize, 24);
    EXPECT_EQ(text->m_FontStyle, 1);
    // Colours in the record run from 0 to 1 and are stored as bytes, so 1,0,0,1 becomes 255, 0, 0,
    // 255.
    EXPECT_EQ(text->m_Color.GetUInt32(), ColorRGBA32(255, 0, 0, 255).GetUInt32());
    EXPECT_FALSE(text->m_PixelCorrect);
    EXPECT_FALSE(text->m_RichText);
    GUITexture* texture = LoadFirstOf<GUITexture>(level);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->m_Color.a, 0.5f);
    EXPECT_EQ(texture->m_PixelInset, Rectf(-10, -10, 20, 20));
    // The first of the four border numbers is the left side and the last the bottom, so checking
    // both ends catches a reordered list.
    EXPECT_EQ(texture->m_LeftBorder, 1);
    EXPECT_EQ(texture->m_BottomBorder, 4);
    EXPECT_FALSE(texture->GetEnabled());
    // The text and the texture are on different game objects, so both are destroyed through their
    // own.
    for (Sedge::Component* c : {static_cast<Sedge::Component*>(text), static_cast<Sedge::Component*>(texture)})
        if (GameObject* go = c->GetGameObjectPtr())
            DestroyObjectImmediate(go);
    GetPersistentManager().CloseFile(level.c_str(), true);
}

// A text in the scene keeps its style, and its renderer has the empty slot
// that its font's material fills when it loads: without one it draws nothing.
TEST(GUIRecords, TextMeshKeepsItsStyleAndASlotForItsFontsMaterial)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::string error;
    ASSERT_TRUE(BuildGUIScene(folder,
        "object Score\n  Transform\n  MeshRenderer\n"
        "  TextMesh text=12 font=builtin:Arial.ttf anchor=4 alignment=1 characterSize=0.12 fontSize=64 fontStyle=1 color=0,0,1,1\n",
        error)) << error;
    const std::string level = folder + "/out/level0";
    auto* text = LoadFirstOf<TextRenderingPrivate::TextMesh>(level);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text->GetText().c_str()), "12");
    EXPECT_EQ(text->m_Anchor, 4);
    EXPECT_EQ(text->m_Alignment, 1);
    EXPECT_FLOAT_EQ(text->m_CharacterSize, 0.12f);
    EXPECT_EQ(text->m_FontSize, 64);
    EXPECT_EQ(text->m_FontStyle, 1);
    EXPECT_EQ(text->m_Color.GetUInt32(), ColorRGBA32(0, 0, 255, 255).GetUInt32());
    // Checks just that the font reference was written, since a reference to nothing has instance
    // ID 0.
    EXPECT_NE(text->m_Font.GetInstanceID(), 0);
    auto* renderer = LoadFirstOf<MeshRenderer>(level);
    ASSERT_NE(renderer, nullptr);
    // The MeshRenderer record names no material, so this one slot comes from the builder.
    EXPECT_EQ(renderer->GetMaterialCount(), 1);
    // The text and its renderer share one game object, so destroying it removes both.
    if (GameObject* go = text->GetGameObjectPtr())
        DestroyObjectImmediate(go);
    GetPersistentManager().CloseFile(level.c_str(), true);
}

TEST(GUIRecords, BadValuesFailWithTheirLine)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::string error;
    const struct
    {
        const char* scene;
        const char* message;
    } cases[] = {
        {"object A\n  GUIText anchor=9\n", "anchor is not 0-8"},
        {"object A\n  GUIText fontStyle=4\n", "fontStyle is not 0-3"},
        {"object A\n  GUIText pixelCorrect=maybe\n", "pixelCorrect is not true or false"},
        {"object A\n  GUITexture texture=Missing\n", "texture \"Missing\" is not a texture named above"},
        {"object A\n  GUITexture border=1,2,-3,4\n", "border is not four whole numbers"},
        {"object A\n  GUITexture font=x\n", "scene.txt:2"},
        {"object A\n  TextMesh characterSize=0\n", "characterSize is not a number above 0"},
        {"object A\n  TextMesh anchor=12\n", "anchor is not 0-8"},
        {"object A\n  TextMesh font=x\n", "font \"x\" is not builtin:"},
        {"object A\n  TextMesh size=3\n", "scene.txt:2"},
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE(BuildGUIScene(folder, c.scene, error)) << c.scene;
        EXPECT_NE(error.find("scene.txt:2"), std::string::npos) << error;
        // The message is checked apart from the position, so that a failure on the right line for
        // another reason does not pass.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}
