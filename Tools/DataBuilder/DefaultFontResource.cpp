/*
 * Adds the default font to the built-in resources: a font object with its glyph texture and
 * material, and behind it a Japanese fallback font with a texture of its own. All five objects are
 * made and linked first and handed to the writer last, so a font file that can't be read leaves
 * the writer untouched. Each object's instance ID goes into the caller's list as soon as the
 * object exists, so the list also covers what was made before a failure.
 */
#include "Tools/DataBuilder/DefaultFontResource.h"

#include <fstream>
#include <iterator>

#include "Modules/TextRendering/Public/Font.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Serialize/SerializedFileWriter.h"

#ifndef SEDGE_JAPANESE_FONT_FILE
// Used only when the build doesn't define the path itself.
#define SEDGE_JAPANESE_FONT_FILE "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"
#endif
// Where the Japanese fallback font and its texture sit in the built-in resources
// (reached through the default font's fallback list, not by name).
constexpr int64_t kJapaneseFontID = 10104;
// These two IDs are fixed here, while the other three objects take theirs from the built-in
// resources table; no other object of the same file may use them.
constexpr int64_t kJapaneseTextureID = 10105;

#ifndef SEDGE_DEFAULT_FONT_FILE
#define SEDGE_DEFAULT_FONT_FILE "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"
#endif

const char* GetDefaultFontSourceFile()
{
    return SEDGE_DEFAULT_FONT_FILE;
}

bool AddDefaultFontResource(SerializedFileWriter& writer, Shader* textShader, std::vector<int32_t>& made, std::string& error)
{
    // One resource name stands for three objects, told apart by class. An ID of 0 means the table
    // has no such entry, and this is checked before anything is made.
    const int64_t fontID = FindBuiltinResourceLocalID("Arial.ttf", kClassFont);
    const int64_t textureID = FindBuiltinResourceLocalID("Arial.ttf", kClassTexture2D);
    const int64_t materialID = FindBuiltinResourceLocalID("Arial.ttf", kClassMaterial);
    if (fontID == 0 || textureID == 0 || materialID == 0)
    {
        error = "Arial.ttf has no font, texture and material entries in the built-in resources table";
        return false;
    }
    std::ifstream in(GetDefaultFontSourceFile(), std::ios::binary);
    // A file that can't be opened and an empty one both end as no bytes, so the one test below
    // covers both. The extra parentheses keep the line from being read as a function declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty())
    {
        error = std::string("cannot read the default font ") + GetDefaultFontSourceFile();
        return false;
    }
    TextRendering::Font* font = Object::Produce<TextRendering::Font>();
    made.push_back(font->GetInstanceID());
    font->Reset();
    // The object is named after the table entry, though the family name passed with the font data
    // below is Liberation Sans.
    font->SetName("Arial");
    Texture2D* texture = TextRendering::MakeDynamicFont(*font, bytes.data(), bytes.size(), "Liberation Sans", 16);
    made.push_back(texture->GetInstanceID());
    texture->SetName("Font Texture");
    // Whoever draws the font's glyphs (UI texts among them) finds the atlas
    // through the font's material.
    Material* material = Material::CreateMaterial(textShader, 0);
    made.push_back(material->GetInstanceID());
    material->SetName("Font Material");
    static const FastPropertyName kMainTex("_MainTex");
    material->GetWritableSavedProperties().m_TexEnvs[kMainTex.index].m_Texture = PPtr<Texture>(texture);
    material->SetTexture(kMainTex, texture);
    // Completes the chain from font to material to atlas texture.
    font->m_DefaultMaterial = PPtr<Material>(material);
    // Japanese needs glyphs Liberation Sans lacks: IPAGothic stands behind it.
    std::ifstream japanese(SEDGE_JAPANESE_FONT_FILE, std::ios::binary);
    const std::vector<uint8_t> japaneseBytes((std::istreambuf_iterator<char>(japanese)), std::istreambuf_iterator<char>());
    // By now the first font, its texture and its material exist and are listed in made, but none
    // has been added to the writer.
    if (japaneseBytes.empty())
    {
        error = "cannot read the Japanese fallback font ";
        error += SEDGE_JAPANESE_FONT_FILE;
        return false;
    }
    TextRendering::Font* fallback = Object::Produce<TextRendering::Font>();
    made.push_back(fallback->GetInstanceID());
    fallback->Reset();
    fallback->SetName("IPAGothic");
    Texture2D* fallbackTexture = TextRendering::MakeDynamicFont(*fallback, japaneseBytes.data(), japaneseBytes.size(), "IPAGothic", 16);
    made.push_back(fallbackTexture->GetInstanceID());
    fallbackTexture->SetName("Fallback Font Texture");
    // Linked before the font is handed to the writer, so the fallback list is already complete at
    // that point. The fallback gets no material here, unlike the main font.
    font->GetImpl()->m_FallbackFonts.push_back(PPtr<TextRendering::Font>(fallback));
    writer.AddObject(*font, fontID);
    writer.AddObject(*texture, textureID);
    writer.AddObject(*material, materialID);
    writer.AddObject(*fallback, kJapaneseFontID);
    writer.AddObject(*fallbackTexture, kJapaneseTextureID);
    return true;
}
