// The rich-text package's assets in a scene file (prefab files put them in the
// resources store): script assets of the package's classes, filled the way the
// package fills them, written with the objects they refer to.
//   asset RichTextFont <name> source=<font file> shader=<distance-field .shader> [pointSize=90] [padding=9] [atlas=1024]
//                     [fallbacks=<font asset>;...]
//                                      a dynamic font asset: its source font (the file's
//                                      bytes), an empty atlas page, the default material
//                                      and its packed shader; "system:<path>" names a
//                                      file under /usr/share/fonts
//   asset RichTextSprites <name> texture=<Texture2D name> shader=<sprite .shader> sprites=<name>:<hex code point>:<x>,<y>,<w>,<h>;...
//   asset RichTextStyleSheet <name> styles=<name>|<opening markup>|<closing markup>;...
//   asset RichTextSettings <name> defaultFont=<font asset> [fallbacks=<font asset>;...] [sprites=<sprite asset>]
//                     [styles=<style sheet>] [fontFolder=<resources folder>] [spriteFolder=<resources folder>]
// The settings are found by the package at "RichText Settings" of the resources store.
// Each class needs its script record: script RichText.Weft_FontAsset assembly=SedgeEngine.UI.dll (and
// Weft_SpriteAsset, Weft_StyleSheet, Weft_Settings).
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "Modules/TextRendering/Public/DynamicFontFreeType.h"
#include "Modules/TextRendering/Public/Font.h"
#include "Packages/UI/RichText/FontAsset.h"
#include "Packages/UI/RichText/RichTextComponent.h"
#include "Packages/UI/RichText/Settings.h"
#include "Packages/UI/RichText/ShaderProperties.h"
#include "Packages/UI/RichText/SpriteAsset.h"
#include "Packages/UI/RichText/StyleSheet.h"
#include "Packages/UI/RichText/TextHelpers.h"
#include "Packages/UI/UIModule.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/ShaderPacker/ShaderPacker.h"

namespace SE = SedgeEngine;
using namespace RichText;

namespace
{
// An absolute name replaces the folder altogether, as the path operator does.
std::string Join(const std::string& folder, const std::string& name) { return (std::filesystem::path(folder) / name).string(); }

// Empty parts in the middle are kept, but one after a trailing separator is not: "a;;b" gives
// three parts, "a;b;" gives two, and empty text gives none.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

// Accepts a whole number from low to high inclusive and leaves value alone on failure. Base 0 lets
// the prefix choose the base: "0x10" is 16 and "010" is 8.
bool ParseInt(const std::string& text, int32_t low, int32_t high, int32_t& value)
{
    try
    {
        size_t used = 0;
        const long v = std::stol(text, &used, 0);
        // A number with something after it, such as "12px", stops early and is refused here. Text
        // with no number, or one too large for long, makes stol throw instead.
        if (used != text.size() || v < low || v > high)
            return false;
        value = int32_t(v);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// A path of the project's own sources, never one that climbs out of its base.
bool InsideFolder(const std::string& path)
{
    const std::filesystem::path p(path);
    // Works on the text alone, so the file need not exist. "a/../b" becomes "b" and is accepted;
    // "a/../../b" becomes "../b" and is refused.
    return !p.empty() && !p.is_absolute() && p.lexically_normal().string().rfind("..", 0) != 0;
}

// Gives the script instance behind an asset as a T. A null object, an object that is not a
// MonoBehaviour, a missing instance and an instance of another class all give null, so callers
// need one test.
template<class T>
T* InstanceOf(Object* object)
{
    auto* behaviour = dynamic_cast<MonoBehaviour*>(object);
    return behaviour == nullptr ? nullptr : dynamic_cast<T*>(static_cast<System::Object*>(behaviour->GetScriptInstance()));
}
}  // namespace

// The two arguments are the asset kind and its name. The loaders below read arguments[0] and
// arguments[1] without checking the count, so they depend on this test.
bool DataBuilder::IsRichTextAssetRecord(const TextRecord& r)
{
    if (r.kind != "asset" || r.arguments.size() != 2)
        return false;
    const std::string& kind = r.arguments[0];
    return kind == "RichTextFont" || kind == "RichTextSprites" || kind == "RichTextStyleSheet" || kind == "RichTextSettings";
}

// Makes a MonoBehaviour, ties it to the project's script of the given class and names it after the
// record. On failure the error is already reported and null comes back, so callers just return. On
// success the caller must destroy the object if a later step fails.
Object* DataBuilder::NewRichTextAsset(const TextRecord& r, const char* className)
{
    if (!StartScriptFields())
        return nullptr;
    const std::string fullName = std::string(kNamespace) + "." + className;
    const int32_t scriptID = ScriptInstanceID(fullName);
    const MonoScript* script = dynamic_cast<MonoScript*>(Object::IDToPointer(scriptID));
    // Two cases share this error: the project has no record for the script, or the script has no
    // class known to the builder.
    if (script == nullptr || script->GetScriptClass() == nullptr)
    {
        Fail(r.line, r.arguments[0] + " needs the record: script " + fullName + " assembly=" + SE::UI::kUIAssembly);
        return nullptr;
    }
    MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
    behaviour->Reset();
    int32_t id = scriptID;
    behaviour->GetScriptReference().SetScript(*behaviour, id, nullptr);
    behaviour->SetName(r.arguments[1].c_str());
    // The instance can be checked only once SetScript has run. Callers use the result of
    // InstanceOf directly, so an object without an instance must not leave here.
    if (behaviour->GetScriptInstance() == nullptr)
    {
        DestroyObjectImmediate(behaviour, true);
        Fail(r.line, "cannot make an instance of " + fullName);
        return nullptr;
    }
    return behaviour;
}

// Packs the file given by shader= and registers it under the given name. Callers do this before
// they make the asset, because the materials made along the way look the shader up by name.
Shader* DataBuilder::PackRichTextShader(const TextRecord& r, const char* name, std::vector<Object*>& written)
{
    const std::string* file = r.Find("shader");
    if (file == nullptr)
    {
        Fail(r.line, r.arguments[0] + " needs shader=<.shader file>");
        return nullptr;
    }
    // One packed shader per name in each written file.
    const auto key = std::make_pair(static_cast<const void*>(&written), std::string(name));
    // The cache holds an instance ID, not a pointer. If that object no longer exists, the lookup
    // yields null and the shader is packed anew.
    if (const auto it = m_RichTextShaders.find(key); it != m_RichTextShaders.end())
        if (auto* found = dynamic_cast<Shader*>(Object::IDToPointer(it->second)))
            return found;
    Shader* packed = Object::Produce<Shader>();
    std::string error;
    const bool ok = PackShaderFile(Join(m_SourceFolder, *file).c_str(), *packed, error);
    if (!ok)
    {
        // Nothing has been registered or added to written yet, so destroying the shader is all the
        // clean-up needed.
        DestroyObjectImmediate(packed, true);
        Fail(r.line, error);
        return nullptr;
    }
    // Found by name while the assets of this build make their materials.
    Shader* shader = packed;
    shader->SetName(name);
    GetScriptMapper().AddShader(shader, name);
    m_RichTextShaders[key] = shader->GetInstanceID();
    written.push_back(shader);
    return shader;
}

// Builds one asset of the kind named by the first argument. The asset itself is the return value;
// the objects made for it, such as shaders, textures and materials, are added to written.
// References to other assets are resolved through assets, so those records must come first. Null
// means that the error has been reported.
Object* DataBuilder::LoadRichTextAsset(const TextRecord& r, const std::map<std::string, Object*>& assets, std::vector<Object*>& written)
{
    const std::string& kind = r.arguments[0];
    // Reports and returns null in one step, for the branches that have no object to destroy yet.
    auto failed = [&](const std::string& what) -> Object* {
        Fail(r.line, what);
        return nullptr;
    };
    // Reports an unknown name itself but knows nothing of the type. Callers must report a wrong
    // type, and must stay quiet when null comes back, or one mistake would give two errors.
    auto named = [&](const std::string& name, const char* what) -> Object* {
        const auto it = assets.find(name);
        if (it == assets.end())
            Fail(r.line, std::string("no ") + what + " named \"" + name + "\" before this record");
        return it == assets.end() ? nullptr : it->second;
    };
    // Without the field it succeeds and leaves the list as it was. On failure the list may already
    // hold the fonts found so far, so the caller destroys the asset that owns it.
    auto fontList = [&](const std::string* names, Weft_FontAsset::ListOf<Weft_FontAsset*>*& list) {
        if (names == nullptr)
            return true;
        list = sr::New<Weft_FontAsset::ListOf<Weft_FontAsset*>>();
        for (const std::string& n : Split(*names, ';'))
        {
            Object* o = named(n, "font asset");
            Weft_FontAsset* font = InstanceOf<Weft_FontAsset>(o);
            // A null o means that named has already reported the missing asset; only a wrong type
            // needs a message here.
            if (font == nullptr)
                return o == nullptr ? false : Fail(r.line, "\"" + n + "\" is not a font asset");
            list->Add(font);
        }
        return true;
    };

    if (kind == "RichTextFont")
    {
        if (!CheckFields(r, {"source", "shader", "pointSize", "padding", "atlas", "fallbacks"}))
            return nullptr;
        // These values stand when the record leaves the fields out; ParseInt overwrites them only
        // with a number in range.
        int32_t pointSize = 90, padding = 9, atlas = 1024;
        if (const std::string* v = r.Find("pointSize"); v != nullptr && !ParseInt(*v, 1, 1000, pointSize))
            return failed("pointSize is not a whole number from 1 to 1000");
        if (const std::string* v = r.Find("padding"); v != nullptr && !ParseInt(*v, 0, 64, padding))
            return failed("padding is not a whole number from 0 to 64");
        if (const std::string* v = r.Find("atlas"); v != nullptr && !ParseInt(*v, 16, 8192, atlas))
            return failed("atlas is not a whole number from 16 to 8192");
        const std::string* source = r.Find("source");
        if (source == nullptr)
            return failed("RichTextFont needs source=<font file>");
        std::string path;
        // The prefix "system:" is seven characters long, so "system:truetype/A.ttf" reads
        // /usr/share/fonts/truetype/A.ttf. Any other source is taken relative to the source
        // folder.
        if (source->rfind("system:", 0) == 0 && InsideFolder(source->substr(7)))
            path = "/usr/share/fonts/" + source->substr(7);
        else if (InsideFolder(*source))
            path = Join(m_SourceFolder, *source);
        else
            return failed("font source \"" + *source + "\" is neither inside the source folder nor system:<path>");
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses keep this from being read as a function declaration. A file that
        // cannot be opened yields no bytes, so the test below covers both a missing and an empty
        // file.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.empty())
            return failed("cannot read the font source " + *source);
        // This has to come before makeNew, which sets up the asset's material.
        if (PackRichTextShader(r, "RichText/Distance Field", written) == nullptr)
            return nullptr;
        Object* object = NewRichTextAsset(r, "Weft_FontAsset");
        if (object == nullptr)
            return nullptr;
        auto* font = Object::Produce<TextRendering::Font>();
        font->Reset();
        // The family is the file name without folder and extension: "fonts/Sans.ttf" gives "Sans".
        const std::string family = std::filesystem::path(path).stem().string();
        font->SetName(family.c_str());
        Texture2D* glyphTexture = TextRendering::MakeDynamicFont(*font, bytes.data(), bytes.size(), family.c_str(), 16);
        font->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        // The font and its glyph texture are separate objects, and both must be written for the
        // asset's reference to the source font to hold.
        written.push_back(font);
        written.push_back(glyphTexture);
        Weft_FontAsset* asset = InstanceOf<Weft_FontAsset>(object);
        // The atlas page: empty, single-channel, readable, sized on the first glyph at run time.
        Texture2D* page = Object::Produce<Texture2D>();
        page->Reset();
        page->SetName((r.arguments[1] + " Atlas").c_str());
        // The format without pixels: a stored 0 x 0 page carries no image data.
        page->CreatePixelStorage(0, 0, kTexFormatAlpha8, 0, 1, 1);
        page->ReleasePixelData();
        page->SetIsReadable(true);
        page->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        written.push_back(page);
        // The atlas size is passed twice, as width and height, so the page is square. The font and
        // the page go in as script wrappers, because the asset is a script object.
        asset->makeNew(static_cast<SE::Font*>(ScriptingWrapperFor(font)), pointSize, padding, Weft_FontAsset::kDefaultRenderMode, atlas,
            atlas, Weft_AtlasFillMode::Dynamic, static_cast<SE::Texture2D*>(ScriptingWrapperFor(page)));
        // makeNew fills asset->material, so the material can be named, adjusted and added to
        // written only from here on.
        if (auto* material = NativeOrNull<Material>(asset->material))
        {
            material->SetName((r.arguments[1] + " Material").c_str());
            // What the material was given is what it keeps in the file.
            SedgePropertySheet& saved = material->GetWritableSavedProperties();
            saved.m_TexEnvs[Weft_ShaderProperties::idMainTexture].m_Texture = PPtr<Texture>(page);
            // The scale is one more than the padding: the default 9 gives 10. The two weights come
            // from the asset, so they have to be read after makeNew.
            const std::pair<int32_t, float> values[] = {{Weft_ShaderProperties::idAtlasWidth, float(atlas)},
                {Weft_ShaderProperties::idAtlasHeight, float(atlas)}, {Weft_ShaderProperties::idSdfScale, float(padding + 1)},
                {Weft_ShaderProperties::idWeightRegular, asset->regularStyleWeight},
                {Weft_ShaderProperties::idWeightBold, asset->boldStyleWeight}};
            for (const auto& [id, value] : values)
                saved.m_Floats[id] = value;
            written.push_back(material);
        }
        if (!fontList(r.Find("fallbacks"), asset->fallbacks))
        {
            // Only the asset is destroyed here; the font, textures and material belong to written
            // by now.
            DestroyObjectImmediate(object, true);
            return nullptr;
        }
        // Runs last, once the atlas, material and fallbacks are in place.
        asset->prepareFontAsset();
        return object;
    }
    if (kind == "RichTextStyleSheet")
    {
        if (!CheckFields(r, {"styles"}))
            return nullptr;
        Object* object = NewRichTextAsset(r, "Weft_StyleSheet");
        if (object == nullptr)
            return nullptr;
        auto* sheet = InstanceOf<Weft_StyleSheet>(object);
        // Add below needs a list, so one is made when the new instance has none.
        if (sheet->styles == nullptr)
            sheet->styles = sr::New<System::Collections::Generic::List<Weft_NamedStyle*>>();
        // A record without styles= gives an empty sheet, not an error.
        if (const std::string* styles = r.Find("styles"))
            for (const std::string& entry : Split(*styles, ';'))
            {
                const std::vector<std::string> parts = Split(entry, '|');
                // "Title|open|close" splits into the three parts wanted. An empty name is refused.
                if (parts.size() != 3 || parts[0].empty())
                {
                    DestroyObjectImmediate(object, true);
                    return failed("a style is <name>|<opening markup>|<closing markup>");
                }
                auto* style = sr::New<Weft_NamedStyle>();
                style->setName(sr::Str(parts[0].c_str()));
                style->m_openingMarkup = sr::Str(parts[1].c_str());
                style->m_closingMarkup = sr::Str(parts[2].c_str());
                // Compiles from the two markup strings, so both must be set before it.
                style->compileMarkup();
                sheet->styles->Add(style);
            }
        // The dictionary is built from the list, so it has to wait until every style has been
        // added.
        sheet->rebuildDictionary();
        return object;
    }
    if (kind == "RichTextSprites")
    {
        if (!CheckFields(r, {"texture", "shader", "sprites"}))
            return nullptr;
        const std::string* textureName = r.Find("texture");
        Object* texture = textureName != nullptr ? named(*textureName, "texture") : nullptr;
        // Three cases meet here. A missing field and an asset that is not a Texture2D are reported
        // now; an unknown name was already reported by named, so that one just returns null.
        if (texture == nullptr || dynamic_cast<Texture2D*>(texture) == nullptr)
            return textureName == nullptr || texture != nullptr ? failed("RichTextSprites needs texture=<Texture2D name>") : nullptr;
        if (PackRichTextShader(r, Weft_SpriteAsset::kSpriteShaderName, written) == nullptr)
            return nullptr;
        Object* object = NewRichTextAsset(r, "Weft_SpriteAsset");
        if (object == nullptr)
            return nullptr;
        auto* sprites = InstanceOf<Weft_SpriteAsset>(object);
        sprites->layoutVersion = sr::Str(Weft_SpriteAsset::kLayoutVersion);
        sprites->sheetTexture = static_cast<SE::Object*>(ScriptingWrapperFor(texture));
        if (const std::string* list = r.Find("sprites"))
            for (const std::string& entry : Split(*list, ';'))
            {
                // The separators nest: semicolons between sprites, colons between the three parts
                // and commas inside the rectangle. "smile:1F600:0,0,64,50" gives the name, code
                // point 0x1F600 and a 64 by 50 rectangle.
                const std::vector<std::string> parts = Split(entry, ':');
                const std::vector<std::string> rect = parts.size() == 3 ? Split(parts[2], ',') : std::vector<std::string>();
                int32_t code = 0, box[4] = {0, 0, 0, 0};
                // The order of the tests matters: parts[1] is read only once there are three
                // parts. The added "0x" makes ParseInt read hex, and 0x10FFFF is the last Unicode
                // code point.
                bool ok = parts.size() == 3 && !parts[0].empty() && rect.size() == 4 && ParseInt("0x" + parts[1], 1, 0x10FFFF, code);
                for (size_t i = 0; ok && i < 4; ++i)
                    ok = ParseInt(rect[i], 0, 8192, box[i]);
                if (!ok)
                {
                    DestroyObjectImmediate(object, true);
                    return failed("a sprite is <name>:<hex code point>:<x>,<y>,<w>,<h>");
                }
                // Taken before the cell is added, so the index equals the cell's position in the
                // list: 0, 1, 2 and so on.
                const uint32_t index = uint32_t(sprites->glyphs()->get_Count());
                const float w = float(box[2]), h = float(box[3]);
                // A 64 by 50 sprite gets the metrics 64, 50, 0, 40, 64: the fourth is 0.8 of the
                // height, and the last repeats the width.
                auto* cell = sr::New<Weft_SpriteCell>(index, SE::TextCore::GlyphMetrics{w, h, 0, h * 0.8f, w},
                    SE::TextCore::GlyphRect{box[0], box[1], box[2], box[3]}, 1.0f, 0);
                sprites->glyphs()->Add(cell);
                // The element links the code point to the cell just added, so both lists grow by
                // one per sprite.
                auto* element = sr::New<Weft_SpriteElement>(uint32_t(code), cell);
                element->setName(sr::Str(parts[0].c_str()));
                sprites->m_characters->Add(element);
            }
        // Needs the sprite shader, which was packed and registered above.
        sprites->material = sprites->createSheetMaterial();
        if (auto* material = NativeOrNull<Material>(sprites->material))
        {
            material->SetName((r.arguments[1] + " Material").c_str());
            material->GetWritableSavedProperties().m_TexEnvs[Weft_ShaderProperties::idMainTexture].m_Texture =
                PPtr<Texture>(static_cast<Texture2D*>(texture));
            // Only the material is added: the texture comes from assets and has its own record.
            written.push_back(material);
        }
        // Waits until both lists are complete, since the lookups are made from them.
        sprites->rebuildLookups();
        return object;
    }
    // RichTextSettings
    if (!CheckFields(r, {"defaultFont", "fallbacks", "sprites", "styles", "fontFolder", "spriteFolder"}))
        return nullptr;
    Object* object = NewRichTextAsset(r, "Weft_Settings");
    if (object == nullptr)
        return nullptr;
    auto* settings = InstanceOf<Weft_Settings>(object);
    // Carries the first failure down to one clean-up at the end. Later lookups are skipped once it
    // is false, so a record reports one error.
    bool ok = true;
    if (const std::string* v = r.Find("defaultFont"))
    {
        Object* o = named(*v, "font asset");
        settings->defaultFont = InstanceOf<Weft_FontAsset>(o);
        // Three outcomes: a font asset sets ok; an unknown name gives false without a second
        // message, as named has reported it; an asset of another type is reported here, and Fail
        // returns false.
        ok = settings->defaultFont != nullptr || (o != nullptr && Fail(r.line, "\"" + *v + "\" is not a font asset"));
    }
    // The test of ok comes first, so the list is not even made after a bad defaultFont.
    ok = ok && fontList(r.Find("fallbacks"), settings->globalFallbackFonts);
    if (const std::string* v = r.Find("sprites"); ok && v != nullptr)
    {
        Object* o = named(*v, "sprite asset");
        settings->defaultSprites = InstanceOf<Weft_SpriteAsset>(o);
        ok = settings->defaultSprites != nullptr || (o != nullptr && Fail(r.line, "\"" + *v + "\" is not a sprite asset"));
    }
    if (const std::string* v = r.Find("styles"); ok && v != nullptr)
    {
        Object* o = named(*v, "style sheet");
        settings->defaultStyles = InstanceOf<Weft_StyleSheet>(o);
        ok = settings->defaultStyles != nullptr || (o != nullptr && Fail(r.line, "\"" + *v + "\" is not a style sheet"));
    }
    // The two folders are stored as plain text; whether they exist is not checked here.
    if (const std::string* v = r.Find("fontFolder"))
        settings->fontResourcePath = sr::Str(v->c_str());
    if (const std::string* v = r.Find("spriteFolder"))
        settings->spriteResourcePath = sr::Str(v->c_str());
    if (!ok)
    {
        // The one exit for every failed reference above, so the half-filled settings object is not
        // left behind.
        DestroyObjectImmediate(object, true);
        return nullptr;
    }
    return object;
}
