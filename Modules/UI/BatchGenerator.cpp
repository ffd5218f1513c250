/*
 * Turns UI elements into draw batches in three stages: a depth for each element, a drawing order
 * by depth, material, texture and sequence, and a walk that merges neighbours. A batch covers one
 * run of equal material or one nested canvas; its sub-batches split that run by texture, clipping
 * and 16-bit index reach. Whole instructions go through SortRenderInstructions and yield geometry
 * copies, while compact keys go through OrderRenderKeys and yield fill records; both share one
 * walk, given a source to read from and a sink to write to. GenerateBatchesByDigit is a shortcut
 * for keys already summed per sort digit. Scratch buffers are kept per thread between calls.
 */
#include "Modules/UI/BatchGenerator.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Modules/UI/UIDepthGrid.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace UI
{

// Reports the first reason in test order: where both material and texture differ, the answer is
// the material. Coplanarity and nesting are asked of the newer element alone.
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
    // The clipping flags are already known to be equal here, so both rectangles are in use when
    // this one is.
    if (newer.rectClipping && ClipRectsDiffer(older.clipRect, newer.clipRect))
        return kBreakClipRect;
    return 0;
}

namespace
{
// The source index leads back to the values a key does not carry, such as the clip rectangle and
// the alpha texture, after sorting has moved the keys apart from their array.
UIRenderKey RenderKeyOf(const UIInstruction& I, uint32_t source)
{
    UIRenderKey k;
    k.material = I.material;
    k.mainTexture = I.mainTexture;
    k.sequenceIndex = I.sequenceIndex;
    k.depth = I.depth;
    k.source = source;
    k.vertexCount = I.subMesh.vertexCount;
    k.indexCount = I.subMesh.indexCount;
    k.flags = uint8_t((I.coplanar ? kKeyCoplanar : 0) | (I.nestedCanvas ? kKeyNestedCanvas : 0) |
        (I.rectClipping ? kKeyRectClipping : 0) | (I.alphaOnlyTexture ? kKeyAlphaOnly : 0) | (I.drawable ? kKeyDrawable : 0));
    return k;
}

// Masking both bits and comparing with one tests two things at once: coplanar set and nested
// canvas clear.
inline bool Flat(const UIRenderKey& k) { return (k.flags & (kKeyCoplanar | kKeyNestedCanvas)) == kKeyCoplanar; }

// The drawing order (depth, material, texture, sequence) as two words that
// compare as unsigned numbers: signed fields get their sign bit flipped.
struct SortKey
{
    uint64_t high;  // depth, material
    uint64_t low;   // texture, sequence
    uint32_t index;
};

// With the top bit flipped, -1 becomes 0x7FFFFFFF and 0 becomes 0x80000000, so negative values
// sort first as unsigned numbers.
inline uint32_t OrderedBits(int32_t v) { return uint32_t(v) ^ 0x80000000u; }

// Sorts keys whose sequence words already rise in array order: a stable pass
// per byte of depth, material and texture that is not the same in every key
// (usually two), least significant first, gives the order of the full comparison.
void RadixSortKeys(std::vector<SortKey>& keys, std::vector<SortKey>& spare)
{
    const size_t n = keys.size();
    if (n < 2)
        return;
    // Collects each bit in which some key differs from the first. A byte that stays zero is equal
    // in all keys, and a stable pass over it would change nothing.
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
        // Turns counts into start positions: counts of 3, 0 and 2 become 0, 3 and 3. Each key then
        // lands at its digit's position and moves it up by one, which keeps equal digits in their
        // earlier order.
        uint32_t sum = 0;
        for (uint32_t& c : counts)
        {
            const uint32_t here = c;
            c = sum;
            sum += here;
        }
        for (const SortKey& k : keys)
            spare[counts[digitOf(k)]++] = k;
        // The swap leaves the newest order in keys after each pass, so the number of passes does
        // not matter to the caller.
        keys.swap(spare);
    };
    // Texture goes before the high word because the last pass weighs most. Within the high word
    // the material bytes come before the depth bytes for the same reason.
    for (int shift = 0; shift < 32; shift += 8)
        if ((textureDiff >> shift) & 0xFF)
            pass([shift](const SortKey& k) { return uint32_t(k.low >> (32 + shift)) & 0xFF; });
    for (int shift = 0; shift < 64; shift += 8)
        if ((highDiff >> shift) & 0xFF)
            pass([shift](const SortKey& k) { return uint32_t(k.high >> shift) & 0xFF; });
}

// Zero is handled apart because __builtin_clz is undefined for it. The value 5, binary 101, gives
// 3.
inline uint32_t BitWidth(uint32_t v) { return v ? 32u - uint32_t(__builtin_clz(v)) : 0u; }

// When sequences rise in array order and depth, material and texture differ only
// in a few low bits, those bits side by side are a digit ordering the keys as the
// full comparison does: one stable counting pass writes the order. False when
// the keys need the general sort.
bool CountingSortKeys(const UIRenderKey* keys, uint32_t count, uint32_t* order)
{
    // Eleven bits mean at most 2048 counters, 8 KB on the stack, and digits that fit the 16-bit
    // scratch array below.
    constexpr uint32_t kMaxDigitBits = 11;
    if (count < 2)
        return false;
    uint32_t depthDiff = 0, materialDiff = 0, textureDiff = 0;
    bool sequenceRises = true;
    const UIRenderKey& first = keys[0];
#if defined(__SSE2__)
    // Material, texture, sequence and depth lead the key: one load covers them.
    static_assert(offsetof(UIRenderKey, material) == 0 && offsetof(UIRenderKey, mainTexture) == 4 &&
            offsetof(UIRenderKey, depth) == 12 && alignof(UIRenderKey) >= 16,
        "the sorted fields lead the key");
    const __m128i firstLanes = _mm_load_si128(reinterpret_cast<const __m128i*>(&first));
    __m128i diff = _mm_setzero_si128();
    int32_t previous = first.sequenceIndex;
    for (uint32_t i = 1; i < count; ++i)
    {
        // The aligned load needs the 16-byte alignment asserted above. Lane 2 holds the sequence,
        // whose differences are not read: sequences only have to rise, which is tested separately.
        diff = _mm_or_si128(diff, _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(&keys[i])), firstLanes));
        // The rise must be strict; two equal sequences send the keys to the general sort.
        sequenceRises &= keys[i].sequenceIndex > previous;
        previous = keys[i].sequenceIndex;
    }
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), diff);
    materialDiff = lanes[0];
    textureDiff = lanes[1];
    depthDiff = lanes[3];
#else
    for (uint32_t i = 0; i < count; ++i)
    {
        const UIRenderKey& K = keys[i];
        depthDiff |= uint32_t(K.depth ^ first.depth);
        materialDiff |= uint32_t(K.material ^ first.material);
        textureDiff |= K.mainTexture ^ first.mainTexture;
        sequenceRises &= i == 0 || K.sequenceIndex > keys[i - 1].sequenceIndex;
    }
#endif
    // Widths come from differing bits, not from the value range. Depths 4, 5 and 6 differ from 4
    // in the low two bits and need 2; depths 3 and 4 differ in three bits and need 3. With one
    // material and textures 8 and 9, the first case makes a digit of 2 + 0 + 1 = 3 bits.
    const uint32_t db = BitWidth(depthDiff), mb = BitWidth(materialDiff), tb = BitWidth(textureDiff);
    if (db + mb + tb > kMaxDigitBits || !sequenceRises)
        return false;
    // The width test above must come first: it keeps these shifts below 32 and the counter table
    // within bounds.
    const uint32_t dm = (1u << db) - 1, mm = (1u << mb) - 1, tm = (1u << tb) - 1;
    uint32_t counts[1u << kMaxDigitBits];
    const uint32_t digits = 1u << (db + mb + tb);
    std::fill(counts, counts + digits, 0u);
    const auto digitOf = [&](const UIRenderKey& K) {
        // Depth takes the top bits, then material, then texture, matching the full comparison. The
        // bits masked off are the same in all keys, so they cannot affect the order. Values of
        // mixed sign differ in bit 31 and were already turned away by the width test.
        return ((OrderedBits(K.depth) & dm) << (mb + tb)) | ((OrderedBits(K.material) & mm) << tb) | (K.mainTexture & tm);
    };
    // Digits are remembered so that the placing loop does not read the keys again. The buffer
    // stays with the thread and keeps its capacity.
    thread_local std::vector<uint16_t> digitsOf;
    digitsOf.resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t d = digitOf(keys[i]);
        digitsOf[i] = uint16_t(d);
        ++counts[d];
    }
    uint32_t sum = 0;
    for (uint32_t d = 0; d < digits; ++d)
    {
        const uint32_t here = counts[d];
        counts[d] = sum;
        sum += here;
    }
    // Walking in array order makes the pass stable, so keys of equal digit keep their rising
    // sequence.
    for (uint32_t i = 0; i < count; ++i)
        order[counts[digitsOf[i]]++] = i;
    return true;
}

}  // namespace

// Callers on one thread all receive the same grid, so one must finish its Begin to End span before
// another starts.
UIDepthGrid& ThreadDepthGrid()
{
    thread_local UIDepthGrid grid;
    return grid;
}

// Writes into order[i] the index of the key drawn in place i; the keys themselves stay put. The
// cheap counting sort is tried first, then the radix sort if sequences rise, then a full
// comparison sort.
void OrderRenderKeys(const UIRenderKey* keys, uint32_t count, uint32_t* order)
{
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
        // The shift drops the texture and leaves the sequence word. An equal neighbour counts as
        // not rising, as in the counting sort.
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

// Depths are stored in the input before the copy, so the output carries them too. The output must
// be a separate array: sorting in place would overwrite instructions still to be read.
void SortRenderInstructions(UIInstruction* instructions, uint32_t count, UIInstruction* output, int32_t cellSize)
{
    std::vector<UIRenderKey> keys(count);
    for (uint32_t i = 0; i < count; ++i)
        keys[i] = RenderKeyOf(instructions[i], i);
    UIDepthGrid& grid = ThreadDepthGrid();
    // A cell size of zero or less is replaced by 1.
    grid.Begin(float(cellSize > 0 ? cellSize : 1));
    for (uint32_t i = 0; i < count; ++i)
    {
        UIRenderKey& K = keys[i];
        const UIInstruction& I = instructions[i];
        // Elements reach the grid in array order. Flat ones bring their rectangle, material and
        // texture; nested canvases and elements off the plane are placed without any.
        K.depth = Flat(K) ? grid.PlaceFlat(I.rectA, I.rectB, K.material, K.mainTexture, K.flags, &I.clipRect) : grid.PlaceRaised();
    }
    grid.End();
    std::vector<uint32_t> order(count);
    OrderRenderKeys(keys.data(), count, order.data());
    for (uint32_t i = 0; i < count; ++i)
        instructions[i].depth = keys[i].depth;
    for (uint32_t i = 0; i < count; ++i)
        output[i] = instructions[order[i]];
}

// Follows the sRGB curve from 0 to 1, so 0.5 becomes about 0.214. Negative input stays on the
// straight part and keeps its sign, while values above 1 use a plain 2.2 power: 2 becomes about
// 4.59.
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

// The names are built on the first call and shared from then on. BindPropertyNames makes that call
// early.
const SheetNames& Names()
{
    static const SheetNames names;
    return names;
}

// Flags that must agree within a sub-batch. The drawable flag is left out, so an undrawn element
// does not cut the run around it.
constexpr uint8_t kRunFlags = kKeyRectClipping | kKeyAlphaOnly;

template<class Source>
bool SameRun(const UIRenderKey& q, const UIRenderKey& s, const Source& source)
{
    // The key's own fields are compared first, so the source is read only when the clip rectangles
    // have to decide.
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
    // The rectangle changes from position and size to two corners: (10, 20, 100, 50) becomes (10,
    // 20, 110, 70). Without clipping the corners are infinite and enclose everything.
    sheet.SetVector(n.clipRect, clipping ? Vector4f(clip.x, clip.y, clip.x + clip.z, clip.y + clip.w) : Vector4f(-inf, -inf, inf, inf), 0);
}

// What FillSheet reads of a key and its source, as bits; never all zero, since
// the last word counts the fill.
template<class Source>
void SheetSourceOf(const UIRenderKey& q, const Source& source, uint32_t (&bits)[12])
{
    // Every value FillSheet takes from the key or source must also be recorded here, or a sheet
    // with an outdated value would be kept. Bits are compared, not numbers, so 0.0 and -0.0 merely
    // cause a needless refill.
    bits[0] = q.mainTexture;
    bits[1] = source.AlphaTexture(q);
    std::memcpy(&bits[2], &source.TextureSize(q), 16);
    std::memcpy(&bits[6], &source.ClipRect(q), 16);
    bits[10] = uint32_t((q.flags & kKeyAlphaOnly) ? 1 : 0) | (uint32_t((q.flags & kKeyRectClipping) ? 1 : 0) << 8);
    bits[11] = 1;
}

}  // namespace

void BindPropertyNames()
{
    (void)Names();
}

namespace
{
// Where the values a key does not carry live: the elements of a canvas, which
// fill records point to...
struct ElementSource
{
    const UIElementRenderData* elements;
    const UIElementRenderData& E(const UIRenderKey& k) const { return elements[k.source]; }
    const Vector4f& ClipRect(const UIRenderKey& k) const { return E(k).clipRect; }
    const Vector4f& TextureSize(const UIRenderKey& k) const { return E(k).textureInfo; }
    uint32_t AlphaTexture(const UIRenderKey& k) const { return E(k).alphaTexture; }
};

// ...or filled instructions, which geometry copies are made of.
struct InstructionSource
{
    const UIInstruction* instructions;
    // Here the source index is a position in the sorted array, because the keys are made from that
    // array.
    const UIInstruction& I(const UIRenderKey& k) const { return instructions[k.source]; }
    const Vector4f& ClipRect(const UIRenderKey& k) const { return I(k).clipRect; }
    const Vector4f& TextureSize(const UIRenderKey& k) const { return I(k).textureSize; }
    uint32_t AlphaTexture(const UIRenderKey& k) const { return I(k).alphaTexture; }
};

// Writes a geometry copy for every sorted instruction and the canvas bounds.
struct CopySink
{
    const UIInstruction* instructions;
    UIGeometryCopy* copies;
    bool linear;
    MinMaxAABB bounds;
    void NotDrawn(uint32_t at, const UIRenderKey& k, bool keepsMesh)
    {
        UIGeometryCopy& copy = copies[at];
        // The reset clears whatever an earlier use left in the copy before the few needed fields
        // are set.
        copy = UIGeometryCopy();
        copy.drawable = 0;
        if (keepsMesh)
            copy.meshData = instructions[k.source].meshData;  // whoever holds its reference still releases it
    }
    void Drawn(uint32_t at, const UIRenderKey& k, uint32_t vertexStart, uint32_t, uint32_t baseVertex)
    {
        (void)vertexStart;
        const UIInstruction& in = instructions[k.source];
        UIGeometryCopy& c = copies[at];
        c.meshData = in.meshData;
        c.firstVertex = in.subMesh.firstVertex;
        c.vertexCount = k.vertexCount;
        c.firstIndexByte = in.subMesh.firstByte;
        c.indexCount = in.subMesh.indexCount;
        c.matrix = in.matrix;
        float r = in.color.x, g = in.color.y, b = in.color.z;
        // Colour alone is converted. Alpha stays linear and is multiplied by the inherited alpha
        // below: 0.8 under 0.5 gives 0.4.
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
        // Elements that are not drawn do not widen the canvas bounds.
        bounds.Encapsulate(in.bounds);
    }
};

// Writes each key's fill record at the key's own place: the fill then meets
// the elements in sequence order, one after another in memory.
struct RecordSink
{
    const UIRenderKey* keys;
    UIFillRecord* records;
    UIFillTotals reach;
    // The key's address gives its place, so k must refer into the keys array and not to a copy.
    // The ordering functions passed to the walk return references for this reason.
    void NotDrawn(uint32_t, const UIRenderKey& k, bool) { records[&k - keys] = UIFillRecord {0, kRecordNotDrawn, 0, 0}; }
    void Drawn(uint32_t, const UIRenderKey& k, uint32_t vertexStart, uint32_t indexStart, uint32_t baseVertex)
    {
        // Source and slot share one word: source 5 with slot 2 gives 42. The slot must stay below
        // 8 and the source below 2 to the 29th, or they run into each other.
        records[&k - keys] = UIFillRecord {(k.source << 3) | k.slot, vertexStart, indexStart, baseVertex};
        // Each drawn key starts where the one before ends: the sums are the
        // farthest reach (or more, should the 32-bit places wrap).
        reach.vertices += k.vertexCount;
        reach.indices += k.indexCount;
    }
};

// The next sub-batch, drawing from vertex V and index X, its sheet filled from
// its first key (a sheet held by nobody else and filled from equal values is kept).
template<class Source>
UISubBatch& OpenSubBatch(CanvasBatchData& data, const UIRenderKey& head, const Source& source, uint32_t V, uint32_t X)
{
    // Entries past the used count are left from earlier runs and keep their sheets for reuse. The
    // array grows only when they run out, and growing may move its elements, so a returned
    // reference should not be kept across the next call.
    if (size_t(data.usedSubBatchCount) >= data.subBatches.size())
        data.AddSubBatch();
    UISubBatch& sub = data.subBatches[data.usedSubBatchCount++];
    uint32_t sheetBits[12];
    SheetSourceOf(head, source, sheetBits);
    // A count of two or more means somebody else still holds the sheet. Refilling it would change
    // their values, so this reference is dropped and a new sheet made.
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
    // Indices are 16 bits wide, so index 30 starts at byte 60.
    sub.range.firstIndexByte = 2 * X;
    sub.range.baseVertex = int32_t(V);
    sub.range.firstVertex = 0;
    return sub;
}

// Keys taken in the order `sorted` gives them, the rest read from `source`;
// every key goes to the sink once.
template<class Sorted, class Source, class Sink>
void GenerateBatchesFrom(CanvasBatchData& data, const Sorted& sorted, const Source& source, Sink& sink, uint32_t count)
{
    // Running totals of vertices and indices across all batches; undrawn elements add nothing to
    // them.
    uint32_t V = 0, X = 0;
    uint32_t p = 0;
    bool warned = false;
    while (p < count)
    {
        UIBatch& batch = data.AddBatch();
        const UIRenderKey& first = sorted(p);
        // A nested canvas is a batch of its own without sub-batches. It ends the material run
        // before it, which keeps it in its place in the drawing order.
        if (first.flags & kKeyNestedCanvas)
        {
            batch.kind = UIBatch::kNestedCanvas;
            batch.material = 0;
            batch.firstSubBatch = data.usedSubBatchCount;
            sink.NotDrawn(p, first, false);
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
            // Opened before its keys are examined, so a run of nothing but undrawn elements still
            // leaves a sub-batch with zero counts.
            UISubBatch& sub = OpenSubBatch(data, head, source, V, X);
            ++cut;
            const uint32_t baseVertex = V;
            uint32_t subVertices = 0;
            uint32_t s = q;
            while (s < count && SameRun(head, sorted(s), source))
            {
                const UIRenderKey& in = sorted(s);
                if (!(in.flags & kKeyDrawable))
                {
                    sink.NotDrawn(s, in, false);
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
                    sink.NotDrawn(s, in, true);
                    ++s;
                    continue;
                }
                // Splits a run by size: 40000 vertices followed by 30000 pass 16-bit reach, so the
                // second element heads a new sub-batch with base vertex 40000 further on. A fresh
                // sub-batch starts at zero and larger elements were skipped above, so its first
                // drawable key always fits and the walk moves on.
                if (subVertices + vc > kMaxSubBatchVertices)
                    break;
                sink.Drawn(s, in, V, X, baseVertex);
                subVertices += vc;
                V += vc;
                X += in.indexCount;
                ++s;
            }
            sub.range.vertexCount = V - baseVertex;
            // Half the byte offset is the index total at opening, so the difference is what this
            // run added.
            sub.range.indexCount = X - sub.range.firstIndexByte / 2;
            q = s;
        }
        batch.subBatchCount = cut;
        p = q;
    }
}
}  // namespace

// Expects instructions already in drawing order and fills one copy for each. Of the two overloads,
// this one alone sets the canvas bounds.
void GenerateBatches(CanvasBatchData& data, const UIInstruction* sorted, UIGeometryCopy* copies, uint32_t count, bool linear)
{
    std::vector<UIRenderKey> keys(count);
    for (uint32_t i = 0; i < count; ++i)
        keys[i] = RenderKeyOf(sorted[i], i);
    CopySink sink {sorted, copies, linear, MinMaxAABB()};
    const UIRenderKey* inOrder = keys.data();
    GenerateBatchesFrom(data, [inOrder](uint32_t i) -> const UIRenderKey& { return inOrder[i]; }, InstructionSource {sorted}, sink, count);
    data.bounds = sink.bounds;
}

// Reads keys through the order array but writes each record at its key's own index. Returns the
// vertex and index totals of the drawn keys.
UIFillTotals GenerateBatches(CanvasBatchData& data, const UIRenderKey* keys, const uint32_t* order, const UIElementRenderData* elements,
    UIFillRecord* records, uint32_t count)
{
    RecordSink sink {keys, records, UIFillTotals()};
    GenerateBatchesFrom(data, [keys, order](uint32_t i) -> const UIRenderKey& { return keys[order[i]]; }, ElementSource {elements}, sink,
        count);
    return sink.reach;
}

// Takes four tables of digitCount entries in a row: key counts, vertex sums, index sums and the
// index of a head key. Digits must follow drawing order, and the head speaks for all keys of its
// digit. Only material and texture are compared, so the caller must ensure that clipping,
// alpha-only and nested-canvas state do not vary. The batch data must start empty, since failure
// clears it.
bool GenerateBatchesByDigit(CanvasBatchData& data, const UIRenderKey* keys, const UIElementRenderData* elements, uint32_t* tables,
    uint32_t digitCount, UIFillTotals& totals)
{
    uint32_t* const count = tables;
    uint32_t* const vertices = tables + digitCount;
    uint32_t* const indices = tables + 2 * digitCount;
    const uint32_t* const head = tables + 3 * digitCount;
    const ElementSource source {elements};
    // 64-bit sums, so the limit test below does not suffer from wrapping.
    uint64_t V = 0, X = 0;
    const UIRenderKey* runHead = nullptr;
    uint64_t subBase = 0;
    size_t batch = 0;
    // Sub-batch and batch are remembered by index because adding another may move the arrays. -1
    // means none is open yet.
    int32_t sub = -1;
    const auto closeSub = [&] {
        if (sub < 0)
            return;
        DrawBuffersRange& range = data.subBatches[sub].range;
        range.vertexCount = uint32_t(V - subBase);
        range.indexCount = uint32_t(X - range.firstIndexByte / 2);
    };
    for (uint32_t d = 0; d < digitCount; ++d)
    {
        if (count[d] == 0)
            continue;
        const UIRenderKey& h = keys[head[d]];
        // A change of texture opens a sub-batch; a change of material opens a batch as well.
        if (runHead == nullptr || h.material != runHead->material || h.mainTexture != runHead->mainTexture)
        {
            closeSub();
            if (runHead == nullptr || h.material != runHead->material)
            {
                batch = data.batches.size();
                UIBatch& b = data.AddBatch();
                b.kind = UIBatch::kDraw;
                b.material = h.material;
                b.firstSubBatch = data.usedSubBatchCount;
                b.subBatchCount = 0;
            }
            sub = data.usedSubBatchCount;
            OpenSubBatch(data, h, source, uint32_t(V), uint32_t(X));
            ++data.batches[batch].subBatchCount;
            runHead = &h;
            subBase = V;
        }
        // Tested before this digit's entries change, but those of earlier digits are already
        // overwritten. After a false return the tables cannot serve again as sums, and totals is
        // left untouched.
        if (V - subBase + vertices[d] > kMaxSubBatchVertices)
        {
            // A run past 16-bit reach is cut between its keys: left to the key by key pass.
            data.batches.clear();
            data.usedSubBatchCount = 0;
            return false;
        }
        const uint32_t v = vertices[d], x = indices[d];
        // The sums are replaced by start places and the count by the base vertex. Two digits of
        // one run with 8 and 4 vertices and 12 and 6 indices end up with vertex starts 0 and 8,
        // index starts 0 and 12, and base vertex 0 for both. Entries of empty digits stay as they
        // were.
        vertices[d] = uint32_t(V);
        indices[d] = uint32_t(X);
        count[d] = uint32_t(subBase);
        V += v;
        X += x;
    }
    // The loop closes a sub-batch only when the next one opens, so the last is closed here; with
    // no keys at all this does nothing.
    closeSub();
    totals.vertices = V;
    totals.indices = X;
    return true;
}
}  // namespace BatchGenerator
