#pragma once
// Rich-text markup: tags in the text become format changes (bold, italic,
// colour, size, material, inline image) and link ranges. The tags stay in the
// text; the layout skips their characters. Badly nested markup is shown as is.
#include <cstddef>
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"

namespace TextRendering
{
enum FormatFlags : int32_t
{
    kFormatBold = 1,
    kFormatItalic = 2,
    kFormatColor = 4,
    kFormatSize = 8,
    kFormatMaterial = 0x10,
    kFormatImage = 0x20,
    kFormatClosing = 0x8000,
};

struct FormatChange
{
    int32_t start = 0;
    int32_t length = 0;
    ColorRGBA32 color = ColorRGBA32(255, 255, 255, 255);
    int32_t size = 0;
    int32_t material = 0;
    Rectf quad = Rectf(0, 0, 1, 1);
    int32_t flags = 0;
};

struct LinkRange
{
    int32_t first = 0;
    int32_t last = 0;
};

struct MarkupText
{
    const uint16_t* chars;
    size_t length;
};

void ParseFormatTags(MarkupText text, dynamic_array<FormatChange>& changes, dynamic_array<LinkRange>& links);
int MatchTagName(MarkupText text, size_t& position, bool& closing);
int MatchAttributeName(MarkupText text, size_t& position);
core::string ParseTagValue(MarkupText text, size_t& position, bool stopAtSpace);
void ParseQuadAttributes(MarkupText text, size_t& position, FormatChange& change);
bool ValidateFormatChanges(const dynamic_array<FormatChange>& changes);
} // namespace TextRendering
