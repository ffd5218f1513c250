/*
 * Turns a string and its settings into UI vertices, character records and line records placed
 * around a pivot. Populate scales the sizes and extents, repeats the layout while best fit narrows
 * the font size, and converts only the last pass. AnchorOffset gives the one shift added to all
 * three kinds of record, whose y is then negated. Without a font Populate stops early, leaving
 * valid false and the earlier records untouched.
 */
#include "Modules/TextRendering/ScriptTextGenerator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Modules/TextRendering/Public/Font.h"

namespace TextRendering
{
namespace
{
constexpr int32_t kMaxSize = 500;
constexpr float kLargest = 3.4028235e38f;

// Floors to an int that is at most kMaxSize: 12.7 gives 12 and 900 gives 500. The negated
// comparison also catches NaN, which becomes 0; casting it or an out-of-range float would be
// undefined.
int32_t FloorCapped(float v)
{
    const float f = std::floor(v);
    if (!(f < float(kMaxSize)))
        return f != f ? 0 : kMaxSize;
    if (f < -2147483520.0f)
        return std::numeric_limits<int32_t>::min();
    return int32_t(f);
}
} // namespace

Vector3f AnchorOffset(Vector2f extents, const Rectf& bounds, int32_t anchor, Vector2f pivot)
{
    const float w = extents.x, h = extents.y;
    float x, y;
    if (anchor < 0 || anchor > 8)
    {
        // An anchor outside 0 to 8 places the text by the pivot alone and ignores its bounds.
        x = -pivot.x * w;
        y = -(1.0f - pivot.y) * h;
    }
    else
    {
        // Anchors count row by row, so 5 is the right column of the middle row. For extents 100 by
        // 40, bounds at y 0 of height 20, anchor 4 and a centred pivot, x is 50 - 50 = 0 and y is
        // 10 - 20 = -10.
        const int32_t column = anchor % 3, row = anchor / 3;
        x = column == 0 ? 0.0f : column == 1 ? w / 2.0f : w;
        x -= pivot.x * w;
        y = row == 0 ? -bounds.y : row == 1 ? (h - bounds.height) / 2.0f - bounds.y : h - (bounds.y + bounds.height);
        y -= (1.0f - pivot.y) * h;
    }
    return Vector3f(std::floor(x + 0.5f), std::floor(y + 0.5f), 0.0f);
}

bool NativeTextGenerator::Populate(const uint16_t* text, size_t length, Font* font,
    const TextGenerationSettings& settings, uint32_t& errorWord)
{
    errorWord = 0;
    valid = false;
    if (font == nullptr || font->GetImpl() == nullptr)
    {
        errorWord = kTextErrorNoFont;
        return false;
    }
    FontImpl& impl = *font->GetImpl();
    const float scale = settings.scaleFactor;
    const float W = settings.generationExtents.x * scale + 0.0001f;
    const float H = settings.generationExtents.y * scale + 0.0001f;
    const bool unboundedWidth = settings.horizontalOverflow == 1, unboundedHeight = settings.verticalOverflow == 1;
    // With both directions free to overflow there is nothing to fit into, so the search is off.
    const bool bestFit = settings.resizeTextForBestFit && !(unboundedWidth && unboundedHeight);
    int32_t size = settings.fontSize;
    if (size == 0 && impl.IsDynamic())
        size = font->m_FontSize;
    const int32_t s0 = FloorCapped(float(size) * scale);
    int32_t lo = FloorCapped(float(settings.resizeTextMinSize) * scale);
    int32_t hi = FloorCapped(float(std::max(settings.resizeTextMinSize, settings.resizeTextMaxSize)) * scale);
    int32_t E = s0;
    if (bestFit)
        E = s0 < lo ? lo : std::min(s0, hi);

    dynamic_array<TextVertex> layout(kMemTempAlloc);
    int32_t F = E;
    for (;;)
    {
        TextGeneratorSettings s;
        s.color = settings.color;
        s.baseSize = E;
        s.extents = Vector2f(unboundedWidth ? kLargest : W, unboundedHeight ? kLargest : H);
        s.richText = settings.richText;
        s.style = settings.fontStyle;
        s.scaleFactor = scale;
        s.lineSpacing = settings.lineSpacing;
        s.pixelsPerUnit = 1.0f;
        // The layout keeps E as its base size and scales by this ratio: E 40 and F 25 give 0.625.
        // A base of 0 would divide by zero.
        s.sizeRatio = E != 0 ? float(F) / float(E) : 1.0f;
        // Keeps the column in 0 to 2 for negative anchors too: -1 gives 2.
        s.alignment = ((settings.textAnchor % 3) + 3) % 3;
        s.tabSize = 4;
        s.snapToPixels = true;
        s.keepLinesPastHeight = settings.generateOutOfBounds;
        s.alignByGeometry = settings.alignByGeometry;
        layout.clear();
        TextGenerator generator(text, length, impl, s, layout, kMemTempAlloc);
        generator.Prepare();
        const bool fits = generator.Generate(&errorWord);
        // Binary search for the largest fitting size. With range 10 to 40 and a first try of 14
        // that fits, the next is (14 + 40 + 1) / 2 = 27; if that fails, hi is 26 and the next is
        // 20. Rounding up makes the range shrink when lo and hi are neighbours. If nothing fits,
        // the final pass runs at the minimum.
        if (bestFit && lo < hi)
        {
            if (fits)
                lo = F;
            else
                hi = F - 1;
            F = (lo + hi + 1) / 2;
            continue;
        }
        // Final pass.
        fontSizeUsed = generator.GetFontSize();
        const Rectf bounds = generator.GetTextBounds();
        extentsUsed = Vector2f(W, H);
        if (settings.updateBounds && unboundedWidth)
            extentsUsed.x = bounds.width;
        if (settings.updateBounds && unboundedHeight)
            extentsUsed.y = bounds.height;
        if (fits)
            generator.OrderQuadsByMaterial();
        const Vector3f offset = AnchorOffset(extentsUsed, bounds, settings.textAnchor, settings.pivot);
        vertices.clear();
        for (const TextVertex& v : layout)
        {
            UIVertex u;
            u.position = Vector3f(v.position.x + offset.x, -(v.position.y + offset.y), v.position.z + offset.z);
            u.normal = Vector3f(0.0f, 0.0f, -1.0f);
            u.tangent = Vector4f(1.0f, 0.0f, 0.0f, -1.0f);
            u.color = v.color;
            u.uv0 = v.uv;
            u.uv1 = u.uv2 = u.uv3 = Vector2f(0.0f, 0.0f);
            vertices.push_back(u);
        }
        characters.clear();
        const dynamic_array<Vector2f>& positions = generator.GetCursorPositions();
        for (size_t k = 0; k < positions.size(); ++k)
            characters.push_back(UICharInfo{Vector2f(positions[k].x + offset.x, -(positions[k].y + offset.y)),
                generator.GetAdvances()[k]});
        lines.clear();
        for (TextLineInfo line : generator.GetLines())
        {
            line.topY = -(line.topY + offset.y);
            lines.push_back(line);
        }
        break;
    }
    valid = true;
    return true;
}
} // namespace TextRendering
