// The project's "resources" records: a folder's files as text assets of the
// resources store, found by prefix and name; a record without files or fields
// fails with its line. And the Japanese fallback behind the built-in font.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "Modules/TextRendering/Public/DynamicFontFreeType.h"
#include "Modules/TextRendering/Public/Font.h"
#include "Modules/TextRendering/ScriptTextGenerator.h"
#include "Modules/Video/Public/VideoClip.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/Instantiate.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/DataBuilder/Tests/SceneBuildTestSupport.h"
#include "Tools/VideoClips/IntroClips.h"

namespace
{
// Writes project.txt over any earlier one and builds into folder/out, returning whether it worked,
// with the builder's message in error. The stream is a temporary, so the file is closed before the
// builder reads it. Files of the output are left to CloseOutput.
bool BuildProject(const std::string& folder, const std::string& project, std::string& error)
{
    std::ofstream(folder + "/project.txt", std::ios::binary) << project;
    std::filesystem::create_directories(folder + "/out");
    DataBuilder builder;
    const bool ok = builder.Build(folder, folder + "/out");
    error = builder.GetError();
    // The built-in font the build's texts loaded goes with the build.
    DestroyLoadedObjectsOfFile("library/sedge default resources");
    return ok;
}

// Closes the output under the full paths. The bare name that LoadBuiltResources maps is another
// entry, which UnloadBuiltResources closes.
void CloseOutput(const std::string& folder)
{
    for (const char* name : {"globalgamemanagers", "globalgamemanagers.assets"})
        GetPersistentManager().CloseFile((folder + "/out/" + name).c_str(), true);
}

// The built resources store; the managers name the assets' file as the player's
// data folder holds it, so it is mapped to where the build wrote it.
ResourceManager* LoadBuiltResources(const std::string& folder)
{
    // The path ID of a manager is its index plus one. The result is null when nothing loads or the
    // object is of another class. The mapping stays in place after the return, because the assets
    // are found through it, until UnloadBuiltResources takes it back.
    PersistentManager& pm = GetPersistentManager();
    pm.SetPathRemap("globalgamemanagers.assets", (folder + "/out/globalgamemanagers.assets").c_str());
    Object* loaded = pm.LoadObject(pm.PathAndPathIDToInstanceID((folder + "/out/globalgamemanagers").c_str(), kResourceManager + 1));
    return loaded != nullptr && loaded->Is(ResourceManager::GetTypeStatic()) ? static_cast<ResourceManager*>(loaded) : nullptr;
}

// Undoes LoadBuiltResources in order: the manager, the objects of the assets file, the file itself
// and last the mapping that led to it. Null is accepted and skips the first step only.
void UnloadBuiltResources(ResourceManager* resources)
{
    if (resources != nullptr)
        DestroyObjectImmediate(resources);
    DestroyLoadedObjectsOfFile("globalgamemanagers.assets");
    GetPersistentManager().CloseFile("globalgamemanagers.assets", true);
    GetPersistentManager().SetPathRemap("globalgamemanagers.assets", "");
}
} // namespace

// Packs a folder with three files, of which two have the wanted extension, and compares the whole
// store with what is expected; then the same folder is built again with records that must fail.
TEST(TextResources, AFoldersFilesBecomeTextAssetsOfTheResourcesStore)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::filesystem::create_directories(folder + "/Tables");
    std::ofstream(folder + "/Tables/en.json", std::ios::binary) << "{\"items\": []}";
    // Text outside ASCII has to come back byte for byte.
    std::ofstream(folder + "/Tables/ja.json", std::ios::binary) << "{\"items\": [{\"key\": \"k\", \"text\": \"王冠\"}]}";
    std::ofstream(folder + "/Tables/notes.txt", std::ios::binary) << "not packed";
    std::string error;
    ASSERT_TRUE(BuildProject(folder, "resources folder=Tables prefix=Localization extension=.json\n", error)) << error;
    {
        ResourceManager* loaded = LoadBuiltResources(folder);
        ASSERT_NE(loaded, nullptr);
        std::map<std::string, std::string> texts;
        for (auto [it, end] = loaded->GetAllResources(); it != end; ++it)
        {
            Object* object = it->second;
            auto* text = dynamic_cast<TextAsset*>(object);
            ASSERT_NE(text, nullptr) << it->first.c_str();
            texts[it->first.c_str()] = text->GetScriptText().c_str();
        }
        // A path is the prefix and the file name without its extension, in lower case:
        // Localization and en.json give "localization/en". As the maps are compared whole, an
        // entry for notes.txt would fail the test too.
        EXPECT_EQ(texts, (std::map<std::string, std::string>{{"localization/en", "{\"items\": []}"},
                                                             {"localization/ja", "{\"items\": [{\"key\": \"k\", \"text\": \"王冠\"}]}"}}));
        // The store must be let go before the builds below write to the same output folder.
        UnloadBuiltResources(loaded);
    }
    CloseOutput(folder);
    EXPECT_FALSE(BuildProject(folder, "\nresources folder=Tables prefix=Localization extension=.csv\n", error));
    EXPECT_NE(error.find("project.txt:2"), std::string::npos) << error;
    // A record without a prefix and one whose folder does not exist; for these the failure itself
    // is checked, not the message.
    EXPECT_FALSE(BuildProject(folder, "resources folder=Tables\n", error));
    EXPECT_FALSE(BuildProject(folder, "resources folder=Missing prefix=X\n", error));
    CloseOutput(folder);
}

// Builds a generated clip into the store and checks both halves of the result: the VideoClip asset
// with its numbers, and the bank file beside it that holds the bytes.
TEST(TextResources, WebMFilesBecomeVideoClipsWithTheirBytesInTheResourceBank)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::filesystem::create_directories(folder + "/Clips");
    const std::vector<uint8_t> bytes = MakeIntroClip(IntroClipLanguages()[1]);
    ASSERT_TRUE(WriteBytesToFile(folder + "/Clips/Intro_de.webm", bytes));
    std::string error;
    ASSERT_TRUE(BuildProject(folder, "resources folder=Clips prefix=Video extension=.webm\n", error)) << error;
    {
        ResourceManager* loaded = LoadBuiltResources(folder);
        ASSERT_NE(loaded, nullptr);
        // The folder has a single clip, so the first entry is the one to look at; the ASSERT keeps
        // an empty store from being read.
        auto [it, end] = loaded->GetAllResources();
        ASSERT_NE(it, end);
        EXPECT_STREQ(it->first.c_str(), "video/intro_de");
        auto* clip = dynamic_cast<VideoClip*>(static_cast<Object*>(it->second));
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->m_Width, 160u);
        EXPECT_EQ(clip->m_FrameCount, 45u);
        EXPECT_FALSE(clip->GetStillPicture().empty());
        // The player reads the bank from its data folder, the current folder of its files.
        EXPECT_STREQ(clip->m_ExternalResources.m_Source.c_str(), DataBuilder::kResourceBankName);
        // The clip names the bank without a folder, so the test opens it where the build wrote it.
        std::ifstream file(folder + "/out/" + DataBuilder::kResourceBankName, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being read as the
        // declaration of a function.
        const std::vector<uint8_t> bank((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The only clip's range has to end exactly where the bank ends.
        ASSERT_EQ(clip->m_ExternalResources.m_Offset + clip->m_ExternalResources.m_Size, bank.size());
        // From its offset on, the bank must hold the same bytes as the .webm file: the clip is
        // copied, not encoded again.
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), bank.begin() + std::ptrdiff_t(clip->m_ExternalResources.m_Offset)));
        UnloadBuiltResources(loaded);
    }
    CloseOutput(folder);
    // A file that is not a VP8 clip fails with the record's line.
    std::ofstream(folder + "/Clips/Broken.webm", std::ios::binary) << "not a clip";
    // Intro_de.webm, which built before, is still in the folder, so it is the broken file beside
    // it that makes the record fail.
    EXPECT_FALSE(BuildProject(folder, "\nresources folder=Clips prefix=Video extension=.webm\n", error));
    EXPECT_NE(error.find("project.txt:2"), std::string::npos) << error;
    CloseOutput(folder);
}

// Builds a prefab file with a three-level hierarchy, loads it from the store and clones it, then
// checks that the objects are copied while the assets they refer to are shared.
TEST(PrefabResources, APrefabLoadsByItsPathAndInstantiatesWithItsChildrenAndReferences)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::filesystem::create_directories(folder + "/Pieces/Pictures");
    // The scene names its picture as Pictures/Token.png, which is looked for below the record's
    // folder, Pieces.
    std::filesystem::copy_file(std::string(SEDGE_SOURCE_DIR) + "/Data/Match/Pictures/Tokens/Token.png", folder + "/Pieces/Pictures/Token.png");
    std::ofstream(folder + "/Pieces/Card.scene", std::ios::binary)
        << "asset Texture2D Picture source=Pictures/Token.png mipmaps=false\n"
           "asset Sprite Face texture=Picture rect=0,0,64,64 ppu=64\n"
           "object Card\n  Transform scale=2,2,1\n  SpriteRenderer sprite=Face sortingOrder=5\n"
           "object Art parent=Card\n  Transform position=0,1,0\n"
           "object Emblem parent=Art\n  Transform\n  SpriteRenderer sprite=Face sortingOrder=6\n"
           "object Token\n  Transform\n";
    std::string error;
    ASSERT_TRUE(BuildProject(folder, "prefabs folder=Pieces source=Card.scene prefix=Prefabs/Cards\n", error)) << error;
    {
        ResourceManager* loaded = LoadBuiltResources(folder);
        ASSERT_NE(loaded, nullptr);
        std::map<std::string, Object*> found;
        for (auto [it, end] = loaded->GetAllResources(); it != end; ++it)
            found[it->first.c_str()] = it->second;
        // The top objects and the named assets, the children only below their root.
        std::vector<std::string> paths;
        for (const auto& [path, object] : found)
            paths.push_back(path);
        // The map keeps its keys sorted, so the list can be compared in a fixed order. Art and
        // Emblem must not appear: they are reached through Card.
        EXPECT_EQ(paths, (std::vector<std::string>{"prefabs/cards/card", "prefabs/cards/face", "prefabs/cards/picture", "prefabs/cards/token"}));
        auto* card = dynamic_cast<GameObject*>(found["prefabs/cards/card"]);
        auto* face = dynamic_cast<Sprite*>(found["prefabs/cards/face"]);
        ASSERT_NE(card, nullptr);
        ASSERT_NE(face, nullptr);
        Transform& root = *card->QueryTransform();
        ASSERT_EQ(root.GetChildrenCount(), 1);
        ASSERT_EQ(root.GetChild(0).GetChildrenCount(), 1);
        EXPECT_STREQ(root.GetChild(0).GetGameObject().GetName(), "Art");

        GameObject* copy = dynamic_cast<GameObject*>(CloneObject(*card));
        ASSERT_NE(copy, nullptr);
        // The clone has to be another object than the stored one; the same goes for its child,
        // checked below.
        ASSERT_NE(copy, card);
        Transform& copyRoot = *copy->QueryTransform();
        EXPECT_EQ(copyRoot.GetLocalScale(), Vector3f(2, 2, 1));
        ASSERT_EQ(copyRoot.GetChildrenCount(), 1);
        Transform& art = copyRoot.GetChild(0);
        EXPECT_NE(&art, &root.GetChild(0));
        EXPECT_EQ(art.GetLocalPosition(), Vector3f(0, 1, 0));
        ASSERT_EQ(art.GetChildrenCount(), 1);
        GameObject& emblem = art.GetChild(0).GetGameObject();
        EXPECT_STREQ(emblem.GetName(), "Emblem");
        // The copies' renderers show the stored sprite, which is not copied.
        SpriteRenderer* top = copy->QueryComponent<SpriteRenderer>();
        SpriteRenderer* inner = emblem.QueryComponent<SpriteRenderer>();
        ASSERT_NE(top, nullptr);
        ASSERT_NE(inner, nullptr);
        // Compared by pointer: references inside the hierarchy lead to the copies, but a reference
        // to an asset outside it still leads to the stored one.
        EXPECT_EQ(top->GetSprite(), face);
        EXPECT_EQ(inner->GetSprite(), face);
        EXPECT_EQ(inner->GetSortingOrder(), 6);
        EXPECT_EQ(static_cast<Object*>(face->GetRenderData().texture.Get()), found["prefabs/cards/picture"]);
        // The copy came from CloneObject and not from the assets file, so unloading the file's
        // objects does not cover it.
        DestroyObjectImmediate(copy);
        UnloadBuiltResources(loaded);
    }
    CloseOutput(folder);
    // Errors name the file and line; a prefab file keeps no render settings.
    std::ofstream(folder + "/Pieces/Bad.scene", std::ios::binary) << "object A\n  Transform\nobject B parent=Missing\n  Transform\n";
    // The parent is missing on the third line of the scene, and the message must name that file
    // and not the project file whose record started it.
    EXPECT_FALSE(BuildProject(folder, "prefabs folder=Pieces source=Bad.scene\n", error));
    EXPECT_NE(error.find("Bad.scene:3"), std::string::npos) << error;
    std::ofstream(folder + "/Pieces/Lit.scene", std::ios::binary) << "renderSettings\nobject A\n  Transform\n";
    // The record is fine in form; it is the renderSettings line in its scene that a prefab file
    // does not take.
    EXPECT_FALSE(BuildProject(folder, "prefabs folder=Pieces source=Lit.scene\n", error));
    EXPECT_NE(error.find("renderSettings"), std::string::npos) << error;
    // Without source= the record itself is wrong, so here the message names project.txt and the
    // record's line.
    EXPECT_FALSE(BuildProject(folder, "\nprefabs folder=Pieces\n", error));
    EXPECT_NE(error.find("project.txt:2"), std::string::npos) << error;
    // The folder may be left out, as long as the source is found; this one does not exist.
    EXPECT_FALSE(BuildProject(folder, "prefabs source=Missing.scene\n", error));
    EXPECT_FALSE(BuildProject(folder, "prefabs folder=../Outside source=Card.scene\n", error));
    CloseOutput(folder);
}

// Builds the built-in resources, takes the default font from them and shows that Japanese text
// gets its glyphs from the one fallback font, first in the font's texture and then in the laid-out
// text.
TEST(TextResources, TheBuiltinFontFallsBackToIPAGothicForJapanese)
{
    gameobject_test::EnsureEngine();
    // Static, so the folder is still there when the test has ended: the path mapping set below is
    // not taken back.
    static TestFolder scratch;
    const std::string folder = scratch.Path() + "/sedge-builtin-font";
    DataBuilder builder;
    ASSERT_TRUE(builder.WriteBuiltinResources(std::string(SEDGE_SOURCE_DIR) + "/Data/Shaders/", folder)) << builder.GetError();
    // The mapping comes before Initialize, so that the built-in resources are read from the file
    // just written.
    GetPersistentManager().SetPathRemap("library/sedge default resources", (folder + "/sedge default resources").c_str());
    BuiltinResourcesInstance().Initialize();
    // Another test in the same process may have started the font library already.
    if (TextRendering::GetDynamicFontLibrary() == nullptr)
        TextRendering::InitializeDynamicFonts();
    TextRendering::Font* font = TextRendering::GetDefaultFont();
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->GetImpl()->m_FallbackFonts.size(), 1u);
    TextRendering::Font* fallback = font->GetImpl()->m_FallbackFonts[0];
    ASSERT_NE(fallback, nullptr);
    ASSERT_FALSE(fallback->GetImpl()->m_FontNames.empty());
    EXPECT_STREQ(fallback->GetImpl()->m_FontNames[0].c_str(), "IPAGothic");
    // "王冠" is not in Liberation Sans: the glyphs come from the fallback.
    const uint16_t crown[] = {0x738B, 0x51A0};
    // The glyphs are requested first, as the check below only asks whether a character is already
    // in the texture; both calls have to use the same size and style to mean the same glyph.
    EXPECT_TRUE(font->GetImpl()->RequestCharactersInTexture(crown, 2, 0, 0, nullptr, 1.0f));
    EXPECT_TRUE(font->GetImpl()->IsCharacterInTexture(0x738B, 0, 0, nullptr, 1.0f));
    // The UI text path lays the glyphs out from the fallback's face: real quads, as
    // wide as a Latin capital of the main font, not the empty placeholder of a
    // glyph no face has.
    TextRendering::NativeTextGenerator generator;
    TextRendering::TextGenerationSettings settings;
    // Four full-width glyphs at size 64 take about 256 units, well within the 1000 allowed, so the
    // text is neither wrapped nor cut.
    settings.fontSize = 64;
    settings.generationExtents = Vector2f(1000.0f, 1000.0f);
    settings.pivot = Vector2f(0.5f, 0.5f);
    // Lays out the text and returns the width of each glyph's quad. A failed layout returns an
    // empty list, which the size checks on the result turn into a test failure.
    auto glyphWidths = [&](const std::vector<uint16_t>& text) {
        uint32_t error = 0;
        std::vector<float> widths;
        if (!generator.Populate(text.data(), text.size(), font, settings, error) || error != 0)
            return widths;
        // Four vertices make one glyph, and the second lies to the right of the first, so the
        // difference in x is the width. Adding 3 to q, and not taking it from the size, keeps the
        // test right for an empty list, where the unsigned size would wrap round.
        for (size_t q = 0; q + 3 < generator.vertices.size(); q += 4)
            widths.push_back(generator.vertices[q + 1].position.x - generator.vertices[q].position.x);
        return widths;
    };
    const std::vector<float> latin = glyphWidths({'H'});
    ASSERT_EQ(latin.size(), 1u);
    // Four UTF-16 units, one for each character, so four quads are expected; the first two are the
    // crown from above.
    const std::vector<float> japanese = glyphWidths({0x738B, 0x51A0, 0x8A00, 0x8A9E});
    ASSERT_EQ(japanese.size(), 4u);
    // Measured against the main font's H at the same size, so the limit does not depend on a fixed
    // number of units. A placeholder without width would fail.
    for (float width : japanese)
        EXPECT_GT(width, 0.8f * latin[0]);
    // Comes last, after the final use of the font and its fallback.
    BuiltinResourcesInstance().UnloadAll();
}
