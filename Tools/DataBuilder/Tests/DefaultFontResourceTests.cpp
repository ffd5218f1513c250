// The built-in default font as the data builder writes it: found by the name the
// engine looks it up by, a dynamic Liberation Sans with its texture and the
// material that samples it, and able to put glyphs into that texture.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

#include "Modules/TextRendering/Public/DynamicFontFreeType.h"
#include "Modules/TextRendering/Public/Font.h"
#include "Runtime/BaseClasses/Tests/EngineObjectTest.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"
#include "Tools/DataBuilder/DataBuilder.h"

namespace
{
struct DefaultFontResourceTest : EngineObjectTest
{
    void LoadBuiltinResources()
    {
        static TestFolder scratch;
        const std::string folder = scratch.Path() + "/sedge-builtin-font";
        DataBuilder builder;
        ASSERT_TRUE(builder.WriteBuiltinResources(std::string(SEDGE_SOURCE_DIR) + "/Data/Shaders/", folder))
            << builder.GetError();
        GetPersistentManager().SetPathRemap("library/sedge default resources", (folder + "/sedge default resources").c_str());
        BuiltinResourcesInstance().Initialize();
    }
};

TEST_F(DefaultFontResourceTest, BuiltinResourcesHoldLiberationSansAsTheDefaultFont)
{
    ASSERT_NO_FATAL_FAILURE(LoadBuiltinResources());
    if (TextRendering::GetDynamicFontLibrary() == nullptr)
        TextRendering::InitializeDynamicFonts();

    TextRendering::Font* font = TextRendering::GetDefaultFont();
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(font->IsDynamic());
    ASSERT_FALSE(font->GetImpl()->m_FontNames.empty());
    EXPECT_STREQ(font->GetImpl()->m_FontNames[0].c_str(), "Liberation Sans");
    EXPECT_GT(font->GetImpl()->m_FontData.size(), 100000u);
    EXPECT_EQ(font->m_FontSize, 16);
    EXPECT_LT(font->GetImpl()->m_Descent, 0.0f);
    Object* texture = Object::IDToPointer(font->GetTexture());
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(texture->Is(Texture2D::GetTypeStatic()));
    // Texts drawn through the font's material sample its atlas, not a white default.
    auto* material = dynamic_cast<Material*>(ResolvePPtr(font->GetMaterial()));
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetTexture(FastPropertyName("_MainTex")), texture);
    ASSERT_NE(material->GetShader(), nullptr);
    EXPECT_STREQ(material->GetShader()->GetName(), "GUI/Text Shader");
    const uint16_t text[] = {'S', 'e', 'd', 'g', 'e'};
    EXPECT_TRUE(font->GetImpl()->RequestCharactersInTexture(text, 5, 0, 0, nullptr, 1.0f));
    EXPECT_TRUE(font->GetImpl()->IsCharacterInTexture('g', 0, 0, nullptr, 1.0f));
    EXPECT_GT(font->GetImpl()->GetCharacterAdvance('S', 0, 0, nullptr, 1.0f), 5.0f);
    BuiltinResourcesInstance().UnloadAll();
}

// The splash screen's end destroys its built-in logo while the first scene may be
// loading: the loading thread holds the persistent manager's lock and looks objects
// up in the map meanwhile. The destroy must wait for that lock without holding the
// map, or both threads hang (the child's alarm ends it then).
TEST_F(DefaultFontResourceTest, ABuiltinResourceIsDestroyedWhileALoadingThreadHoldsItsLock)
{
    const char* const logo = "SedgeSplash-cube.png";
    ASSERT_NO_FATAL_FAILURE(LoadBuiltinResources());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(20);
            const int32_t id = BuiltinResourcesInstance().GetResourceInstanceID(Sprite::GetTypeStatic(), logo);
            if (BuiltinResourcesInstance().GetResource(Sprite::GetTypeStatic(), logo) == nullptr)
                std::_Exit(2);
            std::atomic<bool> held{false};
            std::thread loader([&] {
                Mutex::AutoLock lock(GetPersistentManager().GetLock());
                held = true;
                // The destroy reaches the persistent manager's lock meanwhile.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                (void)Object::IDToPointer(id);
            });
            while (!held)
                std::this_thread::yield();
            BuiltinResourcesInstance().DestroyResource(Sprite::GetTypeStatic(), logo);
            loader.join();
            std::_Exit(Object::IDToPointer(id) == nullptr ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    BuiltinResourcesInstance().UnloadAll();
}
} // namespace
