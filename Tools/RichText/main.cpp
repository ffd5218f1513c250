// sedge-richtext: the rich-text package's font assets on the real font engine,
// headless on the OpenGL ES device. A dynamic font asset over DejaVu Sans with
// an IPA Gothic asset as the global fallback takes "Hello, world... 世界"
// through the character search the text components run; the program prints
// the character tables, the pair adjustment of "AV", the default material's
// padding and the path the search took for each character not in the first
// asset, writes the distance-field atlas to a PNG, then clears the font data
// and shows the next addition sizing the emptied atlas again.
//   sedge-richtext [-shaders <folder>] --atlas <atlas.png>
// Answers 1 when one of the facts above is not as the assets promise.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <png.h>

#include "Modules/TextRendering/Public/DynamicFontFreeType.h"
#include "Modules/TextRendering/Public/Font.h"
#include "Packages/UI/RichText/CharacterFinder.h"
#include "Packages/UI/RichText/FontAsset.h"
#include "Packages/UI/RichText/RichTextComponent.h"
#include "Packages/UI/RichText/Settings.h"
#include "Packages/UI/RichText/ShaderProperties.h"
#include "Packages/UI/UIModule.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/TextCoreModule/FaceInfo.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"
#include "Tools/Common/HeadlessTool.h"

namespace SE = SedgeEngine;
using namespace RichText;

namespace
{
constexpr char kSansPath[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr char kGothicPath[] = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
constexpr char16_t kText[] = u"Hello, world... \u4E16\u754C";

int Usage()
{
    std::fprintf(stderr, "usage: sedge-richtext [-shaders <folder>] --atlas <atlas.png>\n");
    return 2;
}

bool s_Failed = false;

void Check(bool fact, const char* what)
{
    if (!fact)
    {
        std::fprintf(stderr, "not as expected: %s\n", what);
        s_Failed = true;
    }
}

std::string Utf8Of(uint32_t unicode)
{
    const char16_t unit[2] = {char16_t(unicode), 0};
    return unicode < 0x20 ? std::string("") : sr::ToUtf8(sr::Str(unit));
}

std::string NameOf(SE::Object* o) { return o == nullptr ? std::string("none") : sr::ToUtf8(o->get_name()); }

// A source font from a font file; the native font stays among the objects.
SE::Font* LoadFont(HeadlessTool::Objects& objects, const char* path, const char* family)
{
    std::ifstream in(path, std::ios::binary);
    static std::vector<std::vector<uint8_t>> s_Bytes;  // the font engine reads the file's bytes where they are
    s_Bytes.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const std::vector<uint8_t>& bytes = s_Bytes.back();
    if (bytes.empty())
    {
        std::fprintf(stderr, "cannot read the font file %s\n", path);
        return nullptr;
    }
    auto* font = objects.Make<TextRendering::Font>();
    font->SetName(family);
    objects.Keep(TextRendering::MakeDynamicFont(*font, bytes.data(), bytes.size(), family, 16));
    font->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return static_cast<SE::Font*>(ScriptingWrapperFor(font));
}

// The alpha atlas as a grey PNG, top row first.
bool WriteAtlas(SE::Texture2D* page, const std::string& path)
{
    const int32_t width = page->get_width(), height = page->get_height();
    sr::Array<uint8_t>* raw = page->GetRawTextureData();
    if (width <= 0 || height <= 0 || raw == nullptr || raw->get_Length() < width * height)
    {
        std::fprintf(stderr, "the atlas has no pixels to write\n");
        return false;
    }
    std::vector<uint8_t> rows(size_t(width) * height);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(&rows[size_t(height - 1 - y) * width], raw->data() + size_t(y) * width, size_t(width));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = uint32_t(width);
    image.height = uint32_t(height);
    image.format = PNG_FORMAT_GRAY;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rows.data(), width, nullptr))
    {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), image.message);
        return false;
    }
    return true;
}

void PrintTable(Weft_FontAsset* asset)
{
    std::printf("character table of \"%s\" (%d characters, %d glyphs, atlas %d x %d):\n", NameOf(asset).c_str(),
        asset->characters->get_Count(), asset->glyphs->get_Count(), asset->firstPage()->get_width(), asset->firstPage()->get_height());
    for (int32_t i = 0; i < asset->characters->get_Count(); ++i)
    {
        Weft_Character* c = asset->characters->get_Item(i);
        const SE::TextCore::Glyph* g = c->glyph;
        std::printf("  U+%04X '%s' glyph %u at %d,%d size %dx%d advance %.2f\n", c->unicode, Utf8Of(c->unicode).c_str(), c->glyphIndex,
            g->m_GlyphRect.m_X, g->m_GlyphRect.m_Y, g->m_GlyphRect.m_Width, g->m_GlyphRect.m_Height,
            g->m_Metrics.m_HorizontalAdvance);
    }
}

// The search order of the text components: the asset alone, its own fallbacks, the global list.
Weft_Character* Resolve(uint32_t unicode, Weft_FontAsset* asset, Weft_Settings* settings, std::string& path)
{
    bool usedTypeface = false;
    Weft_FontAsset* found = nullptr;
    path = NameOf(asset);
    if (Weft_Character* c = Weft_CharacterFinder::findCharacter(unicode, asset, false, 0, 400, usedTypeface, found))
        return c;
    path += " (lacks it)";
    if (asset->fallbacks != nullptr && asset->fallbacks->get_Count() > 0)
    {
        Weft_Character* c = Weft_CharacterFinder::findCharacter(unicode, asset, true, 0, 400, usedTypeface, found);
        path += " -> its fallbacks";
        if (c != nullptr)
        {
            path += " -> " + NameOf(found);
            return c;
        }
    }
    Weft_Character* c = Weft_CharacterFinder::findCharacterInList(unicode, settings->globalFallbackFonts, true, 0, 400, usedTypeface, found);
    path += " -> global fallbacks";
    if (c != nullptr)
        path += " -> " + NameOf(found);
    else
        path += " (none holds it)";
    return c;
}
}  // namespace

int main(int argc, char** argv)
{
    std::string shaders = "Data/Shaders", atlasPath;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "-shaders") == 0 && i + 1 < argc)
            shaders = argv[++i];
        else if (std::strcmp(argv[i], "--atlas") == 0 && i + 1 < argc)
            atlasPath = argv[++i];
        else
            return Usage();
    }
    if (atlasPath.empty())
        return Usage();
    if (const std::filesystem::path folder = std::filesystem::path(atlasPath).parent_path(); !folder.empty())
    {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
    }

    HeadlessTool::StartEngine(argc, argv, 0);
    if (HeadlessTool::StartGLES(64, 64) == nullptr)
        return 1;
    SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
    GfxDeviceInitializedCallbacks().Invoke();
    if (!sr::IsInitialized() && !InitializeScriptingRuntime("Data/Managed", "Data/Managed", 0, nullptr))
    {
        std::fprintf(stderr, "the script runtime did not start\n");
        return 1;
    }
    SE::RegisterCoreModule(sr::GetOrCreateImage(SE::kCoreModuleAssembly));
    SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
    SE::UI::RegisterUIModule(sr::GetOrCreateImage(SE::UI::kUIAssembly));
    RegisterRichText(sr::GetOrCreateImage(SE::UI::kUIAssembly));
    if (MonoManagerInstanceOrNull() == nullptr)
        SetManagerInstance(kMonoManager, Object::Produce<MonoManager>());
    {
        dynamic_array<core::string> names;
        dynamic_array<int32_t> kinds;
        for (const char* name : {SE::kCoreModuleAssembly, SE::kTextRenderingModuleAssembly, SE::kTextCoreModuleAssembly, SE::UI::kUIAssembly})
        {
            names.push_back(core::string(name));
            kinds.push_back(names.size() == 1 ? 0 : 2);
        }
        MonoManagerInstance().SetAssemblies(names, kinds);
        MonoManagerInstance().AwakeFromLoad(kDefaultAwakeFromLoad);
    }
    if (TextRendering::GetDynamicFontLibrary() == nullptr)
        TextRendering::InitializeDynamicFonts();

    int result = 0;
    {
        HeadlessTool::Objects objects;
        const std::string textShaders = shaders + "/RichText";
        if (HeadlessTool::PackShader(objects, textShaders, "RichText-DistanceField.shader", "RichText/Distance Field") == nullptr ||
            HeadlessTool::PackShader(objects, textShaders, "RichText-Bitmap.shader", "RichText/Bitmap") == nullptr)
            return 1;
        SE::Font* sansFont = LoadFont(objects, kSansPath, "DejaVu Sans");
        SE::Font* gothicFont = LoadFont(objects, kGothicPath, "IPAGothic");
        if (sansFont == nullptr || gothicFont == nullptr)
            return 1;

        Weft_FontAsset* sans = Weft_FontAsset::newFontAsset(sansFont);
        sans->set_name(sr::Str("DejaVu Sans SDF"));
        Weft_FontAsset* gothic = Weft_FontAsset::newFontAsset(gothicFont);
        gothic->set_name(sr::Str("IPA Gothic SDF"));
        auto* settings = SE::Typed::CreateInstance<Weft_Settings>();
        settings->fetchFontFeaturesAtRuntime = true;
        settings->defaultFont = sans;
        settings->globalFallbackFonts = sr::New<Weft_FontAsset::ListOf<Weft_FontAsset*>>();
        settings->globalFallbackFonts->Add(gothic);
        Weft_Settings::loadedInstance = settings;

        std::printf("font asset \"%s\": %s %d pt, padding %d, render mode %d, atlas pages %d x %d\n", NameOf(sans).c_str(),
            sr::ToUtf8(sans->faceInfo.m_FamilyName).c_str(), sans->faceInfo.m_PointSize, sans->glyphPadding, sans->rasterMode,
            sans->pageWidth, sans->pageHeight);
        std::printf("adding \"%s\"\n", sr::ToUtf8(sr::Str(kText)).c_str());
        for (const char16_t* u = kText; *u != 0; ++u)
        {
            std::string path;
            Weft_Character* c = Resolve(*u, sans, settings, path);
            Check(c != nullptr, "every character of the text is found");
            if (*u >= 0x80)
                std::printf("fallback path for U+%04X '%s': %s\n", unsigned(*u), Utf8Of(*u).c_str(), path.c_str());
        }
        Check(gothic->holds(int32_t(0x4E16)) && !sans->holds(int32_t(0x4E16)), "the fallback holds the Japanese characters");

        std::string ignored;
        Weft_Character* a = Resolve('A', sans, settings, ignored);
        Weft_Character* v = Resolve('V', sans, settings, ignored);
        Weft_PairAdjustment* av = a != nullptr && v != nullptr ? sans->pairAdjustments->find(a->glyphIndex, v->glyphIndex) : nullptr;
        Check(av != nullptr && av->first.offsets.xAdvance < 0, "DejaVu Sans moves V closer to A");
        if (av != nullptr)
            std::printf("pair adjustment of \"AV\" (glyphs %u, %u): first advance %+.2f, first placement %+.2f, second advance %+.2f\n",
                av->first.glyphIndex, av->second.glyphIndex, av->first.offsets.xAdvance, av->first.offsets.xPlacement,
                av->second.offsets.xAdvance);

        PrintTable(sans);
        PrintTable(gothic);
        Weft_ShaderProperties::updateScaleRatios(sans->material);
        std::printf("default material \"%s\": padding %.4f (with extra padding %.4f)\n", NameOf(sans->material).c_str(),
            Weft_ShaderProperties::computePadding(sans->material, false), Weft_ShaderProperties::computePadding(sans->material, true));

        if (!WriteAtlas(sans->firstPage(), atlasPath))
            return 1;
        std::printf("distance-field atlas written to %s\n", atlasPath.c_str());

        sans->resetFontData(true);
        std::printf("after resetFontData(true): %d characters, atlas %d x %d\n", sans->characters->get_Count(),
            sans->firstPage()->get_width(), sans->firstPage()->get_height());
        Check(sans->characters->get_Count() == 0 && sans->firstPage()->get_width() == 0, "clearing empties the atlas");
        Resolve('H', sans, settings, ignored);
        std::printf("after adding 'H': %d characters, atlas %d x %d\n", sans->characters->get_Count(), sans->firstPage()->get_width(),
            sans->firstPage()->get_height());
        Check(sans->firstPage()->get_width() == sans->pageWidth && sans->firstPage()->get_height() == sans->pageHeight,
            "the next addition sizes the atlas to the page size");
        Weft_Settings::loadedInstance = nullptr;
        objects.Destroy();
    }
    if (!HeadlessTool::StopEngine())
        result = 1;
    return s_Failed ? 1 : result;
}
