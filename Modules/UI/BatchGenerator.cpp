#include "Modules/UI/BatchGenerator.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace UI
{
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
    if (newer.rectClipping)
        for (int i = 0; i < 4; ++i)
            if (std::fabs(older.clipRect[i] - newer.clipRect[i]) > 1e-6f)
                return kBreakClipRect;
    return 0;
}

namespace
{
// What the depth pass needs of an earlier instruction, kept beside it in the cell
// so the scan does not reach back into the large instruction records.
struct CellEntry
{
    Vector4f rectB;
    uint32_t instruction;
    int32_t localDepth;
    int32_t material;
    uint32_t texture;
    uint8_t flags;  // 1: rect clipping, 2: alpha-only texture
};

inline uint8_t BreakFlags(const UIInstruction& I)
{
    return uint8_t((I.rectClipping ? 1 : 0) | (I.alphaOnlyTexture ? 2 : 0));
}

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

inline int64_t CellKey(int32_t x, int32_t y) { return (int64_t(x) << 32) | uint32_t(y); }

// Floor and ceiling of v / cell within +-2147483520 (integral bounds, so
// clamping first gives the same cell), by truncation: without SSE4.1 the
// library's floor is a call. Callers pass no NaN (their bounds checks fail).
inline int32_t FloorCell(float v, float cell)
{
    const double d = std::clamp(double(v) / cell, -2147483520.0, 2147483520.0);
    const int64_t t = int64_t(d);
    return int32_t(double(t) > d ? t - 1 : t);
}
inline int32_t CeilCell(float v, float cell)
{
    const double d = std::clamp(double(v) / cell, -2147483520.0, 2147483520.0);
    const int64_t t = int64_t(d);
    return int32_t(double(t) < d ? t + 1 : t);
}
}  // namespace

// The cells an instruction covers: a dense array over the covered span when it
// is small (kept per thread, only used cells cleared), else a map.
class DepthGrid
{
public:
    void Begin(const UIInstruction* instructions, uint32_t count, float cell)
    {
        m_Cell = cell;
        m_Map.clear();
        m_Dense = false;
        m_Spans.resize(count);
        int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
        for (uint32_t i = 0; i < count; ++i)
        {
            const UIInstruction& I = instructions[i];
            Span& span = m_Spans[i];
            span.covers = false;
            if (!I.coplanar || I.nestedCanvas || !(I.bounds.m_Min.x <= I.bounds.m_Max.x && I.bounds.m_Min.y <= I.bounds.m_Max.y))
                continue;
            span.x0 = FloorCell(I.bounds.m_Min.x, cell);
            span.y0 = FloorCell(I.bounds.m_Min.y, cell);
            span.x1 = CeilCell(I.bounds.m_Max.x, cell) - 1;
            span.y1 = CeilCell(I.bounds.m_Max.y, cell) - 1;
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
        int32_t maxDepth = -1;
        bool empty() const { return entries.empty(); }
        void clear()
        {
            entries.clear();
            maxDepth = -1;
        }
        void push_back(const CellEntry& e)
        {
            entries.push_back(e);
            maxDepth = std::max(maxDepth, e.localDepth);
        }
    };
    // The cells an instruction of the last Begin covers, worked out there once.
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

void SortRenderInstructionOrder(UIInstruction* instructions, uint32_t count, uint32_t* order, int32_t cellSize)
{
    const float cell = float(cellSize > 0 ? cellSize : 1);
    thread_local DepthGrid grid;
    grid.Begin(instructions, count, cell);
    int32_t base = 0;
    int32_t maxDepth = 0;
    bool afterRun = false;
    thread_local std::vector<DepthGrid::Cell*> covered;
    for (uint32_t i = 0; i < count; ++i)
    {
        UIInstruction& I = instructions[i];
        if (!I.coplanar || I.nestedCanvas)
        {
            I.depth = ++maxDepth;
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
        const uint8_t flags = BreakFlags(I);
        for (DepthGrid::Cell* cell : covered)
        {
            // Nothing in this cell can lift the depth past its deepest entry plus one.
            if (cell->maxDepth + 1 <= local)
                continue;
            int32_t top = -1;
            bool breaks = false;
            // Newest first: once a break is seen at the cell's deepest level nothing older changes the answer.
            const std::vector<CellEntry>& entries = cell->entries;
            for (size_t n = entries.size(); n-- > 0;)
            {
                const CellEntry& e = entries[n];
                if (e.localDepth < top || !RectsOverlap(I.rectA, e.rectB))
                    continue;
                if (e.localDepth > top)
                {
                    top = e.localDepth;
                    breaks = false;
                }
                if (!breaks)
                {
                    // The newer instruction is coplanar and not a nested canvas here.
                    breaks = e.material != I.material || e.flags != flags || e.texture != I.mainTexture;
                    if (!breaks && I.rectClipping)
                        breaks = BatchBreakReason(instructions[e.instruction], I) != 0;
                }
                if (breaks && top == cell->maxDepth)
                    break;
            }
            const int32_t cellDepth = top < 0 ? 0 : top + (breaks ? 1 : 0);
            local = std::max(local, cellDepth);
        }
        I.depth = base + local;
        maxDepth = std::max(maxDepth, I.depth);
        for (DepthGrid::Cell* cell : covered)
            cell->push_back(CellEntry {I.rectB, i, local, I.material, I.mainTexture, flags});
    }
    grid.Clear();

    thread_local std::vector<SortKey> keys, spare;
    keys.resize(count);
    bool sequenceRises = true;
    for (uint32_t i = 0; i < count; ++i)
    {
        const UIInstruction& I = instructions[i];
        keys[i] = SortKey {(uint64_t(OrderedBits(I.depth)) << 32) | OrderedBits(I.material),
            (uint64_t(I.mainTexture) << 32) | OrderedBits(I.sequenceIndex), i};
        if (i > 0 && keys[i].low << 32 <= keys[i - 1].low << 32)
            sequenceRises = false;
    }
    if (sequenceRises)
        RadixSortKeys(keys, spare);
    else
        std::sort(keys.begin(), keys.end(),
            [](const SortKey& a, const SortKey& b) { return a.high != b.high ? a.high < b.high : a.low < b.low; });
    for (uint32_t i = 0; i < count; ++i)
        order[i] = keys[i].index;
}

void SortRenderInstructions(UIInstruction* instructions, uint32_t count, UIInstruction* output, int32_t cellSize)
{
    std::vector<uint32_t> order(count);
    SortRenderInstructionOrder(instructions, count, order.data(), cellSize);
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

bool SameRun(const UIInstruction& q, const UIInstruction& s)
{
    if (s.nestedCanvas || s.material != q.material || s.rectClipping != q.rectClipping || s.mainTexture != q.mainTexture ||
        s.alphaOnlyTexture != q.alphaOnlyTexture)
        return false;
    if (q.rectClipping)
        for (int i = 0; i < 4; ++i)
            if (std::fabs(s.clipRect[i] - q.clipRect[i]) > 1e-6f)
                return false;
    return true;
}

void FillSheet(ShaderPropertySheet& sheet, const UIInstruction& q)
{
    const SheetNames& n = Names();
    sheet.ReserveProperties(6);
    sheet.SetTextureID(n.mainTex, q.mainTexture, kTexDim2D, 0);
    sheet.SetVector(n.texelSize, q.textureSize, 0);
    sheet.SetTextureID(n.alphaTex, q.alphaTexture, kTexDim2D, 0);
    sheet.SetVector(n.sampleAdd, q.alphaOnlyTexture ? Vector4f(1, 1, 1, 0) : Vector4f(0, 0, 0, 0), 0);
    sheet.SetFloat(n.useClipRect, 0, q.rectClipping ? 1.0f : 0.0f);
    const float inf = std::numeric_limits<float>::infinity();
    sheet.SetVector(n.clipRect,
        q.rectClipping ? Vector4f(q.clipRect.x, q.clipRect.y, q.clipRect.x + q.clipRect.z, q.clipRect.y + q.clipRect.w)
                       : Vector4f(-inf, -inf, inf, inf),
        0);
}

// What FillSheet reads of an instruction, as bits; never all zero, since the
// last word counts the fill.
void SheetSourceOf(const UIInstruction& q, uint32_t (&source)[12])
{
    source[0] = q.mainTexture;
    source[1] = q.alphaTexture;
    std::memcpy(&source[2], &q.textureSize, 16);
    std::memcpy(&source[6], &q.clipRect, 16);
    source[10] = uint32_t(q.alphaOnlyTexture) | (uint32_t(q.rectClipping) << 8);
    source[11] = 1;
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
// `sorted` is a view: an array or an order over the gathered instructions.
template<class Sorted>
void GenerateBatchesFrom(CanvasBatchData& data, const Sorted& sorted, UIGeometryCopy* copies, uint32_t count, bool linear)
{
    MinMaxAABB bounds;
    uint32_t V = 0, X = 0;
    uint32_t p = 0;
    bool warned = false;
    while (p < count)
    {
        UIBatch& batch = data.AddBatch();
        const UIInstruction& first = sorted[p];
        if (first.nestedCanvas)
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
        while (q < count && !sorted[q].nestedCanvas && sorted[q].material == first.material)
        {
            const UIInstruction& head = sorted[q];
            if (size_t(data.usedSubBatchCount) >= data.subBatches.size())
                data.AddSubBatch();
            UISubBatch& sub = data.subBatches[data.usedSubBatchCount++];
            ++cut;
            uint32_t source[12];
            SheetSourceOf(head, source);
            if (sub.sheet == nullptr || sub.sheet->GetRefCount() >= 2)
            {
                if (sub.sheet)
                    sub.sheet->Release();
                sub.sheet = SEDGE_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
                FillSheet(*sub.sheet, head);
            }
            else if (std::memcmp(source, sub.sheetSource, sizeof(source)) != 0)
            {
                sub.sheet->Clear(true);
                FillSheet(*sub.sheet, head);
            }
            std::memcpy(sub.sheetSource, source, sizeof(source));
            sub.range = DrawBuffersRange();
            sub.range.topology = kPrimitiveTriangles;
            sub.range.firstIndexByte = 2 * X;
            sub.range.baseVertex = int32_t(V);
            sub.range.firstVertex = 0;
            const uint32_t baseVertex = V;
            uint32_t subVertices = 0;
            uint32_t s = q;
            while (s < count && SameRun(head, sorted[s]))
            {
                const UIInstruction& in = sorted[s];
                UIGeometryCopy& c = copies[s];
                if (!in.drawable)
                {
                    NotDrawn(c);
                    ++s;
                    continue;
                }
                const uint32_t vc = in.subMesh.vertexCount;
                if (vc > kMaxSubBatchVertices)
                {
                    // 16-bit indices cannot reach it from any base vertex: never drawn.
                    if (!warned)
                        WarningString("A UI element has more than 65535 vertices and is not drawn.");
                    warned = true;
                    NotDrawn(c);
                    c.meshData = in.meshData;  // the geometry job still releases its reference
                    ++s;
                    continue;
                }
                if (subVertices + vc > kMaxSubBatchVertices)
                    break;
                c.meshData = in.meshData;
                c.firstVertex = in.subMesh.firstVertex;
                c.vertexCount = vc;
                c.firstIndexByte = in.subMesh.firstByte;
                c.indexCount = in.subMesh.indexCount;
                c.matrix = in.matrix;
                float r = in.color.x, g = in.color.y, b = in.color.z;
                if (linear)
                {
                    r = GammaToLinearUI(r);
                    g = GammaToLinearUI(g);
                    b = GammaToLinearUI(b);
                }
                c.red = r;
                c.green = g;
                c.blue = b;
                c.alpha = in.color.w * in.inheritedAlpha;
                c.baseVertex = baseVertex;
                c.drawable = 1;
                subVertices += vc;
                bounds.Encapsulate(in.bounds);
                V += vc;
                X += in.subMesh.indexCount;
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

struct OrderedView
{
    const UIInstruction* instructions;
    const uint32_t* order;
    const UIInstruction& operator[](uint32_t i) const { return instructions[order[i]]; }
};
}  // namespace

void GenerateBatches(CanvasBatchData& data, const UIInstruction* sorted, UIGeometryCopy* copies, uint32_t count, bool linear)
{
    GenerateBatchesFrom(data, sorted, copies, count, linear);
}

void GenerateBatches(CanvasBatchData& data, const UIInstruction* instructions, const uint32_t* order, UIGeometryCopy* copies,
    uint32_t count, bool linear)
{
    GenerateBatchesFrom(data, OrderedView {instructions, order}, copies, count, linear);
}
}  // namespace BatchGenerator
