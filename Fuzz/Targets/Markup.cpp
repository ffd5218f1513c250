// Rich-text markup: the text is parsed for tags, then laid out with the built-in
// font (wrapped, height-limited, best fit off) as the text mesh generator does.
// The first byte picks the wrap width and alignment; the rest is UTF-16 text.
#include <vector>

#include "Fuzz/FuzzFonts.h"
#include "Modules/TextRendering/Public/DynamicFontFreeType.h"
#include "Modules/TextRendering/Public/Font.h"
#include "Modules/TextRendering/Public/TextMeshGenerator.h"
#include "Modules/TextRendering/TextFormatting.h"
#include "Modules/TextRendering/TextGenerator.h"
#include "Runtime/Graphics/Texture2D.h"

namespace
{
// Process-lifetime font and its texture, made once; held here so they stay reachable.
TextRendering::Font* s_Font = nullptr;
Texture2D* s_FontTexture = nullptr;
}

SEDGE_FUZZ_INIT(Markup)
{
    StartFuzzFonts();
    const std::vector<uint8_t>& bytes = BuiltinFontFileBytes();
    s_Font = Object::Produce<TextRendering::Font>();
    s_Font->Reset();
    s_FontTexture = TextRendering::MakeDynamicFont(*s_Font, bytes.data(), bytes.size(), "Liberation Sans", 16);
    s_Font->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
}

SEDGE_FUZZ_TARGET(Markup)
{
    if (size < 1 || s_Font == nullptr)
        return 0;
    std::vector<uint16_t> text((size - 1) / 2);
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = uint16_t(data[1 + 2 * i] | (data[2 + 2 * i] << 8));
    dynamic_array<TextRendering::FormatChange> changes(kMemTempAlloc);
    dynamic_array<TextRendering::LinkRange> links(kMemTempAlloc);
    TextRendering::ParseFormatTags(TextRendering::MarkupText{text.data(), text.size()}, changes, links);

    TextRendering::TextGeneratorSettings settings;
    settings.extents = Vector2f(float(data[0] & 0x3F) * 8.0f, (data[0] & 0x40) ? 60.0f : 3.4028235e38f);
    settings.alignment = (data[0] >> 6) & 3;
    settings.snapToPixels = (data[0] & 1) != 0;
    settings.keepLinesPastHeight = (data[0] & 2) != 0;
    dynamic_array<TextRendering::TextVertex> vertices(kMemTempAlloc);
    TextRendering::TextGenerator generator(text.data(), text.size(), *s_Font->GetImpl(), settings, vertices, kMemTempAlloc);
    generator.Prepare();
    generator.GenerateWithLinks();
    generator.GetTextBounds();
    TextRendering::TextMeshGenerator& g = TextRendering::GetTextMeshGenerator(text.data(), text.size(),
        s_Font->GetImpl(), data[0] % 10, 3, true, true, ColorRGBA32(255, 255, 255, 255), 0, settings.extents.x, 4.0f,
        1.0f, 1.0f, 0, 0);
    TextRendering::GetCursorIndexAtPosition(g, Rectf(0, 0, 100, 100), Vector2f(10, 10));
    TextRendering::GetSelectedText(g, 0, int32_t(text.size()));
    TextRendering::GetLinkRects(g, Rectf(0, 0, 100, 100));
    TextRendering::FlushTextMeshGenerators();
    return 0;
}
