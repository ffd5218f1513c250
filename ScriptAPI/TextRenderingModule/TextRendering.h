#pragma once
// "SedgeEngine.TextRenderingModule.dll": the font asset and the text generator
// the UI framework lays text out with, and the records the generator hands
// back (UI vertices, per-character and per-line records).
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/CoreModule/Bindings.h"
#include "ScriptAPI/CoreModule/Color.h"
#include "ScriptAPI/CoreModule/Component.h"
#include "ScriptAPI/CoreModule/Geometry.h"
#include "ScriptAPI/CoreModule/Material.h"
#include "ScriptAPI/CoreModule/Object.h"
#include "ScriptAPI/CoreModule/Vector.h"

namespace SedgeEngine
{
inline constexpr char kTextRenderingModuleAssembly[] = "SedgeEngine.TextRenderingModule.dll";

enum class FontStyle : int32_t
{
    Normal = 0,
    Bold = 1,
    Italic = 2,
    BoldAndItalic = 3,
};

enum class TextAnchor : int32_t
{
    UpperLeft = 0,
    UpperCenter = 1,
    UpperRight = 2,
    MiddleLeft = 3,
    MiddleCenter = 4,
    MiddleRight = 5,
    LowerLeft = 6,
    LowerCenter = 7,
    LowerRight = 8,
};

enum class HorizontalWrapMode : int32_t
{
    Wrap = 0,
    Overflow = 1,
};

enum class VerticalWrapMode : int32_t
{
    Truncate = 0,
    Overflow = 1,
};

struct Font : Object
{
    struct FontTextureRebuildCallback : sr::TypedDelegate<FontTextureRebuildCallback, void>
    {
    };
    // Raised after a dynamic font's texture was rebuilt, with that font.
    static inline System::Action<Font*>* textureRebuilt;
    // This font's own notification of the same, after the event.
    FontTextureRebuildCallback* fontTextureRebuildCallback;

    Font() {}
    // A new empty font of that name.
    explicit Font(System::String* name);

    Material* get_material();
    bool get_dynamic();
    int32_t get_fontSize();
    bool HasCharacter(char16_t c);

    static void add_textureRebuilt(System::Action<Font*>* value) { CombineIntoEvent(textureRebuilt, value); }
    static void remove_textureRebuilt(System::Action<Font*>* value) { RemoveFromEvent(textureRebuilt, value); }
    // Engine-called.
    static void InvokeTextureRebuilt_Internal(Font* font);
};

struct UIVertex
{
    Vector3 position;
    Vector3 normal;
    Vector4 tangent;
    Color32 color;
    Vector2 uv0, uv1, uv2, uv3;

    static constexpr bool kPointerFree = true;
};

struct UICharInfo
{
    Vector2 cursorPos;
    float charWidth;

    static constexpr bool kPointerFree = true;
};

struct UILineInfo
{
    int32_t startCharIdx;
    int32_t height;
    float topY;
    float leading;

    static constexpr bool kPointerFree = true;
};

struct TextGenerationSettings
{
    Font* font;
    Color color;
    int32_t fontSize;
    float lineSpacing;
    bool richText;
    float scaleFactor;
    FontStyle fontStyle;
    TextAnchor textAnchor;
    bool alignByGeometry;
    bool resizeTextForBestFit;
    int32_t resizeTextMinSize;
    int32_t resizeTextMaxSize;
    bool updateBounds;
    VerticalWrapMode verticalOverflow;
    HorizontalWrapMode horizontalOverflow;
    Vector2 generationExtents;
    Vector2 pivot;
    bool generateOutOfBounds;

    // The cache test: colours, scale, spacing, extents and pivot approximately,
    // the rest exactly, the font by engine identity; generateOutOfBounds is not compared.
    bool Equals(const TextGenerationSettings& other) const;
};

// Lays out one string with one settings record and hands out the result; the
// last request is cached, so the same text with equal settings costs nothing.
struct TextGenerator : System::Object
{
    using VertexList = System::Collections::Generic::List<UIVertex>;
    using CharacterList = System::Collections::Generic::List<UICharInfo>;
    using LineList = System::Collections::Generic::List<UILineInfo>;

    // First field: the engine reads the native generator from it.
    void* m_NativePtr;
    System::String* m_LastText;
    TextGenerationSettings m_LastSettings;
    bool m_Generated;
    uint32_t m_LastError;
    VertexList* m_VertexList;
    CharacterList* m_CharacterList;
    LineList* m_LineList;
    bool m_VerticesFetched;
    bool m_CharactersFetched;
    bool m_LinesFetched;

    TextGenerator() : TextGenerator(50) {}
    explicit TextGenerator(int32_t initialCapacity);

    // True when the (cached) generation reported no error.
    bool Populate(System::String* str, TextGenerationSettings settings);
    // As Populate; errors 1 and 2 are logged against the context.
    bool PopulateAndReport(System::String* str, TextGenerationSettings settings, SedgeEngine::Object* context);
    // The error flags of the last generation, generating only when the text or settings changed.
    uint32_t PopulateCached(System::String* str, TextGenerationSettings settings);
    // One real generation.
    uint32_t PopulateFresh(System::String* str, TextGenerationSettings settings);
    // Settings fit for the font: a non-dynamic one keeps its own size and style, without best fit.
    TextGenerationSettings ValidateSettings(TextGenerationSettings settings);
    // The next request generates again.
    void Invalidate() { m_Generated = false; }
    // The laid-out width with both axes unbounded; the height with the vertical one unbounded.
    float MeasureWidth(System::String* str, TextGenerationSettings settings);
    float MeasureHeight(System::String* str, TextGenerationSettings settings);
    // The error flags of the last generation (1 size, 2 style of a non-dynamic font; 4 no font).
    uint32_t get_lastErrors() const { return m_LastError; }

    Rect get_rectExtents();
    int32_t get_characterCount();
    int32_t get_visibleCharacterCount() { return get_characterCount() - 1; }
    int32_t get_lineCount();
    // The current generation's records, fetched from the engine once per generation.
    VertexList* get_vertices();
    CharacterList* get_characters();
    LineList* get_lines();

    void GetVertices(VertexList* vertices);
    void GetCharacters(CharacterList* characters);
    void GetLines(LineList* lines);

    void Dispose();
    void Finalize() override;
};

// A legacy GUI text element.
struct GUIText : Behaviour
{
    void set_text(System::String* value);
};

// Text shown as geometry in the scene.
struct TextMesh : Component
{
    System::String* get_text();
    void set_text(System::String* value);
    void set_color(Color value);
};

void RegisterTextRenderingModule(sr::Image* image);
}
