/*
 * Lays text out into four vertices per character, in coordinates where y grows downwards. Prepare
 * must run before each Generate: it parses the markup, requests the glyphs, sizes the
 * per-character arrays and resets the cursor. Generate then walks the characters, and the Place
 * methods write quads at the cursor as if the line had no height yet. When a line ends, by a break
 * or through WrapWord, AlignLine shifts it sideways and FinishLine moves it down to its baseline,
 * since its largest size is known only then. GenerateWithLinks adds the grouping by material and
 * the link rectangles.
 */
#include "Modules/TextRendering/TextGenerator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Modules/TextRendering/Public/Font.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Logging/LogAssert.h"

namespace TextRendering
{
namespace
{
constexpr int32_t kMaxMaterials = 8;
// Metrics stop growing beyond this size; see ScaleMetric.
constexpr int32_t kMaxMetricSize = 500;

// Converting an out-of-range float to int is undefined, so NaN gives 0 and values beyond the range
// saturate. 2147483520 is the largest float below 2^31.
int32_t TruncToInt(float v)
{
    if (!(v > -2147483520.0f))
        return v != v ? 0 : std::numeric_limits<int32_t>::min();
    if (v >= 2147483520.0f)
        return std::numeric_limits<int32_t>::max();
    return int32_t(v);
}
} // namespace

TextGenerator::TextGenerator(const uint16_t* text, size_t length, FontImpl& font, const TextGeneratorSettings& settings,
    dynamic_array<TextVertex>& output, MemLabelId label)
    : m_Text(label), m_Font(font), m_Settings(settings), m_Output(output), m_Label(label), m_Changes(label),
      m_Links(label), m_CursorPositions(label), m_Advances(label), m_Sizes(label), m_Skipped(label), m_Lines(label),
      m_LinkRects(label)
{
    if (length > 0)
        m_Text.assign(text, text + length);
    // Snap and the glyph code divide by this value, so zero, negative and non-finite input becomes
    // 1.
    if (!(m_Settings.pixelsPerUnit > 0.0f) || !std::isfinite(m_Settings.pixelsPerUnit))
        m_Settings.pixelsPerUnit = 1.0f;
    // A base size of 0 means the font's own size. The scaled result is rounded half up: 15 at a
    // ratio of 1.5 is 22.5 and becomes 23.
    const int32_t base = m_Settings.baseSize != 0 ? m_Settings.baseSize : font.GetOwner().m_FontSize;
    m_Size = TruncToInt(std::floor(float(base) * m_Settings.sizeRatio + 0.5f));
}

// Rounds to the nearest whole pixel, expressed in units: at 2 pixels per unit, 1.3 becomes 1.5.
float TextGenerator::Snap(float v) const
{
    if (!m_Settings.snapToPixels)
        return v;
    const float ppu = m_Settings.pixelsPerUnit;
    return std::floor(v * ppu + 0.5f) / ppu;
}

// Metrics are stored for the font's own size and scaled in proportion: 15 at font size 16 becomes
// 30 at size 32. If either size is 0, the metric is returned unscaled.
float TextGenerator::ScaleMetric(float metric, int32_t size) const
{
    const int32_t fontSize = m_Font.GetOwner().m_FontSize;
    if (size != 0 && fontSize != 0)
        return metric * float(std::min(size, kMaxMetricSize)) / float(fontSize);
    return metric;
}

float TextGenerator::Ascent(int32_t size) const { return ScaleMetric(m_Font.m_Ascent, size); }
float TextGenerator::Descent(int32_t size) const { return ScaleMetric(m_Font.m_Descent, size); }
float TextGenerator::LineSpacingAt(int32_t size) const { return ScaleMetric(m_Font.GetOwner().m_LineSpacing, size); }

bool TextGenerator::Prepare()
{
    const size_t length = m_Text.size();
    if (m_Settings.richText)
        ParseFormatTags(MarkupText{m_Text.data(), length}, m_Changes, m_Links);
    int32_t materialCount = 1;
    for (FormatChange& c : m_Changes)
    {
        // Sizes must be final before the glyph requests below, which receive these changes. A size
        // of 0 falls back to m_Size, which already includes sizeRatio.
        if (c.flags & kFormatSize)
        {
            if (c.size != 0)
                c.size = TruncToInt(m_Settings.scaleFactor * float(c.size) * m_Settings.sizeRatio);
            else
                c.size = TruncToInt(float(m_Size) * m_Settings.scaleFactor);
        }
        if (c.material >= kMaxMaterials || c.material < 0)
        {
            WarningStringMsg("Only %d materials are allowed per TextMesh.", kMaxMaterials);
            c.material = 0;
        }
        // Material indices start at 0, so an opening change with material 2 needs three lists.
        if ((c.flags & (kFormatMaterial | kFormatImage)) && (c.flags & kFormatClosing) == 0)
            materialCount = std::max(materialCount, c.material + 1);
    }
    m_MaterialCharacters.assign(size_t(materialCount), dynamic_array<int32_t>(m_Label));

    const uint16_t space = ' ';
    m_Font.RequestCharactersInTexture(&space, 1, m_Size, m_Settings.style, nullptr, m_Settings.pixelsPerUnit);
    m_Font.RequestCharactersInTexture(m_Text.data(), length, m_Size, m_Settings.style,
        m_Settings.richText ? &m_Changes : nullptr, m_Settings.pixelsPerUnit);
    float spaceAdvance = m_Font.GetCharacterAdvance(' ', m_Size, m_Settings.style, nullptr, m_Settings.pixelsPerUnit);
    // Keeps tabs from collapsing when the font reports no advance for a space.
    if (spaceAdvance == 0.0f)
        spaceAdvance = 4.0f;
    m_TabWidth = float(TruncToInt(float(m_Settings.tabSize) * spaceAdvance));

    m_CursorX = m_CursorY = 0.0f;
    // The largest float stands for "no line finished yet"; GetTextBounds tests for it.
    m_MinTop = 3.4028235e38f;
    m_MaxBottom = 0.0f;
    m_PreviousDescent = 0.0f;
    // The extra slot belongs to the line break that Generate adds after the last character.
    m_CursorPositions.resize_initialized(length + 1);
    m_Advances.resize_initialized(length + 1);
    m_Sizes.resize_initialized(length + 1);
    m_Output.resize_initialized(4 * (length + 1));
    m_Fits = true;
    return true;
}

// Gives the character a quad without area, so that quad indices keep matching character indices.
void TextGenerator::ZeroQuad(size_t i, float x, float y)
{
    TextVertex* q = Quad(i);
    for (int k = 0; k < 4; ++k)
    {
        q[k].position = Vector3f(x, y, 0.0f);
        q[k].color = ColorRGBA32();
        q[k].uv = Vector2f(0.0f, 0.0f);
    }
}

// Shifts quads and cursor positions together, through included. Each array is bounded by its own
// size.
void TextGenerator::MoveQuads(size_t from, size_t through, float dx, float dy)
{
    const size_t quads = m_Output.size() / 4;
    for (size_t k = from; k <= through && k < quads; ++k)
    {
        TextVertex* q = Quad(k);
        for (int v = 0; v < 4; ++v)
        {
            q[v].position.x += dx;
            q[v].position.y += dy;
        }
    }
    for (size_t k = from; k <= through && k < m_CursorPositions.size(); ++k)
    {
        m_CursorPositions[k].x += dx;
        m_CursorPositions[k].y += dy;
    }
}

// Applies the changes due at i and steps i over the tag characters. Setting i beyond the text
// length tells Generate that an image didn't fit.
void TextGenerator::ApplyFormatChanges(size_t& i)
{
    const size_t length = m_Text.size();
    // Uses <= because a quad's closing change carries the tag's start, which i has already passed.
    while (m_NextChange < m_Changes.size() && size_t(m_Changes[m_NextChange].start) <= i)
    {
        const FormatChange& change = m_Changes[m_NextChange++];
        const size_t appliedAt = i;
        if (change.flags & kFormatClosing)
        {
            // The bottom entry holds the base settings and must stay, since the layout reads the
            // top of the stack without checking.
            if (m_Stack.size() > 1)
                m_Stack.pop_back();
        }
        else
        {
            FormatState top = m_Stack.back();
            top.style |= change.flags & (kFormatBold | kFormatItalic);
            if (change.flags & kFormatColor)
                top.color = change.color;
            if (change.flags & kFormatSize)
                top.size = change.size;
            if (change.flags & kFormatMaterial)
                top.material = change.material;
            m_Stack.push_back(top);
            if ((change.flags & kFormatImage) && i < length)
            {
                if (!PlaceImage(i, change))
                {
                    i = length + 1;
                    return;
                }
            }
        }
        // Measured from appliedAt because PlaceImage has already advanced i by one. For a quad tag
        // of length 6 at index 10, the image takes slot 10 and slots 11 to 15 are emptied.
        const size_t end = std::min(length, appliedAt + size_t(std::max(0, change.length)));
        while (i < end)
        {
            ZeroQuad(i, m_CursorX, m_CursorY);
            m_CursorPositions[i] = Vector2f(m_CursorX, m_CursorY);
            m_Advances[i] = 0.0f;
            // Size 0 keeps tag characters from influencing the line height in FinishLine.
            m_Sizes[i] = 0.0f;
            m_Skipped.push_back(int32_t(i));
            ++i;
        }
    }
}

// Places an inline image standing on the baseline, as tall as the current size and as wide as the
// quad's aspect ratio asks. Returns false when wrapping runs out of height.
bool TextGenerator::PlaceImage(size_t& i, const FormatChange& change)
{
    const FormatState& top = m_Stack.back();
    float s = Snap(float(top.size));
    if (s == 0.0f)
        s = Snap(m_Font.GetOwner().m_FontSize != 0 ? float(m_Font.GetOwner().m_FontSize) : m_Font.m_Ascent);
    // With size 20, width 2 and height 1 the image is 40 wide. A zero height gives a zero width
    // instead of a division by zero.
    const float aspect = change.quad.height != 0.0f ? change.quad.width / change.quad.height : 0.0f;
    float w = Snap(s * (std::isfinite(aspect) ? aspect : 0.0f));
    if (!std::isfinite(w))
        w = 0.0f;
    const float cx = m_CursorX, cy = m_CursorY;
    TextVertex* q = Quad(i);
    const Rectf& r = change.quad;
    q[0].position = Vector3f(cx, cy - s, 0.0f);
    q[1].position = Vector3f(cx + w, cy - s, 0.0f);
    q[2].position = Vector3f(cx + w, cy, 0.0f);
    q[3].position = Vector3f(cx, cy, 0.0f);
    q[0].uv = Vector2f(r.x, r.y + r.height);
    q[1].uv = Vector2f(r.x + r.width, r.y + r.height);
    q[2].uv = Vector2f(r.x + r.width, r.y);
    q[3].uv = Vector2f(r.x, r.y);
    for (int k = 0; k < 4; ++k)
        q[k].color = top.color;
    m_MaterialCharacters[size_t(std::clamp(top.material, 0, int32_t(m_MaterialCharacters.size()) - 1))].push_back(
        int32_t(i));
    m_CursorPositions[i] = Vector2f(cx, cy);
    m_Advances[i] = w;
    m_Sizes[i] = s;
    // The first item after blanks starts a new word. This has to be settled before the wrap test,
    // so that WrapWord moves the right characters.
    if (m_Spaces > 0)
    {
        m_Spaces = 0;
        m_WordStart = i;
        m_WordStartX = m_CursorX;
    }
    if (m_Settings.extents.x > 0.0f && m_CursorX + w > m_Settings.extents.x && !WrapWord(i))
        return false;
    m_CursorX += w;
    m_LineWidth += w;
    m_WordWidth += w;
    ++i;
    // The character before the image must not be kerned with the one after it.
    m_PreviousChar = 0;
    return true;
}

// Returns false if the text didn't fit. When lines past the height are dropped, it stops at the
// first such line.
bool TextGenerator::Generate(uint32_t* errorWord)
{
    const size_t length = m_Text.size();
    m_Stack.clear();
    m_Stack.push_back(FormatState{m_Settings.style, m_Settings.color, m_Size, 0});
    m_NextChange = 0;
    m_PreviousChar = -1;
    m_LineStart = m_WordStart = 0;
    m_LastVisible = -1;
    m_LineWidth = m_WordWidth = m_WordStartX = 0.0f;
    m_Spaces = 0;
    m_Widest = 0.0f;
    m_FirstLine = true;
    m_Lines.clear();
    for (dynamic_array<int32_t>& list : m_MaterialCharacters)
        list.clear();
    // Runs one step past the text, where a virtual line break finishes the last line.
    for (size_t i = 0; i <= length;)
    {
        ApplyFormatChanges(i);
        if (i > length)
            return false;
        m_Sizes[i] = float(m_Stack.back().size);
        const uint16_t ch = i == length ? uint16_t('\n') : m_Text[i];
        // Records the top of the character at the current size, before any kerning moves the
        // cursor.
        m_CursorPositions[i] = Vector2f(m_CursorX, Snap(m_CursorY - Ascent(m_Stack.back().size)));
        bool ok = true;
        switch (ch)
        {
            case '\t': ok = PlaceTab(i); break;
            case ' ': PlaceSpace(i, errorWord); break;
            case '\n': ok = PlaceLineBreak(i); break;
            default: ok = PlaceGlyph(i, ch, errorWord); break;
        }
        if (!ok)
            return false;
        ++i;
    }
    return m_Fits;
}

// Writes the glyph's quad at the cursor first and tests for wrapping afterwards; WrapWord then
// moves the finished quad along with its word.
bool TextGenerator::PlaceGlyph(size_t i, uint16_t ch, uint32_t* errorWord)
{
    const FormatState& top = m_Stack.back();
    const float ppu = m_Settings.pixelsPerUnit;
    Rectf vert, uv;
    bool flipped = false;
    m_Font.GetCharacterRenderInfo(ch, top.size, top.style, errorWord, vert, uv, flipped, ppu);
    const float advance = Snap(m_Font.GetCharacterAdvance(ch, top.size, top.style, errorWord, ppu));
    m_Advances[i] = advance;
    // A glyph without width still spans its advance, which gives AlignLine usable edges when it
    // aligns by geometry.
    if (vert.width == 0.0f)
        vert = Rectf(vert.x, vert.y, advance, 0.0f);
    // Glyph rectangles have y growing upwards, so the signs are flipped for the layout.
    float left = vert.x, right = vert.x + vert.width, topEdge = -vert.y, bottom = -(vert.y + vert.height);
    if (m_Settings.snapToPixels)
    {
        left = Snap(left);
        right = Snap(right);
        topEdge = Snap(topEdge);
        bottom = std::floor(0.5f - (vert.y + vert.height) * ppu) / ppu;
    }
    if (m_Font.HasKerning() && m_PreviousChar != -1)
    {
        float offset = 0.0f;
        if (m_Font.FindKerning(uint16_t(m_PreviousChar), ch, offset))
        {
            const int32_t fontSize = m_Font.GetOwner().m_FontSize;
            // Kerning offsets are stored for the font's own size: -2 at font size 16 becomes -4 at
            // size 32.
            if (m_Size != 0 && top.size != 0 && fontSize != 0)
                offset *= float(top.size) / float(fontSize);
            offset = Snap(offset);
            m_CursorX += offset;
            m_LineWidth += offset;
            m_WordWidth += offset;
        }
    }
    // Without padding around the glyphs, the quad grows by half a pixel on each side and its
    // texture area by half a texel. On a texture 256 wide, uv.x moves by 1/512 and the width grows
    // by 1/256. A missing or empty texture skips this, which avoids dividing by zero.
    if (m_Font.m_CharacterPadding == 0)
    {
        Object* o = Object::IDToPointer(m_Font.GetOwner().GetTexture());
        Texture* texture = o != nullptr && o->Is(Texture::GetTypeStatic()) ? static_cast<Texture*>(o) : nullptr;
        if (texture != nullptr && texture->GetDataWidth() > 0 && texture->GetDataHeight() > 0)
        {
            const float half = 0.5f / ppu;
            left -= half;
            right += half;
            topEdge -= half;
            bottom += half;
            // Texture rectangles may have negative extents; the sign makes them grow outwards in
            // either direction.
            const float su = uv.width < 0.0f ? -1.0f : 1.0f, sv = uv.height < 0.0f ? -1.0f : 1.0f;
            const float tw = float(texture->GetDataWidth()), th = float(texture->GetDataHeight());
            uv.x -= su / (2.0f * tw);
            uv.width += su / tw;
            uv.y -= sv / (2.0f * th);
            uv.height += sv / th;
        }
    }
    const float cx = m_CursorX, cy = m_CursorY;
    TextVertex* q = Quad(i);
    q[0].position = Vector3f(cx + left, cy + topEdge, 0.0f);
    q[1].position = Vector3f(cx + right, cy + topEdge, 0.0f);
    q[2].position = Vector3f(cx + right, cy + bottom, 0.0f);
    q[3].position = Vector3f(cx + left, cy + bottom, 0.0f);
    q[1].uv = Vector2f(uv.x + uv.width, uv.y + uv.height);
    q[3].uv = Vector2f(uv.x, uv.y);
    q[0].uv = Vector2f(uv.x, uv.y + uv.height);
    q[2].uv = Vector2f(uv.x + uv.width, uv.y);
    // Swapping two opposite corners transposes the image, for glyphs stored turned in the texture.
    if (flipped)
        std::swap(q[0].uv, q[2].uv);
    for (int k = 0; k < 4; ++k)
        q[k].color = top.color;
    m_MaterialCharacters[size_t(std::clamp(top.material, 0, int32_t(m_MaterialCharacters.size()) - 1))].push_back(
        int32_t(i));
    if (m_Spaces > 0)
    {
        m_Spaces = 0;
        m_WordStart = i;
        m_WordStartX = m_CursorX;
    }
    // A width of 0 or less turns wrapping off.
    if (m_Settings.extents.x > 0.0f && m_CursorX + advance > m_Settings.extents.x && !WrapWord(i))
        return false;
    m_CursorX += advance;
    m_LineWidth += advance;
    m_WordWidth += advance;
    m_PreviousChar = ch;
    return true;
}

// A space never wraps, so trailing spaces may run past the width. Its quad has width but no
// height, and it enters no material list.
void TextGenerator::PlaceSpace(size_t i, uint32_t* errorWord)
{
    const FormatState& top = m_Stack.back();
    const float advance =
        Snap(m_Font.GetCharacterAdvance(' ', top.size, top.style, errorWord, m_Settings.pixelsPerUnit));
    ZeroQuad(i, m_CursorX, m_CursorY);
    Quad(i)[1].position.x = Quad(i)[2].position.x = m_CursorX + advance;
    m_Advances[i] = advance;
    // Remembers the character before the run of blanks, so that a line wrapped here is aligned
    // without its trailing spaces.
    if (m_Spaces == 0)
        m_LastVisible = int64_t(i) - 1;
    ++m_Spaces;
    m_LineWidth += advance;
    m_WordWidth = 0.0f;
    m_CursorX += advance;
}

// Moves the cursor to the next tab stop. A tab counts as a blank, so the next glyph starts a new
// word.
bool TextGenerator::PlaceTab(size_t i)
{
    if (m_Spaces == 0)
        m_LastVisible = int64_t(i);
    ++m_Spaces;
    float k = 0.0f, newX = m_CursorX;
    // A zero tab width (tab size 0) places the tab without moving the cursor.
    if (m_TabWidth > 0.0f)
    {
        // The stop lies strictly beyond the cursor: with a tab width of 16, both 16 and 20 move to
        // 32.
        k = std::floor(m_CursorX / m_TabWidth) + 1.0f;
        newX = Snap(k * m_TabWidth);
    }
    m_Advances[i] = newX - m_CursorX;
    m_CursorX = newX;
    m_LineWidth = newX;
    ZeroQuad(i, m_CursorX, m_CursorY);
    m_WordWidth = 0.0f;
    if (m_Settings.extents.x > 0.0f && k * m_TabWidth > m_Settings.extents.x)
        return WrapWord(i);
    return true;
}

bool TextGenerator::PlaceLineBreak(size_t i)
{
    ZeroQuad(i, m_CursorX, m_CursorY);
    m_Advances[i] = 0.0f;
    // Unlike a wrapped line, a line ended by a break is aligned with its trailing spaces included.
    AlignLine(m_LineStart, int64_t(i) - 1, i);
    m_Widest = std::max(m_Widest, m_LineWidth);
    float h = 0.0f;
    // The range includes the break itself, whose recorded size gives an empty line its height.
    if (!FinishLine(m_LineStart, i + 1, h))
        return false;
    m_CursorX = 0.0f;
    m_LineWidth = 0.0f;
    m_WordWidth = 0.0f;
    m_Spaces = 0;
    m_LineStart = m_WordStart = i + 1;
    m_LastVisible = int64_t(i) + 1;
    return true;
}

// Ends the line before the current word and carries that word, through character i, to the next
// line. The caller adds i's advance afterwards. If a word starts at 80, the cursor is at 95 and
// the limit is 100, an advance of 10 wraps and leaves the cursor at 15.
bool TextGenerator::WrapWord(size_t i)
{
    // The word fills the line from its start, so it is split before i and the text counts as not
    // fitting.
    if (m_WordStart == m_LineStart)
    {
        m_WordStart = i;
        m_WordWidth = 0.0f;
        m_WordStartX = m_CursorX;
        m_LastVisible = int64_t(i) - 1;
        m_Fits = false;
    }
    // Stops short of the carried word, which must keep its unaligned position until its own line
    // ends. The test for 0 prevents the index from wrapping around.
    AlignLine(m_LineStart, m_LastVisible, m_WordStart == 0 ? 0 : m_WordStart - 1);
    m_Widest = std::max(m_Widest, m_WordStartX);
    float h = 0.0f;
    if (!FinishLine(m_LineStart, m_WordStart, h))
        return false;
    // The word was written against the old m_CursorY; h brings it to the one FinishLine has just
    // set.
    MoveQuads(m_WordStart, i, -m_WordStartX, h);
    m_CursorX -= m_WordStartX;
    m_LineWidth = m_WordWidth;
    m_WordStartX = 0.0f;
    m_LineStart = m_WordStart;
    m_LastVisible = int64_t(m_WordStart);
    return true;
}

// Moves the characters from a up to, but not including, b down to their baseline, sized by the
// largest among them. It returns false after cutting the output back to a, when the line passes
// the height and such lines aren't kept.
bool TextGenerator::FinishLine(size_t a, size_t b, float& advance)
{
    float largest = 0.0f;
    for (size_t k = a; k < b && k < m_Sizes.size(); ++k)
        largest = std::max(largest, m_Sizes[k]);
    const int32_t f = TruncToInt(largest);
    const float A = Snap(Ascent(f)), D = Snap(Descent(f)), L = Snap(LineSpacingAt(f));
    const float leading = L - (A - D);
    // The first baseline lies one ascent below the top. With A = 15, D = -3 and L = 20, leading is
    // 2, and after a line of the same size h is 2 + 15 + 3 = 20 at line spacing 1.
    float h = m_FirstLine ? A : Snap(m_Settings.lineSpacing * (leading + A - m_PreviousDescent));
    m_FirstLine = false;
    // The test protects b - 1 when the range is empty at index 0.
    if (b > a)
        MoveQuads(a, b - 1, 0.0f, h);
    m_CursorY += h;
    advance = h;
    const float bottom = m_CursorY - D;
    // Unlike the width, a height of 0 is a real limit.
    if (bottom > m_Settings.extents.y)
    {
        m_Fits = false;
        if (!m_Settings.keepLinesPastHeight)
        {
            m_Output.resize_uninitialized(std::min(m_Output.size(), 4 * a));
            m_CursorPositions.resize_uninitialized(std::min(m_CursorPositions.size(), a));
            m_Advances.resize_uninitialized(std::min(m_Advances.size(), a));
            m_Sizes.resize_uninitialized(std::min(m_Sizes.size(), a));
            // The material lists are filtered in place to match, so that no entry points past the
            // shortened output.
            for (dynamic_array<int32_t>& list : m_MaterialCharacters)
            {
                size_t kept = 0;
                for (size_t k = 0; k < list.size(); ++k)
                    if (size_t(list[k]) < a)
                        list[kept++] = list[k];
                list.resize_uninitialized(kept);
            }
            return false;
        }
    }
    if (!m_Settings.alignByGeometry)
    {
        float top = m_CursorY - A;
        if (m_Font.m_UseLegacyBoundsCalculation)
            top -= leading;
        m_MinTop = std::min(m_MinTop, top);
        m_MaxBottom = std::max(m_MaxBottom, bottom);
    }
    else
    {
        const size_t quads = m_Output.size() / 4;
        for (size_t k = a; k < b && k < quads; ++k)
            for (int v = 0; v < 4; ++v)
            {
                m_MinTop = std::min(m_MinTop, Quad(k)[v].position.y);
                m_MaxBottom = std::max(m_MaxBottom, Quad(k)[v].position.y);
            }
    }
    m_PreviousDescent = D;
    TextLineInfo line;
    line.startCharIdx = int32_t(a);
    line.height = TruncToInt(LineSpacingAt(f));
    line.topY = m_CursorY - A;
    line.leading = leading;
    m_Lines.push_back(line);
    return true;
}

// Aligns the line about x = 0, measuring from a to lastVisible but moving everything up to
// through. A line with nothing visible stays where it is.
void TextGenerator::AlignLine(size_t a, int64_t lastVisible, size_t through)
{
    if (lastVisible < int64_t(a) || size_t(lastVisible) >= m_CursorPositions.size())
        return;
    const size_t v = size_t(lastVisible);
    float left, right;
    if (!m_Settings.alignByGeometry)
    {
        left = m_CursorPositions[a].x;
        right = m_CursorPositions[v].x + m_Advances[v];
    }
    else
    {
        left = Quad(a)[0].position.x;
        right = Quad(v)[1].position.x;
    }
    float offset;
    // A line from 0 to 50 stays put for 0, spans -25 to 25 for 1 and -50 to 0 for 2.
    switch (m_Settings.alignment)
    {
        case 0: offset = Snap(-left); break;
        case 1: offset = Snap(-(left + right) / 2.0f); break;
        case 2: offset = Snap(-right); break;
        default: return;
    }
    MoveQuads(a, through, offset, 0.0f);
}

// Groups the quads by material, in text order within each group. Characters in no list, such as
// spaces, breaks and tags, are dropped, so quad indices no longer match character indices
// afterwards.
void TextGenerator::OrderQuadsByMaterial()
{
    dynamic_array<TextVertex> ordered(m_Output.get_memory_label());
    const size_t quads = m_Output.size() / 4;
    for (const dynamic_array<int32_t>& list : m_MaterialCharacters)
        for (int32_t k : list)
            if (size_t(k) < quads)
                for (int v = 0; v < 4; ++v)
                    ordered.push_back(m_Output[4 * size_t(k) + size_t(v)]);
    m_Output.swap(ordered);
}

// Generate appends to m_Skipped without clearing it. The link rectangles can be built after the
// reordering because they use cursor positions and advances, not quads.
bool TextGenerator::GenerateWithLinks()
{
    m_Skipped.clear();
    const bool fits = Generate(nullptr);
    OrderQuadsByMaterial();
    BuildLinkRects();
    return fits;
}

// Builds one or more rectangles per link, splitting it where the recorded y changes. The height
// comes from the font's own size, whatever sizes the text uses.
void TextGenerator::BuildLinkRects()
{
    m_LinkRects.clear();
    const float H = std::floor(LineSpacingAt(m_Font.GetOwner().m_FontSize) + 0.5f);
    const size_t count = m_CursorPositions.size();
    for (const LinkRange& link : m_Links)
    {
        // Also skips links that reach into lines FinishLine has cut off.
        if (link.first < 0 || link.last < link.first || size_t(link.last) >= count)
            continue;
        size_t first = size_t(link.first);
        const size_t last = size_t(link.last);
        while (m_CursorPositions[first].y != m_CursorPositions[last].y)
        {
            // The last index of the run on the first character's line.
            size_t lo = first, hi = last;
            // lo keeps the y of first while hi keeps a different one, so the search ends with the
            // two adjacent. first then moves past lo, and the outer loop advances each time.
            while (hi - lo > 1)
            {
                const size_t mid = (lo + hi) / 2;
                if (m_CursorPositions[mid].y == m_CursorPositions[first].y)
                    lo = mid;
                else
                    hi = mid;
            }
            const size_t end = lo;
            m_LinkRects.push_back(Rectf(m_CursorPositions[first].x, m_CursorPositions[first].y,
                m_CursorPositions[end].x - m_CursorPositions[first].x + m_Advances[end], H));
            first = end + 1;
        }
        m_LinkRects.push_back(Rectf(m_CursorPositions[first].x, m_CursorPositions[first].y,
            m_CursorPositions[last].x - m_CursorPositions[first].x + m_Advances[last], H));
    }
}

// The x origin follows the alignment: a width of 50 starts at 0, -25 or -50. Any other alignment
// value gives a width of 0.
Rectf TextGenerator::GetTextBounds() const
{
    // If no line was finished, top and height are both 0.
    const float top = m_MinTop == 3.4028235e38f ? 0.0f : Snap(m_MinTop);
    const float bottom = m_MinTop == 3.4028235e38f ? 0.0f : Snap(m_MaxBottom);
    const float height = bottom - top;
    const float w = Snap(m_Widest);
    switch (m_Settings.alignment)
    {
        case 0: return Rectf(0.0f, top, w, height);
        case 1: return Rectf(-Snap(w / 2.0f), top, w, height);
        case 2: return Rectf(-w, top, std::fabs(w), height);
        default: return Rectf(0.0f, top, 0.0f, height);
    }
}
} // namespace TextRendering
