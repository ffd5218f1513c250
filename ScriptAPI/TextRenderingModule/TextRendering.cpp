#include "ScriptAPI/TextRenderingModule/TextRendering.h"

#include <string>

#include "ScriptAPI/CoreModule/Debug.h"

namespace SedgeEngine
{
namespace
{
using Self = ScriptObjectPtr;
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
sr::InternalCall<void (*)(Self, Color*)> s_SetColor(SEDGE_TEXTMESH_CALL("set_color_Injected(SedgeEngine.Color&)"));
#undef SEDGE_TEXTMESH_CALL

#define SEDGE_GENERATOR_CALL(name) "SedgeEngine.TextGenerator::" name
sr::InternalCall<void* (*)()> s_Create(SEDGE_GENERATOR_CALL("Internal_Create()"));
sr::InternalCall<void (*)(void*)> s_Destroy(SEDGE_GENERATOR_CALL("Internal_Destroy(System.IntPtr)"));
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
sr::InternalCall<void (*)(Self, ScriptObjectPtr)> s_GetVertices(SEDGE_GENERATOR_CALL("GetVerticesInternal(System.Object)"));
sr::InternalCall<void (*)(Self, ScriptObjectPtr)> s_GetCharacters(
    SEDGE_GENERATOR_CALL("GetCharactersInternal(System.Object)"));
sr::InternalCall<void (*)(Self, ScriptObjectPtr)> s_GetLines(SEDGE_GENERATOR_CALL("GetLinesInternal(System.Object)"));
#undef SEDGE_GENERATOR_CALL
}

Font::Font(System::String* name) { s_CreateFont()(this, name); }
Material* Font::get_material() { return FromEngine<Material>(s_GetMaterial()(this)); }
bool Font::get_dynamic() { return s_GetDynamic()(this); }
int32_t Font::get_fontSize() { return s_GetFontSize()(this); }
bool Font::HasCharacter(char16_t c) { return s_HasCharacter()(this, int32_t(c)); }

System::String* TextMesh::get_text() { return s_GetText()(this); }
void TextMesh::set_text(System::String* value) { s_SetText()(this, value); }
void TextMesh::set_color(Color value) { s_SetColor()(this, &value); }

void Font::InvokeTextureRebuilt_Internal(Font* font)
{
    if (System::Action<Font*>* handler = textureRebuilt)
        handler->Invoke(font);
}

TextGenerator::TextGenerator(int32_t initialCapacity)
{
    // Four vertices per character; one character record per character plus the end.
    const int32_t capacity = initialCapacity > 0 ? initialCapacity : 0;
    m_Verts = sr::New<VertexList>((capacity + 1) * 4);
    m_Characters = sr::New<CharacterList>(capacity + 1);
    m_Lines = sr::New<LineList>(20);
    m_Ptr = s_Create()();
}

bool TextGenerator::Populate(System::String* str, TextGenerationSettings settings)
{
    m_LastErrors = 0;
    m_LastValid = false;
    if (!SedgeEngine::Object::op_Implicit(settings.font))
    {
        m_LastErrors = 4;
        m_Verts->Clear();
        m_Characters->Clear();
        m_Lines->Clear();
        return false;
    }
    Color color = settings.color;
    uint32_t errors = 0;
    m_LastValid = s_Populate()(this, str, settings.font, &color, settings.fontSize, settings.scaleFactor,
        settings.lineSpacing, settings.fontStyle, settings.richText, settings.resizeTextForBestFit,
        settings.resizeTextMinSize, settings.resizeTextMaxSize, int32_t(settings.verticalOverflow),
        int32_t(settings.horizontalOverflow), settings.updateBounds, settings.textAnchor, settings.generationExtents.x,
        settings.generationExtents.y, settings.pivot.x, settings.pivot.y, settings.generateOutOfBounds,
        settings.alignByGeometry, &errors);
    m_LastErrors = errors;
    GetVertices(m_Verts);
    GetCharacters(m_Characters);
    GetLines(m_Lines);
    return m_LastValid;
}

bool TextGenerationSettings::Equals(const TextGenerationSettings& o) const
{
    return SedgeEngine::Object::op_Equality(font, o.font) && color.r == o.color.r && color.g == o.color.g &&
           color.b == o.color.b && color.a == o.color.a && fontSize == o.fontSize && lineSpacing == o.lineSpacing &&
           richText == o.richText && scaleFactor == o.scaleFactor && fontStyle == o.fontStyle &&
           textAnchor == o.textAnchor && alignByGeometry == o.alignByGeometry &&
           resizeTextForBestFit == o.resizeTextForBestFit && resizeTextMinSize == o.resizeTextMinSize &&
           resizeTextMaxSize == o.resizeTextMaxSize && updateBounds == o.updateBounds &&
           verticalOverflow == o.verticalOverflow && horizontalOverflow == o.horizontalOverflow &&
           generationExtents.x == o.generationExtents.x && generationExtents.y == o.generationExtents.y &&
           pivot.x == o.pivot.x && pivot.y == o.pivot.y && generateOutOfBounds == o.generateOutOfBounds;
}

bool TextGenerator::PopulateWithErrors(System::String* str, TextGenerationSettings settings, SedgeEngine::Object* context)
{
    if (m_HasGenerated && System::String::Equals(str, m_LastString) && settings.Equals(m_LastSettings))
        return m_LastValid && m_LastErrors == 0;
    Populate(str, settings);
    m_HasGenerated = true;
    m_LastString = str;
    m_LastSettings = settings;
    const std::string fontName = SedgeEngine::Object::op_Implicit(settings.font) ? sr::ToUtf8(settings.font->get_name()) : "";
    if ((m_LastErrors & 1) != 0)
        Debug::LogError(sr::Str(("Font size and style overrides are only supported for dynamic fonts. Font '" + fontName +
                                 "' is not dynamic.").c_str()),
            context);
    if ((m_LastErrors & 2) != 0)
        Debug::LogError(sr::Str(("Font style overrides are only supported for dynamic fonts. Font '" + fontName +
                                 "' is not dynamic.").c_str()),
            context);
    return m_LastValid && (m_LastErrors & 3) == 0;
}

float TextGenerator::GetPreferredWidth(System::String* str, TextGenerationSettings settings)
{
    settings.horizontalOverflow = HorizontalWrapMode::Overflow;
    settings.verticalOverflow = VerticalWrapMode::Overflow;
    settings.updateBounds = true;
    PopulateWithErrors(str, settings, nullptr);
    return get_rectExtents().m_Width;
}

float TextGenerator::GetPreferredHeight(System::String* str, TextGenerationSettings settings)
{
    settings.verticalOverflow = VerticalWrapMode::Overflow;
    settings.updateBounds = true;
    PopulateWithErrors(str, settings, nullptr);
    return get_rectExtents().m_Height;
}

Rect TextGenerator::get_rectExtents()
{
    Rect r{};
    s_GetRectExtents()(this, &r);
    return r;
}

int32_t TextGenerator::get_characterCount() { return s_GetCharacterCount()(this); }
int32_t TextGenerator::get_lineCount() { return s_GetLineCount()(this); }
void TextGenerator::GetVertices(VertexList* vertices) { s_GetVertices()(this, vertices); }
void TextGenerator::GetCharacters(CharacterList* characters) { s_GetCharacters()(this, characters); }
void TextGenerator::GetLines(LineList* lines) { s_GetLines()(this, lines); }

void TextGenerator::Destroy()
{
    if (m_Ptr != nullptr)
    {
        void* native = m_Ptr;
        m_Ptr = nullptr;
        s_Destroy()(native);
    }
}

void TextGenerator::Dispose()
{
    Destroy();
    sr::SuppressFinalize(this);
}

void TextGenerator::Finalize()
{
    try
    {
        Destroy();
    }
    catch (...)
    {
        System::Object::Finalize();
        throw;
    }
    System::Object::Finalize();
}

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
    sr::DefineClass<F, Object>(image, ns, "Font")
        .Method<&F::get_material>("get_material")
        .Method<&F::get_dynamic>("get_dynamic")
        .Method<&F::get_fontSize>("get_fontSize")
        .Method<&F::HasCharacter>("HasCharacter", {"c"})
        .Method<&F::add_textureRebuilt>("add_textureRebuilt", {"value"})
        .Method<&F::remove_textureRebuilt>("remove_textureRebuilt", {"value"})
        .Method<&F::InvokeTextureRebuilt_Internal>("InvokeTextureRebuilt_Internal", {"font"}, sr::kMethodPrivate);
    sr::DefineClass<TextMesh, Component>(image, ns, "TextMesh")
        .Method<&TextMesh::get_text>("get_text")
        .Method<&TextMesh::set_text>("set_text", {"value"})
        .Method<&TextMesh::set_color>("set_color", {"value"});
    using G = TextGenerator;
    sr::DefineClass<G, System::Object>(image, ns, "TextGenerator")
        .Field("m_Ptr", &G::m_Ptr, sr::kFieldPrivate)
        .Field("m_Verts", &G::m_Verts, sr::kFieldPrivate)
        .Field("m_Characters", &G::m_Characters, sr::kFieldPrivate)
        .Field("m_Lines", &G::m_Lines, sr::kFieldPrivate)
        .Method<&G::Populate>("Populate", {"str", "settings"})
        .Method<&G::PopulateWithErrors>("PopulateWithErrors", {"str", "settings", "context"})
        .Method<&G::Invalidate>("Invalidate")
        .Method<&G::GetPreferredWidth>("GetPreferredWidth", {"str", "settings"})
        .Method<&G::GetPreferredHeight>("GetPreferredHeight", {"str", "settings"})
        .Method<&G::get_rectExtents>("get_rectExtents")
        .Method<&G::get_vertexCount>("get_vertexCount")
        .Method<&G::get_characterCount>("get_characterCount")
        .Method<&G::get_characterCountVisible>("get_characterCountVisible")
        .Method<&G::get_lineCount>("get_lineCount")
        .Method<&G::get_verts>("get_verts")
        .Method<&G::get_characters>("get_characters")
        .Method<&G::get_lines>("get_lines")
        .Method<&G::GetVertices>("GetVertices", {"vertices"})
        .Method<&G::GetCharacters>("GetCharacters", {"characters"})
        .Method<&G::GetLines>("GetLines", {"lines"})
        .Method<&G::Dispose>("Dispose");
}
}
