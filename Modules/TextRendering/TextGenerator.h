/*
 * Holds the state of one layout run over one string. Settings are kept by value, vertices go to an
 * array the caller owns, and the other results gather in arrays of the generator, handed out by
 * const reference and so valid no longer than it. The private placing steps share a cursor, the
 * starts of the current line and word and a stack of formats, so the order in which they run
 * matters.
 */
#pragma once
// The one layout engine of the built-in text: a UTF-16 string in one font
// becomes four vertices per character, per-character cursor positions, advances
// and sizes, a record per line, link rectangles and the bounds of the block.
// Inside, y grows downwards; consumers flip it when they emit geometry.
#include <cstdint>
#include <vector>

#include "Modules/TextRendering/TextFormatting.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

namespace TextRendering
{
class FontImpl;

struct TextVertex
{
    Vector3f position;
    ColorRGBA32 color;
    Vector2f uv;
};
// 12 bytes of position, 4 of colour and 8 of texture coordinates leave no padding. A field added
// or widened stops the build here.
static_assert(sizeof(TextVertex) == 24, "text vertices are 24 bytes");

struct TextLineInfo
{
    int32_t startCharIdx = 0;
    int32_t height = 0;
    float topY = 0.0f;
    float leading = 0.0f;
};

struct TextGeneratorSettings
{
    ColorRGBA32 color = ColorRGBA32(255, 255, 255, 255);
    int32_t baseSize = 0;
    // The default height is the largest finite float, so height sets no practical limit until a
    // caller gives one.
    Vector2f extents = Vector2f(0.0f, 3.4028235e38f);
    bool richText = true;
    int32_t style = 0;
    float scaleFactor = 1.0f;
    float lineSpacing = 1.0f;
    float pixelsPerUnit = 1.0f;
    float sizeRatio = 1.0f;
    int32_t alignment = 0;
    int32_t tabSize = 4;
    bool snapToPixels = false;
    bool keepLinesPastHeight = false;
    bool alignByGeometry = false;
};

// The font and the output array are held as references: both must outlive the generator, and one
// generator cannot be assigned to another.
class TextGenerator
{
public:
    TextGenerator(const uint16_t* text, size_t length, FontImpl& font, const TextGeneratorSettings& settings,
        dynamic_array<TextVertex>& output, MemLabelId label);

    bool Prepare();
    bool Generate(uint32_t* errorWord);
    void OrderQuadsByMaterial();
    bool GenerateWithLinks();
    Rectf GetTextBounds() const;

    const dynamic_array<Vector2f>& GetCursorPositions() const { return m_CursorPositions; }
    const dynamic_array<float>& GetAdvances() const { return m_Advances; }
    const dynamic_array<float>& GetSizes() const { return m_Sizes; }
    const dynamic_array<TextLineInfo>& GetLines() const { return m_Lines; }
    const std::vector<dynamic_array<int32_t>>& GetMaterialCharacters() const { return m_MaterialCharacters; }
    const dynamic_array<int32_t>& GetSkipped() const { return m_Skipped; }
    const dynamic_array<Rectf>& GetLinkRects() const { return m_LinkRects; }
    const dynamic_array<FormatChange>& GetFormatChanges() const { return m_Changes; }
    int32_t GetFontSize() const { return m_Size; }

private:
    struct FormatState
    {
        int32_t style;
        ColorRGBA32 color;
        int32_t size;
        int32_t material;
    };

    float Snap(float v) const;
    float Ascent(int32_t size) const;
    float Descent(int32_t size) const;
    float LineSpacingAt(int32_t size) const;
    float ScaleMetric(float metric, int32_t size) const;

    // Maps a character index to its first vertex: character 3 owns vertices 12 to 15. The pointer
    // goes stale once the output array reallocates.
    TextVertex* Quad(size_t i) { return &m_Output[4 * i]; }
    void ZeroQuad(size_t i, float x, float y);
    void MoveQuads(size_t from, size_t through, float dx, float dy);
    bool PlaceGlyph(size_t i, uint16_t ch, uint32_t* errorWord);
    void PlaceSpace(size_t i, uint32_t* errorWord);
    bool PlaceTab(size_t i);
    bool PlaceLineBreak(size_t i);
    // The index comes by reference, as in ApplyFormatChanges, so that the step can move the
    // caller's position in the text.
    bool PlaceImage(size_t& i, const FormatChange& change);
    bool WrapWord(size_t i);
    bool FinishLine(size_t a, size_t b, float& advance);
    void AlignLine(size_t a, int64_t lastVisible, size_t through);
    void ApplyFormatChanges(size_t& i);
    void BuildLinkRects();

    dynamic_array<uint16_t> m_Text;
    FontImpl& m_Font;
    TextGeneratorSettings m_Settings;
    dynamic_array<TextVertex>& m_Output;
    MemLabelId m_Label;
    int32_t m_Size = 0;
    float m_TabWidth = 0.0f;

    dynamic_array<FormatChange> m_Changes;
    dynamic_array<LinkRange> m_Links;
    size_t m_NextChange = 0;
    std::vector<FormatState> m_Stack;

    // -1 lies outside the UTF-16 range of 0 to 65535, so the starting value cannot be mistaken for
    // a character.
    int32_t m_PreviousChar = -1;
    size_t m_LineStart = 0;
    size_t m_WordStart = 0;
    // Signed, unlike the other indices, so that -1 can stand for none. Cast before comparing with
    // a size_t, or -1 turns into the largest index.
    int64_t m_LastVisible = -1;
    float m_CursorX = 0.0f, m_CursorY = 0.0f;
    float m_LineWidth = 0.0f, m_WordWidth = 0.0f, m_WordStartX = 0.0f;
    int32_t m_Spaces = 0;
    float m_Widest = 0.0f;
    float m_PreviousDescent = 0.0f;
    // Starts at the largest finite float so that the first real top replaces it when the minimum
    // is taken.
    float m_MinTop = 3.4028235e38f;
    float m_MaxBottom = 0.0f;
    bool m_Fits = true;
    bool m_FirstLine = true;

    dynamic_array<Vector2f> m_CursorPositions;
    dynamic_array<float> m_Advances;
    dynamic_array<float> m_Sizes;
    dynamic_array<int32_t> m_Skipped;
    std::vector<dynamic_array<int32_t>> m_MaterialCharacters;
    dynamic_array<TextLineInfo> m_Lines;
    dynamic_array<Rectf> m_LinkRects;
};
} // namespace TextRendering
