#pragma once
// The built-in text for other modules without linking them to it: one object
// implementing ITextRendering, published at module start-up, and the text mesh
// generator cache hooked into the frame and scene-load events.
#include <cstdint>

#include "Modules/TextRendering/Public/TextMeshGenerator.h"

struct ModuleCallbackTable;

namespace TextRendering
{
class Font;

class ITextRendering
{
public:
    virtual TextMeshGenerator& GetTextMeshGenerator(const uint16_t* text, size_t length, Font* font, int32_t anchor,
        int32_t alignment, bool richText, bool snapToPixels, ColorRGBA32 color, int32_t fontSize, float wrapWidth,
        float tabSize, float lineSpacing, float pixelsPerUnit, int32_t style, int32_t framesToLive) = 0;
    virtual Vector2f GetCursorPosition(const TextMeshGenerator& generator, const Rectf& rect, int32_t index) = 0;
    virtual int32_t GetCursorIndexAtPosition(const TextMeshGenerator& generator, const Rectf& rect, Vector2f point) = 0;
    virtual void FlushTextMeshGenerators() = 0;
    virtual int32_t CharacterIndexAtOffset(Font* font, const uint16_t* text, size_t length, int32_t fontSize,
        int32_t style, float offset) = 0;
    virtual core::string GetSelectedText(const TextMeshGenerator& generator, int32_t first, int32_t second) = 0;
    virtual dynamic_array<Rectf> GetLinkRects(const TextMeshGenerator& generator, const Rectf& rect) = 0;

protected:
    ~ITextRendering() = default;
};

// Null before the module starts and after it is cleaned up.
ITextRendering* GetTextRenderingInterface();

void InitializeTextRenderingModule();
void CleanupTextRenderingModule();
void RegisterTextRenderingModule(ModuleCallbackTable& table);
} // namespace TextRendering
