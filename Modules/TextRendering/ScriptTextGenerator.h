#pragma once
// The native side of the script text generator the UI framework lays text out
// with: best-fit font sizing, anchoring in a rectangle, and the results kept as
// UI vertices, character records and line records until the next population.
#include <cstdint>

#include "Modules/TextRendering/TextGenerator.h"
#include "Runtime/Math/Vector4.h"

namespace TextRendering
{
class Font;

// The UI vertex record of the script side.
struct UIVertex
{
    Vector3f position;
    Vector3f normal;
    Vector4f tangent;
    ColorRGBA32 color;
    Vector2f uv0, uv1, uv2, uv3;
};

struct UICharInfo
{
    Vector2f cursorPos;
    float charWidth;
};

struct TextGenerationSettings
{
    ColorRGBA32 color = ColorRGBA32(0, 0, 0, 255);
    int32_t fontSize = 0;
    float scaleFactor = 1.0f;
    float lineSpacing = 1.0f;
    int32_t fontStyle = 0;
    bool richText = true;
    bool resizeTextForBestFit = false;
    int32_t resizeTextMinSize = 10;
    int32_t resizeTextMaxSize = 40;
    int32_t verticalOverflow = 0;
    int32_t horizontalOverflow = 0;
    bool updateBounds = false;
    int32_t textAnchor = 0;
    Vector2f generationExtents;
    Vector2f pivot;
    bool generateOutOfBounds = false;
    bool alignByGeometry = false;
};

enum TextGeneratorError : uint32_t
{
    kTextErrorSize = 1,
    kTextErrorStyle = 2,
    kTextErrorNoFont = 4,
};

struct NativeTextGenerator
{
    dynamic_array<UIVertex> vertices = dynamic_array<UIVertex>(kMemFont);
    dynamic_array<UICharInfo> characters = dynamic_array<UICharInfo>(kMemFont);
    dynamic_array<TextLineInfo> lines = dynamic_array<TextLineInfo>(kMemFont);
    bool valid = false;
    Vector2f extentsUsed;
    // The font size of the final layout pass (best fit's result).
    int32_t fontSizeUsed = 0;

    bool Populate(const uint16_t* text, size_t length, Font* font, const TextGenerationSettings& settings,
        uint32_t& errorWord);
};

// Offset that places text bounds (x, y, w, h) for the anchor and pivot in extents.
Vector3f AnchorOffset(Vector2f extents, const Rectf& bounds, int32_t anchor, Vector2f pivot);
} // namespace TextRendering
