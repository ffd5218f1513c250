// The rich-text assets of a prefab file: a dynamic font asset over DejaVu Sans
// with IPA Gothic behind it, a sprite asset, a style sheet and the settings,
// written to the resources store and loaded back as the package finds them;
// the loaded font asset adds glyphs from its stored source font. Bad records
// fail with their line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "Modules/TextRendering/Public/DynamicFontFreeType.h"
#include "Packages/UI/RichText/CharacterFinder.h"
#include "Packages/UI/RichText/FontAsset.h"
#include "Packages/UI/RichText/RichTextComponent.h"
#include "Packages/UI/RichText/Settings.h"
#include "Packages/UI/RichText/ShaderProperties.h"
#include "Packages/UI/RichText/SpriteAsset.h"
#include "Packages/UI/RichText/StyleSheet.h"
#include "Packages/UI/RichText/TextHelpers.h"
#include "Packages/UI/UIModule.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/Image/ImageDecoder.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/TextCoreModule/FaceInfo.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/DataBuilder/Tests/SceneBuildTestSupport.h"

namespace
{
namespace SE = SedgeEngine;
using namespace RichText;

// The PNG encoder hands its output to this callback, with the target vector as the context. Data
// is added at the end, so the file comes out whole even if it arrives in several pieces.
void Append(void* context, const void* data, size_t size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
}

// The assets are instances of these four script classes, so the project has to declare them. A
// build without the records fails, as the test of bad records shows.
const char kProject[] =
    "script RichText.Weft_FontAsset assembly=SedgeEngine.UI.dll\n"
    "script RichText.Weft_SpriteAsset assembly=SedgeEngine.UI.dll\n"
    "script RichText.Weft_StyleSheet assembly=SedgeEngine.UI.dll\n"
    "script RichText.Weft_Settings assembly=SedgeEngine.UI.dll\n"
    "prefabs source=RichText.scene\n";

// The scene text needs the shader folder because the shaders are named by full path. A sprite is
// name:hex code point:x,y,width,height, and a style is name|opening|closing, with semicolons
// between entries. Names containing spaces are quoted.
std::string Assets(const std::string& shaders)
{
    return "asset RichTextFont \"IPA Gothic SDF\" source=system:opentype/ipafont-gothic/ipag.ttf shader=" + shaders +
           "/RichText-DistanceField.shader pointSize=36 padding=5 atlas=256\n"
           "asset RichTextFont \"DejaVu Sans SDF\" source=system:truetype/dejavu/DejaVuSans.ttf shader=" +
           shaders +
           "/RichText-DistanceField.shader pointSize=36 padding=5 atlas=256\n"
           "asset Texture2D Sheet source=sheet.png mipmaps=false\n"
           "asset RichTextSprites Icons texture=Sheet shader=" +
           shaders +
           "/RichText-Sprite.shader sprites=star:2605:0,0,8,8;heart:2665:8,0,8,8\n"
           "asset RichTextStyleSheet Styles styles=H1|<size=2em><b>|</b></size>;Quote|<i>|</i>\n"
           "asset RichTextSettings \"RichText Settings\" defaultFont=\"DejaVu Sans SDF\" fallbacks=\"IPA Gothic SDF\" sprites=Icons "
           "styles=Styles fontFolder=Fonts/ spriteFolder=Sprites/\n";
}

// The script runtime and graphics start once for the suite, while each test gets its own folder
// and sprite sheet. A test calls Build, then Load if it wants the objects back; TearDown undoes
// what both left in the process.
class RichTextRecords : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The UI module and the rich-text classes are registered into the same assembly image, and
        // the core classes come before both.
        ASSERT_TRUE(StartScriptRuntimeForTests([] {
            SE::RegisterCoreModule(sr::GetOrCreateImage(SE::kCoreModuleAssembly));
            SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
            SE::UI::RegisterUIModule(sr::GetOrCreateImage(SE::UI::kUIAssembly));
            RegisterRichText(sr::GetOrCreateImage(SE::UI::kUIAssembly));
        }));
        InitializeEngineGraphics();
        SetTestAssemblies({{SE::kCoreModuleAssembly, 0}, {SE::kTextRenderingModuleAssembly, 4}, {SE::kUIModuleAssembly, 4},
            {SE::kTextCoreModuleAssembly, 4}, {SE::UI::kUIAssembly, 2}});
        // The font library belongs to the process, so it is started only if nothing has started it
        // yet.
        if (TextRendering::GetDynamicFontLibrary() == nullptr)
            TextRendering::InitializeDynamicFonts();
    }
    void SetUp() override
    {
        m_Folder = ScratchFolder();
        // At 16 by 8 the picture holds exactly two 8 by 8 cells side by side, which are the star
        // and heart rectangles in the scene text.
        Image picture(16, 8, kTexFormatRGBA32);
        picture.ClearImage(ColorRGBA32(255, 200, 0, 255));
        std::vector<uint8_t> png;
        ASSERT_TRUE(EncodeImageToPNG(picture, &png, Append));
        databuilder_test::WriteText(m_Folder + "/sheet.png", std::string(png.begin(), png.end()));
    }
    void TearDown() override
    {
        // The settings instance goes first, as it would otherwise point at an object destroyed
        // just below.
        Weft_Settings::setInstanceForTests(nullptr);
        // This is still null in a test that never called Load.
        if (m_Resources != nullptr)
            DestroyObjectImmediate(m_Resources);
        // The assets were loaded under the bare file name, so they are destroyed under that name
        // too, and before the files are closed.
        DestroyLoadedObjectsOfFile("globalgamemanagers.assets");
        PersistentManager& pm = GetPersistentManager();
        for (const char* name : {"globalgamemanagers", "globalgamemanagers.assets"})
            pm.CloseFile((m_Folder + "/out/" + name).c_str(), true);
        // The same file is also known by its bare name through the remap, so it is closed under
        // both. The remap is dropped last because the calls before it still use that name.
        pm.CloseFile("globalgamemanagers.assets", true);
        pm.SetPathRemap("globalgamemanagers.assets", "");
    }
    // Writes the project and scene, builds them into out and closes the results again. The project
    // can be replaced, which lets a test leave out the script records.
    bool Build(const std::string& scene, std::string& error, const char* project = kProject)
    {
        databuilder_test::WriteText(m_Folder + "/project.txt", project);
        databuilder_test::WriteText(m_Folder + "/RichText.scene", scene);
        std::filesystem::create_directories(m_Folder + "/out");
        DataBuilder builder;
        const bool ok = builder.Build(m_Folder, m_Folder + "/out");
        error = builder.GetError();
        // Default resources still loaded after the build are destroyed, so that the next build or
        // load doesn't start with them.
        DestroyLoadedObjectsOfFile("library/sedge default resources");
        // With the files closed, a later Load has to open what is on disk.
        for (const char* name : {"globalgamemanagers", "globalgamemanagers.assets"})
            GetPersistentManager().CloseFile((m_Folder + "/out/" + name).c_str(), true);
        return ok;
    }
    // The resources store as the player reads it: path -> loaded object.
    std::map<std::string, Object*> Load()
    {
        PersistentManager& pm = GetPersistentManager();
        // Other objects refer to the assets file by its bare name; the remap leads that name to
        // the scratch folder, so it must be set before anything is loaded.
        pm.SetPathRemap("globalgamemanagers.assets", (m_Folder + "/out/globalgamemanagers.assets").c_str());
        // The scripts first, as the player loads them, so the assets find their classes.
        dynamic_array<int64_t> pathIDs(kMemTempAlloc);
        dynamic_array<const TypeRecord*> types(kMemTempAlloc);
        pm.CollectFileObjectsAndClasses("globalgamemanagers.assets", pathIDs, types);
        for (size_t i = 0; i < pathIDs.size(); ++i)
            if (types[i] == MonoScript::GetTypeStatic())
                ResolvePPtr(pm.InstanceIDFromPathAndLocalID("globalgamemanagers.assets", pathIDs[i]));
        Object* loaded = pm.LoadObject(pm.PathAndPathIDToInstanceID((m_Folder + "/out/globalgamemanagers").c_str(), kResourceManager + 1));
        std::map<std::string, Object*> found;
        // The cast gives null both when nothing was loaded and when the object is of another type.
        // The map is then empty, and the caller's check on its key fails instead of a null being
        // followed.
        m_Resources = dynamic_cast<ResourceManager*>(loaded);
        if (m_Resources == nullptr)
            return found;
        for (auto [it, end] = m_Resources->GetAllResources(); it != end; ++it)
            found[it->first.c_str()] = it->second;
        return found;
    }
    // Goes from a stored object to the script object it carries. The result is null if the object
    // is no MonoBehaviour, has no script instance or is of another script class, so callers check
    // it before use.
    template<class T>
    static T* Instance(Object* o)
    {
        auto* behaviour = dynamic_cast<MonoBehaviour*>(o);
        return behaviour == nullptr ? nullptr : dynamic_cast<T*>(static_cast<System::Object*>(behaviour->GetScriptInstance()));
    }
    static std::string Shaders() { return std::string(SEDGE_SOURCE_DIR) + "/Data/Shaders/RichText"; }

    std::string m_Folder;
    // Set by Load and destroyed by TearDown; the objects in the returned map are usable only until
    // then.
    ResourceManager* m_Resources = nullptr;
};

// Only the settings are looked up by path; the fonts, styles and sprites are reached through them,
// which checks the references between the assets as well. The second half uses the loaded font to
// add glyphs.
TEST_F(RichTextRecords, AssetsAreWrittenAndLoadedAsThePackageFindsThem)
{
    std::string error;
    ASSERT_TRUE(Build(Assets(Shaders()), error)) << error;
    std::map<std::string, Object*> found = Load();
    // The asset is named RichText Settings in the scene, but the store's key is in lower case.
    ASSERT_EQ(found.count("richtext settings"), 1u);
    auto* settings = Instance<Weft_Settings>(found["richtext settings"]);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(sr::ToUtf8(settings->fontResourcePath), "Fonts/");
    EXPECT_EQ(sr::ToUtf8(settings->spriteResourcePath), "Sprites/");

    Weft_FontAsset* sans = settings->defaultFont;
    ASSERT_NE(sans, nullptr);
    EXPECT_EQ(sr::ToUtf8(sans->get_name()), "DejaVu Sans SDF");
    EXPECT_EQ(sans->fillMode, int32_t(Weft_AtlasFillMode::Dynamic));
    EXPECT_EQ(sans->faceInfo.m_PointSize, 36);
    EXPECT_EQ(sr::ToUtf8(sans->faceInfo.m_FamilyName), "DejaVu Sans");
    EXPECT_EQ(sans->pageWidth, 256);
    ASSERT_NE(sans->material, nullptr);
    // The property IDs must be resolved before the material is asked for a value by ID.
    Weft_ShaderProperties::resolvePropertyIds();
    // The record's padding of 5 goes with a scale of 6, one more than the padding.
    EXPECT_EQ(sans->material->GetFloat(Weft_ShaderProperties::idSdfScale), 6.0f);
    ASSERT_NE(sans->firstPage(), nullptr);
    // The atlas page is stored with no pixels. It gets its 256 by 256 size only when the font is
    // put to use, as the width check further down shows.
    EXPECT_EQ(sans->firstPage()->get_width(), 0);
    ASSERT_NE(settings->globalFallbackFonts, nullptr);
    ASSERT_EQ(settings->globalFallbackFonts->get_Count(), 1);
    Weft_FontAsset* gothic = settings->globalFallbackFonts->get_Item(0);
    EXPECT_EQ(sr::ToUtf8(gothic->get_name()), "IPA Gothic SDF");

    // The stored source font still draws: the loaded asset adds a glyph.
    Weft_Settings::setInstanceForTests(settings);
    sans->prepareFontAsset();
    EXPECT_TRUE(sans->holds(uint32_t('A'), false));
    EXPECT_EQ(sans->firstPage()->get_width(), 256);
    bool usedTypeface = false;
    Weft_FontAsset* from = nullptr;
    // Only the fallback list is searched here, and it holds the one Gothic font. The last argument
    // reports which font supplied the character.
    EXPECT_NE(Weft_CharacterFinder::findCharacterInList(0x4E16, settings->globalFallbackFonts, true, 0, 400, usedTypeface, from), nullptr);
    EXPECT_EQ(from, gothic) << "the global fallback adds the Japanese character";
    // Adding glyphs has changed the page since loading, and the material must still refer to that
    // same texture.
    EXPECT_EQ(sans->material->GetTexture(Weft_ShaderProperties::idMainTexture), sans->firstPage()) << "the material samples the atlas";

    Weft_StyleSheet* styles = settings->defaultStyles;
    ASSERT_NE(styles, nullptr);
    // The lookup dictionary is built from the loaded styles, so this comes before the search,
    // which takes both the hash and the name.
    styles->rebuildDictionary();
    Weft_NamedStyle* h1 = styles->findStyleInSheet(Weft_TextQueries::simpleHash(sr::Str("H1")), sr::Str("H1"));
    ASSERT_NE(h1, nullptr);
    EXPECT_EQ(sr::ToUtf8(h1->closingMarkup()), "</b></size>");

    Weft_SpriteAsset* icons = settings->defaultSprites;
    ASSERT_NE(icons, nullptr);
    // Indices follow the order of the record: star is 0 and heart is 1. The 2605 there is read as
    // hexadecimal, so it matches 0x2605 here.
    EXPECT_EQ(icons->indexOfName(sr::Str("heart")), 1);
    EXPECT_EQ(icons->indexOfCodePoint(0x2605), 0);
    ASSERT_NE(icons->material, nullptr);
    EXPECT_EQ(icons->glyphs()->get_Item(1)->m_GlyphRect.m_X, 8) << "the cells keep their rectangles";
}

// Each build has one fault, and the check looks for a part of the message that belongs to that
// fault. Nothing is loaded, so Load is never called.
TEST_F(RichTextRecords, BadRecordsFailWithTheirLine)
{
    std::string error;
    const std::string font = "asset RichTextFont Sans source=system:truetype/dejavu/DejaVuSans.ttf shader=" + Shaders() +
                             "/RichText-DistanceField.shader\n";
    // This project has no script records, and the message must name the one that the font needs.
    EXPECT_FALSE(Build(font, error, "prefabs source=RichText.scene\n"));
    EXPECT_NE(error.find("script RichText.Weft_FontAsset"), std::string::npos) << error;
    EXPECT_FALSE(Build(font + "asset RichTextSettings S defaultFont=Serif\n", error));
    EXPECT_NE(error.find("RichText.scene:2"), std::string::npos) << error;
    EXPECT_NE(error.find("Serif"), std::string::npos) << error;
    // The source climbs out of the project folder and has no system: prefix, so it is refused for
    // its place.
    EXPECT_FALSE(Build("asset RichTextFont Sans source=../../etc/fonts/x.ttf shader=a.shader\n", error));
    EXPECT_NE(error.find("neither inside"), std::string::npos) << error;
    // The style has a name and opening markup but lacks the third part, the closing markup.
    EXPECT_FALSE(Build(font + "asset RichTextStyleSheet S styles=H1|<b>\n", error));
    EXPECT_NE(error.find("RichText.scene:2"), std::string::npos) << error;
    // The texture is declared first so that the only fault is zz, which is not a hexadecimal
    // number.
    EXPECT_FALSE(Build("asset Texture2D Sheet source=sheet.png\nasset RichTextSprites I texture=Sheet shader=" + Shaders() +
                           "/RichText-Sprite.shader sprites=star:zz:0,0,8,8\n",
        error));
    EXPECT_NE(error.find("hex code point"), std::string::npos) << error;
}
}  // namespace
