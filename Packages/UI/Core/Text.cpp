/*
 * Turns a string and its style settings into the quads of a canvas graphic. Setters compare first
 * and then mark the text dirty; OnPopulateMesh later runs a generator in screen pixels and scales
 * its vertices back to canvas units. Layout queries go through a second generator, so measuring
 * leaves the one for the mesh alone. A static table maps each watched font to its texts, and while
 * it has entries one handler listens for rebuilt font textures and has those texts mesh again. The
 * code at the end describes the classes to the scripting runtime.
 */
#include "Packages/UI/Core/Text.h"

#include <algorithm>

#include "ScriptAPI/CoreModule/Attributes.h"
#include "ScriptAPI/CoreModule/Resources.h"

namespace SedgeEngine::UI
{
using System::Collections::Generic::Dictionary;
using System::Collections::Generic::HashSet;

namespace
{
// False for null and also for a wrapper whose native object has been destroyed, which a plain null
// test would let through.
bool Live(Object* o) { return Object::op_Implicit(o); }
}  // namespace

// The point size is clamped first because it bounds the other two. A size of 20 with minimum 30
// and maximum 10 becomes 20, 20 and 20, so minimum <= size <= maximum holds after loading.
void TextStyleSettings::OnAfterDeserialize()
{
    m_PointSize = std::clamp(m_PointSize, 0, 300);
    m_AutoSizeMinimum = std::clamp(m_AutoSizeMinimum, 0, m_PointSize);
    m_AutoSizeMaximum = std::clamp(m_AutoSizeMaximum, m_PointSize, 300);
}

Text::Text()
{
    m_Settings = TextStyleSettings::CreateDefault();
    m_Content = sr::Str("");
    // Four vertices, one glyph quad, reused for the whole mesh so that meshing allocates no array
    // per glyph.
    m_QuadScratch = sr::Array<UIVertex>::New(4);
    m_FillsMeshDirectly = false;
}

// --- properties

void Text::set_font(Font* value)
{
    if (m_Settings->m_FontRef == value)
        return;
    // Unwatch looks the font up in the settings, so it has to run before the new font is stored,
    // and Watch after it. The other way round the text would stay in the old font's set.
    FontRebuildWatch::Unwatch(this);
    m_Settings->m_FontRef = value;
    FontRebuildWatch::Watch(this);
    MarkAllDirty();
}

void Text::set_content(System::String* value)
{
    // Null and empty count as the same content and are stored as an empty string, so a text set to
    // null can still be asked for its length.
    if (System::String::IsNullOrEmpty(value))
    {
        if (System::String::IsNullOrEmpty(m_Content))
            return;
        m_Content = sr::Str("");
        MarkGeometryDirty();
        return;
    }
    // Compares the characters, so a different string object with the same text causes no rebuild.
    if (System::String::Equals(m_Content, value))
        return;
    m_Content = value;
    MarkGeometryDirty();
    MarkLayoutDirty();
}

// For settings that can change the measured size as well as the glyphs: the mesh and the layout
// are both marked.
void Text::SettingChanged()
{
    MarkGeometryDirty();
    MarkLayoutDirty();
}

// Writes one setter that returns on an equal value, so assigning a setting again in each frame
// costs no rebuild.
#define SEDGE_TEXT_SETTING(Name, Field, Type)  \
    void Text::set_##Name(Type value)          \
    {                                          \
        if (m_Settings->Field == value)        \
            return;                            \
        m_Settings->Field = value;             \
        SettingChanged();                      \
    }
// The first name is the property and the second the field behind it, so fontSize writes
// m_PointSize. The setters store the value as given; the clamping happens on loading.
SEDGE_TEXT_SETTING(richText, m_Markup, bool)
SEDGE_TEXT_SETTING(autoSize, m_AutoSize, bool)
SEDGE_TEXT_SETTING(autoSizeMinimum, m_AutoSizeMinimum, int32_t)
SEDGE_TEXT_SETTING(autoSizeMaximum, m_AutoSizeMaximum, int32_t)
SEDGE_TEXT_SETTING(alignment, m_Anchor, TextAnchor)
SEDGE_TEXT_SETTING(fontSize, m_PointSize, int32_t)
SEDGE_TEXT_SETTING(widthOverflow, m_WidthOverflow, int32_t)
SEDGE_TEXT_SETTING(heightOverflow, m_HeightOverflow, int32_t)
SEDGE_TEXT_SETTING(lineHeightFactor, m_LineHeightFactor, float)
SEDGE_TEXT_SETTING(fontStyle, m_Style, FontStyle)
#undef SEDGE_TEXT_SETTING

void Text::set_alignToGlyphBounds(bool value)
{
    if (m_Settings->m_AlignToGlyphBounds == value)
        return;
    m_Settings->m_AlignToGlyphBounds = value;
    // Marks the geometry alone, unlike SettingChanged, so changing this asks for no new layout.
    MarkGeometryDirty();
}

TextGenerator* Text::get_meshTextGenerator()
{
    // Made on first use and sized from the content at that moment. Longer content set later keeps
    // the same generator.
    if (m_MeshGenerator == nullptr)
        m_MeshGenerator = System::String::IsNullOrEmpty(m_Content) ? sr::New<TextGenerator>()
                                                                   : sr::New<TextGenerator>(m_Content->get_Length());
    return m_MeshGenerator;
}

TextGenerator* Text::get_layoutTextGenerator()
{
    // Kept apart from the mesh generator, because measuring uses other extents than drawing does.
    if (m_LayoutGenerator == nullptr)
        m_LayoutGenerator = sr::New<TextGenerator>();
    return m_LayoutGenerator;
}

// Generator pixels for one canvas unit. The settings pass it on as the scale, and the mesh and the
// measured sizes are divided by it, so both sides have to use the same value.
float Text::get_glyphPixelsPerUnit()
{
    Canvas* canvas = get_owningCanvas();
    if (!Live(canvas))
        return 1.0f;
    Font* font = get_font();
    // A dynamic font can render at screen resolution, so the canvas scale applies. A missing font
    // takes this way too.
    if (!Live(font) || font->get_dynamic())
        return canvas->get_scaleFactor();
    const int32_t size = get_fontSize();
    const int32_t native = font->get_fontSize();
    // Guards the division below, and keeps a native size of 0 from giving a result of 0 that
    // callers would divide by.
    if (size < 1 || native < 1)
        return 1.0f;
    // A fixed font of 32 used at 16 gives 2: the glyphs come out at their native size and are
    // halved on the way back.
    return float(native) / float(size);
}

// Takes the first texture that is there: the one of the font's material, then the custom
// material's, then the fallback. A font without a live material or texture falls through to the
// next choice.
Texture* Text::get_drawTexture()
{
    Font* font = get_font();
    if (Live(font))
        if (Material* material = font->get_material(); Live(material))
            if (auto* texture = static_cast<Texture*>(material->get_mainTexture()); Live(texture))
                return texture;
    if (Live(m_CustomMaterial))
        return static_cast<Texture*>(m_CustomMaterial->get_mainTexture());
    return s_FallbackTexture;
}

void Text::PushGeometry()
{
    // Without a font the renderer keeps what it last had.
    if (Live(get_font()))
        ClippableGraphic::PushGeometry();
}

// The anchor as a point in the unit square, with x from left 0 to right 1 and y from bottom 0 to
// top 1. UpperCenter gives (0.5, 1).
Vector2 Text::AnchorPivot(TextAnchor anchor)
{
    switch (anchor)
    {
        case TextAnchor::UpperLeft: return Vector2 {0, 1};
        case TextAnchor::UpperCenter: return Vector2 {0.5f, 1};
        case TextAnchor::UpperRight: return Vector2 {1, 1};
        case TextAnchor::MiddleLeft: return Vector2 {0, 0.5f};
        case TextAnchor::MiddleCenter: return Vector2 {0.5f, 0.5f};
        case TextAnchor::MiddleRight: return Vector2 {1, 0.5f};
        case TextAnchor::LowerLeft: return Vector2 {0, 0};
        case TextAnchor::LowerCenter: return Vector2 {0.5f, 0};
        case TextAnchor::LowerRight: return Vector2 {1, 0};
    }
    // Reached by a value outside the enumerators, which is treated as the lower left.
    return Vector2 {0, 0};
}

// Gathers what the generator needs for one run. `extents` is in canvas units: the rect's size for
// drawing, zeros where a measurement sets no limit.
TextGenerationSettings Text::MakeGenerationSettings(Vector2 extents)
{
    TextGenerationSettings s {};
    s.generationExtents = extents;
    Font* font = get_font();
    // For a fixed font the three sizes stay at the 0 they were initialized with, since it renders
    // at its native size and the scale factor does the rest.
    if (Live(font) && font->get_dynamic())
    {
        s.fontSize = get_fontSize();
        s.resizeTextMinSize = get_autoSizeMinimum();
        s.resizeTextMaxSize = get_autoSizeMaximum();
    }
    s.textAnchor = get_alignment();
    s.alignByGeometry = get_alignToGlyphBounds();
    s.scaleFactor = get_glyphPixelsPerUnit();
    s.color = get_tint();
    s.font = font;
    s.pivot = get_rectTransform()->get_pivot();
    s.richText = get_richText();
    s.lineSpacing = get_lineHeightFactor();
    s.fontStyle = get_fontStyle();
    s.resizeTextForBestFit = get_autoSize();
    s.updateBounds = false;
    // The settings keep both overflow modes as plain integers, which become the generator's enums
    // here.
    s.horizontalOverflow = HorizontalWrapMode(get_widthOverflow());
    s.verticalOverflow = VerticalWrapMode(get_heightOverflow());
    s.generateOutOfBounds = false;
    return s;
}

void Text::OnPopulateMesh(VertexHelper* vh)
{
    if (!Live(get_font()))
        return;
    // Generating can ask the font for new glyphs and so rebuild its texture, which calls back into
    // this text. The flag makes OnFontTextureRebuilt ignore that call, and each return below has
    // to clear it.
    m_IgnoreFontRebuild = true;
    const Rect rect = get_rectTransform()->get_rect();
    const TextGenerationSettings settings = MakeGenerationSettings(Vector2 {rect.m_Width, rect.m_Height});
    TextGenerator* generator = get_meshTextGenerator();
    generator->PopulateAndReport(get_content(), settings, get_gameObject());
    TextGenerator::VertexList* verts = generator->get_vertices();
    // Brings pixels back to canvas units: at scale 2 a vertex at 80 lands at 40.
    const float unitsPerPixel = 1.0f / get_glyphPixelsPerUnit();
    const int32_t n = verts->get_Count();
    if (n <= 0)
    {
        // No vertices: the streams are emptied so that the old glyphs do not stay in the mesh.
        vh->ClearStreams();
        m_IgnoreFontRebuild = false;
        return;
    }
    // The first vertex alone decides the pixel snap, and the whole mesh moves by that offset, so
    // the glyphs keep their distances. If it lies at 10.3 and snaps to 10, each vertex moves by
    // -0.3.
    const Vector2 first {verts->get_Item(0).position.x * unitsPerPixel, verts->get_Item(0).position.y * unitsPerPixel};
    const Vector2 snapped = SnapPointToPixels(first);
    const Vector2 offset {snapped.x - first.x, snapped.y - first.y};
    // Compares the squared length, so a shift shorter than 0.00001 units is left out.
    const bool shift = offset.x * offset.x + offset.y * offset.y >= 1e-10f;
    vh->ClearStreams();
    for (int32_t i = 0; i < n; ++i)
    {
        // The low two bits pick the slot in the scratch quad: vertex 6 goes to slot 2 of the
        // second quad. The quad is pushed when slot 3 has been filled.
        UIVertex& v = (*m_QuadScratch)[i & 3];
        v = verts->get_Item(i);
        v.position = v.position * unitsPerPixel;
        if (shift)
        {
            v.position.x += offset.x;
            v.position.y += offset.y;
        }
        if ((i & 3) == 3)
            vh->PushQuad(m_QuadScratch);
    }
    m_IgnoreFontRebuild = false;
}

void Text::OnFontTextureRebuilt()
{
    if (!Live(this) || m_IgnoreFontRebuild)
        return;
    // Comes before the test for an operational text, so one that cannot draw now will not reuse
    // vertices that point into the old texture later.
    get_meshTextGenerator()->Invalidate();
    if (!IsOperational())
        return;
    // While a rebuild pass is running the mesh is built at once instead of being queued again.
    // Outside a pass, marking the text is enough.
    if (CanvasRebuildRegistry::IsGraphicPassRunning() || CanvasRebuildRegistry::IsLayoutPassRunning())
        PushGeometry();
    else
        MarkAllDirty();
}

void Text::UseBuiltinFont()
{
    // Goes through the setter, so the font watch and the dirty flags follow.
    set_font(Resources::GetBuiltinResource<Font>(sr::Str("Arial.ttf")));
}

void Text::OnEnable()
{
    ClippableGraphic::OnEnable();
    // A disabled text is not told about rebuilt textures, so vertices kept from before may be out
    // of date.
    get_meshTextGenerator()->Invalidate();
    FontRebuildWatch::Watch(this);
}

void Text::OnDisable()
{
    // Leaves the font's set before the base class shuts the graphic down, so no font event reaches
    // a disabled text.
    FontRebuildWatch::Unwatch(this);
    ClippableGraphic::OnDisable();
}

void Text::OnDestroy()
{
    ClippableGraphic::OnDestroy();
    // Either generator may be null, as each is made on first use.
    if (m_MeshGenerator != nullptr)
        m_MeshGenerator->Dispose();
    if (m_LayoutGenerator != nullptr)
        m_LayoutGenerator->Dispose();
    m_MeshGenerator = m_LayoutGenerator = nullptr;
}

float Text::get_widthPreferred()
{
    // Zero extents, so the preferred width does not depend on the current rect. The result is in
    // generator pixels and is divided back to canvas units.
    const TextGenerationSettings s = MakeGenerationSettings(Vector2 {0, 0});
    return get_layoutTextGenerator()->MeasureWidth(m_Content, s) / get_glyphPixelsPerUnit();
}

float Text::get_heightPreferred()
{
    // The height depends on the current width, because wrapping does. The width has to be settled
    // before this value means anything.
    const TextGenerationSettings s = MakeGenerationSettings(Vector2 {PixelSnappedRect().m_Width, 0});
    return get_layoutTextGenerator()->MeasureHeight(m_Content, s) / get_glyphPixelsPerUnit();
}

// --- the font watch

Dictionary<Font*, HashSet<Text*>*>* FontRebuildWatch::Watched()
{
    if (s_Watched == nullptr)
        s_Watched = sr::New<Dictionary<Font*, HashSet<Text*>*>>();
    return s_Watched;
}

// Reads the table without creating it. Watch adds the handler just before the first font goes in
// and Unwatch removes it when the last one leaves, so a table with entries means a subscription.
bool FontRebuildWatch::IsSubscribed() { return s_Watched != nullptr && s_Watched->get_Count() > 0; }

void FontRebuildWatch::Watch(Text* text)
{
    Font* font = text->get_font();
    if (!Live(font))
        return;
    Dictionary<Font*, HashSet<Text*>*>* watched = Watched();
    HashSet<Text*>* texts = nullptr;
    if (!watched->TryGetValue(font, sr::Out<HashSet<Text*>*>(&texts)))
    {
        // Tested before the new entry goes in: a count of 0 means that this is the first font, so
        // the handler is added once however many fonts follow.
        if (watched->get_Count() == 0)
            Font::add_textureRebuilt(System::Action<Font*>::New<&FontRebuildWatch::OnFontRebuilt>());
        texts = sr::New<HashSet<Text*>>();
        watched->Add(font, texts);
    }
    // A set, so a text that is watched again, such as by set_font and then OnEnable, is still held
    // once.
    texts->Add(text);
}

void FontRebuildWatch::Unwatch(Text* text)
{
    // A font destroyed before its texts still has its entry: it is looked up by reference.
    Font* font = text->get_font();
    // A plain null test and not Live, so that a destroyed font can still be found and its entry
    // removed.
    if (font == nullptr || s_Watched == nullptr)
        return;
    HashSet<Text*>* texts = nullptr;
    if (!s_Watched->TryGetValue(font, sr::Out<HashSet<Text*>*>(&texts)))
        return;
    texts->Remove(text);
    // Other texts still use this font, so its entry stays.
    if (texts->get_Count() > 0)
        return;
    s_Watched->Remove(font);
    // The handler is removed through a new action over the same function; the one that was added
    // is not kept.
    if (s_Watched->get_Count() == 0)
        Font::remove_textureRebuilt(System::Action<Font*>::New<&FontRebuildWatch::OnFontRebuilt>());
}

void FontRebuildWatch::OnFontRebuilt(Font* font)
{
    HashSet<Text*>* texts = nullptr;
    // The event reports each rebuilt font, including those that no text here uses.
    if (s_Watched == nullptr || !s_Watched->TryGetValue(font, sr::Out<HashSet<Text*>*>(&texts)))
        return;
    // A text may leave the set while it re-meshes: walk a copy.
    std::vector<Text*> copy;
    for (Text* t : *texts)
        copy.push_back(t);
    // Each text checks for itself whether it is still alive, so one destroyed by an earlier step
    // of this loop does nothing.
    for (Text* t : copy)
        t->OnFontTextureRebuilt();
}

void RegisterText(sr::Image* image)
{
    const char* ns = "SedgeEngine.UI";
    using S = TextStyleSettings;
    // Each Attribute call belongs to the Field before it. The strings are the names under which
    // the values are saved, and the former names let data saved under them still load, so renaming
    // either loses saved settings.
    sr::DefineClass<S, System::Object>(image, ns, "TextStyleSettings")
        .Flags(sr::kClassSerializable)
        .Interface<ISerializationCallbackReceiver>()
        .Field("m_FontRef", &S::m_FontRef, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Attribute<Serialization::FormerlySerializedAsAttribute>("font")
        .Field("m_PointSize", &S::m_PointSize, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Attribute<Serialization::FormerlySerializedAsAttribute>("fontSize")
        .Field("m_Style", &S::m_Style, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Attribute<Serialization::FormerlySerializedAsAttribute>("fontStyle")
        .Field("m_AutoSize", &S::m_AutoSize, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Field("m_AutoSizeMinimum", &S::m_AutoSizeMinimum, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Field("m_AutoSizeMaximum", &S::m_AutoSizeMaximum, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Field("m_Anchor", &S::m_Anchor, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Attribute<Serialization::FormerlySerializedAsAttribute>("alignment")
        .Field("m_AlignToGlyphBounds", &S::m_AlignToGlyphBounds, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Field("m_Markup", &S::m_Markup, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Attribute<Serialization::FormerlySerializedAsAttribute>("richText")
        .Field("m_WidthOverflow", &S::m_WidthOverflow, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Field("m_HeightOverflow", &S::m_HeightOverflow, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Field("m_LineHeightFactor", &S::m_LineHeightFactor, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Method<&S::OnBeforeSerialize>("OnBeforeSerialize")
        .Method<&S::OnAfterDeserialize>("OnAfterDeserialize");
    using T = Text;
    // The generators and the scratch quad are registered without SerializeField and are not saved;
    // they are made again at run time.
    sr::DefineClass<T, ClippableGraphic>(image, ns, "Text")
        .Interface<ILayoutSizeSource>()
        .Field("m_Settings", &T::m_Settings, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Field("m_Content", &T::m_Content, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Field("m_MeshGenerator", &T::m_MeshGenerator, sr::kFieldPrivate)
        .Field("m_LayoutGenerator", &T::m_LayoutGenerator, sr::kFieldPrivate)
        .Field("m_QuadScratch", &T::m_QuadScratch, sr::kFieldPrivate)
        .Method<&T::get_content>("get_content")
        .Method<&T::set_content>("set_content", {"value"})
        .Method<&T::get_font>("get_font")
        .Method<&T::set_font>("set_font", {"value"})
        .Method<&T::get_fontSize>("get_fontSize")
        .Method<&T::set_fontSize>("set_fontSize", {"value"})
        .Method<&T::get_alignment>("get_alignment")
        .Method<&T::set_alignment>("set_alignment", {"value"})
        .Method<&T::UseBuiltinFont>("UseBuiltinFont");
    // The table lives in a static field and is shared by all texts.
    sr::DefineClass<FontRebuildWatch, System::Object>(image, ns, "FontRebuildWatch")
        .StaticField("s_Watched", &FontRebuildWatch::s_Watched, sr::kFieldPrivate)
        .Method<&FontRebuildWatch::OnFontRebuilt>("OnFontRebuilt", {"font"}, sr::kMethodPrivate);
}
}  // namespace SedgeEngine::UI
