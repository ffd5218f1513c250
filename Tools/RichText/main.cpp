// sedge-richtext: the rich-text package's font assets on the real font engine,
// headless on the OpenGL ES device. A dynamic font asset over DejaVu Sans with
// an IPA Gothic asset as the global fallback takes "Hello, world... 世界"
// through the character search the text components run; the program prints
// the character tables, the pair adjustment of "AV", the default material's
// padding and the path the search took for each character not in the first
// asset, writes the distance-field atlas to a PNG, then clears the font data
// and shows the next addition sizing the emptied atlas again.
// With --text it also lays out a canvas of styled texts through the canvas
// text component (bold, italic, colour, size, underline, strikethrough,
// highlight, a justified paragraph, an ellipsis cut, an auto-sized label and
// wrapped Japanese) and a world-space text seen by a camera, draws it on the
// device and writes the frame to a PNG, printing each text's line, word and link counts.
// With --widgets it builds the default widgets on a canvas and plays a script through the
// player's frame (time, behaviours, delayed calls): three fields typed into (hardware keys and
// the on-screen keyboard), a word taken by a double click, copied and pasted through the
// clipboard, a drag selection cut, a dropdown opened (its list fading in) and an option picked;
// a picture at each step, compared with "widgets-<step>-golden.png" under --widget-goldens.
// --window <seconds> shows the scene in a window for that long.
//   sedge-richtext [-shaders <folder>] --atlas <atlas.png> [--text <text.png> [--golden <golden.png>]]
//                  [--widgets <widgets.png> [--widget-goldens <folder>]] [--window <seconds>]
// Answers 1 when one of the facts above is not as the assets promise.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <SDL.h>
#include <png.h>

#include <chrono>

#include "Classes/ShellInput.h"
#include "Classes/ShellWindow.h"
#include "Modules/TextRendering/Public/DynamicFontFreeType.h"
#include "Platform/EGL/GLContextEGL.h"
#include "Modules/TextRendering/Public/Font.h"
#include "Modules/UI/Canvas.h"
#include "Modules/UI/CanvasManager.h"
#include "Packages/UI/RichText/CharacterFinder.h"
#include "Packages/UI/RichText/FontAsset.h"
#include "Packages/UI/RichText/RichTextComponent.h"
#include "Packages/UI/RichText/Settings.h"
#include "Packages/UI/RichText/SpriteAsset.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Packages/UI/RichText/ShaderProperties.h"
#include "Packages/UI/RichText/MeshText.h"
#include "Packages/UI/RichText/UIText.h"
#include "Packages/UI/RichText/DefaultObjects.h"
#include "Packages/UI/EventSystem/EventSystem.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Input/GUIEventManager.h"
#include "PlatformDependent/iPhonePlayer/KeyboardShell.h"
#include "ScriptAPI/IMGUIModule/GUIUtility.h"
#include "ScriptAPI/IMGUIModule/IMGUIModule.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "Packages/UI/UIModule.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Input/TouchTable.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Transform/RectTransform.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/TextCoreModule/FaceInfo.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"
#include "Tools/Common/HeadlessGUI.h"
#include "Tools/Common/HeadlessTool.h"
#include "Tools/Common/HeadlessWindow.h"

namespace SE = SedgeEngine;
using namespace RichText;

namespace
{
constexpr char kSansPath[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr char kGothicPath[] = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
constexpr char16_t kText[] = u"Hello, world... \u4E16\u754C";

int Usage()
{
    std::fprintf(stderr, "usage: sedge-richtext [-shaders <folder>] --atlas <atlas.png> [--text <text.png> [--golden <golden.png>]] "
                         "[--widgets <widgets.png> [--widget-goldens <folder>]] [--window <seconds>]\n");
    return 2;
}

bool s_Failed = false;
// Above 0: the scene is drawn in a window for that long before its picture is taken.
double s_WindowSeconds = 0;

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

constexpr int32_t kWidth = 640, kHeight = 480;

// One canvas text: its rectangle (from the canvas's lower left corner), font, size and markup.
struct Label
{
    const char* name;
    float x, y, width, height;
    float size;
    int32_t alignment;
    bool wrap;
    int32_t overflow;
    bool autoSize;
    const char* text;
};

const Label kLabels[] = {
    {"styles", 20, 400, 600, 60, 26, 257, false, 0, false,
        "<b>Bold</b> <i>italic</i> <color=#FF6040>colour</color> <size=32>size</size> <s>struck</s> <u>underline</u> <mark=#FFFF0060>marked</mark>"},
    {"justified", 20, 250, 290, 140, 18, 264, true, 0, false,
        "A justified paragraph wraps at the width of its rectangle and spreads every line but the last one over the whole width."},
    {"ellipsis", 330, 340, 290, 30, 20, 257, false, 1, false, "This line is too long for its box and ends in an ellipsis"},
    {"autosize", 330, 260, 290, 60, 72, 514, false, 0, true, "<color=#80C0FF>Auto-sized label</color>"},
    {"sprites", 330, 215, 290, 40, 22, 257, false, 0, false, "Sprites <sprite name=\"star\"> inline <sprite name=\"crown\"> <sprite index=3>"},
    // Filled from the game's language table.
    {"japanese", 20, 30, 290, 200, 20, 257, true, 0, false, nullptr},
    {"centred", 330, 115, 290, 100, 22, 514, true, 0, false, "<align=center>Centred lines</align>\n<b>stay</b> in the <color=#60FF60>middle</color>"},
    // Page mode, the second of its pages shown.
    {"paginated", 330, 20, 290, 70, 18, 257, true, 5, false,
        "Page one: the first lines of this text,\nwhich the label does not show.\nPage two: <color=#FFC040>shown</color> from the top\nof the label, as its second page."},
};

template<class T = Weft_UIText>
T* AddText(GameObject& go, const char* className = "Weft_UIText")
{
    MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
    behaviour->GetScriptReference().SetScriptByClass(*behaviour, sr::FindClass(sr::FindImage(SE::UI::kUIAssembly), kNamespace, className), nullptr);
    go.AppendComponent(behaviour);
    behaviour->Reset();
    behaviour->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return reinterpret_cast<T*>(behaviour->GetScriptInstance());
}

// The labels on an overlay canvas, laid out by the canvas update and drawn as the player draws a frame.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text of one key of a language table ({"items": [{"key": ..., "text": ...}]}),
// its escapes decoded (a text may hold line breaks and quotes); empty when absent.
std::string TableText(const std::string& table, const std::string& key)
{
    const size_t at = table.find("\"key\": \"" + key + "\"");
    const size_t text = at == std::string::npos ? at : table.find("\"text\": \"", at);
    if (text == std::string::npos)
        return {};
    std::string out;
    for (size_t i = text + 9; i < table.size(); ++i)
    {
        const char c = table[i];
        if (c == '"')
            return out;
        if (c != '\\' || i + 1 >= table.size())
        {
            out += c;
            continue;
        }
        const char e = table[++i];
        if (e == 'n')
            out += '\n';
        else if (e == 't')
            out += '\t';
        else
            out += e;
    }
    return {};
}

// The game's icon sheet as a sprite asset, cut as the data builder cuts it (four 32 x 32 cells).
Weft_SpriteAsset* IconSprites(HeadlessTool::Objects& objects, const std::string& data)
{
    png_image image;
    std::vector<uint8_t> rgba;
    if (!HeadlessTool::ReadPNG((data + "/RichText/Icons.png").c_str(), image, rgba))
        return nullptr;
    const int32_t width = int32_t(image.width), height = int32_t(image.height);
    Texture2D* sheet = objects.Make<Texture2D>();
    sheet->CreatePixelStorage(width, height, kTexFormatRGBA32, 0, 1, 1);
    // The file's rows go top first, the texture's bottom first.
    std::vector<ColorRGBA32> pixels(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(&pixels[size_t(height - 1 - y) * size_t(width)], &rgba[size_t(y) * size_t(width) * 4], size_t(width) * 4);
    sheet->SetPixels32(0, pixels.data(), pixels.size());
    sheet->UploadToDevice(MainGfxDevice());
    auto* sprites = SE::Typed::CreateInstance<Weft_SpriteAsset>();
    sprites->set_name(sr::Str("Icons"));
    sprites->layoutVersion = sr::Str(Weft_SpriteAsset::kLayoutVersion);
    sprites->sheetTexture = static_cast<SE::Object*>(ScriptingWrapperFor(sheet));
    const char* names[] = {"star", "heart", "crown", "coin"};
    for (int32_t k = 0; k < 4; ++k)
    {
        auto* cell = sr::New<Weft_SpriteCell>(uint32_t(k), SE::TextCore::GlyphMetrics{32, 32, 0, 32 * 0.8f, 32}, SE::TextCore::GlyphRect{k * 32, 0, 32, 32}, 1.0f, 0);
        sprites->glyphs()->Add(cell);
        auto* element = sr::New<Weft_SpriteElement>(0xE000u + uint32_t(k), cell);
        element->setName(sr::Str(names[k]));
        sprites->m_characters->Add(element);
    }
    sprites->material = sprites->createSheetMaterial();
    sprites->rebuildLookups();
    return sprites;
}

bool DrawTextScene(GfxDevice& device, Weft_FontAsset* font, const std::string& data, const std::string& path, HeadlessTool::Objects& objects)
{
    // The game's line-breaking rules and two of its Japanese strings without breaks of their own: the rules place each one.
    Weft_Settings* settings = Weft_Settings::getSettings();
    settings->lineBreakingRulesValue = sr::New<Weft_LineBreakingRules>();
    settings->lineBreakingRulesValue->leadingCharacters = Weft_Settings::characterSetOf(sr::Str(ReadFile(data + "/RichText/LineBreakingLeading.txt").c_str()));
    settings->lineBreakingRulesValue->followingCharacters = Weft_Settings::characterSetOf(sr::Str(ReadFile(data + "/RichText/LineBreakingFollowing.txt").c_str()));
    const std::string table = ReadFile(data + "/Localization/ja.json");
    const std::string japanese = TableText(table, "guided_page_2") + "\n" + TableText(table, "notice_tokens_left");
    settings->defaultSprites = IconSprites(objects, data);
    Check(settings->defaultSprites != nullptr, "the icon sheet loads");
    Check(japanese.size() > 2, "the language table has the Japanese strings");

    ::UI::CreateCanvasManager();
    const char* canvasComponents[] = {"RectTransform", "Canvas"};
    GameObject& canvas = CreateGameObject("canvas", canvasComponents, 2);
    canvas.QueryComponent<::UI::Canvas>()->m_RenderMode = ::UI::kScreenSpaceOverlay;
    ::UI::GetCanvasManager()->SortCanvases();
    std::vector<Weft_UIText*> texts;
    for (const Label& l : kLabels)
    {
        const char* components[] = {"RectTransform", "CanvasRenderer"};
        GameObject& go = CreateGameObject(l.name, components, 2);
        go.QueryTransform()->SetParent(canvas.QueryTransform(), Transform::kLocalPositionStays);
        // A new text takes the settings' default size when it wakes: the label's own comes after.
        Weft_UIText* text = AddText(go);
        auto* rect = static_cast<::UI::RectTransform*>(go.QueryTransform());
        rect->SetAnchorMin(Vector2f(0, 0));
        rect->SetAnchorMax(Vector2f(0, 0));
        rect->SetPivot(Vector2f(0, 0));
        rect->SetSizeDelta(Vector2f(l.width, l.height));
        rect->SetAnchoredPosition(Vector2f(l.x, l.y));
        text->set_font(font);
        text->set_fontSize(l.size);
        text->baseFontSize = l.size;
        text->set_alignment(l.alignment);
        text->set_wordWrap(l.wrap);
        text->set_overflow(l.overflow);
        text->set_autoSizeMin(10);
        text->set_autoSizeMax(72);
        text->set_autoSize(l.autoSize);
        text->set_text(sr::Str(l.text != nullptr ? l.text : japanese.c_str()));
        text->shownPage = 2;
        texts.push_back(text);
    }
    // A world-space text on its own mesh renderer, under the Japanese one, seen by an orthographic
    // camera at one pixel a unit that clears only depth (the canvas draws over it). World units are
    // a tenth of the canvas's: the text's object is scaled by 10, so the distance field (whose edge
    // width follows the glyph's scale and the object's) is as sharp as the canvas texts'.
    const char* eyeComponents[] = {"Transform", "Camera"};
    GameObject& eye = CreateGameObject("eye", eyeComponents, 2);
    eye.QueryTransform()->SetPosition(Vector3f(kWidth / 2.0f, kHeight / 2.0f, -10.0f));
    Camera& camera = *eye.QueryComponent<Camera>();
    camera.SetClearFlags(Camera::kDepthOnly);
    camera.SetOrthographic(true);
    camera.SetOrthographicSize(kHeight / 2.0f);
    const char* signComponents[] = {"RectTransform"};
    GameObject& sign = CreateGameObject("world", signComponents, 1);
    auto* world = AddText<Weft_MeshText>(sign, "Weft_MeshText");
    auto* signRect = static_cast<::UI::RectTransform*>(sign.QueryTransform());
    signRect->SetPivot(Vector2f(0, 0));
    signRect->SetSizeDelta(Vector2f(29, 4));
    sign.QueryTransform()->SetPosition(Vector3f(20, 30, 0));
    sign.QueryTransform()->SetLocalScale(Vector3f(10, 10, 1));
    world->set_font(font);
    world->set_fontSize(20);
    world->set_text(sr::Str("A <b>world</b> text, <color=#FF8080>mesh drawn</color>"));
    bool ok = true;
    // The first frame lays the canvas out; the second draws it as laid out.
    for (int frame = 0; frame < 2; ++frame)
    {
        // The canvas update of the player's frame: queued texts are laid out and uploaded here.
        SE::Canvas::SendWillRenderCanvases();
        device.BeginFrame();
        RenderTargetSetup display;
        display.colorSurfaces[0] = device.GetBackBufferColorSurface();
        display.depthSurface = device.GetBackBufferDepthSurface();
        display.colorCount = 1;
        display.cubemapFace = -1;
        device.SetRenderTargets(display);
        device.SetViewport(RectInt(0, 0, kWidth, kHeight));
        const float backdrop[4] = {0.12f, 0.12f, 0.16f, 1};
        device.Clear(kGfxClearAll, backdrop, 1.0f, 0);
        HeadlessTool::DrawCanvasesAndCameras();
        if (frame == 0)
        {
            device.PresentFrame();
            device.EndFrame();
        }
    }
    // In a window: the scene stays up for a person to look at, redrawn every frame.
    if (s_WindowSeconds > 0)
    {
        device.PresentFrame();
        device.EndFrame();
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(s_WindowSeconds);
        bool quit = false;
        while (!quit && std::chrono::steady_clock::now() < until)
        {
            SDL_Event event;
            while (SDL_PollEvent(&event))
                quit = quit || event.type == SDL_QUIT;
            SE::Canvas::SendWillRenderCanvases();
            device.BeginFrame();
            RenderTargetSetup display;
            display.colorSurfaces[0] = device.GetBackBufferColorSurface();
            display.depthSurface = device.GetBackBufferDepthSurface();
            display.colorCount = 1;
            display.cubemapFace = -1;
            device.SetRenderTargets(display);
            device.SetViewport(RectInt(0, 0, kWidth, kHeight));
            const float backdrop[4] = {0.12f, 0.12f, 0.16f, 1};
            device.Clear(kGfxClearAll, backdrop, 1.0f, 0);
            HeadlessTool::DrawCanvasesAndCameras();
            device.PresentFrame();
            device.EndFrame();
            SDL_Delay(16);
        }
        SE::Canvas::SendWillRenderCanvases();
        device.BeginFrame();
        RenderTargetSetup display;
        display.colorSurfaces[0] = device.GetBackBufferColorSurface();
        display.depthSurface = device.GetBackBufferDepthSurface();
        display.colorCount = 1;
        display.cubemapFace = -1;
        device.SetRenderTargets(display);
        device.SetViewport(RectInt(0, 0, kWidth, kHeight));
        const float backdrop[4] = {0.12f, 0.12f, 0.16f, 1};
        device.Clear(kGfxClearAll, backdrop, 1.0f, 0);
        HeadlessTool::DrawCanvasesAndCameras();
    }
    ok = HeadlessTool::PresentTo(device, path) && ok;
    for (size_t i = 0; i < texts.size(); ++i)
    {
        Weft_TextInfo* info = texts[i]->textInfo();
        std::printf("text \"%s\": %d characters, %d lines, %d words, %d links, %d pages, size %.2f, padding %.2f%s\n", kLabels[i].name,
            info->characterCount, info->lineCount, info->wordCount, info->linkCount, info->pageCount, texts[i]->fontSize, texts[i]->padding,
            texts[i]->wasTruncated ? ", cut" : "");
        Check(info->characterCount > 0, "every label has characters laid out");
    }
    Weft_TextInfo* worldInfo = world->textInfo();
    std::printf("text \"world\": %d characters, %d lines, %d words, %d links, %d pages, size %.2f, padding %.2f\n", worldInfo->characterCount,
        worldInfo->lineCount, worldInfo->wordCount, worldInfo->linkCount, worldInfo->pageCount, world->fontSize, world->padding);
    Check(worldInfo->characterCount > 0 && world->mesh()->get_vertices() != nullptr, "the world text is laid out on its mesh");
    Check(texts[1]->textInfo()->lineCount > 2, "the justified paragraph wraps");
    Check(texts[3]->fontSize < 72, "the auto-sized label shrinks to fit");
    Check(texts[7]->textInfo()->pageCount >= 2, "the paginated text has pages");
    Check(texts[4]->textInfo()->spriteCount == 3, "the sprite label holds its three sprites");
    // No line of the Japanese text begins with a character the rules keep off a line's start.
    Weft_TextInfo* ja = texts[5]->textInfo();
    Check(ja->lineCount > 3, "the Japanese text wraps");
    for (int32_t l = 1; l < ja->lineCount; ++l)
    {
        const char16_t first = (*ja->characterInfo)[(*ja->lineInfo)[l].firstCharacterIndex].character;
        Check(!settings->lineBreakingRulesValue->followingCharacters->ContainsKey(first), "no line begins with a closing mark");
    }
    DestroyObjectImmediate(&canvas, true);
    DestroyObjectImmediate(&sign, true);
    DestroyObjectImmediate(&eye, true);
    ::UI::DestroyCanvasManager();
    return ok;
}

// One frame of the canvases into the back buffer; presented unless it is the picture's.
void DrawFrame(GfxDevice& device, bool present)
{
    SE::Canvas::SendWillRenderCanvases();
    device.BeginFrame();
    RenderTargetSetup display;
    display.colorSurfaces[0] = device.GetBackBufferColorSurface();
    display.depthSurface = device.GetBackBufferDepthSurface();
    display.colorCount = 1;
    display.cubemapFace = -1;
    device.SetRenderTargets(display);
    device.SetViewport(RectInt(0, 0, kWidth, kHeight));
    const float backdrop[4] = {0.12f, 0.12f, 0.16f, 1};
    device.Clear(kGfxClearAll, backdrop, 1.0f, 0);
    HeadlessTool::DrawCanvasesAndCameras();
    if (present)
    {
        device.PresentFrame();
        device.EndFrame();
    }
}

// One frame of the player's loop for the widgets: time moves on by a fixed step (the pictures do
// not depend on the machine's speed), the behaviours' updates and the delayed calls run (the
// dropdown's fade is a coroutine, its list goes by a delayed destroy), then the canvases draw.
void StepFrame(GfxDevice& device, bool present)
{
    GetTimeManager().NextFrame(1.0 / 60.0);
    DelayedCallManager* calls = GetDelayedCallManagerPtr();
    if (calls != nullptr)
        calls->Update(kRunStartupFrame);
    GetBehaviourManager().Update();
    if (calls != nullptr)
        calls->Update(kRunDynamicFrameRate);
    GetLateBehaviourManager().Update();
    DrawFrame(device, present);
}

void TypeKeys(Weft_InputField* field, const char* keys)
{
    GetGUIEventManager().Clear();
    for (const char* k = keys; *k != 0; ++k)
    {
        GUIEvent e;
        e.type = GUIEvent::kKeyDown;
        e.keyCode = 0;
        e.character = static_cast<int16_t>(*k);
        e.modifiers = 0;
        GetGUIEventManager().QueueEvent(e);
    }
    field->ReceiveSelectedTick(nullptr);
}

// A script behaviour of the UI framework's image added the way a loaded scene's wakes.
void AddBehaviour(GameObject& go, const char* ns, const char* name)
{
    MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
    behaviour->GetScriptReference().SetScriptByClass(*behaviour, sr::FindClass(sr::FindImage(SE::UI::kUIAssembly), ns, name), nullptr);
    go.AppendComponent(behaviour);
    behaviour->Reset();
    behaviour->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
}

struct Key
{
    int32_t code;
    char16_t character;
    int32_t modifiers;
};

// Keys of one frame, queued as the shell queues hardware keys; the selected field takes them.
void PressKeys(Weft_InputField* field, std::initializer_list<Key> keys)
{
    GetGUIEventManager().Clear();
    for (const Key& k : keys)
    {
        GUIEvent e;
        e.type = GUIEvent::kKeyDown;
        e.keyCode = static_cast<uint16_t>(k.code);
        e.character = static_cast<int16_t>(k.character);
        e.modifiers = k.modifiers;
        GetGUIEventManager().QueueEvent(e);
    }
    field->ReceiveSelectedTick(nullptr);
}

// The widgets of the default builders on one canvas, driven by script: three fields typed into
// (plain, password, integer) and a dropdown opened and picked from. Pictures at each step.
bool DrawWidgetScene(GfxDevice& device, Weft_FontAsset* font, const std::string& path, const std::string& goldens)
{
    BuildGeneratedTextures();
    ::UI::CreateCanvasManager();
    // Coroutines and delayed destroys run through the delayed-call manager, as in the player.
    DelayedCallManager* ownCalls = nullptr;
    if (GetDelayedCallManagerPtr() == nullptr)
    {
        ownCalls = Object::Produce<DelayedCallManager>();
        SetManagerInstance(kDelayedCallManager, ownCalls);
    }
    const char* canvasComponents[] = {"RectTransform", "Canvas"};
    GameObject& canvas = CreateGameObject("widgets", canvasComponents, 2);
    canvas.QueryComponent<::UI::Canvas>()->m_RenderMode = ::UI::kScreenSpaceOverlay;
    ::UI::GetCanvasManager()->SortCanvases();
    auto* canvasTransform = static_cast<SE::Transform*>(ScriptingWrapperFor(canvas.QueryTransform()));
    const char* eventComponents[] = {"Transform"};
    GameObject& events = CreateGameObject("events", eventComponents, 1);
    AddBehaviour(events, "SedgeEngine.EventSystems", "EventSystem");

    Weft_Settings::getSettings()->defaultFont = font;
    Weft_DefaultObjects::Resources sprites{};
    auto place = [&](SE::GameObject* go, float x, float y) {
        go->get_transform()->SetParent(canvasTransform, false);
        auto* r = sr::As<SE::RectTransform>(go->get_transform());
        r->set_anchorMin({0, 0});
        r->set_anchorMax({0, 0});
        r->set_pivot({0, 0});
        r->set_sizeDelta({260, 36});
        r->set_anchoredPosition({x, y});
    };
    const struct
    {
        const char* typed;
        Weft_InputContentType type;
        const char* shown;
    } fields[] = {{"Hello, Weft!", Weft_InputContentType::Standard, "Hello, Weft!"},
        {"secret", Weft_InputContentType::Password, "secret"},
        {"12ab34", Weft_InputContentType::Integer, "1234"}};
    std::vector<Weft_InputField*> built;
    for (int32_t i = 0; i < 3; ++i)
    {
        SE::GameObject* go = Weft_DefaultObjects::createInputFieldObject(sprites);
        place(go, 40, 400 - 56.0f * float(i));
        auto* field = static_cast<Weft_InputField*>(go->GetComponent(sr::TypeObjectOf(sr::ClassOf<Weft_InputField>())));
        field->set_contentType(fields[i].type);
        field->set_pointSize(20);
        field->caretBlinkRate = 0;
        // Both paths of the player: hardware keys as GUI events, and the on-screen keyboard
        // (the password field). The last field keeps the focus, so its caret shows.
        field->suppressKeyboard = i != 1;
        built.push_back(field);
    }
    SE::GameObject* dropRoot = Weft_DefaultObjects::createDropdownObject(sprites);
    place(dropRoot, 360, 400);
    auto* dropdown = static_cast<Weft_Dropdown*>(dropRoot->GetComponent(sr::TypeObjectOf(sr::ClassOf<Weft_Dropdown>())));
    dropdown->selectionChanged->AddListener(SE::Events::EventAction<int32_t>::FromLambda(
        [](int32_t v) { std::printf("dropdown value changed: %d\n", v); }));
    StepFrame(device, true);

    bool ok = true;
    for (size_t i = 0; i < built.size(); ++i)
    {
        built[i]->activate();
        built[i]->LateUpdate();
        if (built[i]->suppressKeyboard)
            TypeKeys(built[i], fields[i].typed);
        else
        {
            // The shell's on-screen keyboard stand-in: its text comes back at the late update.
            KeyboardShell::SimulateTyping(fields[i].typed);
            built[i]->LateUpdate();
        }
        std::printf("field %zu (%s): \"%s\"\n", i, built[i]->suppressKeyboard ? "hardware keys" : "on-screen keyboard",
            sr::ToUtf8(built[i]->get_text()).c_str());
        Check(sr::ToUtf8(built[i]->get_text()) == fields[i].shown, "each field holds what its rule lets through");
        if (i + 1 < built.size())
            built[i]->deactivate();
        StepFrame(device, true);
    }
    Check(sr::ToUtf8(built[1]->textComponent->get_text()).rfind("******", 0) == 0, "the password field shows masks");
    const std::string stem = path.substr(0, path.size() - 4);
    std::vector<std::pair<std::string, std::string>> pictures;
    auto picture = [&](const char* step) {
        StepFrame(device, false);
        pictures.emplace_back(step, stem + "-" + step + ".png");
        ok = HeadlessTool::PresentTo(device, pictures.back().second) && ok;
    };
    picture("fields");

    // The first field again: a double click on "Weft" takes the word, Ctrl+C copies it, End and
    // Ctrl+V paste it at the end, a drag from there back over "Weft" selects, Ctrl+X cuts.
    Weft_InputField* first = built[0];
    built[2]->deactivate();
    first->activate();
    first->LateUpdate();
    StepFrame(device, true);
    first->layOutLabelIfStale();
    auto* pointer = sr::New<SE::EventSystems::PointerEventRecord>(SE::EventSystems::EventSystem::get_ActiveInstance());
    pointer->buttonKind = SE::EventSystems::PointerButton::Left;
    auto pointAt = [&](int32_t character, float across) {
        const Weft_CharacterInfo& c = (*first->textComponent->textInfo()->characterInfo)[character];
        const SE::Vector3 p = first->textComponent->get_transform()->TransformPoint(
            SE::Vector3{c.bottomLeft.x + across * (c.topRight.x - c.bottomLeft.x), (c.bottomLeft.y + c.topRight.y) / 2, 0});
        pointer->screenPoint = SE::Vector2{p.x, p.y};
    };
    pointAt(8, 0.5f);
    first->lastPressTime = -100;
    first->ReceivePointerDown(pointer);
    first->ReceivePointerUp(pointer);
    first->ReceivePointerDown(pointer);
    first->ReceivePointerUp(pointer);
    std::printf("double click: \"%s\" selected\n", sr::ToUtf8(first->selectedText()).c_str());
    Check(sr::ToUtf8(first->selectedText()) == "Weft", "a double click selects the word");
    StepFrame(device, true);
    picture("word");
    PressKeys(first, {{'c', 0, 2}, {279, 0, 0}, {'v', 0, 2}});
    std::printf("copied \"%s\", pasted: \"%s\"\n", sr::ToUtf8(SE::GUIUtility::get_systemCopyBuffer()).c_str(), sr::ToUtf8(first->get_text()).c_str());
    Check(sr::ToUtf8(first->get_text()) == "Hello, Weft!Weft", "the copy is pasted at the end");
    StepFrame(device, true);
    picture("pasted");
    first->layOutLabelIfStale();
    pointAt(7, 0.1f);
    first->ReceivePointerDown(pointer);
    first->ReceiveDragStart(pointer);
    pointAt(10, 0.9f);
    first->ReceiveDrag(pointer);
    first->ReceiveDragEnd(pointer);
    first->ReceivePointerUp(pointer);
    std::printf("drag: \"%s\" selected\n", sr::ToUtf8(first->selectedText()).c_str());
    Check(sr::ToUtf8(first->selectedText()) == "Weft", "a drag selects what it passes over");
    StepFrame(device, true);
    picture("dragged");
    PressKeys(first, {{'x', 0, 2}});
    std::printf("cut: \"%s\" left, clipboard \"%s\"\n", sr::ToUtf8(first->get_text()).c_str(), sr::ToUtf8(SE::GUIUtility::get_systemCopyBuffer()).c_str());
    Check(sr::ToUtf8(first->get_text()) == "Hello, !Weft", "the cut removes the selection");
    StepFrame(device, true);
    picture("cut");

    dropdown->show();
    Check(dropdown->get_isOpen(), "the dropdown opens its list");
    for (int32_t frame = 0; frame < 12; ++frame)
        StepFrame(device, true);
    picture("open");
    if (dropdown->shownItems->get_Count() > 2)
        dropdown->shownItems->get_Item(2)->toggle->set_switchedOn(true);
    std::printf("dropdown caption: \"%s\"\n", sr::ToUtf8(dropdown->captionLabel->get_text()).c_str());
    Check(dropdown->get_value() == 2, "the picked option is the dropdown's value");
    // The list fades out and goes; the frames after it show the closed dropdown.
    for (int32_t frame = 0; frame < 20; ++frame)
        StepFrame(device, true);
    Check(!dropdown->get_isOpen(), "the list is gone once it faded out");
    StepFrame(device, false);
    ok = HeadlessTool::PresentTo(device, path) && ok;
    pictures.emplace_back("closed", path);
    // In a window the widgets answer a person: the shell's mouse and keys reach them through the
    // input manager, the standalone input module and the canvas's raycaster, as in the player.
    if (s_WindowSeconds > 0)
    {
        if (GetInputManagerPtr() == nullptr)
        {
            auto* input = Object::Produce<InputManager>();
            input->Reset();
            SetManagerInstance(kInputManager, input);
        }
        InitInput();
        SetTouchViewBounds(float(kWidth), float(kHeight));
        AddBehaviour(events, "SedgeEngine.EventSystems", "StandaloneInputModule");
        AddBehaviour(canvas, "SedgeEngine.UI", "GraphicRaycaster");
        ShellInput shell;
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(s_WindowSeconds);
        bool quit = false;
        // Clicks of the window's own queue first: on the dropdown (its list opens), then outside
        // the list (it closes), as for a person; after them the window is the person's.
        auto click = [](uint32_t type, int x, int y) {
            SDL_Event e{};
            e.type = type;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.x = x;
            e.button.y = y;
            e.button.clicks = 1;
            SDL_PushEvent(&e);
        };
        const int clickX = 360 + 130, clickY = kHeight - (400 + 18);
        for (int32_t frame = 0; !quit && std::chrono::steady_clock::now() < until; ++frame)
        {
            if (frame == 2 || frame == 31)
            {
                SDL_Event e{};
                e.type = SDL_MOUSEMOTION;
                e.motion.x = frame == 2 ? clickX : 600;
                e.motion.y = frame == 2 ? clickY : 400;
                SDL_PushEvent(&e);
            }
            if (frame == 3)
                click(SDL_MOUSEBUTTONDOWN, clickX, clickY);
            if (frame == 5)
                click(SDL_MOUSEBUTTONUP, clickX, clickY);
            if (frame == 30)
            {
                std::printf("a click in the window opened the dropdown's list: %s\n", dropdown->get_isOpen() ? "yes" : "no");
                Check(dropdown->get_isOpen(), "a click through the window's input opens the dropdown");
            }
            // Then a click outside the list closes it.
            if (frame == 32)
                click(SDL_MOUSEBUTTONDOWN, 600, 400);
            if (frame == 34)
                click(SDL_MOUSEBUTTONUP, 600, 400);
            if (frame == 70)
            {
                std::printf("a click outside closed it: %s\n", dropdown->get_isOpen() ? "no" : "yes");
                Check(!dropdown->get_isOpen(), "a click outside the list closes it");
            }
            SDL_Event event;
            while (SDL_PollEvent(&event))
            {
                if (LifecycleEventForSDLEvent(event) == ShellLifecycleEvent::kTerminate)
                    quit = true;
                else
                    shell.HandleEvent(event);
            }
            // The keyboard a field opened last frame takes the text from here on.
            shell.SyncTextInput();
            UpdateTouchesForFrame();
            InputManager* input = GetInputManagerPtr();
            float x = 0.0f, y = 0.0f;
            if (GetTouchCount() == 0 && shell.GetHoverPosition(x, y))
                input->SetMousePosition(ConvertTouchLocationToScreen(Vector2f(x, y)));
            input->ProcessInput();
            StepFrame(device, true);
            input->EndFrame();
            SDL_Delay(16);
        }
        ShutdownInput();
    }
    // Each step against the picture a person looked at (llvmpipe draws the same way run to run).
    if (!goldens.empty())
        for (const auto& [step, written] : pictures)
            if (!HeadlessTool::CompareWithGolden(written, goldens + "/widgets-" + step + "-golden.png", 8))
                ok = false;
    DestroyObjectImmediate(&canvas, true);
    DestroyObjectImmediate(&events, true);
    ::UI::DestroyCanvasManager();
    DestroyGeneratedTextures();
    if (ownCalls != nullptr)
    {
        SetManagerInstance(kDelayedCallManager, nullptr);
        DestroyObjectHighLevel(ownCalls);
    }
    return ok;
}
}  // namespace

int main(int argc, char** argv)
{
    std::string shaders = "Data/Shaders", atlasPath, textPath, goldenPath, widgetsPath, widgetGoldens;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "-shaders") == 0 && i + 1 < argc)
            shaders = argv[++i];
        else if (std::strcmp(argv[i], "--atlas") == 0 && i + 1 < argc)
            atlasPath = argv[++i];
        else if (std::strcmp(argv[i], "--text") == 0 && i + 1 < argc)
            textPath = argv[++i];
        else if (std::strcmp(argv[i], "--golden") == 0 && i + 1 < argc)
            goldenPath = argv[++i];
        else if (std::strcmp(argv[i], "--widgets") == 0 && i + 1 < argc)
            widgetsPath = argv[++i];
        else if (std::strcmp(argv[i], "--widget-goldens") == 0 && i + 1 < argc)
            widgetGoldens = argv[++i];
        else if (std::strcmp(argv[i], "--window") == 0 && i + 1 < argc)
            s_WindowSeconds = std::atof(argv[++i]);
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
    SedgeView window;
    if (s_WindowSeconds > 0)
    {
        if (!HeadlessTool::OpenToolWindow(window, "Sedge rich text", kWidth, kHeight))
            return 1;
    }
    GfxDevice* device = HeadlessTool::StartDeviceAndScripts(kWidth, kHeight);
    if (device == nullptr)
        return 1;
    SE::RegisterCoreModule(sr::GetOrCreateImage(SE::kCoreModuleAssembly));
    SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
    SE::UI::RegisterUIModule(sr::GetOrCreateImage(SE::UI::kUIAssembly));
    SE::RegisterIMGUIModule(sr::GetOrCreateImage(SE::kIMGUIModuleAssembly));
    RegisterRichText(sr::GetOrCreateImage(SE::UI::kUIAssembly));
    if (MonoManagerInstanceOrNull() == nullptr)
        SetManagerInstance(kMonoManager, Object::Produce<MonoManager>());
    {
        dynamic_array<core::string> names;
        dynamic_array<int32_t> kinds;
        for (const char* name : {SE::kCoreModuleAssembly, SE::kTextRenderingModuleAssembly, SE::kTextCoreModuleAssembly, SE::kUIModuleAssembly, SE::UI::kUIAssembly})
        {
            names.push_back(core::string(name));
            kinds.push_back(2);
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

        if (!textPath.empty())
        {
            if (HeadlessTool::PackShader(objects, textShaders, "RichText-Sprite.shader", "RichText/Sprite") == nullptr ||
                !DrawTextScene(*device, sans, std::filesystem::path(shaders).parent_path().string(), textPath, objects))
                return 1;
            // llvmpipe rasterizes the same way run to run; a small tolerance absorbs rounding.
            if (!goldenPath.empty() && !HeadlessTool::CompareWithGolden(textPath, goldenPath, 8))
                return 1;
            PrintTable(gothic);
        }
        if (!widgetsPath.empty())
        {
            if (HeadlessTool::PackShader(objects, shaders, "UI-Default.shader", "UI/Default") == nullptr || !DrawWidgetScene(*device, sans, widgetsPath, widgetGoldens))
                return 1;
        }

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
    HeadlessTool::CloseToolWindow(window);
    return s_Failed ? 1 : result;
}
