// The second loop of the layout pass: the laid-out block is anchored in the
// rectangle, every line is offset by its alignment (or spread when justified),
// the visible quads go into their mesh buffers with the second texture channel
// the distance-field shader reads, words and decorations are collected, and the
// buffers are handed to the component's meshes.
#include <algorithm>
#include <cmath>

#include "Packages/UI/RichText/Assets.h"
#include "Packages/UI/RichText/EventHub.h"
#include "Packages/UI/RichText/FontAsset.h"
#include "Packages/UI/RichText/MeshInfo.h"
#include "Packages/UI/RichText/TextComponent.h"
#include "Packages/UI/RichText/TextUnicode.h"
#include "ScriptAPI/CoreModule/Debug.h"

namespace RichText
{
namespace
{
using SedgeEngine::Color32;
using SedgeEngine::Vector3;

Vector3 Add(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 Mid(Vector3 a, Vector3 b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f}; }
bool SameColor(Color32 a, Color32 b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }
bool IsBlank(uint32_t c) { return Unicode::IsWhiteSpace(c) || c == 0x200B; }
bool IsLetterOrDigit(uint32_t c) { return Unicode::IsLetter(c) || Unicode::IsDigit(c); }
bool IsWordCharacter(uint32_t c) { return IsLetterOrDigit(c) || c == '-' || c == 0xAD || c == 0x2010 || c == 0x2011; }

// One horizontal flag (1 to 32) and one vertical flag (256 to 8192): asked of the block and of each line.
bool Recognised(int32_t code)
{
    const int32_t h = code & 0xFF, v = code & ~0xFF;
    auto oneFlag = [](int32_t x, int32_t lo, int32_t hi) { return x >= lo && x <= hi && (x & (x - 1)) == 0; };
    return oneFlag(h, 1, 32) && oneFlag(v, 256, 8192);
}

Weft_Vertex* VerticesOf(Weft_CharacterInfo& c) { return &c.vertexBottomLeft; }

// fmod keeping the dividend's sign, as the line step of the second channel wants.
float LineStep(float step, int32_t line) { return step == 0 ? 0.0f : std::fmod(step * static_cast<float>(line), 1.0f); }
}  // namespace

float Weft_Text::lossyScaleFactor()
{
    SedgeEngine::Transform* t = get_transform();
    return SedgeEngine::Object::op_Implicit(t) ? std::abs(t->get_lossyScale().y) : 1.0f;
}

void Weft_Text::buildTextGeometry()
{
    inLayoutPass = true;
    continuationPending = false;
    layoutLines();
    inLayoutPass = false;
    placeLines();
    if (continuationPending && continuationText != nullptr && !continuationText->inLayoutPass)
    {
        continuationPending = false;
        continuationText->set_text(text);
        continuationText->firstShownCharacter = continuationFirstCharacter;
        continuationText->rebuildPending = true;
        continuationText->rebuildNow();
    }
}

void Weft_Text::placeLines()
{
    Weft_TextInfo* info = textInfo();
    if (fontAsset == nullptr || info->characterInfo == nullptr || characterCount == 0 || info->characterCount == 0)
    {
        // Nothing laid out: the meshes go empty, the event still tells the listeners.
        info->characterCount = info->wordCount = info->lineCount = 0;
        info->pageCount = 1;
        if (renderMode == 255 && isEffectivelyActive() && info->meshInfo != nullptr)
            emptyMeshes();
        Weft_EventHub::raiseTextChanged(this);
        return;
    }
    sr::Array<Weft_CharacterInfo>& records = *info->characterInfo;
    sr::Array<Weft_LineInfo>& lines = *info->lineInfo;
    const int32_t count = std::min(characterCount, records.get_Length());

    // Step 1: the decorations' first vertex, the cleared first buffer, the anchor and the lossy scale.
    int32_t decorationIndex = (*materialReferences)[0].useCount * (volumetric ? 8 : 4);
    (*info->meshInfo)[0].clear(false);
    for (int32_t k = 1; k < info->materialCount && k < info->meshInfo->get_Length(); ++k)
        (*info->meshInfo)[k].usedVertexCount = 0;
    const Vector3 c0 = cornerBuffer != nullptr ? (*cornerBuffer)[0] : Vector3{0, 0, 0};
    const Vector3 c1 = cornerBuffer != nullptr ? (*cornerBuffer)[1] : Vector3{0, 0, 0};
    const Vector3 mid = Mid(c0, c1);
    const float l = margin.x, t = margin.y, b = margin.w;
    float T = blockTop, D = shownLinesDescender;
    const int32_t pageArray = info->pageInfo != nullptr ? info->pageInfo->get_Length() : 0;
    const int32_t pages = std::min(pageArray, currentPage + 1);
    const int32_t shownPageIndex = pages > 0 ? std::clamp(shownPage - 1, 0, pages - 1) : 0;
    if (overflow == kOverflowPage && pageArray > 0)
    {
        T = (*info->pageInfo)[shownPageIndex].ascender;
        D = (*info->pageInfo)[shownPageIndex].descender;
    }
    Vector3 anchor{0, 0, 0};
    if (Recognised(alignment))
        switch (alignment & ~0xFF)
        {
            case 256: anchor = Add(c1, {l, -T - t, 0}); break;
            case 512: anchor = Add(mid, {l, -(t + T + D - b) * 0.5f, 0}); break;
            case 1024: anchor = Add(c0, {l, b - D, 0}); break;
            case 2048: anchor = Add(mid, {l, 0, 0}); break;
            case 4096: anchor = Add(mid, {l, -(t + quadBounds.max.y + quadBounds.min.y - b) * 0.5f, 0}); break;
            case 8192: anchor = Add(mid, {l, -(blockCapHeight - t - b) * 0.5f, 0}); break;
            default: break;
        }
    const float lossy = lossyScaleFactor();

    Vector3 justification{0, 0, 0};
    int32_t alignedLine = -1, lineAlignment = 0;
    bool justified = false;
    int32_t lastLine = 0;
    bool beganWithSeparator = false;
    int32_t wordStart = 0;
    bool inWord = false;
    int32_t wordCount = 0;
    info->wordCount = 0;
    float xScale = 0;

    // Decoration runs.
    bool underlineBegun = false, strikeBegun = false, highlightBegun = false;
    Vector3 underlineStart{0, 0, 0}, underlineEnd{0, 0, 0};
    float underlineStartScale = 0, underlineEndScale = 0, underlineMaxScale = 0, underlineSdfScale = 0, underlineBaseline = 32767;
    int32_t lastPage = 0;
    Color32 underlineRunColor{255, 255, 255, 255};
    Vector3 strikeStart{0, 0, 0}, strikeEnd{0, 0, 0};
    float strikePointSize = 0, strikeScale = 0, strikeBaseline = 0;
    Color32 strikeColor{255, 255, 255, 255};
    Vector3 highlightStart{0, 0, 0}, highlightEnd{0, 0, 0};
    Color32 highlightRunColor{255, 255, 0, 64};
    const float faceUnderline = underlinePosition(fontAsset->faceInfo);

    for (int32_t i = 0; i < count; ++i)
    {
        Weft_CharacterInfo& rec = records[i];
        const uint32_t code = rec.character;
        const int32_t lineIndex = std::clamp(rec.lineIndex, 0, lines.get_Length() - 1);
        Weft_LineInfo& L = lines[lineIndex];

        // Step 2.1 and step 3: the line's horizontal offset. A line not justified has one offset
        // for all its characters: its alignment is read and its offset set at its first character.
        if (lineIndex != alignedLine)
        {
            alignedLine = lineIndex;
            lineAlignment = L.alignment;
            const int32_t horizontal = lineAlignment & 0xFF;
            const bool recognised = Recognised(lineAlignment);
            justified = recognised && (horizontal == 8 || horizontal == 16);
            if (recognised && !justified)
                switch (horizontal)
                {
                    case 1: justification = {rightToLeft ? -L.largestAdvance : L.leftMargin, 0, 0}; break;
                    case 2: justification = {L.leftMargin + L.width / 2 - L.largestAdvance / 2, 0, 0}; break;
                    case 4:
                        justification = {rightToLeft ? L.leftMargin + L.width : L.leftMargin + L.width - L.largestAdvance, 0, 0};
                        break;
                    case 32: justification = {L.leftMargin + L.width / 2 - (L.bounds.min.x + L.bounds.max.x) / 2, 0, 0}; break;
                    default: break;
                }
        }
        if (justified && code != 0xAD && code != 0x200B && code != 0x2060)
        {
            const int32_t lastOfLine = std::clamp(L.lastCharacterIndex, 0, records.get_Length() - 1);
            const bool spread = L.largestAdvance > L.width || (lineAlignment & 16) != 0 ||
                                (!Unicode::IsControl(records[lastOfLine].character) && lineIndex < currentLine);
            const float start = rightToLeft ? L.leftMargin + L.width : L.leftMargin;
            if (!spread)
                justification = {start, 0, 0};
            else if (i == 0 || lineIndex != lastLine || i == firstShownCharacter)
            {
                justification = {start, 0, 0};
                beganWithSeparator = Unicode::IsSpaceSeparator(code);
            }
            else
            {
                const float gap = rightToLeft ? L.width + L.largestAdvance : L.width - L.largestAdvance;
                const int32_t visible = L.visibleCount - 1 + L.controlCount + (beganWithSeparator ? 1 : 0);
                int32_t spaces = L.spaceCount - L.controlCount - (records[lastOfLine].isVisible ? 0 : 1) - (beganWithSeparator ? 1 : 0);
                const float ratio = spaces > 0 ? justifyWordShare : 1.0f;
                spaces = std::max(spaces, 1);
                float step;
                if (code == 9 || (Unicode::IsSpaceSeparator(code) && code != 0xA0))
                    step = gap * (1 - ratio) / static_cast<float>(spaces);
                else
                    step = visible > 0 ? gap * ratio / static_cast<float>(visible) : 0.0f;
                justification.x += rightToLeft ? -step : step;
            }
        }
        const Vector3 offset = Add(anchor, justification);

        // Step 2.3: the visible quad, its second channel and the limits.
        if (rec.isVisible)
        {
            Weft_Vertex* v = VerticesOf(rec);
            if (rec.elementKind == 0)
                mapSecondChannel(rec, L, justification.x, lossy, xScale);
            const bool shown = i < maxShownCharacters && wordCount < maxShownWords && lineIndex < maxShownLines &&
                               (overflow != kOverflowPage || rec.pageIndex == shownPageIndex);
            if (shown)
                for (int32_t k = 0; k < 4; ++k)
                    v[k].position = Add(v[k].position, offset);
            else
            {
                for (int32_t k = 0; k < 4; ++k)
                    v[k].position = {0, 0, 0};
                rec.isVisible = false;
            }
            if (rec.elementKind == 1)
                fillSpriteQuad(i, 0);
            else if (volumetric)
                fillCharacterQuadVolumetric(i, 0, true);
            else
                fillCharacterQuad(i, 0);
        }

        // Step 2.4 and 2.5: the records move with the quads.
        rec.topLeft = Add(rec.topLeft, offset);
        rec.bottomLeft = Add(rec.bottomLeft, offset);
        rec.topRight = Add(rec.topRight, offset);
        rec.bottomRight = Add(rec.bottomRight, offset);
        rec.origin += offset.x;
        rec.nextPenX += offset.x;
        rec.ascender += offset.y;
        rec.baseline += offset.y;
        rec.descender += offset.y;
        auto closeLine = [&](Weft_LineInfo& line) {
            line.ascender += offset.y;
            line.baseline += offset.y;
            line.descender += offset.y;
            const int32_t first = std::clamp(line.firstCharacterIndex, 0, records.get_Length() - 1);
            const int32_t lastVisible = std::clamp(line.lastVisibleIndex, 0, records.get_Length() - 1);
            line.bounds.min = {records[first].bottomLeft.x, line.descender};
            line.bounds.max = {records[lastVisible].topRight.x, line.ascender};
        };
        if (lineIndex != lastLine)
            closeLine(lines[lastLine]);
        if (i == count - 1)
            closeLine(L);

        // Step 4: words.
        if (IsWordCharacter(code))
        {
            if (!inWord)
            {
                wordStart = i;
                inWord = true;
            }
            if (i == count - 1)
            {
                recordWord(wordStart, i, lineIndex);
                ++wordCount;
            }
        }
        else if (inWord || i == 0)
        {
            const bool apostrophe = inWord && i > 0 && i < records.get_Length() - 1 && i < count && (code == 0x27 || code == 0x2019) &&
                                    IsLetterOrDigit(records[i - 1].character) && IsLetterOrDigit(records[i + 1].character);
            const bool leadingPunctuation =
                !inWord && i == 0 && Unicode::IsPunctuation(code) && !Unicode::IsWhiteSpace(code) && code != 0x200B && count != 1;
            if (!apostrophe && !leadingPunctuation)
            {
                const int32_t end = i == count - 1 && IsLetterOrDigit(code) ? i : i - 1;
                recordWord(wordStart, end, lineIndex);
                ++wordCount;
                inWord = false;
            }
        }

        // Step 9: decorations, with the alignment offsets applied.
        const bool shownForDecoration =
            !(i > maxShownCharacters || lineIndex > maxShownLines || (overflow == kOverflowPage && rec.pageIndex + 1 != shownPage));
        const bool mayBegin = i <= L.lastVisibleIndex && code != 10 && code != 13 && !(i == L.lastVisibleIndex && Unicode::IsSpaceSeparator(code));
        const bool lastOnLine = i == L.lastCharacterIndex;

        if ((rec.style & 4) != 0)
        {
            if (!IsBlank(code))
            {
                underlineMaxScale = std::max(underlineMaxScale, rec.scale);
                underlineSdfScale = std::max(underlineSdfScale, std::abs(xScale));
                if (rec.pageIndex != lastPage)
                    underlineBaseline = 32767;
                underlineBaseline = std::min(underlineBaseline, rec.baseline + faceUnderline * underlineMaxScale);
                lastPage = rec.pageIndex;
            }
            if (!underlineBegun && shownForDecoration && mayBegin)
            {
                underlineBegun = true;
                underlineStartScale = rec.scale;
                if (underlineMaxScale == 0)
                {
                    underlineMaxScale = underlineStartScale;
                    underlineSdfScale = xScale;
                }
                underlineStart = {rec.bottomLeft.x, underlineBaseline, 0};
                underlineRunColor = rec.underlineColor;
            }
            if (underlineBegun)
            {
                int32_t e = -1;
                if (count == 1)
                    e = i;
                else if (lastOnLine || i >= L.lastVisibleIndex)
                    e = IsBlank(code) ? L.lastVisibleIndex : i;
                else if (shownForDecoration && i < count - 1 && !SameColor(records[i + 1].underlineColor, underlineRunColor))
                    e = i;
                else if (!shownForDecoration)
                    e = i - 1;
                if (e != -1 || !shownForDecoration)
                {
                    e = std::clamp(e, 0, count - 1);
                    underlineEnd = {records[e].topRight.x, underlineBaseline, 0};
                    underlineEndScale = records[e].scale;
                    drawUnderline(underlineStart, underlineEnd, decorationIndex, underlineStartScale, underlineEndScale, underlineMaxScale,
                        underlineSdfScale, underlineRunColor);
                    underlineBegun = false;
                    underlineMaxScale = underlineSdfScale = 0;
                    underlineBaseline = 32767;
                }
            }
        }
        else if (underlineBegun)
        {
            const int32_t e = std::max(i - 1, 0);
            underlineEnd = {records[e].topRight.x, underlineBaseline, 0};
            underlineEndScale = records[e].scale;
            drawUnderline(underlineStart, underlineEnd, decorationIndex, underlineStartScale, underlineEndScale, underlineMaxScale,
                underlineSdfScale, underlineRunColor);
            underlineBegun = false;
            underlineMaxScale = underlineSdfScale = 0;
            underlineBaseline = 32767;
        }

        // Read only where a strikethrough is drawn: most characters have none.
        auto strikeOffsetOf = [&] { return strikethroughPosition((rec.fontAsset != nullptr ? rec.fontAsset : fontAsset)->faceInfo); };
        if ((rec.style & 64) != 0)
        {
            const float strikeOffset = strikeOffsetOf();
            if (!strikeBegun && shownForDecoration && mayBegin)
            {
                strikeBegun = true;
                strikePointSize = rec.pointSize;
                strikeScale = rec.scale;
                strikeBaseline = rec.baseline;
                strikeStart = {rec.bottomLeft.x, rec.baseline + strikeOffset * strikeScale, 0};
                strikeColor = rec.strikethroughColor;
            }
            if (strikeBegun)
            {
                int32_t e = -1;
                const bool hasNext = i < count - 1;
                if (count == 1)
                    e = i;
                else if (lastOnLine)
                    e = IsBlank(code) ? L.lastVisibleIndex : i;
                else if (hasNext && (records[i + 1].pointSize != strikePointSize ||
                                        !Weft_NumericLimits::isApproximately(records[i + 1].baseline + offset.y, strikeBaseline)))
                    e = i > L.lastVisibleIndex ? L.lastVisibleIndex : i;
                else if (hasNext && records[i + 1].fontAsset != rec.fontAsset)
                    e = i;
                else if (!shownForDecoration)
                    e = i - 1;
                if (e != -1 || !shownForDecoration)
                {
                    e = std::clamp(e, 0, count - 1);
                    strikeEnd = {records[e].topRight.x, records[e].baseline + strikeOffset * strikeScale, 0};
                    drawUnderline(strikeStart, strikeEnd, decorationIndex, strikeScale, strikeScale, strikeScale, xScale, strikeColor);
                    strikeBegun = false;
                }
            }
        }
        else if (strikeBegun)
        {
            const float strikeOffset = strikeOffsetOf();
            const int32_t e = std::max(i - 1, 0);
            strikeEnd = {records[e].topRight.x, records[e].baseline + strikeOffset * strikeScale, 0};
            drawUnderline(strikeStart, strikeEnd, decorationIndex, strikeScale, strikeScale, strikeScale, xScale, strikeColor);
            strikeBegun = false;
        }

        if ((rec.style & 512) != 0)
        {
            if (!highlightBegun && shownForDecoration && mayBegin)
            {
                highlightBegun = true;
                highlightStart = {32767, 32767, 0};
                highlightEnd = {-32767, -32767, 0};
                highlightRunColor = rec.highlightColor;
            }
            if (highlightBegun)
            {
                if (!SameColor(rec.highlightColor, highlightRunColor))
                {
                    highlightEnd.x = (highlightEnd.x + rec.bottomLeft.x) / 2;
                    highlightStart.y = std::min(highlightStart.y, rec.descender);
                    highlightEnd.y = std::max(highlightEnd.y, rec.ascender);
                    drawHighlight(highlightStart, highlightEnd, decorationIndex, highlightRunColor);
                    highlightStart = highlightEnd;
                    highlightEnd = {rec.topRight.x, rec.descender, 0};
                    highlightRunColor = rec.highlightColor;
                }
                else
                {
                    highlightStart.x = std::min(highlightStart.x, rec.bottomLeft.x);
                    highlightStart.y = std::min(highlightStart.y, rec.descender);
                    highlightEnd.x = std::max(highlightEnd.x, rec.topRight.x);
                    highlightEnd.y = std::max(highlightEnd.y, rec.ascender);
                }
                if (count == 1 || lastOnLine || i >= L.lastVisibleIndex || !shownForDecoration)
                {
                    drawHighlight(highlightStart, highlightEnd, decorationIndex, highlightRunColor);
                    highlightBegun = false;
                }
            }
        }
        else if (highlightBegun)
        {
            drawHighlight(highlightStart, highlightEnd, decorationIndex, highlightRunColor);
            highlightBegun = false;
        }
        lastLine = lineIndex;
    }
    // The decorations sit behind the glyph quads of the first buffer.
    Weft_MeshInfo& first = (*info->meshInfo)[0];
    first.usedVertexCount = std::max(first.usedVertexCount, decorationIndex);

    // Step 5: counts.
    info->characterCount = count;
    info->spriteCount = spriteCount;
    info->lineCount = records[count - 1].lineIndex + 1;
    info->wordCount = wordCount != 0 ? wordCount : 1;
    info->pageCount = currentPage + 1;

    // Step 6 and 7: upload, then tell the listeners.
    if (renderMode == 255 && isEffectivelyActive())
        uploadGeometry();
    Weft_EventHub::raiseTextChanged(this);
}

void Weft_Text::recordWord(int32_t first, int32_t last, int32_t lineIndex)
{
    Weft_TextInfo* info = textInfoValue;
    if (info->wordInfo == nullptr || info->wordCount + 1 > info->wordInfo->get_Length())
        Weft_TextInfo::resize(info->wordInfo, (info->wordInfo == nullptr ? 0 : info->wordInfo->get_Length()) + 1);
    Weft_WordInfo& word = (*info->wordInfo)[info->wordCount];
    word.firstCharacterIndex = first;
    word.lastCharacterIndex = last;
    word.characterCount = last - first + 1;
    word.textComponent = this;
    ++info->wordCount;
    ++(*info->lineInfo)[lineIndex].wordCount;
}

// Steps 6 to 8 of the second loop: where each corner sits on its line or paragraph,
// packed into two 12-bit halves, with the scale the shader needs in y. Inlined in the placement:
// called apart, the loop's offsets and limits were spilled and reloaded around every character.
[[gnu::always_inline]] inline void Weft_Text::mapSecondChannel(Weft_CharacterInfo& rec, const Weft_LineInfo& L, float justificationX, float lossy, float& xScale)
{
    Weft_Vertex* v = VerticesOf(rec);
    Weft_Vertex& bl = v[0];
    Weft_Vertex& tl = v[1];
    Weft_Vertex& tr = v[2];
    Weft_Vertex& br = v[3];
    xScale = rec.scale * (1 - widthReduction) * lossy;
    if ((rec.style & 1) != 0 && !rec.usesAlternativeTypeface)
        xScale = -xScale;
    // Mapped per character on both axes (the default): the packed unit square, the same for every glyph.
    if (uvMappingX == static_cast<int32_t>(Weft_TextureMapping::PerCharacter) && uvMappingY == static_cast<int32_t>(Weft_TextureMapping::PerCharacter))
    {
        static constexpr float kBottomLeft = packTexCoords(0, 0), kTopLeft = packTexCoords(0, 1), kTopRight = packTexCoords(1, 1),
                               kBottomRight = packTexCoords(1, 0);
        bl.uv2 = {kBottomLeft, xScale};
        tl.uv2 = {kTopLeft, xScale};
        tr.uv2 = {kTopRight, xScale};
        br.uv2 = {kBottomRight, xScale};
        return;
    }
    const float u = LineStep(uvLineStep, rec.lineIndex);
    auto ratio = [](float x, float lo, float hi) { return hi != lo ? (x - lo) / (hi - lo) : 0.0f; };
    const auto& qb = quadBounds;
    using M = Weft_TextureMapping;
    M mappingX = static_cast<M>(uvMappingX);
    const M mappingY = static_cast<M>(uvMappingY);
    if (mappingX == M::PerLine && alignment == kAlignJustified)
        mappingX = M::PerParagraph;
    switch (mappingX)
    {
        case M::PerCharacter:
            bl.uv2.x = tl.uv2.x = 0;
            tr.uv2.x = br.uv2.x = 1;
            break;
        case M::PerLine:
            for (Weft_Vertex* p : {&bl, &tl, &tr, &br})
                p->uv2.x = u + ratio(p->position.x, L.bounds.min.x, L.bounds.max.x);
            break;
        case M::PerParagraph:
            for (Weft_Vertex* p : {&bl, &tl, &tr, &br})
                p->uv2.x = u + ratio(p->position.x + justificationX, qb.min.x, qb.max.x);
            break;
        case M::KeepAspect:
        {
            switch (mappingY)
            {
                case M::PerCharacter:
                    bl.uv2.y = 0;
                    tl.uv2.y = 1;
                    tr.uv2.y = 0;
                    br.uv2.y = 1;
                    break;
                case M::PerLine:
                case M::PerParagraph:
                {
                    const float lo = mappingY == M::PerLine ? L.bounds.min.y : qb.min.y, hi = mappingY == M::PerLine ? L.bounds.max.y : qb.max.y;
                    bl.uv2.y = u + ratio(bl.position.y, lo, hi);
                    tl.uv2.y = u + ratio(tl.position.y, lo, hi);
                    tr.uv2.y = bl.uv2.y;
                    br.uv2.y = tl.uv2.y;
                    break;
                }
                default:
                    SedgeEngine::Debug::Log(sr::Str("A text's second texture channel cannot keep the aspect on both axes."));
                    break;
            }
            const float a = rec.aspectRatio;
            const float c = (1 - (bl.uv2.y + tl.uv2.y) * a) * 0.5f;
            bl.uv2.x = tl.uv2.x = u + bl.uv2.y * a + c;
            tr.uv2.x = br.uv2.x = u + tl.uv2.y * a + c;
            break;
        }
    }
    switch (mappingY)
    {
        case M::PerCharacter:
            bl.uv2.y = 0;
            tl.uv2.y = 1;
            tr.uv2.y = 1;
            br.uv2.y = 0;
            break;
        case M::PerLine:
        case M::PerParagraph:
        {
            const float lo = mappingY == M::PerLine ? L.descender : qb.min.y, hi = mappingY == M::PerLine ? L.ascender : qb.max.y;
            bl.uv2.y = ratio(bl.position.y, lo, hi);
            tl.uv2.y = ratio(tl.position.y, lo, hi);
            tr.uv2.y = tl.uv2.y;
            br.uv2.y = bl.uv2.y;
            break;
        }
        case M::KeepAspect:
        {
            const float a = rec.aspectRatio != 0 ? rec.aspectRatio : 1.0f;
            const float c = (1 - (bl.uv2.x + tr.uv2.x) / a) * 0.5f;
            bl.uv2.y = br.uv2.y = bl.uv2.x / a + c;
            tl.uv2.y = tr.uv2.y = tr.uv2.x / a + c;
            break;
        }
    }

    // Step 8: the packed corners (the scale is above).
    const float dx = std::trunc(bl.uv2.x), dy = std::trunc(bl.uv2.y);
    const float x0 = bl.uv2.x - dx, y0 = bl.uv2.y - dy, x1 = tr.uv2.x - dx, y1 = tr.uv2.y - dy;
    bl.uv2 = {packTexCoords(x0, y0), xScale};
    tl.uv2 = {packTexCoords(x0, y1), xScale};
    tr.uv2 = {packTexCoords(x1, y1), xScale};
    br.uv2 = {packTexCoords(x1, y0), xScale};
}

void Weft_Text::updateMarginArea()
{
    SedgeEngine::RectTransform* rect = get_rectTransform();
    if (!SedgeEngine::Object::op_Implicit(rect))
        return;
    const SedgeEngine::Rect area = rect->get_rect();
    marginWidth = area.m_Width - margin.x - margin.z;
    marginHeight = area.m_Height - margin.y - margin.w;
    rectCorners();
}

sr::Array<Vector3>* Weft_Text::rectCorners()
{
    if (cornerBuffer == nullptr)
        cornerBuffer = sr::Array<Vector3>::New(4);
    SedgeEngine::RectTransform* rect = get_rectTransform();
    if (SedgeEngine::Object::op_Implicit(rect))
        rect->GetLocalCorners(cornerBuffer);
    return cornerBuffer;
}

void Weft_Text::shiftCharactersVertically(int32_t startIndex, int32_t endIndex, float offset)
{
    Weft_TextInfo* info = textInfoValue;
    if (info == nullptr || endIndex < startIndex)
        return;
    endIndex = std::min(endIndex, info->characterInfo->get_Length() - 1);
    for (int32_t i = std::max(startIndex, 0); i <= endIndex; ++i)
    {
        Weft_CharacterInfo& c = (*info->characterInfo)[i];
        for (Vector3* p : {&c.topLeft, &c.bottomLeft, &c.topRight, &c.bottomRight})
            p->y -= offset;
        c.ascender -= offset;
        c.baseline -= offset;
        c.descender -= offset;
        if (c.isVisible)
            for (int32_t k = 0; k < 4; ++k)
                VerticesOf(c)[k].position.y -= offset;
    }
}
}  // namespace RichText
