// Saving and restoring the layout pass's working state, and the growth of the
// line records the pass writes into.
#include "Packages/UI/RichText/FrameworkAdapters.h"
#include "Packages/UI/RichText/TextComponent.h"

namespace RichText
{
// What the pen and the lines move through at every character.
#define WEFT_PEN_FIELDS(X)                                                                                                 \
    X(lineVisibleCount) X(lineStartIndex) X(lineFirstVisibleIndex) X(lineLastVisibleIndex) X(currentLine) X(blockCapHeight) \
    X(blockTop) X(blockBottom) X(lineTop) X(lineBottom) X(lineOpeningAscent) X(penX) X(preferredWidth) X(preferredHeight)    \
    X(fontScale) X(baselineDrop) X(quadBounds)
// What only tags (and the pass's reset) change: copied when it changed since the state last took it.
#define WEFT_TAG_FIELDS(X)                                                                                                 \
    X(activeStyle) X(scriptScale) X(activeFontSize) X(baselineOffset) X(tagColor) X(underlineColor) X(strikethroughColor)  \
    X(highlightColor) X(styleTagCounters) X(colorStack) X(underlineColorStack) X(strikethroughColorStack)                 \
    X(highlightColorStack) X(gradientTagStack) X(sizeStack) X(indentStack) X(weightStack) X(styleStack)                   \
    X(baselineOffsetStack) X(actionStack) X(materialStack) X(alignStack) X(spriteAnimationKey) X(activeFontAsset)        \
    X(activeSpriteAsset) X(activeMaterial) X(activeMaterialIndex) X(rawTextActive) X(noBreakActive)

void Weft_Text::saveLayoutState(Weft_LayoutState& state, int32_t sourceIndex, int32_t characterIndex)
{
    Weft_TextInfo* info = textInfoValue;
    if (info == nullptr || info->lineInfo == nullptr)
        sr::RaiseNullReference();
#define X(field) state.field = field;
    WEFT_PEN_FIELDS(X)
    // A break is saved every few characters, the tags change seldom: the stacks are most of the state.
    if (tagStateEpoch == 0 || state.tagEpoch != tagStateEpoch)
    {
        WEFT_TAG_FIELDS(X)
        state.tagEpoch = tagStateEpoch;
    }
#undef X
    state.breakSourceIndex = sourceIndex;
    state.characterIndex = characterIndex;
    state.linkCount = info->linkCount;
    if (currentLine >= 0 && currentLine < info->lineInfo->get_Length())
        state.lineInfo = (*info->lineInfo)[currentLine];
}

int32_t Weft_Text::restoreLayoutState(const Weft_LayoutState& state)
{
    Weft_TextInfo* info = textInfoValue;
    if (info == nullptr || info->lineInfo == nullptr)
        sr::RaiseNullReference();
#define X(field) field = state.field;
    WEFT_PEN_FIELDS(X)
    if (tagStateEpoch == 0 || state.tagEpoch != tagStateEpoch)
    {
        WEFT_TAG_FIELDS(X)
        tagStateEpoch = state.tagEpoch;
    }
#undef X
    characterCount = state.characterIndex + 1;
    info->linkCount = state.linkCount;
    if (state.currentLine >= 0 && state.currentLine < info->lineInfo->get_Length())
        (*info->lineInfo)[state.currentLine] = state.lineInfo;
    return state.breakSourceIndex;
}

void Weft_Text::resizeLineInfo(int32_t size)
{
    Weft_TextInfo* info = textInfoValue;
    if (info == nullptr)
        sr::RaiseNullReference();
    const int32_t length = size <= 1024 ? SedgeEngine::Mathf::NextPowerOfTwo(size + 1) : size + 256;
    const int32_t old = info->lineInfo == nullptr ? 0 : info->lineInfo->get_Length();
    info->lineInfo = CopyResized(info->lineInfo, length);
    for (int32_t i = old; i < length; ++i)
    {
        Weft_LineInfo& line = (*info->lineInfo)[i];
        line.bounds.min = Weft_TextInfo::largePositiveVector;
        line.bounds.max = Weft_TextInfo::largeNegativeVector;
        line.ascender = -32767.0f;
        line.descender = 32767.0f;
    }
}
}  // namespace RichText
