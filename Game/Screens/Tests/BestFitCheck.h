#pragma once
// Whether a text that fits itself to its box (best fit) is drawn at the
// largest size the box has room for. A line counts as fitting only where it
// breaks at a space or a line break, so a sentence without them (a Japanese
// one) is drawn at the least size even in a box with room for more.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Packages/UI/Core/Text.h"

namespace bestfit_test
{
// The height of the first line and of all the lines, in the box's units.
inline void LaidLines(SedgeEngine::TextGenerator* generator, SedgeEngine::UI::Text* text, const SedgeEngine::TextGenerationSettings& settings,
    float& line, float& depth)
{
    generator->PopulateFresh(text->get_content(), settings);
    SedgeEngine::TextGenerator::LineList* lines = generator->get_lines();
    ASSERT_GT(lines->get_Count(), 0);
    const SedgeEngine::UILineInfo first = lines->get_Item(0), last = lines->get_Item(lines->get_Count() - 1);
    line = static_cast<float>(first.height) / settings.scaleFactor;
    depth = (std::fabs(first.topY - last.topY) + static_cast<float>(last.height)) / settings.scaleFactor;
}

// The text's content stays inside its box, and at the largest size its box takes.
inline void ExpectDrawnAsLargeAsItsBoxLets(SedgeEngine::TextGenerator* generator, SedgeEngine::UI::Text* text)
{
    ASSERT_TRUE(SedgeEngine::Object::op_Implicit(text));
    ASSERT_TRUE(text->get_autoSize());
    ASSERT_FALSE(System::String::IsNullOrEmpty(text->get_content()));
    const SedgeEngine::Rect rect = text->get_rectTransform()->get_rect();
    SedgeEngine::TextGenerationSettings settings = text->MakeGenerationSettings(SedgeEngine::Vector2{rect.m_Width, rect.m_Height});
    float line = 0.0f, depth = 0.0f;
    ASSERT_NO_FATAL_FAILURE(LaidLines(generator, text, settings, line, depth));
    EXPECT_LE(depth, rect.m_Height) << "the text runs past its box";
    // At the largest size, wrapped by characters where a line has no break and
    // kept whole below the box: lines inside the box mean it has room for that size.
    settings.resizeTextForBestFit = false;
    settings.fontSize = text->get_autoSizeMaximum();
    settings.verticalOverflow = SedgeEngine::VerticalWrapMode::Overflow;
    float lineAtMost = 0.0f, depthAtMost = 0.0f;
    ASSERT_NO_FATAL_FAILURE(LaidLines(generator, text, settings, lineAtMost, depthAtMost));
    if (depthAtMost <= rect.m_Height)
    {
        EXPECT_EQ(line, lineAtMost) << "drawn smaller than its box lets it";
    }
}
}
