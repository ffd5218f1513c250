#pragma once
// Shared pieces of the text tests: the built-in Liberation Sans made as the data
// builder makes it, installed as the default font, and the objects a test made
// destroyed at its end.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Modules/TextRendering/Public/DynamicFontFreeType.h"
#include "Modules/TextRendering/Public/Font.h"
#include "Modules/TextRendering/Public/TextMeshGenerator.h"
#include "Modules/TextRendering/TextGenerator.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/GameObjectUtility.h"

namespace texttest
{
inline const std::vector<uint8_t>& LiberationSansBytes()
{
    static const std::vector<uint8_t> bytes = [] {
        std::ifstream in(SEDGE_DEFAULT_FONT_FILE, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

// The test font with its glyph locations pointing into the middle of other glyphs'
// data (a damaged "loca" table): a glyph read from there asks for a bitmap far
// beyond the largest font texture.
inline std::vector<uint8_t> LiberationSansWithShiftedGlyphLocations()
{
    std::vector<uint8_t> bytes = LiberationSansBytes();
    uint32_t loca = 0, entry = 0;
    const uint32_t tables = (uint32_t(bytes[4]) << 8) | bytes[5];
    for (uint32_t i = 0; i < tables; ++i)
        if (std::memcmp(&bytes[12 + 16 * i], "loca", 4) == 0)
        {
            entry = 12 + 16 * i;
            loca = (uint32_t(bytes[entry + 8]) << 24) | (uint32_t(bytes[entry + 9]) << 16) | (uint32_t(bytes[entry + 10]) << 8) |
                   bytes[entry + 11];
        }
    if (loca == 0)
        return {};
    const uint8_t moved[] = {0x00, 0x00, 0x0A, 0x00};
    std::memcpy(&bytes[loca + 657], moved, 4);
    bytes[loca + 28] = 0x5D;
    bytes[loca + 29] = 0xFF;
    // The table read from 340 bytes on: every location off by 85 glyphs.
    const uint32_t shifted = loca + 340;
    const uint8_t at[] = {uint8_t(shifted >> 24), uint8_t(shifted >> 16), uint8_t(shifted >> 8), uint8_t(shifted)};
    std::memcpy(&bytes[entry + 8], at, 4);
    return bytes;
}

inline std::vector<uint16_t> U16(const char* text)
{
    std::vector<uint16_t> out;
    for (const char* p = text; *p != 0; ++p)
        out.push_back(uint16_t(uint8_t(*p)));
    return out;
}

struct TextTest : ::testing::Test
{
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        if (TextRendering::GetDynamicFontLibrary() == nullptr)
            TextRendering::InitializeDynamicFonts();
        ASSERT_FALSE(LiberationSansBytes().empty());
        font = MakeFont(16);
        TextRendering::SetDefaultFontOverride(font);
    }
    void TearDown() override
    {
        TextRendering::FlushTextMeshGenerators();
        TextRendering::SetDefaultFontOverride(nullptr);
        for (auto it = created.rbegin(); it != created.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
                DestroyObjectImmediate(o);
        created.clear();
    }

    TextRendering::Font* MakeFont(int32_t size)
    {
        TextRendering::Font* f = Object::Produce<TextRendering::Font>();
        created.push_back(f->GetInstanceID());
        f->Reset();
        f->SetName("Arial");
        Texture2D* texture = TextRendering::MakeDynamicFont(
            *f, LiberationSansBytes().data(), LiberationSansBytes().size(), "Liberation Sans", size);
        created.push_back(texture->GetInstanceID());
        f->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        // The machine's own bold and italic Liberation faces are remembered as
        // missing, so that styles are synthesised and pixels never depend on them.
        for (int32_t style = 1; style <= 3; ++style)
        {
            TextRendering::FaceKey key;
            key.name = core::string("Liberation Sans");
            key.style = style;
            f->GetImpl()->m_FaceCache->faces.emplace(key, nullptr);
        }
        return f;
    }

    template<class T>
    T* Make()
    {
        T* object = Object::Produce<T>();
        created.push_back(object->GetInstanceID());
        object->Reset();
        return object;
    }

    TextRendering::Font* font = nullptr;
    std::vector<int32_t> created;
};

// One layout run over a text with settings.
struct Layout
{
    Layout(TextRendering::FontImpl& font, const char* text, const TextRendering::TextGeneratorSettings& settings,
        bool generate = true)
        : chars(U16(text)), generator(chars.data(), chars.size(), font, settings, vertices, kMemTempAlloc)
    {
        generator.Prepare();
        if (generate)
            fits = generator.Generate(&errorWord);
    }
    std::vector<uint16_t> chars;
    dynamic_array<TextRendering::TextVertex> vertices = dynamic_array<TextRendering::TextVertex>(kMemTempAlloc);
    TextRendering::TextGenerator generator;
    uint32_t errorWord = 0;
    bool fits = false;
};
} // namespace texttest
