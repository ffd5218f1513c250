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
    // Raised after a dynamic font's texture was rebuilt, with that font.
    static inline System::Action<Font*>* textureRebuilt;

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

    // Every field equal (the font by engine identity, floats exactly).
    bool Equals(const TextGenerationSettings& other) const;
};

struct TextGenerator : System::Object
{
    using VertexList = System::Collections::Generic::List<UIVertex>;
    using CharacterList = System::Collections::Generic::List<UICharInfo>;
    using LineList = System::Collections::Generic::List<UILineInfo>;

    void* m_Ptr = nullptr;
    VertexList* m_Verts = nullptr;
    CharacterList* m_Characters = nullptr;
    LineList* m_Lines = nullptr;
    bool m_LastValid = false;

    TextGenerator() : TextGenerator(50) {}
    explicit TextGenerator(int32_t initialCapacity);

    // Lays the text out; false (and nothing laid out) for a null font.
    bool Populate(System::String* str, TextGenerationSettings settings);
    // Populates unless the last population had the same text and settings; each
    // error condition it reports is logged with the context. False on errors.
    bool PopulateWithErrors(System::String* str, TextGenerationSettings settings, SedgeEngine::Object* context);
    // Forgets the last population, so the next one lays the text out again.
    void Invalidate() { m_HasGenerated = false; }
    // The extents' width with both axes overflowing, and the height with the vertical one overflowing.
    float GetPreferredWidth(System::String* str, TextGenerationSettings settings);
    float GetPreferredHeight(System::String* str, TextGenerationSettings settings);
    // The error word of the last population (1 size, 2 style of a non-dynamic font; 4 no font).
    uint32_t get_lastErrors() const { return m_LastErrors; }

    Rect get_rectExtents();
    int32_t get_vertexCount() { return m_Verts->get_Count(); }
    int32_t get_characterCount();
    int32_t get_characterCountVisible() { return get_characterCount() - 1; }
    int32_t get_lineCount();
    VertexList* get_verts() { return m_Verts; }
    CharacterList* get_characters() { return m_Characters; }
    LineList* get_lines() { return m_Lines; }

    void GetVertices(VertexList* vertices);
    void GetCharacters(CharacterList* characters);
    void GetLines(LineList* lines);

    void Dispose();
    void Finalize() override;

private:
    uint32_t m_LastErrors = 0;
    System::String* m_LastString = nullptr;
    TextGenerationSettings m_LastSettings {};
    bool m_HasGenerated = false;
    void Destroy();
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
