/*
 * Lays out text into quads and keeps the results in a cache keyed by text, font and settings, so a
 * text drawn every frame is laid out once. A request searches the cache, builds on a miss and
 * marks the entry with the current frame; eviction deletes entries left unused for longer than
 * their lifetime. Drawing streams the vertices the first time and uses static buffers afterwards.
 * The remaining functions answer questions about a laid-out text, such as anchor offset, cursor,
 * selection and links, for a given rectangle.
 */
#include "Modules/TextRendering/Public/TextMeshGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Modules/TextRendering/Public/Font.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VertexDeclaration.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Logging/LogAssert.h"

namespace TextRendering
{
namespace
{
// The cache owns its generators: those still held when the program ends go
// with it. By then the devices are gone and took the generators' static buffers
// with them, so those are only forgotten.
struct GeneratorCache
{
    std::vector<TextMeshGenerator*> generators;
    ~GeneratorCache()
    {
        for (TextMeshGenerator* g : generators)
        {
            // With no device set, the generator's destructor returns before touching its buffers.
            g->bufferDevice = nullptr;
            delete g;
        }
    }
};

std::vector<TextMeshGenerator*>& Cache()
{
    static GeneratorCache cache;
    return cache.generators;
}

// Without a time manager the frame is 0.
int32_t CurrentFrame()
{
    TimeManager* t = GetTimeManagerPtr();
    return t != nullptr ? t->GetFrameCount() : 0;
}

// The default font, looked up once and remembered by instance ID.
int32_t s_DefaultFontID = 0;

// Encodes one 16-bit unit in one to three bytes: 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC.
void AppendUTF8(core::string& out, uint32_t unit)
{
    if (unit < 0x80)
        out.push_back(char(unit));
    else if (unit < 0x800)
    {
        out.push_back(char(0xC0 | (unit >> 6)));
        out.push_back(char(0x80 | (unit & 0x3F)));
    }
    else
    {
        out.push_back(char(0xE0 | (unit >> 12)));
        out.push_back(char(0x80 | ((unit >> 6) & 0x3F)));
        out.push_back(char(0x80 | (unit & 0x3F)));
    }
}
} // namespace

// The returned generator belongs to the cache. The reference holds only until the entry is evicted
// or the cache is flushed, so callers should ask again for each use.
TextMeshGenerator& GetTextMeshGenerator(const uint16_t* text, size_t length, FontImpl* font, int32_t anchor,
    int32_t alignment, bool richText, bool snapToPixels, ColorRGBA32 color, int32_t fontSize, float wrapWidth,
    float tabSize, float lineSpacing, float pixelsPerUnit, int32_t fontStyle, int32_t framesToLive)
{
    if (font == nullptr)
    {
        // The remembered ID may no longer name a live font, so both the object and its type are
        // checked before the cast. If either fails, the default font is looked up afresh.
        Object* o = Object::IDToPointer(s_DefaultFontID);
        Font* f = o != nullptr && o->Is(Font::GetTypeStatic()) ? static_cast<Font*>(o) : nullptr;
        if (f == nullptr)
        {
            f = GetDefaultFont();
            s_DefaultFontID = f != nullptr ? f->GetInstanceID() : 0;
        }
        font = f != nullptr ? f->GetImpl() : nullptr;
    }
    fontSize = std::min(fontSize, 500);
    // Noted before the values are cleared, because the warning below needs to know what the caller
    // wanted. It comes after the search, so a cache hit does not repeat it.
    const bool asked = fontSize != 0 || fontStyle != 0;
    if (font != nullptr && !font->IsDynamic())
    {
        // A font that is not dynamic ignores size and style, so clearing them lets requests that
        // differ only there share one entry.
        fontSize = 0;
        fontStyle = 0;
    }
    // Alignment 3 follows the anchor's column: anchor 5 gives 5 % 3 = 2. Resolving it before the
    // search makes it match an entry made with alignment 2.
    if (alignment == 3 && anchor >= 0 && anchor <= 8)
        alignment = anchor % 3;
    const int32_t fontID = font != nullptr ? font->GetOwner().GetInstanceID() : 0;
    for (TextMeshGenerator* g : Cache())
    {
        // Cheap fields come first and the characters last. Floats are compared exactly, so the
        // slightest change in a setting makes a new entry. framesToLive is not compared: an entry
        // keeps the value it was built with.
        if (g->font != fontID || g->wrapWidth != wrapWidth || g->tabSize != tabSize || g->lineSpacing != lineSpacing ||
            g->pixelsPerUnit != pixelsPerUnit || g->text.size() != length || g->fontSize != fontSize ||
            g->fontStyle != fontStyle || g->richText != richText || g->snapToPixels != snapToPixels ||
            std::memcmp(&g->color, &color, sizeof(color)) != 0)
            continue;
        // Anchor 9 accepts an entry with any anchor and alignment; if none is found, the new one
        // is stored with anchor 0.
        if (anchor != 9 && (g->anchor != anchor || g->alignment != alignment))
            continue;
        // Lengths are already equal here. An empty text skips the comparison, so its pointer is
        // not read.
        if (length != 0 && std::memcmp(g->text.data(), text, length * sizeof(uint16_t)) != 0)
            continue;
        g->lastUsedFrame = CurrentFrame();
        return *g;
    }
    if (font != nullptr && !font->IsDynamic() && asked)
        WarningString("Font size and style overrides are only supported for dynamic fonts.");
    TextMeshGenerator* g = new TextMeshGenerator();
    g->font = fontID;
    g->anchor = anchor == 9 ? 0 : anchor;
    g->alignment = alignment;
    g->richText = richText;
    g->snapToPixels = snapToPixels;
    g->color = color;
    g->fontSize = fontSize;
    g->wrapWidth = wrapWidth;
    g->tabSize = tabSize;
    g->lineSpacing = lineSpacing;
    g->pixelsPerUnit = pixelsPerUnit;
    g->fontStyle = fontStyle;
    g->framesToLive = framesToLive;
    if (length != 0)
        g->text.assign(text, text + length);
    // Without a font the entry is cached with no vertices, quads or cursor positions, and the
    // functions below handle those empty lists.
    if (font != nullptr)
    {
        TextGeneratorSettings s;
        s.color = color;
        s.baseSize = fontSize;
        // The largest float as height means the layout has no vertical limit.
        s.extents = Vector2f(wrapWidth, 3.4028235e38f);
        s.richText = richText;
        s.style = fontStyle;
        s.scaleFactor = 1.0f;
        s.lineSpacing = lineSpacing;
        s.pixelsPerUnit = pixelsPerUnit;
        s.sizeRatio = 1.0f;
        s.alignment = alignment;
        // Converting a float outside the int range is undefined, so infinities, NaN and sizes of a
        // million or more become 0. Other values lose their fraction: 4.7 becomes 4.
        s.tabSize = std::isfinite(tabSize) && std::fabs(tabSize) < 1e6f ? int32_t(tabSize) : 0;
        s.snapToPixels = snapToPixels;
        TextGenerator generator(text, length, *font, s, g->vertices, kMemTempAlloc);
        generator.Prepare();
        generator.GenerateWithLinks();
        g->bounds = generator.GetTextBounds();
        g->cursorPositions.assign(generator.GetCursorPositions().begin(), generator.GetCursorPositions().end());
        // One count per material, in the order in which the vertices are later split between
        // materials.
        for (const dynamic_array<int32_t>& list : generator.GetMaterialCharacters())
            g->quadCounts.push_back(int32_t(list.size()));
        g->skipped.assign(generator.GetSkipped().begin(), generator.GetSkipped().end());
        g->linkRects.assign(generator.GetLinkRects().begin(), generator.GetLinkRects().end());
    }
    g->lastUsedFrame = CurrentFrame();
    Cache().push_back(g);
    return *g;
}

void FlushTextMeshGenerators()
{
    // Every reference handed out earlier is invalid after this. The default font is forgotten as
    // well and looked up again on the next request that needs it.
    for (TextMeshGenerator* g : Cache())
        delete g;
    Cache().clear();
    s_DefaultFontID = 0;
}

void EvictUnusedTextMeshGenerators()
{
    const int32_t frame = CurrentFrame();
    std::vector<TextMeshGenerator*>& cache = Cache();
    // Walking backwards means an erase moves only entries already visited. With a lifetime of 5,
    // an entry last used in frame 10 survives frame 15 and goes in frame 16.
    for (size_t k = cache.size(); k-- > 0;)
        if (frame - cache[k]->lastUsedFrame > cache[k]->framesToLive)
        {
            delete cache[k];
            cache.erase(cache.begin() + ptrdiff_t(k));
        }
}

size_t GetTextMeshGeneratorCount()
{
    return Cache().size();
}

bool AppendQuadIndices(const dynamic_array<int32_t>& quadCounts, dynamic_array<uint16_t>& indices,
    uint32_t firstVertex)
{
    // Negative counts are taken as zero, and the 64-bit sum cannot wrap before the limit is
    // checked.
    uint64_t n = 0;
    for (int32_t c : quadCounts)
        n += uint64_t(std::max(0, c));
    if (n == 0)
        return true;
    // Indices are 16 bits wide, so the last vertex may be number 65535: from firstVertex 0 that
    // allows 16384 quads. On failure nothing has been appended.
    if (uint64_t(firstVertex) + 4 * n > 65536)
    {
        ErrorString("Text mesh generation is limited to 64K vertices!");
        return false;
    }
    for (uint64_t k = 0; k < n; ++k)
    {
        // Two triangles share the diagonal from corner 2 to corner 0. The second quad from
        // firstVertex 0 has b = 4 and gives 5, 6, 4, 6, 7, 4.
        const uint16_t b = uint16_t(firstVertex + 4 * k);
        const uint16_t quad[6] = {uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3), b};
        indices.insert(indices.end(), quad, quad + 6);
    }
    return true;
}

TextMeshGenerator::~TextMeshGenerator()
{
    // Buffers go back to the device that made them; no device means there are none to delete.
    if (bufferDevice == nullptr)
        return;
    if (vertexBuffer != nullptr)
        bufferDevice->DeleteBuffer(vertexBuffer);
    if (indexBuffer != nullptr)
        bufferDevice->DeleteBuffer(indexBuffer);
}

namespace
{
// The channel offsets below rely on this layout: position at 0 (12 bytes), colour at 12 (4 bytes),
// texture coordinates at 16 (8 bytes).
static_assert(sizeof(TextVertex) == 24, "text vertices are 24 bytes");

VertexChannelsInfo TextVertexChannels(uint32_t channelMask)
{
    // Channels not in the mask stay empty in the layout; the stride is still 24 because the
    // vertices themselves do not change.
    VertexChannelsInfo layout{};
    if (channelMask & (1u << kShaderChannelVertex))
        layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, VertexFormat::Float32, 3};
    if (channelMask & (1u << kShaderChannelColor))
        layout.channels[kShaderChannelColor] = ChannelInfo{0, 12, VertexFormat::UNorm8, 4};
    if (channelMask & (1u << kShaderChannelTexCoord0))
        layout.channels[kShaderChannelTexCoord0] = ChannelInfo{0, 16, VertexFormat::Float32, 2};
    return layout;
}

// Makes the static buffers when missing; false (and none kept) when they cannot
// be made, which a later draw tries again.
bool EnsureStaticBuffers(TextMeshGenerator& g, GfxDevice& device)
{
    if (g.vertexBuffer != nullptr && g.indexBuffer != nullptr && g.bufferDevice == &device)
        return true;
    if (g.vertices.size() > 65536 || g.vertices.empty())
        return false;
    // The indices are built before any buffer is touched, so a text too large for them leaves the
    // existing state alone.
    dynamic_array<uint16_t> indices(kMemTempAlloc);
    if (!AppendQuadIndices(g.quadCounts, indices, 0) || indices.empty())
        return false;
    if (g.bufferDevice != nullptr && g.bufferDevice != &device)
    {
        // Buffers of another device are that device's to delete.
        if (g.vertexBuffer != nullptr)
            g.bufferDevice->DeleteBuffer(g.vertexBuffer);
        if (g.indexBuffer != nullptr)
            g.bufferDevice->DeleteBuffer(g.indexBuffer);
        g.vertexBuffer = g.indexBuffer = nullptr;
    }
    g.bufferDevice = &device;
    if (g.vertexBuffer == nullptr)
    {
        GfxBufferDesc desc;
        desc.size = uint64_t(g.vertices.size()) * sizeof(TextVertex);
        desc.stride = sizeof(TextVertex);
        desc.target = kGfxBufferTargetVertex;
        g.vertexBuffer = device.CreateBuffer(desc);
        if (g.vertexBuffer == nullptr)
            return false;
        device.UpdateBuffer(g.vertexBuffer, g.vertices.data(), 0);
    }
    GfxBufferDesc desc;
    desc.size = uint64_t(indices.size()) * sizeof(uint16_t);
    desc.stride = sizeof(uint16_t);
    desc.target = kGfxBufferTargetIndex;
    g.indexBuffer = device.CreateBuffer(desc);
    if (g.indexBuffer == nullptr)
    {
        // The two buffers are kept as a pair: without indices the vertex buffer is given up too.
        device.DeleteBuffer(g.vertexBuffer);
        g.vertexBuffer = nullptr;
        return false;
    }
    device.UpdateBuffer(g.indexBuffer, indices.data(), 0);
    return true;
}
}

// Draws one material's quads. The first successful draw streams them through the dynamic buffer;
// later ones use static buffers, so a text shown only once does not pay for creating them.
void DrawTextMeshGenerator(TextMeshGenerator& g, GfxDevice& device, uint32_t channelMask, int32_t materialIndex)
{
    if (materialIndex < 0 || size_t(materialIndex) >= g.quadCounts.size() || g.quadCounts[size_t(materialIndex)] <= 0)
        return;
    const uint32_t q = uint32_t(g.quadCounts[size_t(materialIndex)]);
    // Vertices are stored material after material, so c counts the quads before this one. With
    // counts {2, 3} and material 1, c = 2 and q = 3: the range starts at index byte 24 and vertex
    // 8, with 18 indices and 12 vertices.
    uint32_t c = 0;
    for (int32_t m = 0; m < materialIndex; ++m)
        c += uint32_t(std::max(0, g.quadCounts[size_t(m)]));
    // Counts that claim more quads than were laid out draw nothing.
    if (uint64_t(c + q) * 4 > g.vertices.size())
        return;
    VertexDeclaration* declaration = device.GetVertexDeclaration(TextVertexChannels(channelMask));
    if (g.drawnBefore && EnsureStaticBuffers(g, device))
    {
        DrawBuffersRange range;
        range.topology = kPrimitiveTriangles;
        range.firstIndexByte = 6 * c * sizeof(uint16_t);
        range.indexCount = 6 * q;
        range.firstVertex = 4 * c;
        range.vertexCount = 4 * q;
        const uint32_t stride = sizeof(TextVertex);
        device.DrawBuffers(g.indexBuffer, &g.vertexBuffer, &stride, 1, &range, 1, declaration);
        return;
    }
    // Also reached when the static buffers could not be made. The chunk is drawn as quads, so it
    // needs no indices.
    DynamicVBO& vbo = device.GetOrCreateDynamicVBO();
    void* out = nullptr;
    if (!vbo.GetChunk(sizeof(TextVertex), 4 * q, 0, 0, kPrimitiveQuads, &out, nullptr) || out == nullptr)
        return;
    std::memcpy(out, g.vertices.data() + 4 * c, size_t(4 * q) * sizeof(TextVertex));
    vbo.ReleaseChunk(4 * q, 0);
    vbo.DrawChunk(declaration);
    // Set only after a chunk was really drawn; a failed chunk leaves the text on the streaming
    // path. The flag is shared by all materials of the generator.
    g.drawnBefore = true;
}

Vector2f TextOriginForAnchor(const TextMeshGenerator& g, const Rectf& r)
{
    // Anchors 0 to 8 run row by row from the upper left. In a rectangle with y = 10 and height
    // 100, a text 20 high starts at y = 10, 50 or 90. The x is the rectangle's left edge, centre
    // or right edge, with no text width taken off. Any other anchor gives the origin.
    const float H = g.bounds.height;
    const float middle = (2.0f * r.y + r.height - H) / 2.0f, lower = r.y + r.height - H;
    switch (g.anchor)
    {
        case 0: return Vector2f(r.x, r.y);
        case 1: return Vector2f(r.x + r.width / 2.0f, r.y);
        case 2: return Vector2f(r.x + r.width, r.y);
        case 3: return Vector2f(r.x, middle);
        case 4: return Vector2f(r.x + r.width / 2.0f, middle);
        case 5: return Vector2f(r.x + r.width, middle);
        case 6: return Vector2f(r.x, lower);
        case 7: return Vector2f(r.x + r.width / 2.0f, lower);
        case 8: return Vector2f(r.x + r.width, lower);
        default: return Vector2f(0.0f, 0.0f);
    }
}

Vector2f GetTextOffset(const TextMeshGenerator& g, const Rectf& r)
{
    Vector2f o = TextOriginForAnchor(g, r);
    // Rounds to the nearest whole number with halves going up: 2.5 becomes 3 and -2.5 becomes -2.
    if (g.snapToPixels)
        o = Vector2f(std::floor(o.x + 0.5f), std::floor(o.y + 0.5f));
    return o;
}

Vector2f GetCursorPosition(const TextMeshGenerator& g, const Rectf& r, int32_t index)
{
    if (g.cursorPositions.empty())
        return GetTextOffset(g, r);
    if (index < 0)
        index = 0;
    // An index past the end gives the last usable position, and a negative one the first.
    index = std::min({index, int32_t(g.text.size()), 16382, int32_t(g.cursorPositions.size()) - 1});
    const Vector2f o = GetTextOffset(g, r);
    return Vector2f(g.cursorPositions[size_t(index)].x + o.x, g.cursorPositions[size_t(index)].y + o.y);
}

// Binary search over the cursor positions, which must be ordered by line and then by x. The point
// is first moved into the generator's own space.
int32_t GetCursorIndexAtPosition(const TextMeshGenerator& g, const Rectf& r, Vector2f point)
{
    const int32_t count = int32_t(g.cursorPositions.size());
    if (count == 0)
        return 0;
    const Vector2f o = GetTextOffset(g, r);
    const Vector2f p(point.x - o.x, point.y - o.y);
    float h = 0.0f;
    if (Object* obj = Object::IDToPointer(g.font); obj != nullptr && obj->Is(Font::GetTypeStatic()))
    {
        const Font& font = *static_cast<Font*>(obj);
        // The line height follows the size in use: a spacing of 20 for a font of size 16 becomes
        // 40 at size 32. If the font object is gone, the height stays 0.
        h = font.m_LineSpacing;
        if (g.fontSize != 0 && font.m_FontSize != 0)
            h = font.m_LineSpacing * float(std::min(g.fontSize, 500)) / float(font.m_FontSize);
    }
    if (g.snapToPixels)
        h = std::floor(h + 0.5f);
    // A position's line covers p.y from pos.y up to, but not including, pos.y + h. Comparing y0
    // with pos.y tests the lower edge without adding h each time.
    const float y0 = p.y - h;
    int32_t lo = 0, hi = count - 1;
    while (hi >= lo)
    {
        const int32_t mid = (lo + hi) / 2;
        const Vector2f& pos = g.cursorPositions[size_t(mid)];
        if (y0 >= pos.y)
            lo = mid + 1;
        else if (p.y < pos.y)
            hi = mid - 1;
        else
        {
            // Each position owns the span halfway to its neighbours: with x at 0, 10 and 20, a
            // point at 6 falls between 5 and 15 and gives the middle one. A neighbour on another
            // line is replaced by a far-off x, so points beyond a line's end still land on that
            // line.
            const Vector2f& next = g.cursorPositions[size_t(mid == count - 1 ? mid : mid + 1)];
            const float nextX = next.y != pos.y ? 10000.0f : next.x;
            // lo + hi < 2 means mid is 0, which has no predecessor and uses itself.
            const Vector2f& previous = g.cursorPositions[size_t(lo + hi < 2 ? 0 : mid - 1)];
            const float previousX = previous.y != pos.y ? -10000.0f : previous.x;
            const float right = (pos.x + nextX) / 2.0f, left = (pos.x + previousX) / 2.0f;
            if (p.x > right)
                lo = mid + 1;
            else if (p.x < left)
                hi = mid - 1;
            else
                return mid;
        }
    }
    // No position contained the point, so the last one before it is taken, or 0 when the point
    // lies before the first.
    return std::max(hi, 0);
}

core::string GetSelectedText(const TextMeshGenerator& g, int32_t start, int32_t end)
{
    // The ends may come in either order, and the larger one is exclusive: 5 and 2 select units 2,
    // 3 and 4.
    const int32_t from = std::min(start, end), to = std::max(start, end);
    core::string out;
    size_t nextSkipped = 0;
    for (size_t i = 0; i < g.text.size(); ++i)
    {
        // A single cursor walks the skipped list beside the text, so that list must be in
        // ascending order. Skipped units are left out even inside the selection.
        while (nextSkipped < g.skipped.size() && size_t(g.skipped[nextSkipped]) < i)
            ++nextSkipped;
        if (nextSkipped < g.skipped.size() && size_t(g.skipped[nextSkipped]) == i)
            continue;
        if (int32_t(i) >= from && int32_t(i) < to)
            AppendUTF8(out, g.text[i]);
    }
    return out;
}

dynamic_array<Rectf> GetLinkRects(const TextMeshGenerator& g, const Rectf& r)
{
    // Link rectangles are stored relative to the text, so one cached layout serves any position;
    // only x and y move. The result uses the temporary allocator and is meant for short use.
    const Vector2f o = GetTextOffset(g, r);
    dynamic_array<Rectf> rects(kMemTempAlloc);
    for (const Rectf& l : g.linkRects)
        rects.push_back(Rectf(l.x + o.x, l.y + o.y, l.width, l.height));
    return rects;
}
} // namespace TextRendering
