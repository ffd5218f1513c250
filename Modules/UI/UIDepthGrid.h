#pragma once
// Depths of a canvas's render instructions, met in sequence order: each flat
// one (coplanar, not a nested canvas) lies on the deepest earlier one it
// overlaps, one above when it cannot share that one's draw call; the rest lie
// above everything before them, and what follows them starts again above.
// Earlier instructions are found through a torus of cells (keys wider than a
// few cells go to one list every key meets): the answer never depends on the
// cell size, only the time does. Inline: the gather places every key.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Modules/UI/UIStructs.h"

namespace UI
{
// Clip rectangles closer than this in every value do not break a draw call.
inline bool ClipRectsDiffer(const Vector4f& a, const Vector4f& b)
{
    for (int i = 0; i < 4; ++i)
        if (std::fabs(a[i] - b[i]) > 1e-6f)
            return true;
    return false;
}

class UIDepthGrid
{
public:
    void Begin(float cellSize)
    {
        if (m_Cells.empty())
            m_Cells.resize(size_t(1) << (2 * kGridBits));
        Clear();
        m_PerCell = 1.0 / double(cellSize > 0.0f ? cellSize : 1.0f);
        m_Base = 0;
        m_MaxDepth = 0;
        m_AfterRun = false;
    }

    // `clipRect` is read while the scan lasts, for keys that clip by rectangle.
    int32_t PlaceFlat(const Vector4f& rectA, const Vector4f& rectB, int32_t material, uint32_t texture, uint8_t keyFlags,
        const Vector4f* clipRect)
    {
        if (m_AfterRun)
        {
            Clear();
            m_Base = m_MaxDepth + 1;
            m_AfterRun = false;
        }
        int32_t local = 0;
        // rectA starts with the minimum corner, rectB with the maximum one; an
        // inverted or NaN rectangle covers no cell.
        if (rectA.x <= rectB.x && rectA.y <= rectB.y)
        {
            const uint32_t bits = uint32_t(keyFlags & kBreakFlags) >> kBreakShift;
            uint32_t tag = bits;
            if (bits & kClipBit)
            {
                tag |= uint32_t(m_Clips.size()) << 2;
                m_Clips.push_back(clipRect);
            }
            const Probe probe {OverlapTest(rectA), material, texture, bits, clipRect};
            const CellSpan span = CellSpanOf(rectA, rectB, m_PerCell);
            const int64_t spanX = int64_t(span.x1) - span.x0, spanY = int64_t(span.y1) - span.y0;
            if ((spanX | spanY) == 0)
            {
                // The common key: one cell.
                const uint32_t c = CellIndex(span.x0, span.y0);
                UIDepthCell& cell = m_Cells[c];
                if (cell.count == 0)
                    m_Used.push_back(uint16_t(c));
                else
                    Scan(cell, probe, local);
                if (m_Wide.count != 0)
                    Scan(m_Wide, probe, local);
                Push(cell, Entry {tag, local, material, texture}, rectB);
            }
            else if (spanX < kMaxSpan && spanY < kMaxSpan)
            {
                // Fewer than 64 cells per axis: the torus cells it covers are distinct.
                UIDepthCell* covered[kMaxSpan * kMaxSpan];
                int n = 0;
                for (int32_t y = span.y0; y <= span.y1; ++y)
                    for (int32_t x = span.x0; x <= span.x1; ++x)
                    {
                        const uint32_t c = CellIndex(x, y);
                        UIDepthCell& cell = m_Cells[c];
                        if (cell.count == 0)
                            m_Used.push_back(uint16_t(c));
                        else
                            Scan(cell, probe, local);
                        covered[n++] = &cell;
                    }
                if (m_Wide.count != 0)
                    Scan(m_Wide, probe, local);
                for (int i = 0; i < n; ++i)
                    Push(*covered[i], Entry {tag, local, material, texture}, rectB);
            }
            else
            {
                // A wide key meets every earlier one in the cells in use and the
                // wide list; later keys meet it in the wide list.
                for (uint16_t c : m_Used)
                    Scan(m_Cells[c], probe, local);
                Scan(m_Wide, probe, local);
                Push(m_Wide, Entry {tag, local, material, texture}, rectB);
            }
        }
        const int32_t depth = m_Base + local;
        m_MaxDepth = std::max(m_MaxDepth, depth);
        return depth;
    }

    int32_t PlaceRaised()
    {
        m_AfterRun = true;
        return ++m_MaxDepth;
    }

    void End() { Clear(); }

private:
    static constexpr uint8_t kBreakFlags = kKeyRectClipping | kKeyAlphaOnly;
    static constexpr int kBreakShift = 2;
    static constexpr uint32_t kClipBit = kKeyRectClipping >> kBreakShift;
    static_assert((kBreakFlags >> kBreakShift) == 3, "the break flags fit two bits");
    static constexpr int kGridBits = 6;     // a torus of 64 x 64 cells
    static constexpr int32_t kMaxSpan = 8;  // cells per axis a key may cover; wider keys go to the wide list

    struct Entry
    {
        uint32_t tag;  // the two break flags, and from bit 2 the clip rectangle's place in m_Clips
        int32_t localDepth;
        int32_t material;
        uint32_t texture;
    };
    // Encodings B of four entries, lane by lane, so one test covers four;
    // unused lanes hold -infinity, which overlaps nothing.
    struct alignas(16) Block
    {
        float lanes[4][4];
        Entry entries[4];
        int32_t maxDepth;  // the deepest of its entries
    };
    struct UIDepthCell
    {
        std::vector<Block> blocks;
        uint32_t count = 0;
        int32_t maxDepth = -1;
    };

    // The overlap of one key's encoding A with the four lanes of a block, as bits.
    struct OverlapTest
    {
#if defined(__SSE2__)
        __m128 x, y, z, w;
        explicit OverlapTest(const Vector4f& a) : x(_mm_set1_ps(a.x)), y(_mm_set1_ps(a.y)), z(_mm_set1_ps(a.z)), w(_mm_set1_ps(a.w)) {}
        uint32_t operator()(const float (&lanes)[4][4]) const
        {
            const __m128 xy = _mm_and_ps(_mm_cmpgt_ps(_mm_load_ps(lanes[0]), x), _mm_cmpgt_ps(_mm_load_ps(lanes[1]), y));
            const __m128 zw = _mm_and_ps(_mm_cmpgt_ps(_mm_load_ps(lanes[2]), z), _mm_cmpgt_ps(_mm_load_ps(lanes[3]), w));
            return uint32_t(_mm_movemask_ps(_mm_and_ps(xy, zw)));
        }
#else
        Vector4f a;
        explicit OverlapTest(const Vector4f& rectA) : a(rectA) {}
        uint32_t operator()(const float (&lanes)[4][4]) const
        {
            uint32_t mask = 0;
            for (int lane = 0; lane < 4; ++lane)
                if (RectsOverlap(a, Vector4f(lanes[0][lane], lanes[1][lane], lanes[2][lane], lanes[3][lane])))
                    mask |= 1u << lane;
            return mask;
        }
#endif
    };

    // What the scan of one cell needs of the key being placed.
    struct Probe
    {
        OverlapTest overlaps;
        int32_t material;
        uint32_t texture;
        uint32_t bits;  // the break flags as in an entry's tag
        const Vector4f* clip;
    };

    struct CellSpan
    {
        int32_t x0, y0, x1, y1;
    };

    // The cells from the floor of the minimum corner over the cell size to the
    // ceiling of the maximum one, less one (at least the first: a rectangle of
    // no width on a cell border still overlaps what crosses that border), each
    // clamped to +-2147483520
    // (integral bounds, so clamping first gives the same cell). Scaling by the
    // cell's reciprocal in double keeps two different floats apart (their ratio
    // is far above double rounding), so rectangles that overlap still share a
    // cell. Callers pass no NaN (their bounds checks fail).
    static CellSpan CellSpanOf(const Vector4f& rectA, const Vector4f& rectB, double perCell)
    {
#if defined(__SSE2__)
        // Both axes at once, by truncation: without SSE4.1 the library's floor is a call.
        const __m128d scale = _mm_set1_pd(perCell), lo = _mm_set1_pd(-2147483520.0), hi = _mm_set1_pd(2147483520.0);
        const auto scaled = [&](const Vector4f& v) {
            const __m128d d = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v.x))));
            return _mm_max_pd(_mm_min_pd(_mm_mul_pd(d, scale), hi), lo);
        };
        // Compare masks are 64-bit lanes; their low halves line up with the 32-bit results.
        const auto low32 = [](__m128d mask) { return _mm_shuffle_epi32(_mm_castpd_si128(mask), _MM_SHUFFLE(3, 3, 2, 0)); };
        const __m128d dMin = scaled(rectA), dMax = scaled(rectB);
        const __m128i tMin = _mm_cvttpd_epi32(dMin), tMax = _mm_cvttpd_epi32(dMax);
        const __m128i floors = _mm_add_epi32(tMin, low32(_mm_cmpgt_pd(_mm_cvtepi32_pd(tMin), dMin)));
        const __m128i ceils = _mm_sub_epi32(tMax, low32(_mm_cmplt_pd(_mm_cvtepi32_pd(tMax), dMax)));
        alignas(16) int32_t cells[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(cells), _mm_unpacklo_epi64(floors, _mm_sub_epi32(ceils, _mm_set1_epi32(1))));
        return CellSpan {cells[0], cells[1], std::max(cells[2], cells[0]), std::max(cells[3], cells[1])};
#else
        const auto cellOf = [perCell](float v, bool ceiling) {
            const double d = std::clamp(double(v) * perCell, -2147483520.0, 2147483520.0);
            const int64_t t = int64_t(d);
            return int32_t(ceiling ? (double(t) < d ? t + 1 : t) : (double(t) > d ? t - 1 : t));
        };
        const int32_t x0 = cellOf(rectA.x, false), y0 = cellOf(rectA.y, false);
        return CellSpan {x0, y0, std::max(cellOf(rectB.x, true) - 1, x0), std::max(cellOf(rectB.y, true) - 1, y0)};
#endif
    }

    static uint32_t CellIndex(int32_t x, int32_t y)
    {
        constexpr uint32_t mask = (1u << kGridBits) - 1;
        return (uint32_t(x) & mask) | ((uint32_t(y) & mask) << kGridBits);
    }

    // Raises `local` to what the cell's overlapping entries ask: the deepest of
    // them, plus one when any entry at that depth cannot share the key's draw call.
    void Scan(const UIDepthCell& cell, const Probe& p, int32_t& local) const
    {
        // Nothing in this cell can lift the depth past its deepest entry plus one.
        if (cell.maxDepth + 1 <= local)
            return;
        int32_t top = -1;
        bool breaks = false;
        const Block* blocks = cell.blocks.data();
        // Newest first: once a break is seen at the cell's deepest level nothing older changes the answer.
        for (uint32_t block = (cell.count + 3) >> 2; block-- > 0;)
        {
            const Block& b = blocks[block];
            // A block no deeper than what was found cannot change the answer.
            if (b.maxDepth < top)
                continue;
            for (uint32_t mask = p.overlaps(b.lanes); mask != 0;)
            {
                const uint32_t lane = 31u - uint32_t(__builtin_clz(mask));
                mask &= ~(1u << lane);
                const Entry& e = b.entries[lane];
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
                    breaks = e.material != p.material || (e.tag & 3u) != p.bits || e.texture != p.texture;
                    if (!breaks && (p.bits & kClipBit))
                        breaks = ClipRectsDiffer(*m_Clips[e.tag >> 2], *p.clip);
                }
                if (breaks && top == cell.maxDepth)
                {
                    local = std::max(local, top + 1);
                    return;
                }
            }
        }
        if (top >= 0)
            local = std::max(local, top + (breaks ? 1 : 0));
    }

    static void Push(UIDepthCell& cell, const Entry& entry, const Vector4f& rectB)
    {
        const uint32_t lane = cell.count & 3, block = cell.count >> 2;
        if (lane == 0)
        {
            if (block == cell.blocks.size())
                cell.blocks.emplace_back();
            cell.blocks[block].maxDepth = -1;
            float (&lanes)[4][4] = cell.blocks[block].lanes;
#if defined(__SSE2__)
            const __m128 none = _mm_set1_ps(-std::numeric_limits<float>::infinity());
            for (auto& row : lanes)
                _mm_store_ps(row, none);
#else
            for (auto& row : lanes)
                row[0] = row[1] = row[2] = row[3] = -std::numeric_limits<float>::infinity();
#endif
        }
        Block& b = cell.blocks[block];
        b.lanes[0][lane] = rectB.x;
        b.lanes[1][lane] = rectB.y;
        b.lanes[2][lane] = rectB.z;
        b.lanes[3][lane] = rectB.w;
        b.entries[lane] = entry;
        b.maxDepth = std::max(b.maxDepth, entry.localDepth);
        ++cell.count;
        cell.maxDepth = std::max(cell.maxDepth, entry.localDepth);
    }

    void Clear()
    {
        for (uint16_t c : m_Used)
        {
            m_Cells[c].count = 0;
            m_Cells[c].maxDepth = -1;
        }
        m_Used.clear();
        m_Wide.count = 0;
        m_Wide.maxDepth = -1;
        m_Clips.clear();
    }

    std::vector<UIDepthCell> m_Cells;
    std::vector<uint16_t> m_Used;
    std::vector<const Vector4f*> m_Clips;
    UIDepthCell m_Wide;
    double m_PerCell = 1;
    int32_t m_Base = 0, m_MaxDepth = 0;
    bool m_AfterRun = false;
};

// One grid per thread, its cells kept from one canvas to the next.
UIDepthGrid& ThreadDepthGrid();
}  // namespace UI
