#include "Modules/UI/BatchGenerator.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace UI
{
namespace
{
inline bool ClipRectsDiffer(const Vector4f& a, const Vector4f& b)
{
    for (int i = 0; i < 4; ++i)
        if (std::fabs(a[i] - b[i]) > 1e-6f)
            return true;
    return false;
}
}  // namespace

int32_t BatchBreakReason(const UIInstruction& older, const UIInstruction& newer)
{
    if (&older == &newer)
        return 0;
    if (!newer.coplanar)
        return kBreakNotCoplanar;
    if (newer.nestedCanvas)
        return kBreakNestedCanvas;
    if (older.material != newer.material)
        return kBreakMaterial;
    if (older.rectClipping != newer.rectClipping)
        return kBreakClipping;
    if (older.mainTexture != newer.mainTexture)
        return kBreakTexture;
    if (older.alphaOnlyTexture != newer.alphaOnlyTexture)
        return kBreakAlphaOnly;
    if (newer.rectClipping && ClipRectsDiffer(older.clipRect, newer.clipRect))
        return kBreakClipRect;
    return 0;
}

namespace
{
UIRenderKey RenderKeyOf(const UIInstruction& I, uint32_t source)
{
    UIRenderKey k;
    k.rectA = I.rectA;
    k.rectB = I.rectB;
    k.material = I.material;
    k.mainTexture = I.mainTexture;
    k.sequenceIndex = I.sequenceIndex;
    k.depth = I.depth;
    k.source = source;
    k.vertexCount = I.subMesh.vertexCount;
    k.flags = uint8_t((I.coplanar ? kKeyCoplanar : 0) | (I.nestedCanvas ? kKeyNestedCanvas : 0) |
        (I.rectClipping ? kKeyRectClipping : 0) | (I.alphaOnlyTexture ? kKeyAlphaOnly : 0) | (I.drawable ? kKeyDrawable : 0));
    return k;
}

// What the depth pass needs of an earlier key, kept beside it in the cell.
struct CellEntry
{
    uint32_t key;
    int32_t localDepth;
    int32_t material;
    uint32_t texture;
    uint8_t flags;  // the key's clipping and alpha-only bits
};

// The B encodings of four consecutive entries of a cell, lane by lane, so one
// test covers four; unused lanes hold -infinity, which overlaps nothing.
struct alignas(16) RectBlock
{
    float lanes[4][4];  // x, y, z, w
};

// The overlap of one key's encoding A with the four entries of a block, as bits.
struct OverlapTest
{
#if defined(__SSE2__)
    __m128 x, y, z, w;
    explicit OverlapTest(const Vector4f& a) : x(_mm_set1_ps(a.x)), y(_mm_set1_ps(a.y)), z(_mm_set1_ps(a.z)), w(_mm_set1_ps(a.w)) {}
    int operator()(const RectBlock& b) const
    {
        const __m128 xy = _mm_and_ps(_mm_cmpgt_ps(_mm_load_ps(b.lanes[0]), x), _mm_cmpgt_ps(_mm_load_ps(b.lanes[1]), y));
        const __m128 zw = _mm_and_ps(_mm_cmpgt_ps(_mm_load_ps(b.lanes[2]), z), _mm_cmpgt_ps(_mm_load_ps(b.lanes[3]), w));
        return _mm_movemask_ps(_mm_and_ps(xy, zw));
    }
#else
    Vector4f a;
    explicit OverlapTest(const Vector4f& rectA) : a(rectA) {}
    int operator()(const RectBlock& b) const
    {
        int mask = 0;
        for (int lane = 0; lane < 4; ++lane)
            if (RectsOverlap(a, Vector4f(b.lanes[0][lane], b.lanes[1][lane], b.lanes[2][lane], b.lanes[3][lane])))
                mask |= 1 << lane;
        return mask;
    }
#endif
};

constexpr uint8_t kBreakFlags = kKeyRectClipping | kKeyAlphaOnly;

inline bool Flat(const UIRenderKey& k) { return (k.flags & (kKeyCoplanar | kKeyNestedCanvas)) == kKeyCoplanar; }

// The drawing order (depth, material, texture, sequence) as two words that
// compare as unsigned numbers: signed fields get their sign bit flipped.
struct SortKey
{
    uint64_t high;  // depth, material
    uint64_t low;   // texture, sequence
    uint32_t index;
};

inline uint32_t OrderedBits(int32_t v) { return uint32_t(v) ^ 0x80000000u; }

// Sorts keys whose sequence words already rise in array order: a stable pass
// per byte of depth, material and texture that is not the same in every key
// (usually two), least significant first, gives the order of the full comparison.
void RadixSortKeys(std::vector<SortKey>& keys, std::vector<SortKey>& spare)
{
    const size_t n = keys.size();
    if (n < 2)
        return;
    uint64_t highDiff = 0, textureDiff = 0;
    for (const SortKey& k : keys)
    {
        highDiff |= k.high ^ keys[0].high;
        textureDiff |= (k.low ^ keys[0].low) >> 32;
    }
    spare.resize(n);
    auto pass = [&](auto digitOf) {
        uint32_t counts[256] = {};
        for (const SortKey& k : keys)
            ++counts[digitOf(k)];
        uint32_t sum = 0;
        for (uint32_t& c : counts)
        {
            const uint32_t here = c;
            c = sum;
            sum += here;
        }
        for (const SortKey& k : keys)
            spare[counts[digitOf(k)]++] = k;
        keys.swap(spare);
    };
    for (int shift = 0; shift < 32; shift += 8)
        if ((textureDiff >> shift) & 0xFF)
            pass([shift](const SortKey& k) { return uint32_t(k.low >> (32 + shift)) & 0xFF; });
    for (int shift = 0; shift < 64; shift += 8)
        if ((highDiff >> shift) & 0xFF)
            pass([shift](const SortKey& k) { return uint32_t(k.high >> shift) & 0xFF; });
}

inline uint32_t BitWidth(uint32_t v) { return v ? 32u - uint32_t(__builtin_clz(v)) : 0u; }

// When sequences rise in array order and depth, material and texture differ only
// in a few low bits, those bits side by side are a digit ordering the keys as the
// full comparison does: one stable counting pass writes the order. False when
// the keys need the general sort.
bool CountingSortKeys(const UIRenderKey* keys, uint32_t count, uint32_t* order)
{
    constexpr uint32_t kMaxDigitBits = 11;
    if (count < 2)
        return false;
    uint32_t depthDiff = 0, materialDiff = 0, textureDiff = 0;
    const UIRenderKey& first = keys[0];
    for (uint32_t i = 0; i < count; ++i)
    {
        const UIRenderKey& K = keys[i];
        depthDiff |= uint32_t(K.depth ^ first.depth);
        materialDiff |= uint32_t(K.material ^ first.material);
        textureDiff |= K.mainTexture ^ first.mainTexture;
    }
    const uint32_t db = BitWidth(depthDiff), mb = BitWidth(materialDiff), tb = BitWidth(textureDiff);
    if (db + mb + tb > kMaxDigitBits)
        return false;
    for (uint32_t i = 1; i < count; ++i)
        if (keys[i].sequenceIndex <= keys[i - 1].sequenceIndex)
            return false;
    const uint32_t dm = (1u << db) - 1, mm = (1u << mb) - 1, tm = (1u << tb) - 1;
    thread_local std::vector<uint16_t> digits;
    thread_local std::vector<uint32_t> counts;
    digits.resize(count);
    counts.assign(size_t(1) << (db + mb + tb), 0);
    for (uint32_t i = 0; i < count; ++i)
    {
        const UIRenderKey& K = keys[i];
        const uint32_t d = ((OrderedBits(K.depth) & dm) << (mb + tb)) | ((OrderedBits(K.material) & mm) << tb) | (K.mainTexture & tm);
        digits[i] = uint16_t(d);
        ++counts[d];
    }
    uint32_t sum = 0;
    for (uint32_t& c : counts)
    {
        const uint32_t here = c;
        c = sum;
        sum += here;
    }
    for (uint32_t i = 0; i < count; ++i)
        order[counts[digits[i]]++] = i;
    return true;
}

inline int64_t CellKey(int32_t x, int32_t y) { return (int64_t(x) << 32) | uint32_t(y); }

// Floor and ceiling of v / cell within +-2147483520 (integral bounds, so
// clamping first gives the same cell), by truncation: without SSE4.1 the
// library's floor is a call. Callers pass no NaN (their bounds checks fail).
// Scaling by the cell's reciprocal in double keeps two different floats apart
// (their ratio is far above double rounding), so rectangles that overlap still
// share a cell.
inline int32_t FloorCell(float v, double perCell)
{
    const double d = std::clamp(double(v) * perCell, -2147483520.0, 2147483520.0);
    const int64_t t = int64_t(d);
    return int32_t(double(t) > d ? t - 1 : t);
}
inline int32_t CeilCell(float v, double perCell)
{
    const double d = std::clamp(double(v) * perCell, -2147483520.0, 2147483520.0);
    const int64_t t = int64_t(d);
    return int32_t(double(t) < d ? t + 1 : t);
}

// The cells from FloorCell of the minimum corner to CeilCell - 1 of the maximum one.
template<class Span>
inline void CellSpan(const UIRenderKey& K, double perCell, Span& span)
{
#if defined(__SSE2__)
    // Both axes at once, each step the scalar functions' own.
    const __m128d scale = _mm_set1_pd(perCell), lo = _mm_set1_pd(-2147483520.0), hi = _mm_set1_pd(2147483520.0);
    const auto scaled = [&](const Vector4f& v) {
        const __m128d d = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v.x))));
        return _mm_max_pd(_mm_min_pd(_mm_mul_pd(d, scale), hi), lo);
    };
    // Compare masks are 64-bit lanes; their low halves line up with the 32-bit results.
    const auto low32 = [](__m128d mask) { return _mm_shuffle_epi32(_mm_castpd_si128(mask), _MM_SHUFFLE(3, 3, 2, 0)); };
    const __m128d dMin = scaled(K.rectA), dMax = scaled(K.rectB);
    const __m128i tMin = _mm_cvttpd_epi32(dMin), tMax = _mm_cvttpd_epi32(dMax);
    const __m128i floors = _mm_add_epi32(tMin, low32(_mm_cmpgt_pd(_mm_cvtepi32_pd(tMin), dMin)));
    const __m128i ceils = _mm_sub_epi32(tMax, low32(_mm_cmplt_pd(_mm_cvtepi32_pd(tMax), dMax)));
    alignas(16) int32_t cells[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(cells), _mm_unpacklo_epi64(floors, _mm_sub_epi32(ceils, _mm_set1_epi32(1))));
    span.x0 = cells[0];
    span.y0 = cells[1];
    span.x1 = cells[2];
    span.y1 = cells[3];
#else
    span.x0 = FloorCell(K.rectA.x, perCell);
    span.y0 = FloorCell(K.rectA.y, perCell);
    span.x1 = CeilCell(K.rectB.x, perCell) - 1;
    span.y1 = CeilCell(K.rectB.y, perCell) - 1;
#endif
}

// Where the values a key does not carry live: the elements of a canvas...
struct ElementSource
{
    const UIElementRenderData* elements;
    const UIElementRenderData& E(const UIRenderKey& k) const { return elements[k.source]; }
    const Vector4f& ClipRect(const UIRenderKey& k) const { return E(k).clipRect; }
    const Vector4f& TextureSize(const UIRenderKey& k) const { return E(k).textureInfo; }
    uint32_t AlphaTexture(const UIRenderKey& k) const { return E(k).alphaTexture; }
    const SubMesh& Sub(const UIRenderKey& k) const { return E(k).subMeshes[k.slot]; }
    SharedMeshData* Mesh(const UIRenderKey& k) const { return E(k).meshData; }
    const Matrix4x4f& Matrix(const UIRenderKey& k) const { return E(k).matrix; }
    const Vector4f& Color(const UIRenderKey& k) const { return E(k).color; }
    float InheritedAlpha(const UIRenderKey& k) const { return E(k).inheritedAlpha; }
    const MinMaxAABB& Bounds(const UIRenderKey& k) const { return E(k).canvasBounds; }
};

// ...or filled instructions.
struct InstructionSource
{
    const UIInstruction* instructions;
    const UIInstruction& I(const UIRenderKey& k) const { return instructions[k.source]; }
    const Vector4f& ClipRect(const UIRenderKey& k) const { return I(k).clipRect; }
    const Vector4f& TextureSize(const UIRenderKey& k) const { return I(k).textureSize; }
    uint32_t AlphaTexture(const UIRenderKey& k) const { return I(k).alphaTexture; }
    const SubMesh& Sub(const UIRenderKey& k) const { return I(k).subMesh; }
    SharedMeshData* Mesh(const UIRenderKey& k) const { return I(k).meshData; }
    const Matrix4x4f& Matrix(const UIRenderKey& k) const { return I(k).matrix; }
    const Vector4f& Color(const UIRenderKey& k) const { return I(k).color; }
    float InheritedAlpha(const UIRenderKey& k) const { return I(k).inheritedAlpha; }
    const MinMaxAABB& Bounds(const UIRenderKey& k) const { return I(k).bounds; }
};

std::vector<UIRenderKey> KeysOf(const UIInstruction* instructions, uint32_t count)
{
    std::vector<UIRenderKey> keys(count);
    for (uint32_t i = 0; i < count; ++i)
        keys[i] = RenderKeyOf(instructions[i], i);
    return keys;
}
}  // namespace

// The cells a key covers: a dense array over the covered span when it is small
// (kept per thread, only used cells cleared), else a map.
class DepthGrid
{
public:
    void Begin(const UIRenderKey* keys, uint32_t count, float cell)
    {
        m_Cell = cell;
        const double perCell = 1.0 / double(cell);
        m_Map.clear();
        m_Dense = false;
        m_Spans.resize(count);
        int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
        for (uint32_t i = 0; i < count; ++i)
        {
            const UIRenderKey& K = keys[i];
            Span& span = m_Spans[i];
            span.covers = false;
            // rectA starts with the minimum corner, rectB with the maximum one.
            if (!Flat(K) || !(K.rectA.x <= K.rectB.x && K.rectA.y <= K.rectB.y))
                continue;
            CellSpan(K, perCell, span);
            // A degenerate huge rectangle would cover too many cells: it covers none.
            span.covers = int64_t(span.x1) - span.x0 < 4096 && int64_t(span.y1) - span.y0 < 4096;
            if (!span.covers)
                continue;
            x0 = std::min<int64_t>(x0, span.x0);
            y0 = std::min<int64_t>(y0, span.y0);
            x1 = std::max<int64_t>(x1, span.x1);
            y1 = std::max<int64_t>(y1, span.y1);
        }
        if (x0 <= x1 && y0 <= y1 && (x1 - x0 + 1) * (y1 - y0 + 1) <= kDenseCells)
        {
            m_Dense = true;
            m_X0 = int32_t(x0);
            m_Y0 = int32_t(y0);
            m_Width = int32_t(x1 - x0 + 1);
            const size_t cells = size_t(m_Width) * size_t(y1 - y0 + 1);
            if (m_Cells.size() < cells)
                m_Cells.resize(cells);
        }
        Clear();
    }
    void Clear()
    {
        for (uint32_t c : m_Used)
            m_Cells[c].clear();
        m_Used.clear();
        m_Map.clear();
    }
    // A cell's entries and the deepest local depth among them.
    struct Cell
    {
        std::vector<CellEntry> entries;
        std::vector<RectBlock> blocks;  // entry n's encoding B in lane n % 4 of block n / 4
        int32_t maxDepth = -1;
        bool empty() const { return entries.empty(); }
        void clear()
        {
            entries.clear();
            blocks.clear();
            maxDepth = -1;
        }
        void push_back(const CellEntry& e, const Vector4f& rectB)
        {
            const size_t lane = entries.size() % 4;
            if (lane == 0)
            {
                const float none = -std::numeric_limits<float>::infinity();
                RectBlock& b = blocks.emplace_back();
                for (auto& row : b.lanes)
                    row[0] = row[1] = row[2] = row[3] = none;
            }
            RectBlock& b = blocks.back();
            b.lanes[0][lane] = rectB.x;
            b.lanes[1][lane] = rectB.y;
            b.lanes[2][lane] = rectB.z;
            b.lanes[3][lane] = rectB.w;
            entries.push_back(e);
            maxDepth = std::max(maxDepth, e.localDepth);
        }
    };
    // The cells a key of the last Begin covers, worked out there once.
    struct Span
    {
        int32_t x0, y0, x1, y1;
        bool covers;
    };
    const Span& SpanOf(uint32_t i) const { return m_Spans[i]; }
    Cell& At(int32_t x, int32_t y)
    {
        if (!m_Dense)
            return m_Map[CellKey(x, y)];
        const uint32_t c = uint32_t((y - m_Y0) * m_Width + (x - m_X0));
        if (m_Cells[c].empty())
            m_Used.push_back(c);
        return m_Cells[c];
    }

private:
    static constexpr int64_t kDenseCells = 65536;
    float m_Cell = 1;
    bool m_Dense = false;
    int32_t m_X0 = 0, m_Y0 = 0, m_Width = 0;
    std::vector<Cell> m_Cells;
    std::vector<uint32_t> m_Used;
    std::vector<Span> m_Spans;
    std::unordered_map<int64_t, Cell> m_Map;
};

namespace
{
template<class Source>
void SortKeysFrom(UIRenderKey* keys, uint32_t count, const Source& source, uint32_t* order, int32_t cellSize)
{
    const float cell = float(cellSize > 0 ? cellSize : 1);
    thread_local DepthGrid grid;
    grid.Begin(keys, count, cell);
    int32_t base = 0;
    int32_t maxDepth = 0;
    bool afterRun = false;
    thread_local std::vector<DepthGrid::Cell*> covered;
    for (uint32_t i = 0; i < count; ++i)
    {
        UIRenderKey& K = keys[i];
        if (!Flat(K))
        {
            K.depth = ++maxDepth;
            afterRun = true;
            continue;
        }
        if (afterRun)
        {
            grid.Clear();
            base = maxDepth + 1;
            afterRun = false;
        }
        covered.clear();
        const DepthGrid::Span& span = grid.SpanOf(i);
        if (span.covers)
            for (int32_t x = span.x0; x <= span.x1; ++x)
                for (int32_t y = span.y0; y <= span.y1; ++y)
                    covered.push_back(&grid.At(x, y));
        int32_t local = 0;
        const uint8_t flags = K.flags & kBreakFlags;
        const OverlapTest overlaps(K.rectA);
        for (DepthGrid::Cell* cell : covered)
        {
            // Nothing in this cell can lift the depth past its deepest entry plus one.
            if (cell->maxDepth + 1 <= local)
                continue;
            int32_t top = -1;
            bool breaks = false;
            // Newest first: once a break is seen at the cell's deepest level nothing older changes the answer.
            const CellEntry* entries = cell->entries.data();
            const RectBlock* blocks = cell->blocks.data();
            bool settled = false;
            for (size_t block = cell->blocks.size(); block-- > 0 && !settled;)
            {
                const int mask = overlaps(blocks[block]);
                for (int lane = 3; mask != 0 && lane >= 0; --lane)
                {
                    if (!((mask >> lane) & 1))
                        continue;
                    const CellEntry& e = entries[block * 4 + size_t(lane)];
                    if (e.localDepth < top)
                        continue;
                    if (e.localDepth > top)
                    {
                        top = e.localDepth;
                        breaks = false;
                    }
                    if (!breaks)
                    {
                        // The newer key is coplanar and not a nested canvas here; with
                        // equal keys only the clip rectangles can still differ.
                        breaks = e.material != K.material || e.flags != flags || e.texture != K.mainTexture;
                        if (!breaks && (K.flags & kKeyRectClipping))
                            breaks = ClipRectsDiffer(source.ClipRect(keys[e.key]), source.ClipRect(K));
                    }
                    if (breaks && top == cell->maxDepth)
                    {
                        settled = true;
                        break;
                    }
                }
            }
            const int32_t cellDepth = top < 0 ? 0 : top + (breaks ? 1 : 0);
            local = std::max(local, cellDepth);
        }
        K.depth = base + local;
        maxDepth = std::max(maxDepth, K.depth);
        for (DepthGrid::Cell* cell : covered)
            cell->push_back(CellEntry {i, local, K.material, K.mainTexture, flags}, K.rectB);
    }
    grid.Clear();
    if (CountingSortKeys(keys, count, order))
        return;

    thread_local std::vector<SortKey> sortKeys, spare;
    sortKeys.resize(count);
    bool sequenceRises = true;
    for (uint32_t i = 0; i < count; ++i)
    {
        const UIRenderKey& K = keys[i];
        sortKeys[i] = SortKey {(uint64_t(OrderedBits(K.depth)) << 32) | OrderedBits(K.material),
            (uint64_t(K.mainTexture) << 32) | OrderedBits(K.sequenceIndex), i};
        if (i > 0 && sortKeys[i].low << 32 <= sortKeys[i - 1].low << 32)
            sequenceRises = false;
    }
    if (sequenceRises)
        RadixSortKeys(sortKeys, spare);
    else
        std::sort(sortKeys.begin(), sortKeys.end(),
            [](const SortKey& a, const SortKey& b) { return a.high != b.high ? a.high < b.high : a.low < b.low; });
    for (uint32_t i = 0; i < count; ++i)
        order[i] = sortKeys[i].index;
}
}  // namespace

void SortRenderKeys(UIRenderKey* keys, uint32_t count, const UIElementRenderData* elements, uint32_t* order, int32_t cellSize)
{
    SortKeysFrom(keys, count, ElementSource {elements}, order, cellSize);
}

void SortRenderInstructions(UIInstruction* instructions, uint32_t count, UIInstruction* output, int32_t cellSize)
{
    std::vector<UIRenderKey> keys = KeysOf(instructions, count);
    std::vector<uint32_t> order(count);
    SortKeysFrom(keys.data(), count, InstructionSource {instructions}, order.data(), cellSize);
    for (uint32_t i = 0; i < count; ++i)
        instructions[i].depth = keys[i].depth;
    for (uint32_t i = 0; i < count; ++i)
        output[i] = instructions[order[i]];
}

float GammaToLinearUI(float c)
{
    if (c <= 0.04045f)
        return c / 12.92f;
    if (c < 1.0f)
        return std::pow((c + 0.055f) / 1.055f, 2.4f);
    if (c == 1.0f)
        return 1.0f;
    return std::pow(c, 2.2f);
}
}  // namespace UI

namespace BatchGenerator
{
using namespace UI;

namespace
{
struct SheetNames
{
    FastPropertyName mainTex {"_MainTex"};
    FastPropertyName texelSize {"_MainTex_TexelSize"};
    FastPropertyName alphaTex {"_AlphaTex"};
    FastPropertyName sampleAdd {"_TextureSampleAdd"};
    FastPropertyName useClipRect {"_UseClipRect"};
    FastPropertyName clipRect {"_ClipRect"};
};

const SheetNames& Names()
{
    static const SheetNames names;
    return names;
}

constexpr uint8_t kRunFlags = kKeyRectClipping | kKeyAlphaOnly;

template<class Source>
bool SameRun(const UIRenderKey& q, const UIRenderKey& s, const Source& source)
{
    if ((s.flags & kKeyNestedCanvas) || s.material != q.material || ((s.flags ^ q.flags) & kRunFlags) || s.mainTexture != q.mainTexture)
        return false;
    return !(q.flags & kKeyRectClipping) || !ClipRectsDiffer(source.ClipRect(s), source.ClipRect(q));
}

template<class Source>
void FillSheet(ShaderPropertySheet& sheet, const UIRenderKey& q, const Source& source)
{
    const SheetNames& n = Names();
    const bool clipping = q.flags & kKeyRectClipping;
    sheet.ReserveProperties(6);
    sheet.SetTextureID(n.mainTex, q.mainTexture, kTexDim2D, 0);
    sheet.SetVector(n.texelSize, source.TextureSize(q), 0);
    sheet.SetTextureID(n.alphaTex, source.AlphaTexture(q), kTexDim2D, 0);
    sheet.SetVector(n.sampleAdd, (q.flags & kKeyAlphaOnly) ? Vector4f(1, 1, 1, 0) : Vector4f(0, 0, 0, 0), 0);
    sheet.SetFloat(n.useClipRect, 0, clipping ? 1.0f : 0.0f);
    const float inf = std::numeric_limits<float>::infinity();
    const Vector4f& clip = source.ClipRect(q);
    sheet.SetVector(n.clipRect, clipping ? Vector4f(clip.x, clip.y, clip.x + clip.z, clip.y + clip.w) : Vector4f(-inf, -inf, inf, inf), 0);
}

// What FillSheet reads of a key and its source, as bits; never all zero, since
// the last word counts the fill.
template<class Source>
void SheetSourceOf(const UIRenderKey& q, const Source& source, uint32_t (&bits)[12])
{
    bits[0] = q.mainTexture;
    bits[1] = source.AlphaTexture(q);
    std::memcpy(&bits[2], &source.TextureSize(q), 16);
    std::memcpy(&bits[6], &source.ClipRect(q), 16);
    bits[10] = uint32_t((q.flags & kKeyAlphaOnly) ? 1 : 0) | (uint32_t((q.flags & kKeyRectClipping) ? 1 : 0) << 8);
    bits[11] = 1;
}

void NotDrawn(UIGeometryCopy& copy)
{
    copy = UIGeometryCopy();
    copy.drawable = 0;
}
}  // namespace

void BindPropertyNames()
{
    (void)Names();
}

namespace
{
// Keys taken in `order` (null: as they stand), the rest read from `source`.
template<class Source>
void GenerateBatchesFrom(CanvasBatchData& data, const UIRenderKey* keys, const uint32_t* order, const Source& source,
    UIGeometryCopy* copies, uint32_t count, bool linear)
{
    auto sorted = [&](uint32_t i) -> const UIRenderKey& { return keys[order ? order[i] : i]; };
    MinMaxAABB bounds;
    uint32_t V = 0, X = 0;
    uint32_t p = 0;
    bool warned = false;
    while (p < count)
    {
        UIBatch& batch = data.AddBatch();
        const UIRenderKey& first = sorted(p);
        if (first.flags & kKeyNestedCanvas)
        {
            batch.kind = UIBatch::kNestedCanvas;
            batch.material = 0;
            batch.firstSubBatch = data.usedSubBatchCount;
            NotDrawn(copies[p]);
            ++p;
            continue;
        }
        batch.kind = UIBatch::kDraw;
        batch.material = first.material;
        batch.firstSubBatch = data.usedSubBatchCount;
        int32_t cut = 0;
        uint32_t q = p;
        while (q < count && !(sorted(q).flags & kKeyNestedCanvas) && sorted(q).material == first.material)
        {
            const UIRenderKey& head = sorted(q);
            if (size_t(data.usedSubBatchCount) >= data.subBatches.size())
                data.AddSubBatch();
            UISubBatch& sub = data.subBatches[data.usedSubBatchCount++];
            ++cut;
            uint32_t sheetBits[12];
            SheetSourceOf(head, source, sheetBits);
            if (sub.sheet == nullptr || sub.sheet->GetRefCount() >= 2)
            {
                if (sub.sheet)
                    sub.sheet->Release();
                sub.sheet = SEDGE_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
                FillSheet(*sub.sheet, head, source);
            }
            else if (std::memcmp(sheetBits, sub.sheetSource, sizeof(sheetBits)) != 0)
            {
                sub.sheet->Clear(true);
                FillSheet(*sub.sheet, head, source);
            }
            std::memcpy(sub.sheetSource, sheetBits, sizeof(sheetBits));
            sub.range = DrawBuffersRange();
            sub.range.topology = kPrimitiveTriangles;
            sub.range.firstIndexByte = 2 * X;
            sub.range.baseVertex = int32_t(V);
            sub.range.firstVertex = 0;
            const uint32_t baseVertex = V;
            uint32_t subVertices = 0;
            uint32_t s = q;
            while (s < count && SameRun(head, sorted(s), source))
            {
                const UIRenderKey& in = sorted(s);
                UIGeometryCopy& c = copies[s];
                if (!(in.flags & kKeyDrawable))
                {
                    NotDrawn(c);
                    ++s;
                    continue;
                }
                const uint32_t vc = in.vertexCount;
                if (vc > kMaxSubBatchVertices)
                {
                    // 16-bit indices cannot reach it from any base vertex: never drawn.
                    if (!warned)
                        WarningString("A UI element has more than 65535 vertices and is not drawn.");
                    warned = true;
                    NotDrawn(c);
                    c.meshData = source.Mesh(in);  // whoever holds its reference still releases it
                    ++s;
                    continue;
                }
                if (subVertices + vc > kMaxSubBatchVertices)
                    break;
                const SubMesh& subMesh = source.Sub(in);
                const Vector4f& color = source.Color(in);
                c.meshData = source.Mesh(in);
                c.firstVertex = subMesh.firstVertex;
                c.vertexCount = vc;
                c.firstIndexByte = subMesh.firstByte;
                c.indexCount = subMesh.indexCount;
                c.matrix = source.Matrix(in);
                float r = color.x, g = color.y, b = color.z;
                if (linear)
                {
                    r = GammaToLinearUI(r);
                    g = GammaToLinearUI(g);
                    b = GammaToLinearUI(b);
                }
                c.red = r;
                c.green = g;
                c.blue = b;
                c.alpha = color.w * source.InheritedAlpha(in);
                c.baseVertex = baseVertex;
                c.drawable = 1;
                subVertices += vc;
                bounds.Encapsulate(source.Bounds(in));
                V += vc;
                X += subMesh.indexCount;
                ++s;
            }
            sub.range.vertexCount = V - baseVertex;
            sub.range.indexCount = X - sub.range.firstIndexByte / 2;
            q = s;
        }
        batch.subBatchCount = cut;
        p = q;
    }
    data.bounds = bounds;
}
}  // namespace

void GenerateBatches(CanvasBatchData& data, const UIInstruction* sorted, UIGeometryCopy* copies, uint32_t count, bool linear)
{
    const std::vector<UIRenderKey> keys = KeysOf(sorted, count);
    GenerateBatchesFrom(data, keys.data(), nullptr, InstructionSource {sorted}, copies, count, linear);
}

void GenerateBatches(CanvasBatchData& data, const UIRenderKey* keys, const uint32_t* order, const UIElementRenderData* elements,
    UIGeometryCopy* copies, uint32_t count, bool linear)
{
    GenerateBatchesFrom(data, keys, order, ElementSource {elements}, copies, count, linear);
}
}  // namespace BatchGenerator
