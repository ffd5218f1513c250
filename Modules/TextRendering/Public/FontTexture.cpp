// The glyph cache of dynamic fonts: missing glyphs are rasterised, packed into
// the font texture, and the texture is grown and rebuilt when they no longer fit.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Modules/TextRendering/Public/DynamicFontFreeType.h"
#include "Modules/TextRendering/Public/Font.h"
#include "Modules/TextRendering/Public/TextMesh.h"
#include "Modules/TextRendering/Public/TextMeshGenerator.h"
#include "Modules/TextRendering/TextFormatting.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace TextRendering
{
namespace
{
// Null until SetTextMeshRefreshCallback stores a function; NotifyTextureRebuilt tests it before
// calling, so a program without text meshes needs no stub.
FontTextureRebuiltCallback s_TextMeshRefresh = nullptr;

// Find and RequestCharactersInTexture clamp with this same limit. If they differed, a request for
// size 600 would be cached under one key and looked up under another.
constexpr int32_t kMaxFontSize = 500;
// Upper bound for either side of a font texture, before the device's own limit is applied in
// LargestTextureSide.
constexpr uint32_t kLargestFontTexture = 4096;
constexpr int32_t kSingleChannelGraphicsFormat = 54;

// Frame number used to stamp glyphs. Without a time manager it is 0 for every call, so all stamps
// are equal and each cached glyph counts as used in the current frame.
int32_t CurrentFrame()
{
    TimeManager* t = GetTimeManagerPtr();
    return t != nullptr ? t->GetFrameCount() : 0;
}

// Smallest power of two not below v: 0 and 1 give 1, 100 gives 128. The second loop condition
// stops at the top bit, because one more shift would make p zero and the loop would not end.
uint32_t NextPowerOfTwo(uint32_t v)
{
    uint32_t p = 1;
    while (p < v && p < 0x80000000u)
        p <<= 1;
    return p;
}

// Resolves the font's texture id on each call instead of keeping a pointer. Null means that no
// object has the id or that the object is not a Texture2D, so callers have to test for it.
Texture2D* FontTexture(Font& font)
{
    Object* o = Object::IDToPointer(font.GetTexture());
    return o != nullptr && o->Is(Texture2D::GetTypeStatic()) ? static_cast<Texture2D*>(o) : nullptr;
}

// Size of a glyph as it lies in the texture, that is, after a wide glyph has been turned on its
// side.
struct GlyphBitmap
{
    int32_t width = 0;
    int32_t rows = 0;
};
} // namespace

void SetTextMeshRefreshCallback(FontTextureRebuiltCallback callback)
{
    s_TextMeshRefresh = callback;
}

// Makes the bitmap match a cell of the given side: one bit per texel, `cell` rows of whole 64-bit
// words. A side of 100 takes 2 words per row and 200 words in all. It has to run before IsFree,
// LeftStop, DownStop or Occupy, since they derive the row length from occupancyCell.
void TexturePacking::PrepareOccupancy(uint32_t cell)
{
    if (cell == occupancyCell)
        return;
    // Both values are set before the loop below, because Occupy clips against occupancyCell and
    // raises occupancyRows from zero.
    occupancyCell = cell;
    occupancyRows = 0;
    const size_t words = (size_t(cell) + 63) / 64;
    occupancy.assign(words * cell, 0);
    // Occupy appends the rectangles without area again, so keeping the old list would store them
    // twice.
    flat.clear();
    // Rectangles placed under another cell size are not in the new bitmap.
    for (const Rect& r : placed)
        Occupy(r);
}

// Divides the texture into square cells of cellSize and makes the one at the origin current. The
// others are queued row by row. With a 256 x 256 texture and a side of 64, cell 5 starts at 320,
// which gives x = 64 and y = 64.
void TexturePacking::StartCells()
{
    ResetCell();
    const uint32_t side = std::max(cellSize, 1u);
    cell = Cell{0, 0, side};
    cells.clear();
    nextCell = 0;
    // Cell i starts at texel i x side of the rows laid end to end.
    const uint64_t count = uint64_t(textureWidth / side) * (textureHeight / side);
    // Starts at 1 because cell 0 is already the current one.
    for (uint64_t i = 1; i < count; ++i)
    {
        const uint64_t start = uint64_t(side) * i;
        cells.push_back(Cell{int32_t(start % textureWidth), int32_t((start / textureWidth) * side), side});
    }
}

// Queues a rectangle of fresh texels as square cells, as large as cellSize and the shorter side
// permit. A 300 x 100 area with cellSize 64 yields four cells of 64, then the strips of 44 x 64 on
// the right and 300 x 36 above are split the same way. Side 1 fits any non-empty area, so each
// call uses up some texels and the recursion ends.
void TexturePacking::AddCells(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // Ends the recursion, and also lets GrowKeepingGlyphs pass a strip of zero width or height
    // when one side did not grow.
    if (width <= 0 || height <= 0)
        return;
    uint32_t side = std::max(cellSize, 1u);
    while (side > uint32_t(std::min(width, height)))
        side >>= 1;
    const int32_t s = int32_t(side), across = width / s, down = height / s;
    for (int32_t row = 0; row < down; ++row)
        for (int32_t column = 0; column < across; ++column)
            cells.push_back(Cell{x + column * s, y + row * s, side});
    // What a whole cell does not cover, on the right and at the top.
    AddCells(x + across * s, y, width - across * s, down * s);
    AddCells(x, y + down * s, width, height - down * s);
}

// Makes the first untaken cell that can hold the slot current. Entries before nextCell have been
// taken. False means that no remaining cell is large enough, which AddCharacterToTexture passes on
// so that the texture grows.
bool TexturePacking::TakeNextCell(int32_t width, int32_t height)
{
    for (size_t at = nextCell; at < cells.size(); ++at)
    {
        if (int64_t(width) > int64_t(cells[at].size) || int64_t(height) > int64_t(cells[at].size))
            continue;
        // Moves the chosen cell to the front of the untaken ones and keeps the order of those
        // skipped, which stay available for smaller glyphs. With untaken sizes 16, 64, 32 and a
        // slot of 40, the order becomes 64, 16, 32 and nextCell then steps past the 64.
        std::rotate(cells.begin() + ptrdiff_t(nextCell), cells.begin() + ptrdiff_t(at), cells.begin() + ptrdiff_t(at) + 1);
        cell = cells[nextCell++];
        ++cellIndex;
        ClearCell();
        return true;
    }
    return false;
}

namespace
{
// The words of an occupancy row that columns [x, x + width) touch (width > 0,
// x >= 0), with the bits of the first and the last: worked out once per
// rectangle, not once per row.
struct ColumnSpan
{
    int32_t first, last;
    uint64_t firstMask, lastMask;

    // Example: x = 60 and width = 10 end at column 70, so first = 0 and last = 1. The first mask
    // has bits 60 to 63, the last mask bits 0 to 5.
    ColumnSpan(int32_t x, int32_t width)
    {
        const int32_t end = x + width;
        first = x / 64;
        last = (end - 1) / 64;
        const int32_t from = x - first * 64, to = end - last * 64;
        firstMask = ~uint64_t(0) << from;
        // A span that ends on a word boundary has to = 64, and shifting a 64-bit value by 64 is
        // undefined, so the full mask is chosen directly.
        lastMask = to == 64 ? ~uint64_t(0) : (uint64_t(1) << to) - 1;
        // Within a single word both ends limit the same bits. Both masks get the intersection, so
        // using either one is right.
        if (first == last)
            firstMask = lastMask = firstMask & lastMask;
    }
    // True if a column of the span is covered in this row. Words between the first and the last
    // lie wholly inside the span and need no mask.
    bool AnyIn(const uint64_t* line) const
    {
        if ((line[first] & firstMask) != 0)
            return true;
        for (int32_t w = first + 1; w < last; ++w)
            if (line[w] != 0)
                return true;
        return last != first && (line[last] & lastMask) != 0;
    }
    void SetIn(uint64_t* line) const
    {
        line[first] |= firstMask;
        for (int32_t w = first + 1; w < last; ++w)
            line[w] = ~uint64_t(0);
        if (last != first)
            line[last] |= lastMask;
    }
};
} // namespace

// Tells whether the rectangle covers no occupied texel of the current cell. It does not clip: the
// caller must pass x and y of at least 0 and a right edge within occupancyCell, as the fits test
// in AddCharacterToTexture does. Rectangles without area are not in the bitmap and have to be
// tested separately.
bool TexturePacking::IsFree(int32_t x, int32_t y, int32_t width, int32_t height) const
{
    const size_t words = (size_t(occupancyCell) + 63) / 64;
    // Rows from occupancyRows upwards have no bit set, so the scan can stop there.
    const int32_t rowsInUse = std::min(y + height, int32_t(occupancyRows));
    if (width <= 0 || y >= rowsInUse)
        return true;
    const ColumnSpan span(x, width);
    const uint64_t* line = occupancy.data() + size_t(y) * words;
    // Most slots lie across one or two words of a row: those tests without the word loop.
    if (span.last - span.first <= 1)
    {
        // Points at the last word of the span when indexed with span.first: the next word for a
        // span of two, the same word for a span of one. In the latter case its mask is 0, so the
        // word is not tested twice.
        const uint64_t* second = line + (span.last - span.first);
        const uint64_t firstMask = span.firstMask, lastMask = span.last != span.first ? span.lastMask : 0;
        for (int32_t row = y; row < rowsInUse; ++row, line += words, second += words)
            if (((line[span.first] & firstMask) | (second[span.first] & lastMask)) != 0)
                return false;
        return true;
    }
    for (int32_t row = y; row < rowsInUse; ++row, line += words)
        if (span.AnyIn(line))
            return false;
    return true;
}

// Marks a placed rectangle in the bitmap, clipped to the cell. One without area has no texel to
// mark and goes to `flat`, which the packing loop searches by its edges instead.
void TexturePacking::Occupy(const Rect& r)
{
    const int32_t cell = int32_t(occupancyCell);
    const int32_t x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    const int32_t x1 = std::min(r.x + r.width, cell), y1 = std::min(r.y + r.height, cell);
    if (r.width <= 0 || r.height <= 0)
    {
        flat.push_back(r);
        return;
    }
    if (x0 >= x1 || y0 >= y1)
        return;
    const size_t words = (size_t(occupancyCell) + 63) / 64;
    const ColumnSpan span(x0, x1 - x0);
    uint64_t* line = occupancy.data() + size_t(y0) * words;
    if (span.last - span.first <= 1)
    {
        uint64_t* second = line + (span.last - span.first);
        const uint64_t firstMask = span.firstMask, lastMask = span.last != span.first ? span.lastMask : 0;
        for (int32_t row = y0; row < y1; ++row, line += words, second += words)
        {
            line[span.first] |= firstMask;
            second[span.first] |= lastMask;
        }
    }
    else
        for (int32_t row = y0; row < y1; ++row, line += words)
            span.SetIn(line);
    // Has to grow with each marked rectangle: IsFree, LeftStop and DownStop skip the rows above it
    // as empty.
    occupancyRows = std::max(occupancyRows, uint32_t(y1));
}

// Returns the smallest column to which a slot of this height, free at x, can slide left: one past
// the highest covered column below x in its rows, or 0 if there is none.
int32_t TexturePacking::LeftStop(int32_t x, int32_t y, int32_t height) const
{
    const size_t words = (size_t(occupancyCell) + 63) / 64;
    int32_t stop = 0;
    const int32_t rowsInUse = std::min(y + height, int32_t(occupancyRows));
    // Once stop reaches x the slot cannot move at all, so further rows could not change the
    // result.
    for (int32_t row = std::max(y, 0); row < rowsInUse && stop < x; ++row)
    {
        const uint64_t* line = occupancy.data() + size_t(row) * words;
        // The highest covered column below x in this row.
        for (int32_t w = (x - 1) / 64; w >= 0 && w * 64 + 64 > stop; --w)
        {
            uint64_t bits = line[w];
            const int32_t limit = x - w * 64;
            if (limit < 64)
                bits &= (uint64_t(1) << limit) - 1;
            if (bits != 0)
            {
                // The highest set bit gives the covered column. With x = 70 and column 66 covered,
                // word 1 is masked to its low 6 bits and holds bit 2; 61 leading zeros give 64 +
                // 64 - 61 = 67, the first free column.
                stop = std::max(stop, w * 64 + 64 - __builtin_clzll(bits));
                break;
            }
        }
    }
    return stop;
}

// The counterpart of LeftStop for sliding down: one past the nearest covered row below y in the
// slot's columns, or 0. Rows not yet in use are skipped by starting at occupancyRows when y is
// higher.
int32_t TexturePacking::DownStop(int32_t x, int32_t y, int32_t width) const
{
    const size_t words = (size_t(occupancyCell) + 63) / 64;
    if (width <= 0)
        return 0;
    const ColumnSpan span(x, width);
    // Rows from y downwards: the first with a covered texel in the columns ends the slide.
    for (int32_t row = std::min(y, int32_t(occupancyRows)) - 1; row >= 0; --row)
        if (span.AnyIn(occupancy.data() + size_t(row) * words))
            return row + 1;
    return 0;
}

// Keeps a plain pointer to the font, which has to outlive this object, and owns the face cache
// that the destructor deletes.
FontImpl::FontImpl(Font& owner) : m_Owner(&owner)
{
    m_FaceCache = new FaceCache();
}

FontImpl::~FontImpl()
{
    delete m_FaceCache;
}

// A dynamic font answers yes for each code from 32 up without looking at a face. Other fonts are
// searched under their own size, plain style and scale 1, and a hit is stamped with the current
// frame.
bool FontImpl::HasCharacter(uint32_t character)
{
    if (IsDynamic())
        return character >= 32;
    CharacterInfo key;
    key.index = uint32_t(CharacterIndex(character));
    key.size = m_Owner->m_FontSize;
    key.style = 0;
    key.scale = 1.0f;
    auto it = m_CharacterLookup.find(key);
    if (it == m_CharacterLookup.end())
        return false;
    const_cast<CharacterInfo&>(*it).lastUsedFrame = CurrentFrame();
    return true;
}

// Common lookup behind the queries below. Size 0 means the font's own size. It adds bits to
// `report` without clearing it, so one variable can collect the result of a whole text. The
// pointer leads into the lookup and ends when ResetCachedTexture clears it; null means the glyph
// is not cached.
const CharacterInfo* FontImpl::Find(uint32_t character, int32_t size, int32_t style, uint32_t* report, float scale)
{
    CharacterInfo key;
    key.index = uint32_t(CharacterIndex(character));
    if (size == 0)
        size = m_Owner->m_FontSize;
    size = std::min(size, kMaxFontSize);
    if (!IsDynamic())
    {
        // A bitmap font has one size and one style: it is served at its own and
        // the caller learns that the request was not met.
        if (size != std::min(m_Owner->m_FontSize, kMaxFontSize))
        {
            if (report != nullptr)
                *report |= kFontReportSize;
        }
        if (style != 0 && report != nullptr)
            *report |= kFontReportStyle;
        // The key takes the uncapped stored size, the same one HasCharacter searches with.
        size = m_Owner->m_FontSize;
        style = 0;
        scale = 1.0f;
    }
    key.size = size;
    key.style = style;
    key.scale = scale;
    auto it = m_CharacterLookup.find(key);
    return it != m_CharacterLookup.end() ? &*it : nullptr;
}

// Gives the quad and texture rectangle of a cached glyph, or empty rectangles on a miss. It
// neither adds the glyph nor stamps it, so RequestCharactersInTexture has to come first for
// dynamic fonts.
void FontImpl::GetCharacterRenderInfo(uint32_t character, int32_t size, int32_t style, uint32_t* report, Rectf& vert,
    Rectf& uv, bool& flipped, float scale)
{
    const CharacterInfo* c = Find(character, size, style, report, scale);
    if (c == nullptr)
    {
        vert = Rectf();
        uv = Rectf();
        flipped = false;
        return;
    }
    vert = c->vert;
    uv = c->uv;
    flipped = c->flipped;
}

// More than a query: a hit is stamped with the current frame, which makes a later rebuild in that
// frame carry the glyph over.
bool FontImpl::IsCharacterInTexture(uint32_t character, int32_t size, int32_t style, uint32_t* report, float scale)
{
    const CharacterInfo* c = Find(character, size, style, report, scale);
    if (c == nullptr)
        return false;
    // The lookup orders by key only; the frame stamp is no part of it.
    const_cast<CharacterInfo*>(c)->lastUsedFrame = CurrentFrame();
    return true;
}

// The cached advance times m_Tracking. A missing glyph gives 0, which CharacterIndexAtOffset takes
// as the sign to give up.
float FontImpl::GetCharacterAdvance(uint32_t character, int32_t size, int32_t style, uint32_t* report, float scale)
{
    const CharacterInfo* c = Find(character, size, style, report, scale);
    return c != nullptr ? c->advance * m_Tracking : 0.0f;
}

// Makes the glyphs of a text available in the texture. It collects distinct keys, then places them
// one by one; a key that finds no room makes the texture grow around the existing glyphs or be
// rebuilt, and is tried again. False means some glyphs could not be placed. Texture rectangles
// read earlier may be out of date after this call.
bool FontImpl::RequestCharactersInTexture(const uint16_t* characters, size_t count, int32_t size, int32_t style,
    const dynamic_array<FormatChange>* formats, float scale)
{
    if (!IsDynamic())
        return true;
    if (FontTexture(*m_Owner) == nullptr)
    {
        ResetCachedTexture();
        return false;
    }
    const int32_t frame = CurrentFrame();
    // The distinct keys asked for, in lookup order (the order they are packed
    // in), with the area and the largest size of their glyphs.
    std::vector<CharacterInfo> request;
    request.reserve(count);
    double area = 0.0;
    int32_t largest = 0;
    auto addKey = [&](const CharacterInfo& key) { request.push_back(key); };
    // Runs once after the text is read and again when a rebuild adds cached glyphs to the request,
    // because those can repeat keys and change the area and the largest size.
    auto settleKeys = [&] {
        const CharacterKeyLess less;
        // Stable: of equal keys the first asked for stays.
        std::stable_sort(request.begin(), request.end(), less);
        request.erase(std::unique(request.begin(), request.end(),
                          [&](const CharacterInfo& a, const CharacterInfo& b) { return !less(a, b) && !less(b, a); }),
            request.end());
        // Sums of whole squares: exact in any order.
        area = 0.0;
        largest = 0;
        for (const CharacterInfo& key : request)
        {
            area += double(key.size) * key.size;
            largest = std::max(largest, key.size);
        }
    };
    {
        // One level of nested formatting. The bottom entry holds the size and style passed in, and
        // the top one applies to the next character.
        struct Entry
        {
            int32_t size, style;
        };
        std::vector<Entry> stack{Entry{size, style}};
        size_t nextFormat = 0;
        for (size_t i = 0; i < count; ++i)
        {
            // Applies each format change that starts at or before this character. The list has to
            // be in order of start, since nextFormat moves only forwards.
            while (formats != nullptr && nextFormat < formats->size() && size_t((*formats)[nextFormat].start) <= i)
            {
                const FormatChange& f = (*formats)[nextFormat++];
                if (f.flags & kFormatClosing)
                {
                    // A closing change without an opening one is ignored, so stack.back() below
                    // has an entry to read.
                    if (stack.size() > 1)
                        stack.pop_back();
                }
                else
                {
                    // A copy of the enclosing level: bold and italic add to what is already set,
                    // while a size replaces the outer one.
                    Entry top = stack.back();
                    top.style |= f.flags & (kFormatBold | kFormatItalic);
                    if (f.flags & kFormatSize)
                        top.size = f.size;
                    stack.push_back(top);
                }
                // Steps over the markup itself. A change with start 5 and length 3 continues at 8,
                // and the enclosing loop then also applies a change that starts exactly there.
                if (f.length > 0)
                    i = std::min(count, size_t(f.start) + size_t(f.length));
            }
            // The markup may have been the end of the text, with no character left to read.
            if (i >= count)
                break;
            CharacterInfo key;
            key.index = uint32_t(CharacterIndex(characters[i]));
            key.size = std::min(stack.back().size != 0 ? stack.back().size : m_Owner->m_FontSize, kMaxFontSize);
            key.style = stack.back().style;
            key.scale = scale;
            addKey(key);
        }
    }
    settleKeys();

    bool rebuilt = false;
    // Glyphs kept while the texture grew: their uv rectangles changed.
    bool moved = false;
    bool added = false;
    // Fixes the texture for the whole request and marks it as running, so that remade textures are
    // sent once at the end. The destructor undoes both on each way out, including the early
    // returns.
    struct RequestScope
    {
        FontImpl& font;
        Texture2D* outerTexture;
        RequestScope(FontImpl& f, Texture2D* texture) : font(f), outerTexture(f.m_RequestTexture)
        {
            font.m_InRequest = true;
            font.m_RequestTexture = texture;
        }
        ~RequestScope()
        {
            font.m_InRequest = false;
            font.m_RequestTexture = outerTexture;
        }
    } scope(*this, FontTexture(*m_Owner));
    // The index advances once a key is placed, found or skipped. After a growth or rebuild the
    // same loop tries the key that found no room again.
    for (size_t at = 0; at < request.size();)
    {
        const CharacterInfo& key = request[at];
        // Turns the stored index back into a character code, since the lookup and
        // AddCharacterToTexture both apply the offset themselves. Codes below 32 get no glyph.
        const uint32_t code = uint32_t(int64_t(key.index) + m_AsciiStartOffset) & 0xFFFFu;
        if (code < 32 || IsCharacterInTexture(code, key.size, key.style, nullptr, key.scale))
        {
            ++at;
            continue;
        }
        if (AddCharacterToTexture(code, key.size, key.style, key.scale))
        {
            added = true;
            ++at;
            continue;
        }
        // The largest requested size in texels, rounded. GrowTexture uses it to choose cells that
        // hold several such glyphs.
        const int32_t g = int32_t(float(largest) * scale + 0.5f);
        if (CanGrowKeepingGlyphs(frame))
        {
            // Nothing a rebuild would drop: the texture grows around the glyphs
            // placed, sized as a rebuild would be for them and the keys still to come.
            double cachedArea = 0.0, comingArea = 0.0;
            for (const CharacterInfo& c : m_CharacterLookup)
                cachedArea += double(c.size) * c.size;
            for (size_t k = at; k < request.size(); ++k)
                comingArea += double(request[k].size) * request[k].size;
            const uint32_t oldWidth = m_Packing.textureWidth, oldHeight = m_Packing.textureHeight;
            const double texels = double(oldWidth) * oldHeight;
            // Glyph area held per texel so far, used as a forecast. In a 256 x 256 texture with
            // cached area 32768 the density is 0.5; another 16384 needs 49152 / 0.5 x 1.1, about
            // 108134 texels, which one doubling to 131072 provides. With nothing cached, 2.0
            // serves as the estimate.
            const double density = cachedArea >= 1.0 ? cachedArea / texels : 2.0;
            const double needed = std::floor((cachedArea + comingArea) / density * 1.1 + 0.5);
            // Grows at least once whatever the estimate says, because the present size has just
            // refused a glyph.
            do
                GrowTexture(g);
            while (double(m_Packing.textureWidth) * m_Packing.textureHeight < needed &&
                   m_Packing.textureWidth <= kLargestFontTexture && m_Packing.textureHeight <= kLargestFontTexture);
            // The packing already has the new size here, so the old one is passed along for
            // reading the previous texels.
            if (!GrowKeepingGlyphs(oldWidth, oldHeight))
            {
                DropKeptGlyphs();
                UploadAfterRequest(added);
                if (moved)
                    NotifyTextureRebuilt();
                return false;
            }
            moved = true;
            continue;
        }
        // Saved before any growth, since KeepGlyphsForRebuild has to read the image at the size it
        // still has.
        const uint32_t oldWidth = m_Packing.textureWidth, oldHeight = m_Packing.textureHeight;
        if (rebuilt)
            GrowTexture(g);
        else
        {
            // The stamps of this frame's hits are on the lookup's entries.
            double cachedArea = 0.0;
            for (const CharacterInfo& c : m_CharacterLookup)
            {
                cachedArea += double(c.size) * c.size;
                // Glyphs already used in this frame join the request, because the rebuild clears
                // them too. Older ones are left out, and that is what frees room.
                if (c.lastUsedFrame == frame)
                    addKey(c);
            }
            settleKeys();
            const double texels = double(m_Packing.textureWidth) * m_Packing.textureHeight;
            const double density = cachedArea >= 1.0 ? cachedArea / texels : 2.0;
            const double needed = std::floor(area / density * 1.1 + 0.5);
            // May not run at all. With a density of 0.5 and a remaining area of 16384, about 36045
            // texels are needed, so a 256 x 256 texture is rebuilt at its present size.
            while (double(m_Packing.textureWidth) * m_Packing.textureHeight < needed &&
                   m_Packing.textureWidth <= kLargestFontTexture && m_Packing.textureHeight <= kLargestFontTexture)
                GrowTexture(g);
        }
        // Must come before the reset, which clears the lookup and zeroes the texels that are
        // copied here.
        KeepGlyphsForRebuild(frame, oldWidth, oldHeight);
        if (!ResetCachedTexture())
        {
            DropKeptGlyphs();
            UploadAfterRequest(added);
            return false;
        }
        rebuilt = true;
        // The reset removed every glyph and the keys were sorted anew, so placement starts from
        // the beginning.
        at = 0;
    }
    DropKeptGlyphs();
    // Comes before the notification, so the listeners run after the pending texels have been
    // handed on for upload.
    UploadAfterRequest(added);
    if (rebuilt || moved)
        NotifyTextureRebuilt();
    return true;
}

// Assigning a new object gives up the copied image and the glyph list; they are needed for the
// length of one request. The test avoids this work when nothing was kept.
void FontImpl::DropKeptGlyphs()
{
    if (!m_RebuildSource.image.empty() || !m_RebuildSource.glyphs.empty())
        m_RebuildSource = RebuildSource();
}

// Copies the old image and notes where this frame's glyphs lie in it, so that
// AddCharacterToTexture can copy them instead of rasterising again. If the texture does not match
// the expected size or format, the list stays empty and each glyph is rendered afresh.
void FontImpl::KeepGlyphsForRebuild(int32_t frame, uint32_t width, uint32_t height)
{
    m_RebuildSource.glyphs.clear();
    Texture2D* texture = m_RequestTexture != nullptr ? m_RequestTexture : FontTexture(*m_Owner);
    const uint8_t* image = texture != nullptr ? texture->GetWritableImageData(0) : nullptr;
    if (image == nullptr || texture->GetFormat() != 1 || uint32_t(texture->GetDataWidth()) != width ||
        uint32_t(texture->GetDataHeight()) != height || texture->GetImageByteSize() < size_t(width) * height)
        return;
    m_RebuildSource.image.assign(image, image + size_t(width) * height);
    m_RebuildSource.width = int32_t(width);
    // The same clamp as in AddCharacterToTexture, so the padding taken off here equals the padding
    // added there.
    const int32_t padding = std::clamp(m_CharacterPadding, 0, 1024);
    for (const CharacterInfo& c : m_CharacterLookup)
    {
        if (c.lastUsedFrame != frame)
            continue;
        // The slot's texels from its uv rectangle (exact: the sizes are powers of two).
        const int32_t x = int32_t(std::lround(c.uv.x * float(width)));
        const int32_t slotW = int32_t(std::lround(c.uv.width * float(width)));
        // The stored height is negative and uv.y is the far edge. For a slot at y = 32 with 10
        // rows and padding 1 in a texture 256 high, uv.y is 44/256 and the height -12/256; that
        // gives slotH = 12, y = 32 and a first glyph row of 33.
        const int32_t slotH = int32_t(std::lround(-c.uv.height * float(height)));
        const int32_t y = int32_t(std::lround(c.uv.y * float(height))) - slotH;
        KeptGlyph k;
        k.x = x + padding;
        k.y = y + padding;
        k.width = slotW - 2 * padding;
        k.rows = slotH - 2 * padding;
        // A slot that does not lie in the texture is rasterised again.
        if (k.width < 0 || k.rows < 0 || k.x < 0 || k.y < 0 || int64_t(k.x) + k.width > int64_t(width) ||
            int64_t(k.y) + k.rows > int64_t(height))
            continue;
        k.vert = c.vert;
        k.advance = c.advance;
        k.flipped = c.flipped;
        m_RebuildSource.glyphs.emplace(c, k);
    }
}

// Growing in place is chosen when each cached glyph was used in this frame. A single older one is
// enough for a rebuild instead, which can reclaim its room. The texture must also agree with the
// packing's size, or the old texels could not be carried over row by row.
bool FontImpl::CanGrowKeepingGlyphs(int32_t frame)
{
    if (m_Packing.mustResetBeforeAdding)
        return false;
    Texture2D* texture = m_RequestTexture != nullptr ? m_RequestTexture : FontTexture(*m_Owner);
    if (texture == nullptr || !texture->HasPixelData() || texture->GetFormat() != 1 ||
        uint32_t(texture->GetDataWidth()) != m_Packing.textureWidth ||
        uint32_t(texture->GetDataHeight()) != m_Packing.textureHeight)
        return false;
    for (const CharacterInfo& c : m_CharacterLookup)
        if (c.lastUsedFrame != frame)
            return false;
    return true;
}

// Moves the texels into larger storage and rescales the texture rectangles, so glyphs keep their
// texel positions while their uv values change. It expects the packing to hold the new size
// already; the parameters give the old one.
bool FontImpl::GrowKeepingGlyphs(uint32_t oldWidth, uint32_t oldHeight)
{
    const uint32_t w = m_Packing.textureWidth, h = m_Packing.textureHeight;
    if (w > LargestTextureSide() || h > LargestTextureSide())
        return ResetCachedTexture(); // reports the size and fails
    Texture2D* texture = m_RequestTexture != nullptr ? m_RequestTexture : FontTexture(*m_Owner);
    // The old texels stay alive under a reference of their own while the new storage is made.
    SharedTextureData* old = texture->AcquireTextureData();
    if (old == nullptr || old->GetData() == nullptr || old->GetDataSize() < size_t(oldWidth) * oldHeight)
    {
        if (old != nullptr)
            old->Release();
        return ResetCachedTexture();
    }
    uint8_t* pixels = nullptr;
    if (texture->CreatePixelStorage(int32_t(w), int32_t(h), 1, Texture2D::kDontInitializePixels, 1, 1))
        pixels = texture->GetWritableImageData(0);
    if (pixels == nullptr || texture->GetImageByteSize() < size_t(w) * h)
    {
        old->Release();
        // The packing's size and the texture no longer agree, so the next glyph has to go through
        // ResetCachedTexture first.
        m_Packing.mustResetBeforeAdding = true;
        return false;
    }
    const uint8_t* from = old->GetData();
    // Rows are longer now, so each is copied to its new offset. The added columns and rows are
    // zeroed by hand because the storage was created uninitialised and free slots are expected to
    // be clear.
    for (uint32_t y = 0; y < oldHeight; ++y)
    {
        std::memcpy(pixels + size_t(y) * w, from + size_t(y) * oldWidth, oldWidth);
        std::memset(pixels + size_t(y) * w + oldWidth, 0, w - oldWidth);
    }
    std::memset(pixels + size_t(oldHeight) * w, 0, size_t(h - oldHeight) * w);
    old->Release();
    SendRemadeTexture(*texture);
    // Scaled by powers of two: the texel positions stay exact.
    const float sx = float(oldWidth) / float(w), sy = float(oldHeight) / float(h);
    // Column 64 of 256 is stored as 0.25; at a width of 512 it becomes 0.125 and still means
    // column 64. Each glyph is held twice, in the list and in the lookup, so both copies are
    // scaled.
    auto rescale = [&](CharacterInfo& c) {
        c.uv = Rectf(c.uv.x * sx, c.uv.y * sy, c.uv.width * sx, c.uv.height * sy);
    };
    for (CharacterInfo& c : m_CharacterRects)
        rescale(c);
    // The uv rectangle is no part of the lookup's key.
    for (const CharacterInfo& c : m_CharacterLookup)
        rescale(const_cast<CharacterInfo&>(c));
    // The current cell and the untaken ones stay; the new columns, then the new rows.
    m_Packing.AddCells(int32_t(oldWidth), 0, int32_t(w - oldWidth), int32_t(oldHeight));
    m_Packing.AddCells(0, int32_t(oldHeight), int32_t(w), int32_t(h - oldHeight));
    return true;
}

// Sends what the request changed. The flag for a whole upload is cleared even when nothing can be
// sent, so it does not carry over into the next request.
void FontImpl::UploadAfterRequest(bool added)
{
    Texture2D* texture = FontTexture(*m_Owner);
    const bool whole = m_UploadWholeTexture;
    m_UploadWholeTexture = false;
    if (texture == nullptr || (!added && !whole))
        return;
    // The glyphs of one request reach the device together: one sub-rectangle
    // covering them, or the whole image when the texture is not there yet or was
    // remade during the request.
    if (!texture->IsUploaded() || (whole && GetTextureGfxDevice() != nullptr))
    {
        texture->UploadAsIs();
        // The whole image has been sent, so the pending rectangle is set back to empty: minima at
        // the largest int, maxima at -1.
        m_DirtyX0 = m_DirtyY0 = 0x7FFFFFFF;
        m_DirtyX1 = m_DirtyY1 = -1;
    }
    else
        UploadDirtyTexels(*texture);
}

// Doubles the shorter side, or the height when both are equal: 256 x 256, 256 x 512, 512 x 512.
// This changes the packing's numbers alone; the texture follows in GrowKeepingGlyphs or
// ResetCachedTexture.
void FontImpl::GrowTexture(int32_t minimumGlyphSize)
{
    if (m_Packing.textureWidth < m_Packing.textureHeight)
        m_Packing.textureWidth *= 2;
    else
        m_Packing.textureHeight *= 2;
    // Cells should be at least four of the largest glyphs wide: size 40 gives 160, rounded up to
    // 256. The result is capped at the texture width.
    const uint32_t wanted = NextPowerOfTwo(uint32_t(std::max(0, minimumGlyphSize)) * 4u);
    m_Packing.cellSize = std::min(m_Packing.textureWidth, std::max(m_Packing.cellSize, wanted));
}

// The fixed limit, lowered to what the device reports. Without a device, or when it reports no
// positive size, the fixed limit stands.
uint32_t FontImpl::LargestTextureSide()
{
    uint32_t largestSide = kLargestFontTexture;
    if (GetTextureGfxDevice() != nullptr)
    {
        const int32_t maxSize = GetGraphicsCaps().maxTextureSize;
        if (maxSize > 0)
            largestSide = std::min(largestSide, uint32_t(maxSize));
    }
    return largestSide;
}

// Empties the glyph cache and makes the texture match the packing's size, cleared to zero. The
// size is checked before anything is cleared, so a texture that would be too large leaves the
// cached glyphs in place. Fonts that are not dynamic are left alone and report success.
bool FontImpl::ResetCachedTexture()
{
    if (!IsDynamic())
        return true;
    const uint32_t largestSide = LargestTextureSide();
    if (m_Packing.textureWidth > largestSide || m_Packing.textureHeight > largestSide)
    {
        ErrorStringMsg("Failed to update dynamic font (%s) texture; all the needed characters do not fit onto a single "
                       "texture (max size %i). Try using less text or a smaller font size.",
            m_Owner->GetName(), int(largestSide));
        m_Packing.textureWidth = std::min(m_Packing.textureWidth, largestSide);
        m_Packing.textureHeight = std::min(m_Packing.textureHeight, largestSide);
        // The wanted size no longer matches the texture: the next glyph resets first.
        m_Packing.mustResetBeforeAdding = true;
        return false;
    }
    m_CharacterRects.clear();
    // A texture growing inside a request is about to hold the same glyphs again.
    if (!m_InRequest)
        m_CharacterRects.shrink_to_fit();
    // Pointers handed out by Find end here.
    m_CharacterLookup.clear();
    Texture2D* texture = FontTexture(*m_Owner);
    if (texture == nullptr)
        return false;
    texture->SetIsReadable(true);
    const int32_t w = int32_t(m_Packing.textureWidth), h = int32_t(m_Packing.textureHeight);
    if (!texture->HasPixelData() || texture->GetDataWidth() != w || texture->GetDataHeight() != h ||
        texture->GetFormat() != 1)
    {
        if (!texture->CreatePixelStorage(w, h, 1, Texture2D::kDontInitializePixels, 1, 1))
            return false;
    }
    uint8_t* pixels = texture->GetWritableImageData(0);
    if (pixels == nullptr || texture->GetImageByteSize() < size_t(w) * size_t(h))
        return false;
    std::memset(pixels, 0, size_t(w) * size_t(h));
    SendRemadeTexture(*texture);
    m_Packing.mustResetBeforeAdding = false;
    // Cells start at eight times the font size, rounded up: size 16 gives 128. This has to be
    // settled before StartCells, which divides the texture by it.
    m_Packing.cellSize =
        std::min(m_Packing.textureWidth, std::max(m_Packing.cellSize, NextPowerOfTwo(uint32_t(std::max(0, m_Owner->m_FontSize)) * 8u)));
    m_Packing.StartCells();
    return true;
}

// Arranges for the new image to reach the device, and empties the pending rectangle, since the
// whole image covers it. Glyphs written afterwards mark their texels again.
void FontImpl::SendRemadeTexture(Texture2D& texture)
{
    // Inside a request the texture may be remade several times while it grows:
    // the device gets it once, when the request ends.
    if (m_InRequest)
        m_UploadWholeTexture = true;
    else if (GetTextureGfxDevice() != nullptr)
        texture.UploadAsIs();
    m_DirtyX0 = m_DirtyY0 = 0x7FFFFFFF;
    m_DirtyX1 = m_DirtyY1 = -1;
}

// Copies a rendered or kept glyph into the image and widens the pending rectangle. False means the
// texture cannot be written; a glyph clipped away entirely still counts as success. In turned
// mode, stored column c of row r comes from source row width - 1 - c, column rows - 1 - r: for 2 x
// 3 stored texels, the first is the last of the second source row.
bool FontImpl::WriteGlyphTexels(Texture2D& texture, int32_t x, int32_t y, int32_t width, int32_t rows,
    const uint8_t* pixels, int32_t pitch, bool turned)
{
    const int32_t tw = texture.GetDataWidth(), th = texture.GetDataHeight();
    uint8_t* image = texture.GetWritableImageData(0);
    if (image == nullptr || texture.GetFormat() != 1 || texture.GetImageByteSize() < size_t(tw) * size_t(th))
        return false;
    // Clipped to the real texture, whatever the packing thought its size was.
    const int32_t w = std::min(width, tw - x), h = std::min(rows, th - y);
    if (x < 0 || y < 0 || w <= 0 || h <= 0)
        return true;
    if (turned)
    {
        // Row r is source column rows - 1 - r read upwards: the source has
        // `width` rows of `rows` texels. Four rows at a time take four
        // neighbouring texels of each source row.
        int32_t r = 0;
        for (; r + 4 <= h; r += 4)
        {
            uint8_t* out0 = image + size_t(y + r) * size_t(tw) + size_t(x);
            uint8_t* out1 = out0 + tw;
            uint8_t* out2 = out1 + tw;
            uint8_t* out3 = out2 + tw;
            // Offsets use the unclipped width and rows, so clipping cuts off the far edge and does
            // not shift the glyph.
            const uint8_t* in = pixels + size_t(width - 1) * size_t(pitch) + size_t(rows - 4 - r);
            for (int32_t c = 0; c < w; ++c, in -= pitch)
            {
                out0[c] = in[3];
                out1[c] = in[2];
                out2[c] = in[1];
                out3[c] = in[0];
            }
        }
        // The up to three rows left over by the loop of four.
        for (; r < h; ++r)
        {
            uint8_t* out = image + size_t(y + r) * size_t(tw) + size_t(x);
            const uint8_t* in = pixels + size_t(width - 1) * size_t(pitch) + size_t(rows - 1 - r);
            for (int32_t c = 0; c < w; ++c, in -= pitch)
                out[c] = *in;
        }
    }
    else
        for (int32_t r = 0; r < h; ++r)
            std::memcpy(image + size_t(y + r) * size_t(tw) + size_t(x), pixels + size_t(r) * size_t(pitch), size_t(w));
    m_DirtyX0 = std::min(m_DirtyX0, x);
    m_DirtyY0 = std::min(m_DirtyY0, y);
    m_DirtyX1 = std::max(m_DirtyX1, x + w);
    m_DirtyY1 = std::max(m_DirtyY1, y + h);
    return true;
}

// Draws a glyph that RenderGlyph left waiting straight into its slot, avoiding a copy. A failed
// drawing still returns true: the slot is left blank and the glyph is cached, so it is not tried
// again at each request.
bool FontImpl::DrawGlyphTexels(Texture2D& texture, int32_t x, int32_t y, int32_t width, int32_t rows)
{
    const int32_t tw = texture.GetDataWidth(), th = texture.GetDataHeight();
    uint8_t* image = texture.GetWritableImageData(0);
    if (image == nullptr || texture.GetFormat() != 1 || texture.GetImageByteSize() < size_t(tw) * size_t(th))
        return false;
    int32_t pitch = 0;
    if (x < 0 || y < 0 || x + width > tw || y + rows > th)
    {
        // Not wholly inside the real texture: rendered apart and written clipped.
        const uint8_t* rendered = DrawWaitingGlyph(nullptr, 0, pitch);
        return rendered == nullptr || WriteGlyphTexels(texture, x, y, width, rows, rendered, pitch, false);
    }
    // A slot's texels are clear until its glyph is drawn there.
    uint8_t* target = image + size_t(y) * size_t(tw) + size_t(x);
    if (DrawWaitingGlyph(target, tw, pitch) == nullptr)
    {
        // Nothing is left of a drawing that failed: the slot stays empty.
        for (int32_t r = 0; r < rows; ++r)
            std::memset(target + size_t(r) * size_t(tw), 0, size_t(width));
    }
    m_DirtyX0 = std::min(m_DirtyX0, x);
    m_DirtyY0 = std::min(m_DirtyY0, y);
    m_DirtyX1 = std::max(m_DirtyX1, x + width);
    m_DirtyY1 = std::max(m_DirtyY1, y + rows);
    return true;
}

// Sends the rectangle that covers the texels changed since the last upload, then empties it
// whether or not it could be sent. An untouched rectangle gives a width of -1 - 0x7FFFFFFF, which
// is negative, so nothing goes out.
void FontImpl::UploadDirtyTexels(Texture2D& texture)
{
    const int32_t w = m_DirtyX1 - m_DirtyX0, h = m_DirtyY1 - m_DirtyY0;
    GfxDevice* device = GetTextureGfxDevice();
    if (w > 0 && h > 0 && device != nullptr && texture.IsUploaded() && texture.GetFormat() == 1)
    {
        const uint8_t* image = texture.GetWritableImageData(0);
        const int32_t tw = texture.GetDataWidth();
        if (image != nullptr && m_DirtyX1 <= tw && m_DirtyY1 <= texture.GetDataHeight())
        {
            // Every byte of the block is copied over: it is not cleared first.
            dynamic_array<uint8_t> block(kMemTempAlloc);
            // The image's rows are a full texture width apart, so the rectangle is first packed
            // into a block whose rows follow each other directly.
            block.resize_uninitialized(size_t(w) * size_t(h));
            for (int32_t r = 0; r < h; ++r)
                std::memcpy(block.data() + size_t(r) * size_t(w), image + size_t(m_DirtyY0 + r) * size_t(tw) + size_t(m_DirtyX0),
                    size_t(w));
            device->UploadTextureSubData2D(texture.GetTextureID(), block.data(), int32_t(block.size()), 0, m_DirtyX0,
                m_DirtyY0, w, h, kSingleChannelGraphicsFormat);
        }
    }
    m_DirtyX0 = m_DirtyY0 = 0x7FFFFFFF;
    m_DirtyX1 = m_DirtyY1 = -1;
}

// Gets one glyph's texels, finds a slot for it and records it in the cache. It does not look for
// an existing entry; the request loop does that first. False tells that loop to make room: it is
// returned when no cell can take the slot, or when the texture cannot be reset or written.
bool FontImpl::AddCharacterToTexture(uint32_t character, int32_t size, int32_t style, float scale)
{
    Texture2D* texture = m_RequestTexture != nullptr ? m_RequestTexture : FontTexture(*m_Owner);
    // No Texture2D, no place for the texels: refused before anything is written.
    if (texture == nullptr)
        return false;
    if (m_Packing.mustResetBeforeAdding && !ResetCachedTexture())
        return false;
    CharacterInfo key;
    key.index = uint32_t(int64_t(character) - m_AsciiStartOffset);
    key.size = size;
    key.style = style;
    key.scale = scale;
    // The glyph as stored (turned when wider than tall): glyph.width x glyph.rows
    // texels read from `texels`, rows `pitch` apart, or read on their side.
    GlyphBitmap glyph;
    const uint8_t* texels = nullptr;
    int32_t pitch = 0;
    bool turned = false, flipped = false;
    // Loaded but not drawn yet: drawn straight into its place once that is known.
    bool waiting = false;
    Rectf vert;
    float advance = 0.0f;
    // A glyph kept from the previous image comes back as it was stored: already turned, with its
    // advance rounded and padding included in vert. So none of those steps is repeated, and
    // `turned` stays false even if `flipped` is set.
    auto kept = m_RebuildSource.glyphs.empty() ? m_RebuildSource.glyphs.end() : m_RebuildSource.glyphs.find(key);
    if (kept != m_RebuildSource.glyphs.end())
    {
        const KeptGlyph& k = kept->second;
        glyph.width = k.width;
        glyph.rows = k.rows;
        pitch = m_RebuildSource.width;
        if (k.width > 0 && k.rows > 0)
            texels = m_RebuildSource.image.data() + size_t(k.y) * size_t(pitch) + size_t(k.x);
        flipped = k.flipped;
        vert = k.vert;
        advance = k.advance;
    }
    else
    {
        int32_t width = 0, rows = 0;
        const uint8_t* source = RenderGlyph(*this, width, rows, pitch, vert, advance, character, size, scale,
            style | int32_t(m_DefaultStyle), &waiting);
        if (m_ShouldRoundAdvanceValue)
            advance = float(int32_t(advance + 0.5f));
        if (waiting)
        {
            glyph.width = width;
            glyph.rows = rows;
        }
        else if (source == nullptr)
        {
            // A glyph with a size but no texels failed to render and loses its advance. One
            // without area, such as a space, keeps it. Both are cached with an empty bitmap.
            if (width * rows != 0)
                advance = 0.0f;
            width = rows = 0;
        }
        else
        {
            texels = source;
            // Stored on its side: rows texels wide, width texels high.
            turned = flipped = rows < width;
            glyph.width = turned ? rows : width;
            glyph.rows = turned ? width : rows;
        }
        // Padding is counted in texels, so it is divided by the scale to widen the quad. With p =
        // 1, a quad at (0, 10) sized 8 x -10 becomes (-1, 11) sized 10 x -12; the height is
        // negative, hence the minus.
        const float p = float(m_CharacterPadding) / scale;
        vert = Rectf(vert.x - p, vert.y + p, vert.width + 2 * p, vert.height - 2 * p);
    }

    // Stored values bounded so that slot sizes cannot overflow.
    const int32_t padding = std::clamp(m_CharacterPadding, 0, 1024);
    const int32_t spacing = std::clamp(m_CharacterSpacing, 0, 1024);
    // Padding lies on both sides of the glyph, spacing on the right and top alone. A width of 10
    // with spacing 1 and padding 1 takes 13 texels.
    const int32_t slotW = glyph.width + spacing + 2 * padding;
    const int32_t slotH = glyph.rows + spacing + 2 * padding;
    int32_t cell = int32_t(m_Packing.cell.size);
    m_Packing.PrepareOccupancy(m_Packing.cell.size);
    auto overlaps = [&](const TexturePacking::Rect& r, int32_t x, int32_t y) {
        return x < r.x + r.width && r.x < x + slotW && y < r.y + r.height && r.y < y + slotH;
    };
    // A slot without area covers no texel: only the rectangles themselves can
    // tell whether one lies across it.
    const bool flatSlot = slotW <= 0 || slotH <= 0;
    auto fits = [&](int32_t x, int32_t y) {
        if (x < 0 || y < 0 || x + slotW > cell || y + slotH > cell)
            return false;
        if (flatSlot)
        {
            for (auto r = m_Packing.placed.rbegin(); r != m_Packing.placed.rend(); ++r)
                if (overlaps(*r, x, y))
                    return false;
            return true;
        }
        // These rectangles have no bits in the bitmap, so IsFree below would overlook them.
        for (const TexturePacking::Rect& r : m_Packing.flat)
            if (overlaps(r, x, y))
                return false;
        return m_Packing.IsFree(x, y, slotW, slotH);
    };
    int32_t px = 0, py = 0;
    // Tries the corners from the last used position to the end, then once more from the first, and
    // then moves to another cell. Each cell is thus searched in full before it is given up.
    for (;;)
    {
        bool found = false;
        const bool startedAtFirst = m_Packing.current == 0;
        for (size_t at = m_Packing.current; at < m_Packing.corners.size(); ++at)
        {
            const TexturePacking::Corner corner = m_Packing.corners[at];
            if (!fits(corner.x, corner.y))
                continue;
            px = corner.x;
            py = corner.y;
            // Slide left, then down, texel by texel while the slot still fits: it
            // stops at the nearest edge of a placed rectangle beside it, or at 0.
            // The slot fits where it is, so every covered texel in its rows left
            // of it belongs to a rectangle wholly to its left (and likewise below).
            auto leftStop = [&](const TexturePacking::Rect& r, int32_t& left) {
                if (r.y < py + slotH && py < r.y + r.height && r.x + r.width <= px)
                    left = std::max(left, r.x + r.width);
            };
            auto downStop = [&](const TexturePacking::Rect& r, int32_t& down) {
                if (r.x < px + slotW && px < r.x + r.width && r.y + r.height <= py)
                    down = std::max(down, r.y + r.height);
            };
            int32_t left = 0;
            if (flatSlot)
                for (const TexturePacking::Rect& r : m_Packing.placed)
                    leftStop(r, left);
            else
            {
                left = m_Packing.LeftStop(px, py, slotH);
                for (const TexturePacking::Rect& r : m_Packing.flat)
                    leftStop(r, left);
            }
            // Set before the downward slide, because the columns examined there depend on the new
            // x.
            px = left;
            int32_t down = 0;
            if (flatSlot)
                for (const TexturePacking::Rect& r : m_Packing.placed)
                    downStop(r, down);
            else
            {
                down = m_Packing.DownStop(px, py, slotW);
                for (const TexturePacking::Rect& r : m_Packing.flat)
                    downStop(r, down);
            }
            py = down;
            m_Packing.placed.push_back(TexturePacking::Rect{px, py, slotW, slotH});
            m_Packing.Occupy(m_Packing.placed.back());
            // Removed before the new corners go in, since an insertion could shift the position
            // `at` refers to.
            m_Packing.corners.erase(m_Packing.corners.begin() + ptrdiff_t(at));
            m_Packing.current = at;
            // The slot opens two new places, to its right and above it. At (0, 0) with 13 x 13
            // texels these are (13, 0) and (0, 13). One on the cell's edge could hold nothing and
            // is left out.
            if (px + slotW < cell)
                m_Packing.InsertCorner(TexturePacking::Corner{px + slotW, py});
            if (py + slotH < cell)
                m_Packing.InsertCorner(TexturePacking::Corner{px, py + slotH});
            found = true;
            break;
        }
        if (found)
            break;
        if (!startedAtFirst)
        {
            m_Packing.current = 0;
            continue;
        }
        // No texel has been written for this glyph yet, so the caller can grow the texture and try
        // it again.
        if (!m_Packing.TakeNextCell(slotW, slotH))
            return false;
        // The fits test reads this local variable, so it and the bitmap must follow the change of
        // cell.
        cell = int32_t(m_Packing.cell.size);
        m_Packing.PrepareOccupancy(m_Packing.cell.size);
    }
    // Positions so far were relative to the cell; from here on they are texels of the whole
    // texture.
    const int32_t tx = px + m_Packing.cell.x;
    const int32_t ty = py + m_Packing.cell.y;
    if (waiting)
    {
        if (!DrawGlyphTexels(*texture, tx + padding, ty + padding, glyph.width, glyph.rows))
            return false;
    }
    else if (texels != nullptr && glyph.width > 0 && glyph.rows > 0 &&
             !WriteGlyphTexels(*texture, tx + padding, ty + padding, glyph.width, glyph.rows, texels, pitch, turned))
        return false;
    const float tw = float(m_Packing.textureWidth), th = float(m_Packing.textureHeight);
    CharacterInfo info;
    info.index = uint32_t(int64_t(character) - m_AsciiStartOffset);
    // Covers glyph and padding but not the spacing. It starts at the far row with a negative
    // height: 10 rows with padding 1 at ty = 0 in a height of 256 give y = 12/256 and height
    // -12/256. KeepGlyphsForRebuild reverses this calculation.
    info.uv = Rectf(float(tx) / tw, float(ty + glyph.rows + 2 * padding) / th, float(glyph.width + 2 * padding) / tw,
        -float(glyph.rows + 2 * padding) / th);
    info.vert = vert;
    info.advance = advance;
    info.size = size;
    info.style = style;
    info.scale = scale;
    // A new glyph counts as used at once, so a rebuild later in the same frame carries it over.
    info.lastUsedFrame = CurrentFrame();
    info.flipped = flipped;
    m_CharacterRects.push_back(info);
    m_CharacterLookup.insert(info);
    return true;
}

// Finds the character under a horizontal offset at scale 1. With three advances of 10, offset 15
// gives 1, and so does exactly 10, because the sum must exceed the offset. An offset past the end
// gives count. A zero advance, as a missing glyph has, gives -1, so the result of the request need
// not be tested.
int32_t FontImpl::CharacterIndexAtOffset(const uint16_t* characters, size_t count, int32_t size, int32_t style,
    float offset)
{
    RequestCharactersInTexture(characters, count, size, style, nullptr, 1.0f);
    float sum = 0.0f;
    for (size_t i = 0; i < count; ++i)
    {
        const float advance = GetCharacterAdvance(characters[i], size, style, nullptr, 1.0f);
        if (advance == 0.0f)
            return -1;
        sum += advance;
        if (sum > offset)
            return int32_t(i);
    }
    return int32_t(count);
}

// Tells users of the font that texture rectangles have changed. The refresh callback may request
// characters and cause another rebuild; the depth counter then leaves the scripts to the outermost
// call, which notifies them once at the end.
void FontImpl::NotifyTextureRebuilt()
{
    ++m_RebuildDepth;
    FlushTextMeshGenerators();
    if (s_TextMeshRefresh != nullptr)
        s_TextMeshRefresh(*m_Owner);
    --m_RebuildDepth;
    if (m_RebuildDepth == 0)
        NotifyFontScripts(*m_Owner);
}

// Empties the cache of each loaded dynamic font; glyphs return as they are next requested. It
// works on its own copy of the font set, and the text meshes are regenerated after the last reset,
// so their requests run against caches that will not be cleared again by this loop.
void RebuildAllFontTextures()
{
    const std::set<Font*> fonts = Font::GetLoadedFonts();
    for (Font* f : fonts)
        if (f->GetImpl() != nullptr)
            f->GetImpl()->ResetCachedTexture();
    FlushTextMeshGenerators();
    TextRenderingPrivate::TextMesh::RegenerateAll();
}
} // namespace TextRendering
