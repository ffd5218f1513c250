#pragma once
// Laid-out text kept for reuse: one generator per set of settings in an
// engine-wide cache, evicted when unused for its frames to live and flushed
// whenever a font texture is rebuilt (its texture coordinates are then stale).
#include <cstdint>

#include "Modules/TextRendering/TextGenerator.h"
#include "Runtime/Core/Containers/String.h"

class GfxDevice;
struct GfxBuffer;

namespace TextRendering
{
class FontImpl;

struct TextMeshGenerator
{
    TextMeshGenerator() = default;
    TextMeshGenerator(const TextMeshGenerator&) = delete;
    TextMeshGenerator& operator=(const TextMeshGenerator&) = delete;
    // Deletes the static buffers through the device that made them.
    ~TextMeshGenerator();

    dynamic_array<TextVertex> vertices = dynamic_array<TextVertex>(kMemFont);
    dynamic_array<int32_t> quadCounts = dynamic_array<int32_t>(kMemFont);
    int32_t font = 0;
    Rectf bounds;
    int32_t anchor = 0;
    bool snapToPixels = false;
    float wrapWidth = 0.0f;
    int32_t alignment = 0;
    float lineSpacing = 1.0f;
    float tabSize = 4.0f;
    bool richText = true;
    int32_t fontSize = 0;
    float pixelsPerUnit = 1.0f;
    int32_t fontStyle = 0;
    ColorRGBA32 color;
    dynamic_array<uint16_t> text = dynamic_array<uint16_t>(kMemFont);
    dynamic_array<int32_t> skipped = dynamic_array<int32_t>(kMemFont);
    dynamic_array<Vector2f> cursorPositions = dynamic_array<Vector2f>(kMemFont);
    dynamic_array<Rectf> linkRects = dynamic_array<Rectf>(kMemFont);
    int32_t lastUsedFrame = 0;
    int32_t framesToLive = 0;
    // Text drawn a second time gets static buffers of its own (all vertices, 16-bit quad indices).
    bool drawnBefore = false;
    GfxBuffer* vertexBuffer = nullptr;
    GfxBuffer* indexBuffer = nullptr;
    GfxDevice* bufferDevice = nullptr;
};

TextMeshGenerator& GetTextMeshGenerator(const uint16_t* text, size_t length, FontImpl* font, int32_t anchor,
    int32_t alignment, bool richText, bool snapToPixels, ColorRGBA32 color, int32_t fontSize, float wrapWidth,
    float tabSize, float lineSpacing, float pixelsPerUnit, int32_t fontStyle, int32_t framesToLive);
void FlushTextMeshGenerators();
void EvictUnusedTextMeshGenerators();
size_t GetTextMeshGeneratorCount();

// 6 indices per quad after `indices`, for quads counted from `firstVertex`;
// false (and the 64K-vertex error) when they would pass vertex 65536.
bool AppendQuadIndices(const dynamic_array<int32_t>& quadCounts, dynamic_array<uint16_t>& indices,
    uint32_t firstVertex);

// Draws the quads of one material: from the static buffers once the text was
// drawn before, else copied through the device's dynamic vertex buffer. The
// vertex declaration holds the channels of `channelMask` (bit per shader
// channel) present in the text vertex: position, colour and uv.
void DrawTextMeshGenerator(TextMeshGenerator& generator, GfxDevice& device, uint32_t channelMask, int32_t materialIndex);

Vector2f TextOriginForAnchor(const TextMeshGenerator& generator, const Rectf& rect);
Vector2f GetTextOffset(const TextMeshGenerator& generator, const Rectf& rect);
Vector2f GetCursorPosition(const TextMeshGenerator& generator, const Rectf& rect, int32_t index);
int32_t GetCursorIndexAtPosition(const TextMeshGenerator& generator, const Rectf& rect, Vector2f point);
core::string GetSelectedText(const TextMeshGenerator& generator, int32_t start, int32_t end);
dynamic_array<Rectf> GetLinkRects(const TextMeshGenerator& generator, const Rectf& rect);
} // namespace TextRendering
