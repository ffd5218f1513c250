/*
 * Connects the script classes for fonts, text meshes, GUI text and text generation to engine
 * functions looked up by signature string, and describes those types to the script runtime. Most
 * methods forward straight to the engine; the logic of its own is in TextGenerator, which keeps
 * one cached layout. A request goes through PopulateCached, which returns the stored error flags
 * on a repeat and otherwise calls PopulateFresh, where the settings are validated and the native
 * generator runs. Extents, counts and record lists describe the latest generation, so a populate
 * or measure call has to come before reading them. Dispose or the finalizer releases the native
 * generator.
 */
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ScriptAPI/CoreModule/Debug.h"

namespace SedgeEngine
{
namespace
{
using Self = ScriptObjectPtr;
// Joins the class prefix to the member name by literal concatenation, so it accepts string
// literals only. The text between the parentheses lists the script parameter types and has to
// agree with the C++ function type beside it, because the compiler cannot compare the two.
#define SEDGE_FONT_CALL(name) "SedgeEngine.Font::" name
sr::InternalCall<void (*)(Self, System::String*)> s_CreateFont(
    SEDGE_FONT_CALL("Internal_CreateFont(SedgeEngine.Font,System.String)"));
sr::InternalCall<ScriptObjectPtr (*)(Self)> s_GetMaterial(SEDGE_FONT_CALL("get_material()"));
sr::InternalCall<bool (*)(Self)> s_GetDynamic(SEDGE_FONT_CALL("get_dynamic()"));
sr::InternalCall<int32_t (*)(Self)> s_GetFontSize(SEDGE_FONT_CALL("get_fontSize()"));
sr::InternalCall<bool (*)(Self, int32_t)> s_HasCharacter(SEDGE_FONT_CALL("HasCharacter(System.Int32)"));
#undef SEDGE_FONT_CALL

#define SEDGE_TEXTMESH_CALL(name) "SedgeEngine.TextMesh::" name
sr::InternalCall<System::String* (*)(Self)> s_GetText(SEDGE_TEXTMESH_CALL("get_text()"));
sr::InternalCall<void (*)(Self, System::String*)> s_SetText(SEDGE_TEXTMESH_CALL("set_text(System.String)"));
// Calls whose name ends in _Injected take structs by address, which is why the signature has
// Color& and the C++ type has Color*.
sr::InternalCall<void (*)(Self, Color*)> s_SetColor(SEDGE_TEXTMESH_CALL("set_color_Injected(SedgeEngine.Color&)"));
#undef SEDGE_TEXTMESH_CALL
sr::InternalCall<void (*)(Self, System::String*)> s_SetGUIText("SedgeEngine.GUIText::set_text(System.String)");

#define SEDGE_GENERATOR_CALL(name) "SedgeEngine.TextGenerator::" name
// Creation takes no script object and returns the raw native pointer; destruction takes that
// pointer back. Dispose can therefore clear the object's field before it calls s_Destroy.
sr::InternalCall<void* (*)()> s_Create(SEDGE_GENERATOR_CALL("Internal_Create()"));
sr::InternalCall<void (*)(void*)> s_Destroy(SEDGE_GENERATOR_CALL("Internal_Destroy(System.IntPtr)"));
// Of the four int32_t values after the two bools, the first two are the best-fit sizes and the
// last two the vertical and then the horizontal overflow mode. The final uint32_t* receives the
// error flags. Many neighbours share a type, so two swapped arguments would still compile.
sr::InternalCall<bool (*)(Self, System::String*, ScriptObjectPtr, Color*, int32_t, float, float, FontStyle, bool, bool,
    int32_t, int32_t, int32_t, int32_t, bool, TextAnchor, float, float, float, float, bool, bool, uint32_t*)>
    s_Populate(SEDGE_GENERATOR_CALL(
        "Populate_Internal_Injected(System.String,SedgeEngine.Font,SedgeEngine.Color&,System.Int32,System.Single,"
        "System.Single,SedgeEngine.FontStyle,System.Boolean,System.Boolean,System.Int32,System.Int32,System.Int32,"
        "System.Int32,System.Boolean,SedgeEngine.TextAnchor,System.Single,System.Single,System.Single,System.Single,"
        "System.Boolean,System.Boolean,System.UInt32&)"));
sr::InternalCall<void (*)(Self, Rect*)> s_GetRectExtents(SEDGE_GENERATOR_CALL("get_rectExtents_Injected(SedgeEngine.Rect&)"));
sr::InternalCall<int32_t (*)(Self)> s_GetCharacterCount(SEDGE_GENERATOR_CALL("get_characterCount()"));
sr::InternalCall<int32_t (*)(Self)> s_GetLineCount(SEDGE_GENERATOR_CALL("get_lineCount()"));
// The three record calls take the list as a plain object, so the signature does not check the
// element type. The typed wrappers GetVertices, GetCharacters and GetLines make sure the right
// kind of list is passed.
sr::InternalCall<void (*)(Self, ScriptObjectPtr)> s_GetVertices(SEDGE_GENERATOR_CALL("GetVerticesInternal(System.Object)"));
sr::InternalCall<void (*)(Self, ScriptObjectPtr)> s_GetCharacters(
    SEDGE_GENERATOR_CALL("GetCharactersInternal(System.Object)"));
sr::InternalCall<void (*)(Self, ScriptObjectPtr)> s_GetLines(SEDGE_GENERATOR_CALL("GetLinesInternal(System.Object)"));
#undef SEDGE_GENERATOR_CALL
}

// The first pair of parentheses yields the engine function and the second calls it with this
// object as its first argument; the other forwarding methods work the same way.
Font::Font(System::String* name) { s_CreateFont()(this, name); }
Material* Font::get_material() { return FromEngine<Material>(s_GetMaterial()(this)); }
bool Font::get_dynamic() { return s_GetDynamic()(this); }
int32_t Font::get_fontSize() { return s_GetFontSize()(this); }
// The engine takes the character as a 32-bit integer, so the UTF-16 unit is widened: 'A' is passed
// as 65. One call tests one unit, not a surrogate pair.
bool Font::HasCharacter(char16_t c) { return s_HasCharacter()(this, int32_t(c)); }

System::String* TextMesh::get_text() { return s_GetText()(this); }
void TextMesh::set_text(System::String* value) { s_SetText()(this, value); }
// The parameter is a copy by value, so its address is good for the length of the call and the
// caller's colour is not exposed to the engine.
void TextMesh::set_color(Color value) { s_SetColor()(this, &value); }

// Runs the static event first and the font's own callback second. Either may be unset and is then
// skipped.
void Font::InvokeTextureRebuilt_Internal(Font* font)
{
    if (System::Action<Font*>* handler = textureRebuilt)
        handler->Invoke(font);
    // The check stands before the first access to a member of the font; the event above needs only
    // the pointer.
    if (font == nullptr)
        sr::RaiseNullReference();
    if (FontTextureRebuildCallback* callback = font->fontTextureRebuildCallback)
        callback->Invoke();
}

void GUIText::set_text(System::String* value) { s_SetGUIText()(this, value); }

// Sizes the lists ahead of use so that typical text need not grow them. A capacity of 50 gives (50
// + 1) * 4 = 204 vertices and 51 character records; zero or a negative capacity gives 4 and 1. The
// capacity is a starting size and not a limit on the text.
TextGenerator::TextGenerator(int32_t initialCapacity)
{
    // Four vertices per character; one character record per character plus the end.
    const int32_t capacity = initialCapacity > 0 ? initialCapacity : 0;
    m_VertexList = sr::New<VertexList>((capacity + 1) * 4);
    m_CharacterList = sr::New<CharacterList>(capacity + 1);
    m_LineList = sr::New<LineList>(20);
    // Paired with s_Destroy in Dispose; this object owns the native generator from here on.
    m_NativePtr = s_Create()();
}

namespace
{
// The math class's approximate comparison.
bool Approximately(float a, float b)
{
    // The tolerance grows with the larger magnitude: around 1 it is 1e-6, around 100 it is 1e-4.
    // The small absolute term is needed because the comparison is strict: for 0 and 0 the relative
    // part is 0, and 0 < 0 would call them different. A NaN on either side makes the result false,
    // so settings holding one never match the cache.
    return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), 8.0f * 1.401298e-45f);
}
}

// A true result makes PopulateCached reuse the old layout. A setting added to the struct that
// affects layout needs a term here too, or changing it alone would return the earlier result. The
// font comparison stands last, so it is reached only when all the value fields match.
bool TextGenerationSettings::Equals(const TextGenerationSettings& o) const
{
    return Approximately(color.r, o.color.r) && Approximately(color.g, o.color.g) && Approximately(color.b, o.color.b) &&
           Approximately(color.a, o.color.a) && fontSize == o.fontSize && resizeTextMinSize == o.resizeTextMinSize &&
           resizeTextMaxSize == o.resizeTextMaxSize && fontStyle == o.fontStyle && richText == o.richText &&
           textAnchor == o.textAnchor && alignByGeometry == o.alignByGeometry &&
           resizeTextForBestFit == o.resizeTextForBestFit && updateBounds == o.updateBounds &&
           horizontalOverflow == o.horizontalOverflow && verticalOverflow == o.verticalOverflow &&
           Approximately(scaleFactor, o.scaleFactor) && Approximately(lineSpacing, o.lineSpacing) &&
           Approximately(generationExtents.x, o.generationExtents.x) && Approximately(generationExtents.y, o.generationExtents.y) &&
           Approximately(pivot.x, o.pivot.x) && Approximately(pivot.y, o.pivot.y) && SedgeEngine::Object::op_Equality(font, o.font);
}

bool TextGenerator::Populate(System::String* str, TextGenerationSettings settings) { return PopulateCached(str, settings) == 0; }

// Flags 1 and 2 are tested separately, so a value of 3 logs two messages. Flag 4, set for a
// missing font, returns false without a message. A repeated request gets its flags from the cache
// and logs again.
bool TextGenerator::PopulateAndReport(System::String* str, TextGenerationSettings settings, SedgeEngine::Object* context)
{
    const uint32_t errors = PopulateCached(str, settings);
    if (errors == 0)
        return true;
    // The font's name is read only if the engine object exists, since a missing font also arrives
    // here with an error.
    const std::string fontName = SedgeEngine::Object::op_Implicit(settings.font) ? sr::ToUtf8(settings.font->get_name()) : "";
    if ((errors & 1) != 0)
        Debug::LogError(sr::Str(("Font size and style overrides are only supported for dynamic fonts. Font '" + fontName +
                                 "' is not dynamic.").c_str()),
            context);
    if ((errors & 2) != 0)
        Debug::LogError(sr::Str(("Font style overrides are only supported for dynamic fonts. Font '" + fontName +
                                 "' is not dynamic.").c_str()),
            context);
    return false;
}

uint32_t TextGenerator::PopulateCached(System::String* str, TextGenerationSettings settings)
{
    // m_Generated is tested first because before the first generation, or after Invalidate, the
    // stored text and settings must not count as a match. Failures are cached like successes: a
    // repeat of a request that gave 4 returns 4 without another attempt.
    if (m_Generated && System::String::Equals(str, m_LastText) && settings.Equals(m_LastSettings))
        return m_LastError;
    m_LastError = PopulateFresh(str, settings);
    return m_LastError;
}

// Records the request, validates a copy of its settings and runs the engine once, whatever the
// cache holds.
uint32_t TextGenerator::PopulateFresh(System::String* str, TextGenerationSettings settings)
{
    m_LastText = str;
    m_Generated = true;
    // The lists still hold the previous layout; clearing the flags makes each getter fetch again
    // on its next call.
    m_VerticesFetched = m_CharactersFetched = m_LinesFetched = false;
    // The caller's settings are stored, not the validated ones. With a non-dynamic font and size
    // 14, validation turns 14 into 0; if that were stored, the same request would compare 14 with
    // 0, miss the cache and repeat the warning each time.
    m_LastSettings = settings;
    const TextGenerationSettings s = ValidateSettings(settings);
    uint32_t errors = 0;
    // Without a font the engine is not called, and the flags are set here instead of by the
    // engine.
    if (!SedgeEngine::Object::op_Implicit(s.font))
        errors = 4;
    else
    {
        // s is const while the engine call takes a plain Color*, so it gets the address of a local
        // copy.
        Color color = s.color;
        // Vertical overflow goes before horizontal, the order in which the signature expects them.
        // Both are cast because the call takes plain integers there and enum classes do not
        // convert by themselves.
        s_Populate()(this, str, s.font, &color, s.fontSize, s.scaleFactor, s.lineSpacing, s.fontStyle, s.richText,
            s.resizeTextForBestFit, s.resizeTextMinSize, s.resizeTextMaxSize, int32_t(s.verticalOverflow),
            int32_t(s.horizontalOverflow), s.updateBounds, s.textAnchor, s.generationExtents.x, s.generationExtents.y,
            s.pivot.x, s.pivot.y, s.generateOutOfBounds, s.alignByGeometry, &errors);
    }
    // Stored here as well as in PopulateCached, so that a direct call also leaves get_lastErrors
    // up to date.
    m_LastError = errors;
    return errors;
}

// Works on its by-value copy, so the caller's record stays as it was. A missing font gets the same
// resets as a non-dynamic one, but without warnings, as there is no font to name.
TextGenerationSettings TextGenerator::ValidateSettings(TextGenerationSettings settings)
{
    const bool exists = SedgeEngine::Object::op_Implicit(settings.font);
    // The existence test comes first so that get_dynamic is not called on a missing font.
    if (exists && settings.font->get_dynamic())
        return settings;
    const std::string fontName = exists ? sr::ToUtf8(settings.font->get_name()) : "";
    // Size 0 with the Normal style means no override, so such settings pass without a warning.
    // Size 14 or Bold, or both together, gives one warning and resets both.
    if (settings.fontSize != 0 || settings.fontStyle != FontStyle::Normal)
    {
        if (exists)
            Debug::LogWarning(sr::Str(("Font size and style overrides are only supported for dynamic fonts. Font '" + fontName +
                                       "' is not dynamic.").c_str()),
                settings.font);
        settings.fontSize = 0;
        settings.fontStyle = FontStyle::Normal;
    }
    // Checked apart from size and style, so one request can log both warnings.
    if (settings.resizeTextForBestFit)
    {
        if (exists)
            Debug::LogWarning(sr::Str(("BestFit is only supported for dynamic fonts. Font '" + fontName + "' is not dynamic.").c_str()),
                settings.font);
        settings.resizeTextForBestFit = false;
    }
    return settings;
}

// Changes its copy of the settings and goes through the shared cache. If the changes make a
// difference, the measurement replaces the stored layout: populating with the original settings
// afterwards generates again, and records read before that belong to the measurement.
float TextGenerator::MeasureWidth(System::String* str, TextGenerationSettings settings)
{
    settings.horizontalOverflow = HorizontalWrapMode::Overflow;
    settings.verticalOverflow = VerticalWrapMode::Overflow;
    settings.updateBounds = true;
    PopulateCached(str, settings);
    return get_rectExtents().m_Width;
}

// Leaves horizontalOverflow alone, so text set to wrap is measured wrapped. For such settings a
// width and a height measurement differ in that field and each replaces the other's cached result;
// if both modes are already Overflow, the second call reuses the first one's layout.
float TextGenerator::MeasureHeight(System::String* str, TextGenerationSettings settings)
{
    settings.verticalOverflow = VerticalWrapMode::Overflow;
    settings.updateBounds = true;
    PopulateCached(str, settings);
    return get_rectExtents().m_Height;
}

Rect TextGenerator::get_rectExtents()
{
    // The engine writes the result through the pointer; the struct starts zeroed so that it is
    // never read uninitialised.
    Rect r{};
    s_GetRectExtents()(this, &r);
    return r;
}

// Both counts are asked of the engine on each call and not kept here.
int32_t TextGenerator::get_characterCount() { return s_GetCharacterCount()(this); }
int32_t TextGenerator::get_lineCount() { return s_GetLineCount()(this); }

// Fetches on the first call after a generation and then returns the same list. The list object is
// reused for later generations, so a caller who needs the records beyond the next request has to
// copy them.
TextGenerator::VertexList* TextGenerator::get_vertices()
{
    if (!m_VerticesFetched)
    {
        GetVertices(m_VertexList);
        // Set after the fetch, so a fetch that throws is tried again on the next call.
        m_VerticesFetched = true;
    }
    return m_VertexList;
}

// Follows the same fetch-once scheme with its own flag, so reading the characters does not fetch
// vertices or lines.
TextGenerator::CharacterList* TextGenerator::get_characters()
{
    if (!m_CharactersFetched)
    {
        GetCharacters(m_CharacterList);
        m_CharactersFetched = true;
    }
    return m_CharacterList;
}

TextGenerator::LineList* TextGenerator::get_lines()
{
    if (!m_LinesFetched)
    {
        GetLines(m_LineList);
        m_LinesFetched = true;
    }
    return m_LineList;
}

// These three fill a list given by the caller and leave the fetched flags untouched, so they query
// the engine on each call.
void TextGenerator::GetVertices(VertexList* vertices) { s_GetVertices()(this, vertices); }
void TextGenerator::GetCharacters(CharacterList* characters) { s_GetCharacters()(this, characters); }
void TextGenerator::GetLines(LineList* lines) { s_GetLines()(this, lines); }

// Can be called repeatedly: the first call clears the pointer before destroying the generator, and
// later calls find null and skip that step. Suppressing the finalizer spares an already released
// object a second pass.
void TextGenerator::Dispose()
{
    if (m_NativePtr != nullptr)
    {
        void* native = m_NativePtr;
        m_NativePtr = nullptr;
        s_Destroy()(native);
    }
    sr::SuppressFinalize(this);
}

// The two calls to the base finalizer stand in for a finally block, which C++ lacks: the base part
// runs whether Dispose returns or throws, and an exception is then passed on unchanged.
void TextGenerator::Finalize()
{
    try
    {
        Dispose();
    }
    catch (...)
    {
        System::Object::Finalize();
        throw;
    }
    System::Object::Finalize();
}

// The static flag makes later calls return at once, even when they pass another image. Names are
// given as strings next to the C++ members, so renaming a member does not change the name scripts
// see.
void RegisterTextRenderingModule(sr::Image* image)
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    s_Registered = true;
    const char* ns = "SedgeEngine";
    sr::DefineEnum<FontStyle>(image, ns, "FontStyle")
        .EnumValue("Normal", FontStyle::Normal)
        .EnumValue("Bold", FontStyle::Bold)
        .EnumValue("Italic", FontStyle::Italic)
        .EnumValue("BoldAndItalic", FontStyle::BoldAndItalic);
    sr::DefineEnum<TextAnchor>(image, ns, "TextAnchor")
        .EnumValue("UpperLeft", TextAnchor::UpperLeft)
        .EnumValue("UpperCenter", TextAnchor::UpperCenter)
        .EnumValue("UpperRight", TextAnchor::UpperRight)
        .EnumValue("MiddleLeft", TextAnchor::MiddleLeft)
        .EnumValue("MiddleCenter", TextAnchor::MiddleCenter)
        .EnumValue("MiddleRight", TextAnchor::MiddleRight)
        .EnumValue("LowerLeft", TextAnchor::LowerLeft)
        .EnumValue("LowerCenter", TextAnchor::LowerCenter)
        .EnumValue("LowerRight", TextAnchor::LowerRight);
    sr::DefineEnum<HorizontalWrapMode>(image, ns, "HorizontalWrapMode")
        .EnumValue("Wrap", HorizontalWrapMode::Wrap)
        .EnumValue("Overflow", HorizontalWrapMode::Overflow);
    sr::DefineEnum<VerticalWrapMode>(image, ns, "VerticalWrapMode")
        .EnumValue("Truncate", VerticalWrapMode::Truncate)
        .EnumValue("Overflow", VerticalWrapMode::Overflow);
    sr::DefineValueType<UIVertex>(image, ns, "UIVertex")
        .Field("position", &UIVertex::position)
        .Field("normal", &UIVertex::normal)
        .Field("tangent", &UIVertex::tangent)
        .Field("color", &UIVertex::color)
        .Field("uv0", &UIVertex::uv0)
        .Field("uv1", &UIVertex::uv1)
        .Field("uv2", &UIVertex::uv2)
        .Field("uv3", &UIVertex::uv3);
    sr::DefineValueType<UICharInfo>(image, ns, "UICharInfo")
        .Field("cursorPos", &UICharInfo::cursorPos)
        .Field("charWidth", &UICharInfo::charWidth);
    sr::DefineValueType<UILineInfo>(image, ns, "UILineInfo")
        .Field("startCharIdx", &UILineInfo::startCharIdx)
        .Field("height", &UILineInfo::height)
        .Field("topY", &UILineInfo::topY)
        .Field("leading", &UILineInfo::leading);
    using F = Font;
    // The textureRebuilt event is exposed through its add and remove methods and not as a field,
    // so scripts can subscribe without replacing the handlers of others.
    sr::DefineClass<F, Object>(image, ns, "Font")
        .Field("fontTextureRebuildCallback", &F::fontTextureRebuildCallback, sr::kFieldPrivate)
        .Method<&F::get_material>("get_material")
        .Method<&F::get_dynamic>("get_dynamic")
        .Method<&F::get_fontSize>("get_fontSize")
        .Method<&F::HasCharacter>("HasCharacter", {"c"})
        .Method<&F::add_textureRebuilt>("add_textureRebuilt", {"value"})
        .Method<&F::remove_textureRebuilt>("remove_textureRebuilt", {"value"})
        .Method<&F::InvokeTextureRebuilt_Internal>("InvokeTextureRebuilt_Internal", {"font"}, sr::kMethodPrivate);
    sr::DefineClass<F::FontTextureRebuildCallback, System::MulticastDelegate>(image, ns, "FontTextureRebuildCallback")
        .NestedIn<F>()
        .Method<&F::FontTextureRebuildCallback::Invoke>("Invoke");
    sr::DefineClass<GUIText, Behaviour>(image, ns, "GUIText").Method<&GUIText::set_text>("set_text", {"value"});
    sr::DefineClass<TextMesh, Component>(image, ns, "TextMesh")
        .Method<&TextMesh::get_text>("get_text")
        .Method<&TextMesh::set_text>("set_text", {"value"})
        .Method<&TextMesh::set_color>("set_color", {"value"});
    using T = TextGenerationSettings;
    // Lists all 18 fields of the struct; one added there needs an entry here to be known to the
    // runtime.
    sr::DefineValueType<T>(image, ns, "TextGenerationSettings")
        .Field("font", &T::font)
        .Field("color", &T::color)
        .Field("fontSize", &T::fontSize)
        .Field("lineSpacing", &T::lineSpacing)
        .Field("richText", &T::richText)
        .Field("scaleFactor", &T::scaleFactor)
        .Field("fontStyle", &T::fontStyle)
        .Field("textAnchor", &T::textAnchor)
        .Field("alignByGeometry", &T::alignByGeometry)
        .Field("resizeTextForBestFit", &T::resizeTextForBestFit)
        .Field("resizeTextMinSize", &T::resizeTextMinSize)
        .Field("resizeTextMaxSize", &T::resizeTextMaxSize)
        .Field("updateBounds", &T::updateBounds)
        .Field("verticalOverflow", &T::verticalOverflow)
        .Field("horizontalOverflow", &T::horizontalOverflow)
        .Field("generationExtents", &T::generationExtents)
        .Field("pivot", &T::pivot)
        .Field("generateOutOfBounds", &T::generateOutOfBounds);
    using G = TextGenerator;
    // m_NativePtr leads the list as it leads the struct, where the engine reads the native
    // generator from the first field. The cache state is registered as private fields.
    sr::DefineClass<G, System::Object>(image, ns, "TextGenerator")
        .Field("m_NativePtr", &G::m_NativePtr, sr::kFieldPrivate)
        .Field("m_LastText", &G::m_LastText, sr::kFieldPrivate)
        .Field("m_LastSettings", &G::m_LastSettings, sr::kFieldPrivate)
        .Field("m_Generated", &G::m_Generated, sr::kFieldPrivate)
        .Field("m_LastError", &G::m_LastError, sr::kFieldPrivate)
        .Field("m_VertexList", &G::m_VertexList, sr::kFieldPrivate)
        .Field("m_CharacterList", &G::m_CharacterList, sr::kFieldPrivate)
        .Field("m_LineList", &G::m_LineList, sr::kFieldPrivate)
        .Field("m_VerticesFetched", &G::m_VerticesFetched, sr::kFieldPrivate)
        .Field("m_CharactersFetched", &G::m_CharactersFetched, sr::kFieldPrivate)
        .Field("m_LinesFetched", &G::m_LinesFetched, sr::kFieldPrivate)
        .Method<&G::Populate>("Populate", {"str", "settings"})
        .Method<&G::PopulateAndReport>("PopulateAndReport", {"str", "settings", "context"})
        .Method<&G::PopulateCached>("PopulateCached", {"str", "settings"}, sr::kMethodPrivate)
        .Method<&G::PopulateFresh>("PopulateFresh", {"str", "settings"}, sr::kMethodPrivate)
        .Method<&G::ValidateSettings>("ValidateSettings", {"settings"}, sr::kMethodPrivate)
        .Method<&G::Invalidate>("Invalidate")
        .Method<&G::MeasureWidth>("MeasureWidth", {"str", "settings"})
        .Method<&G::MeasureHeight>("MeasureHeight", {"str", "settings"})
        .Method<&G::get_rectExtents>("get_rectExtents")
        .Method<&G::get_characterCount>("get_characterCount")
        .Method<&G::get_visibleCharacterCount>("get_visibleCharacterCount")
        .Method<&G::get_lineCount>("get_lineCount")
        .Method<&G::get_vertices>("get_vertices")
        .Method<&G::get_characters>("get_characters")
        .Method<&G::get_lines>("get_lines")
        .Method<&G::GetVertices>("GetVertices", {"vertices"})
        .Method<&G::GetCharacters>("GetCharacters", {"characters"})
        .Method<&G::GetLines>("GetLines", {"lines"})
        .Method<&G::Dispose>("Dispose");
}
}
