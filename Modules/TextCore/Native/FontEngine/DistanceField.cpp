// Signed distance fields of one glyph written into an atlas: exact distances
// between texel centres on a 1-bit raster (optionally rendered larger and
// reduced), by a separable two-pass transform whose cost follows the texels, or the anti-aliased Euclidean distance transform over 8-bit coverage
// with its gradient estimate and edge-distance function. Both encode 127.5 on
// the outline, 255 deep inside and 0 far outside.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Modules/TextCore/Native/FontEngine/FontEngine.h"
#include "Runtime/Jobs/JobQueue.h"

namespace TextCore
{
namespace
{
uint8_t Encode(float d, float t, bool inside)
{
    const float m = std::min(std::max(t * d, 0.0f), 127.5f);
    const float value = inside ? 127.5f + m : 127.5f - m;
    return uint8_t(int32_t(value + 0.5f));
}

// Writes one output texel, dropped when it falls outside the atlas.
void Put(uint8_t* atlas, int64_t atlasSize, int32_t atlasWidth, int64_t x, int64_t y, uint8_t value)
{
    if (x < 0 || y < 0 || x >= atlasWidth)
        return;
    const int64_t at = y * atlasWidth + x;
    if (at < atlasSize)
        atlas[at] = value;
}

struct Record
{
    float coverage;
    float key;
    float squaredOffset;
    float edgeDistance;
    float gradientX;
    float gradientY;
    int32_t dx;
    int32_t dy;
};
static_assert(sizeof(Record) == 32, "eight 4-byte fields");

struct TransformJob
{
    std::vector<Record>* grids[2];
    const uint8_t* bitmap;
    int32_t width, rows, padding;
};

void ComputeEdgeGradient(Record& record, const uint8_t* bitmap, int64_t i, int32_t w, int64_t n)
{
    auto at = [&](int64_t k) { return k >= 0 && k < n ? float(bitmap[k]) : 0.0f; };
    const float s = 1.4142135f;
    const float aboveLeft = at(i - w - 1), above = at(i - w), aboveRight = at(i - w + 1);
    const float left = at(i - 1), right = at(i + 1);
    const float belowLeft = at(i + w - 1), below = at(i + w), belowRight = at(i + w + 1);
    const float gx = aboveRight + s * right + belowRight - aboveLeft - s * left - belowLeft;
    const float gy = belowLeft + s * below + belowRight - aboveLeft - s * above - aboveRight;
    const float length = std::sqrt(gx * gx + gy * gy);
    if (length > 0.0f)
    {
        record.gradientX = gx / length;
        record.gradientY = gy / length;
    }
}

void ComputeDistanceTransform(std::vector<Record>& grid, const uint8_t* bitmap, int32_t width, int32_t rows,
    int32_t padding, bool inverted)
{
    const int32_t W = width + 2 * padding, H = rows + 2 * padding;
    const float big = float(W) * W + float(H) * H + 1.0f;
    auto record = [&](int32_t c, int32_t r) -> Record& { return grid[size_t(r) * size_t(W) + size_t(c)]; };
    auto propose = [&](int32_t c, int32_t r, int32_t dx, int32_t dy, float& key, float& squared, float& edge) {
        const int32_t ec = c + dx, er = r + dy;
        const float coverage = ec >= 0 && er >= 0 && ec < W && er < H ? record(ec, er).coverage : 0.0f;
        edge = FontEngine::EdgeDistance(float(dx), float(dy), coverage);
        squared = float(dx) * dx + float(dy) * dy;
        key = edge + squared;
    };
    const int64_t n = int64_t(width) * rows;
    for (int32_t r = 0; r < H; ++r)
        for (int32_t c = 0; c < W; ++c)
        {
            Record& rec = record(c, r);
            const int32_t bc = c - padding, br = r - padding;
            float a = bc >= 0 && br >= 0 && bc < width && br < rows ? float(bitmap[size_t(br) * size_t(width) + size_t(bc)]) / 255.0f
                                                                       : rec.coverage;
            if (inverted)
                a = 1.0f - a;
            rec.coverage = a;
            if (a > 0.0f && a < 1.0f)
            {
                if (bc >= 0 && br >= 0 && bc < width && br < rows)
                    ComputeEdgeGradient(rec, bitmap, int64_t(br) * width + bc, width, n);
                rec.key = rec.edgeDistance = FontEngine::EdgeDistance(rec.gradientX, rec.gradientY, a);
                rec.squaredOffset = 0.0f;
                rec.dx = rec.dy = 0;
            }
            else if (a >= 1.0f)
            {
                rec.key = rec.squaredOffset = rec.edgeDistance = 0.0f;
                rec.dx = rec.dy = 0;
            }
            else
            {
                float bestKey = big, bestSquared = big, bestEdge = 0.0f;
                int32_t bestDx = 0, bestDy = 0;
                bool any = false;
                const int32_t steps[4][4] = {{0, -1, 0, -1}, {-1, 0, -1, 0}, {-1, -1, -1, -1}, {1, -1, 1, -1}};
                for (int k = 0; k < 4; ++k)
                {
                    const int32_t nc = c + steps[k][0], nr = r + steps[k][1];
                    if (nc < 0 || nr < 0 || nc >= W || nr >= H)
                        continue;
                    const Record& nb = record(nc, nr);
                    if (nb.key == big)
                        continue;
                    const int32_t dx = nb.dx + steps[k][2], dy = nb.dy + steps[k][3];
                    float key, squared, edge;
                    propose(c, r, dx, dy, key, squared, edge);
                    if ((!any && key < big) || (any && key < bestKey))
                    {
                        any = true;
                        bestKey = key;
                        bestSquared = squared;
                        bestEdge = edge;
                        bestDx = dx;
                        bestDy = dy;
                    }
                }
                rec.key = bestKey;
                rec.squaredOffset = any ? bestSquared : big;
                rec.edgeDistance = bestEdge;
                rec.dx = bestDx;
                rec.dy = bestDy;
            }
        }
    for (int32_t r = H - 1; r >= 0; --r)
        for (int32_t c = W - 1; c >= 0; --c)
        {
            Record& rec = record(c, r);
            if ((rec.coverage > 0.0f && rec.coverage < 1.0f) || rec.key == 0.0f)
                continue;
            const int32_t steps[4][4] = {{0, 1, 0, 1}, {1, 0, 1, 0}, {1, 1, 1, 1}, {-1, 1, -1, 1}};
            for (int k = 0; k < 4; ++k)
            {
                const int32_t nc = c + steps[k][0], nr = r + steps[k][1];
                if (nc < 0 || nr < 0 || nc >= W || nr >= H)
                    continue;
                const Record& nb = record(nc, nr);
                if (nb.key == big)
                    continue;
                const int32_t dx = nb.dx + steps[k][2], dy = nb.dy + steps[k][3];
                float key, squared, edge;
                propose(c, r, dx, dy, key, squared, edge);
                const bool take = k == 0 ? key <= rec.key : key < rec.key;
                if (take)
                {
                    rec.key = key;
                    rec.squaredOffset = squared;
                    rec.edgeDistance = edge;
                    rec.dx = dx;
                    rec.dy = dy;
                }
            }
        }
}

void TransformIteration(void* userData, unsigned index)
{
    TransformJob& job = *static_cast<TransformJob*>(userData);
    ComputeDistanceTransform(*job.grids[index], job.bitmap, job.width, job.rows, job.padding, index == 1);
}

// Marks, one bit a column, the columns of `row` whose height is below `far`; with
// margins, of those only the ones not beaten by a neighbour (see the caller):
// column l stays when row[l + 1] - row[l] > right[l] or row[l - 1] - row[l] >= left[l],
// a missing neighbour counting as far.
void KeepColumns(const float* row, int32_t sw, const float* right, const float* left, float far, uint64_t* keep)
{
    std::fill(keep, keep + (sw + 63) / 64, uint64_t(0));
    auto mark = [&](int32_t l, bool kept) { keep[l >> 6] |= uint64_t(kept) << (l & 63); };
    int32_t l = 0;
    if (right == nullptr || sw <= 1)
    {
#if defined(__SSE2__)
        const __m128 farLanes = _mm_set1_ps(far);
        for (; l + 4 <= sw; l += 4)
            keep[l >> 6] |= uint64_t(_mm_movemask_ps(_mm_cmplt_ps(_mm_loadu_ps(row + l), farLanes))) << (l & 63);
#endif
        for (; l < sw; ++l)
            mark(l, row[l] < far);
        return;
    }
    auto inner = [&](int32_t k) {
        const float h = row[k];
        mark(k, h < far && (row[k + 1] - h > right[k] || row[k - 1] - h >= left[k]));
    };
    mark(0, row[0] < far);
    // Four columns a step from column 4, so that a step's bits stay in one word.
    for (l = 1; l < 4 && l + 1 < sw; ++l)
        inner(l);
#if defined(__SSE2__)
    const __m128 farLanes = _mm_set1_ps(far);
    for (; l + 5 <= sw; l += 4)
    {
        const __m128 h = _mm_loadu_ps(row + l);
        const __m128 rightRise = _mm_sub_ps(_mm_loadu_ps(row + l + 1), h), leftRise = _mm_sub_ps(_mm_loadu_ps(row + l - 1), h);
        const __m128 beaten = _mm_or_ps(_mm_cmpgt_ps(rightRise, _mm_loadu_ps(right + l)), _mm_cmpge_ps(leftRise, _mm_loadu_ps(left + l)));
        keep[l >> 6] |= uint64_t(_mm_movemask_ps(_mm_and_ps(_mm_cmplt_ps(h, farLanes), beaten))) << (l & 63);
    }
#endif
    for (; l + 1 < sw; ++l)
        inner(l);
    mark(sw - 1, row[sw - 1] < far);
}

// The least of `best` and row[l] + (cx - l - 1/2)^2 over columns lo..hi, scanning
// out from `start` each way while the horizontal offset alone is nearer than the
// best so far. Four columns a step: the columns a step takes past that point are
// no nearer, so the result is the column-by-column scan's.
float ScanRow(const float* row, float cx, int64_t lo, int64_t hi, int64_t start, float best)
{
    auto offset2 = [cx](int64_t l) {
        const float dx = cx - (float(l) + 0.5f);
        return dx * dx;
    };
    int64_t l = std::min(start, hi);
#if defined(__SSE2__)
    const __m128 centre = _mm_set1_ps(cx), half = _mm_set1_ps(0.5f);
    const __m128i lanes = _mm_set_epi32(3, 2, 1, 0);
    auto step = [&](int64_t first, __m128& least) {
        const __m128 columns = _mm_add_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(int32_t(first)), lanes)), half);
        const __m128 dx = _mm_sub_ps(centre, columns);
        least = _mm_min_ps(least, _mm_add_ps(_mm_loadu_ps(row + first), _mm_mul_ps(dx, dx)));
        least = _mm_min_ps(least, _mm_shuffle_ps(least, least, _MM_SHUFFLE(1, 0, 3, 2)));
        least = _mm_min_ps(least, _mm_shuffle_ps(least, least, _MM_SHUFFLE(2, 3, 0, 1)));
        return _mm_cvtss_f32(least);
    };
    __m128 least = _mm_set1_ps(best);
    for (; l - 3 >= lo && offset2(l) < best; l -= 4)
        best = step(l - 3, least);
#endif
    for (; l >= lo; --l)
    {
        const float dx2 = offset2(l);
        if (dx2 >= best)
            break;
        best = std::min(best, row[l] + dx2);
    }
    l = std::max(start + 1, lo);
#if defined(__SSE2__)
    least = _mm_set1_ps(best);
    for (; l + 3 <= hi && offset2(l) < best; l += 4)
        best = step(l, least);
#endif
    for (; l <= hi; ++l)
    {
        const float dx2 = offset2(l);
        if (dx2 >= best)
            break;
        best = std::min(best, row[l] + dx2);
    }
    return best;
}
} // namespace

namespace FontEngine
{
float EdgeDistance(float gx, float gy, float a)
{
    if (gx == 0.0f || gy == 0.0f)
        return 0.5f - a;
    const float length = std::sqrt(gx * gx + gy * gy);
    gx = std::fabs(gx / length);
    gy = std::fabs(gy / length);
    const float g1 = std::max(gx, gy), g2 = std::min(gx, gy);
    const float a1 = 0.5f * g2 / g1;
    if (a < a1)
        return 0.5f * (g1 + g2) - std::sqrt(2.0f * g1 * g2 * a);
    if (a < 1.0f - a1)
        return (0.5f - a) * g1;
    return std::sqrt(2.0f * g1 * g2 * (1.0f - a)) - 0.5f * (g1 + g2);
}

void GenerateSampledDistanceField(uint8_t* atlas, int64_t atlasSize, int32_t atlasWidth, int32_t x, int32_t y,
    const uint8_t* source, int32_t columns, int32_t rows, int32_t sourceWidth, int32_t sourceRows, int32_t factor,
    int32_t padding)
{
    if (factor < 1 || padding < 0 || columns < 0 || rows < 0)
        return;
    const int32_t sw = std::max(sourceWidth, 0), sr = std::max(sourceRows, 0);
    const int32_t wordsPerRow = (sw + 63) / 64;
    std::vector<uint64_t> bits(size_t(wordsPerRow) * size_t(sr), 0);
    for (int32_t k = 0; k < sr; ++k)
        for (int32_t l = 0; l < sw; ++l)
            if (source[size_t(k) * size_t(sw) + size_t(l)] != 0)
                bits[size_t(k) * size_t(wordsPerRow) + size_t(l >> 6)] |= uint64_t(1) << (l & 63);
    GenerateSampledDistanceFieldFromBits(atlas, atlasSize, atlasWidth, x, y, bits.data(), wordsPerRow, columns, rows, sw, sr,
        factor, padding);
}

void GenerateSampledDistanceFieldFromBits(uint8_t* atlas, int64_t atlasSize, int32_t atlasWidth, int32_t x, int32_t y,
    const uint64_t* bits, int32_t wordsPerRow, int32_t columns, int32_t rows, int32_t sourceWidth, int32_t sourceRows,
    int32_t factor, int32_t padding)
{
    if (factor < 1 || padding < 0 || columns < 0 || rows < 0 || wordsPerRow < (std::max(sourceWidth, 0) + 63) / 64)
        return;
    // Each atlas texel (c, r) takes the nearest source texel of the other kind
    // (set or clear; everything beyond the source is clear) among those of the
    // window [(r - p - 1) f, (r + p + 1) f] x [(c - p - 1) f, (c + p + 1) f],
    // measured between texel centres. Separably, in two passes: down the source
    // columns (a sweep of the rows each way) the nearest texel of each kind above
    // and below every atlas row's centre, then along each atlas row the least sum
    // of squares over the columns of the texel's window.
    const int64_t f = factor, p = padding;
    const int32_t sw = std::max(sourceWidth, 0), sr = std::max(sourceRows, 0);
    const int64_t atlasRows = int64_t(rows) + 2 * p, atlasColumns = int64_t(columns) + 2 * p;
    if (int64_t(sr) + 2 * (p + 2) * f > (int64_t(1) << 30))
        return; // row numbers stay 32-bit
    const float far = 1e22f;
    auto centreOf = [&](int64_t index) { return (float(index) + 0.5f) * float(factor); };
    // The last source row at or above each atlas row's centre.
    std::vector<int32_t> upTo(static_cast<size_t>(atlasRows));
    for (int64_t ri = 0; ri < atlasRows; ++ri)
        upTo[size_t(ri)] = int32_t(std::floor(centreOf(ri - p) - 0.5f));

    // Squared vertical distances per atlas row and source column, set then clear.
    const size_t cells = static_cast<size_t>(atlasRows) * size_t(sw);
    // Every cell is written on the way down before it is read.
    const std::unique_ptr<float[]> setCells(new float[cells]), clearCells(new float[cells]);
    float* const setRows = setCells.get();
    float* const clearRows = clearCells.get();
    const int32_t none = std::numeric_limits<int32_t>::min() / 2, past = std::numeric_limits<int32_t>::max() / 2;
    const size_t width = static_cast<size_t>(sw);
    std::vector<int32_t> nearestSet(width), nearestClear(width);
    // Keeps, per column, the squared distance from the centre `cy` to the nearest
    // row (`fixed` for every column when `useFixed`), far when that row is outside
    // the window [lowest, highest] (adding far leaves a value far): written on the way down, which comes first, and
    // the lesser of it and `out` on the way up. Rows taken on the way down are at or
    // above the centre, so only the window's top can exclude them, and those taken
    // on the way up only its bottom (the sentinels lie beyond either end). In 32-bit
    // lanes and without branches, so that the loop vectorises: row numbers stay
    // below 2^30 (checked above).
    auto keep = [&](float* out, const int32_t* nearest, int32_t fixed, bool useFixed, float cy, int64_t lowest,
                    int64_t highest, bool downwards) {
        const int32_t low = int32_t(std::max<int64_t>(lowest, std::numeric_limits<int32_t>::min()));
        const int32_t high = int32_t(std::min<int64_t>(highest, std::numeric_limits<int32_t>::max()));
        if (useFixed)
        {
            const float d = cy - (float(fixed) + 0.5f);
            const float d2 = fixed >= low && fixed <= high ? d * d : far;
            if (downwards)
                std::fill(out, out + sw, d2);
            else
                for (int32_t l = 0; l < sw; ++l)
                    out[l] = std::min(out[l], d2);
            return;
        }
        if (downwards)
            for (int32_t l = 0; l < sw; ++l)
            {
                const int32_t k = nearest[l];
                const float d = cy - (float(k) + 0.5f);
                out[l] = d * d + float(int32_t(k < low)) * far;
            }
        else
            for (int32_t l = 0; l < sw; ++l)
            {
                const int32_t k = nearest[l];
                const float d = cy - (float(k) + 0.5f);
                out[l] = std::min(out[l], d * d + float(int32_t(k > high)) * far);
            }
    };
    // Takes source rows lo..hi, in order downwards (hi last) or upwards (lo last),
    // as the nearest of their kind in every column: in each column the last row of
    // each kind taken counts. A column the same down the whole group (most are,
    // outside the glyph's outline) is settled by its words alone; only a column that
    // changes within it is read bit by bit.
    auto sweep = [&](int32_t lo, int32_t hi, bool downwards) {
        int32_t* set = nearestSet.data();
        int32_t* clear = nearestClear.data();
        const int32_t lastTaken = downwards ? hi : lo, back = downwards ? -1 : 1;
        const uint64_t* lastWords = bits + size_t(lastTaken) * size_t(wordsPerRow);
        const ptrdiff_t step = downwards ? -ptrdiff_t(wordsPerRow) : ptrdiff_t(wordsPerRow);
        for (int32_t j = 0; j * 64 < sw; ++j)
        {
            uint64_t all = ~uint64_t(0), any = 0;
            for (int32_t k = lo; k <= hi; ++k)
            {
                const uint64_t w = bits[size_t(k) * size_t(wordsPerRow) + size_t(j)];
                all &= w;
                any |= w;
            }
            const int32_t base = j * 64, count = std::min(64, sw - base);
            const uint64_t valid = count == 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1;
            const uint64_t last = lastWords[j] & valid;
            all &= valid;
            any &= valid;
            if (all == valid)
            {
                for (int32_t i = 0; i < count; ++i)
                    set[base + i] = lastTaken;
                continue;
            }
            if (any == 0)
            {
                for (int32_t i = 0; i < count; ++i)
                    clear[base + i] = lastTaken;
                continue;
            }
            // The last row taken is of one kind in each column: that kind's nearest.
            for (int32_t i = 0; i < count; ++i)
            {
                const bool isSet = ((last >> i) & 1) != 0;
                set[base + i] = isSet ? lastTaken : set[base + i];
                clear[base + i] = isSet ? clear[base + i] : lastTaken;
            }
            // The other kind's last row, in the columns where the group holds one: the
            // group's rows back from the last, all the word's waiting columns at once.
            uint64_t wantClear = last & ~all, wantSet = ~last & any;
            const uint64_t* word = lastWords + j + step;
            for (int32_t k = lastTaken + back; (wantClear | wantSet) != 0; k += back, word += step)
            {
                const uint64_t w = *word;
                for (uint64_t found = wantClear & ~w; found != 0; found &= found - 1)
                    clear[base + __builtin_ctzll(found)] = k;
                for (uint64_t found = wantSet & w; found != 0; found &= found - 1)
                    set[base + __builtin_ctzll(found)] = k;
                wantClear &= w;
                wantSet &= ~w;
            }
        }
    };
    // Downwards: the nearest of each kind at or above the centre. The row above
    // the source is clear.
    std::fill(nearestSet.begin(), nearestSet.end(), none);
    std::fill(nearestClear.begin(), nearestClear.end(), -1);
    int32_t k = 0;
    for (int64_t ri = 0; ri < atlasRows; ++ri)
    {
        const int32_t last = upTo[size_t(ri)];
        if (k <= last && k < sr)
        {
            const int32_t hi = std::min(last, sr - 1);
            sweep(k, hi, true);
            k = hi + 1;
        }
        const int64_t r = ri - p;
        const float cy = centreOf(r);
        const int64_t lowest = (r - p - 1) * f, highest = (r + p + 1) * f;
        float* setOut = setRows + size_t(ri) * size_t(sw);
        float* clearOut = clearRows + size_t(ri) * size_t(sw);
        if (last >= 0 && last < sr)
        {
            // Both kinds in one sweep of the columns (the common case).
            const int32_t low = int32_t(std::max<int64_t>(lowest, std::numeric_limits<int32_t>::min()));
            const int32_t* set = nearestSet.data();
            const int32_t* clear = nearestClear.data();
            for (int32_t l = 0; l < sw; ++l)
            {
                const float ds = cy - (float(set[l]) + 0.5f), dc = cy - (float(clear[l]) + 0.5f);
                setOut[l] = ds * ds + float(int32_t(set[l] < low)) * far;
                clearOut[l] = dc * dc + float(int32_t(clear[l] < low)) * far;
            }
        }
        else
        {
            keep(setOut, nearestSet.data(), none, last < 0, cy, lowest, highest, true);
            keep(clearOut, nearestClear.data(), last, last < 0 || last >= sr, cy, lowest, highest, true);
        }
    }
    // Upwards: the nearest of each kind below the centre; the row below is clear.
    std::fill(nearestSet.begin(), nearestSet.end(), past);
    std::fill(nearestClear.begin(), nearestClear.end(), sr);
    k = sr - 1;
    for (int64_t ri = atlasRows - 1; ri >= 0; --ri)
    {
        const int32_t first = upTo[size_t(ri)] + 1;
        if (k >= first && k >= 0)
        {
            const int32_t lo = std::max(first, 0);
            sweep(lo, k, false);
            k = lo - 1;
        }
        const int64_t r = ri - p;
        const float cy = centreOf(r);
        const int64_t lowest = (r - p - 1) * f, highest = (r + p + 1) * f;
        float* setOut = setRows + size_t(ri) * size_t(sw);
        float* clearOut = clearRows + size_t(ri) * size_t(sw);
        if (first >= 0 && first < sr)
        {
            const int32_t high = int32_t(std::min<int64_t>(highest, std::numeric_limits<int32_t>::max()));
            const int32_t* set = nearestSet.data();
            const int32_t* clear = nearestClear.data();
            for (int32_t l = 0; l < sw; ++l)
            {
                const float ds = cy - (float(set[l]) + 0.5f), dc = cy - (float(clear[l]) + 0.5f);
                setOut[l] = std::min(setOut[l], ds * ds + float(int32_t(set[l] > high)) * far);
                clearOut[l] = std::min(clearOut[l], dc * dc + float(int32_t(clear[l] > high)) * far);
            }
        }
        else
        {
            keep(setOut, nearestSet.data(), past, first >= sr, cy, lowest, highest, false);
            keep(clearOut, nearestClear.data(), first, first < 0 || first >= sr, cy, lowest, highest, false);
        }
    }

    // Along the rows. The nearest clear texel is next to the centre for every
    // texel outside the glyph and a stroke's half width away inside it: a scan
    // outwards from the centre, stopped where the horizontal offset alone is no
    // nearer, is short. The nearest set texel is up to the window's edge away:
    // the lower envelope of the columns' parabolas (Felzenszwalb and Huttenlocher)
    // finds it in one sweep, and only a texel whose envelope minimum lies beyond
    // its window while still short of the saturated distance is scanned.
    const float t = 255.0f / (float(2 * padding + 2) * float(factor));
    const float saturated = float((p + 1) * f + 1) * float((p + 1) * f + 1);
    const float nearest = factor % 2 == 0 ? 0.5f : 0.0f; // the least squared distance from a centre to a texel
    std::vector<int32_t> hull(width + 1);
    std::vector<double> heights(width + 1), positions(width + 1);
    std::vector<uint64_t> keepWords(width / 64 + 1);
    // Column l's offset past the last centre at or left of it is ((l - f / 2) mod f).
    std::vector<float> rightMargins(width), leftMargins(width);
    for (int32_t l = 0; l < sw && factor % 2 == 0; ++l)
    {
        const int32_t phase = int32_t(((int64_t(l) - f / 2) % f + f) % f);
        rightMargins[size_t(l)] = float(2 * (factor - 1 - phase));
        leftMargins[size_t(l)] = float(2 * phase);
    }
    for (int64_t ri = 0; ri < atlasRows; ++ri)
    {
        const int64_t r = ri - p;
        const float* setRow = setRows + size_t(ri) * size_t(sw);
        const float* clearRow = clearRows + size_t(ri) * size_t(sw);
        // Beyond the source every texel is clear: the nearest is a neighbour of the centre.
        const float cy = centreOf(r);
        const float above = cy - (float(upTo[size_t(ri)]) + 0.5f), below = cy - (float(upTo[size_t(ri)] + 1) + 0.5f);
        const float beyond = std::min(above * above, below * below);
        auto scan = [&](const float* row, float outside, float cx, int64_t lowest, int64_t highest, int64_t start) {
            // Beyond the source every column holds `outside`: only the nearest on each side can count.
            float best = far;
            auto beyondSource = [&](int64_t l) {
                if (l >= lowest && l <= highest)
                {
                    const float dx = cx - (float(l) + 0.5f);
                    best = std::min(best, outside + dx * dx);
                }
            };
            beyondSource(-1);
            beyondSource(sw);
            const int64_t lo = std::max<int64_t>(lowest, 0), hi = std::min<int64_t>(highest, int64_t(sw) - 1);
            return ScanRow(row, cx, lo, hi, start, best);
        };
        // The columns that can be nearest (bits, 64 a word). With f even every centre
        // lies half-way between two columns. Column l is at least matched by l + 1 at
        // every centre on its right when h[l + 1] - h[l] <= rightMargin[l] (twice the
        // offset of the nearest such centre beyond l + 1), and beaten by l - 1 at every
        // centre on its left when h[l - 1] - h[l] < leftMargin[l]; a column both ways
        // is left out. Following the matching neighbours from a nearest column towards
        // a centre on its right reaches one kept or the column just right of the
        // centre, which is then nearest and so kept (no nearest column is beaten), so
        // the kept ones hold a nearest column of every centre.
        uint64_t* const keep = keepWords.data();
        const bool thin = factor % 2 == 0;
        KeepColumns(setRow, sw, thin ? rightMargins.data() : nullptr, thin ? leftMargins.data() : nullptr, far, keep);
        // Their envelope: hull[0..count) in order. Four times column l's parabola is
        // (2x - X)^2 + 4h = 4x^2 - 4xX + F with X = 2l + 1 and F = 4h + X^2, whole
        // numbers: the comparisons below are exact in doubles, and need no division.
        int32_t count = 0;
        for (int32_t j = 0; j * 64 < sw; ++j)
            for (uint64_t word = keep[j]; word != 0; word &= word - 1)
            {
                const int32_t l = j * 64 + int32_t(__builtin_ctzll(word));
                const double xl = double(2 * l + 1), fl = 4.0 * double(setRow[l]) + xl * xl;
                // The top is dropped when the new column is lowest from where the top
                // itself starts to be lowest.
                while (count > 1 &&
                       (fl - heights[size_t(count - 1)]) * (positions[size_t(count - 1)] - positions[size_t(count - 2)]) <=
                           (heights[size_t(count - 1)] - heights[size_t(count - 2)]) * (xl - positions[size_t(count - 1)]))
                    --count;
                hull[size_t(count)] = l;
                positions[size_t(count)] = xl;
                heights[size_t(count)] = fl;
                ++count;
            }
        int32_t at = 0;
        for (int64_t ci = 0; ci < atlasColumns; ++ci)
        {
            const int64_t c = ci - p;
            const float cx = centreOf(c);
            const int64_t lowest = (c - p - 1) * f, highest = (c + p + 1) * f;
            const int64_t start = c * f + (f - 1) / 2; // the column at or left of the centre
            float nearestInside = far;
            if (count > 0)
            {
                // The next hull column takes over left of the centre: (F' - F) < 4 cx (X' - X).
                const double cx4 = 4.0 * double(cx);
                while (at + 1 < count &&
                       heights[size_t(at + 1)] - heights[size_t(at)] < cx4 * (positions[size_t(at + 1)] - positions[size_t(at)]))
                    ++at;
                const int32_t l = hull[size_t(at)];
                const float dx = cx - (float(l) + 0.5f);
                nearestInside = setRow[l] + dx * dx;
                if ((l < lowest || l > highest) && nearestInside < saturated)
                    nearestInside = scan(setRow, far, cx, lowest, highest, start);
                else if (l < lowest || l > highest)
                    nearestInside = far;
            }
            // The texels nearest the centre (the four around it, or with f odd the one under
            // it) are as near as any can be: when none of them is set, one of them is the
            // nearest clear texel, and the row's scan is not needed.
            const float nearestOutside = nearestInside > nearest ? nearest : scan(clearRow, beyond, cx, lowest, highest, start);
            const bool outside = nearestOutside < nearestInside;
            const float d = std::sqrt(outside ? nearestInside : nearestOutside);
            Put(atlas, atlasSize, atlasWidth, int64_t(x) + c, int64_t(y) + rows - 1 - r, Encode(d, t, !outside));
        }
    }
}

void GenerateAntiAliasedDistanceField(uint8_t* atlas, int64_t atlasSize, int32_t atlasWidth, int32_t x, int32_t y,
    const uint8_t* coverage, int32_t width, int32_t rows, int32_t padding)
{
    if (width < 0 || rows < 0 || padding < 0)
        return;
    const int32_t W = width + 2 * padding, H = rows + 2 * padding;
    std::vector<Record> a(size_t(W) * size_t(H), Record{}), b(size_t(W) * size_t(H), Record{});
    TransformJob job{{&a, &b}, coverage, width, rows, padding};
    JobFence fence;
    ScheduleJobForEach(fence, &TransformIteration, &job, 2);
    SyncFence(fence);
    const float t = 255.0f / float(2 * padding + 2);
    for (int32_t r = 0; r < H; ++r)
        for (int32_t c = 0; c < W; ++c)
        {
            const Record& ra = a[size_t(r) * size_t(W) + size_t(c)];
            const Record& rb = b[size_t(r) * size_t(W) + size_t(c)];
            const bool outside = rb.key < ra.key;
            const float d = outside ? std::sqrt(ra.squaredOffset) + ra.edgeDistance
                                    : std::sqrt(rb.squaredOffset) + rb.edgeDistance;
            Put(atlas, atlasSize, atlasWidth, int64_t(x) - padding + c, int64_t(y) + rows - 1 + padding - r,
                Encode(d, t, !outside));
        }
}
} // namespace FontEngine
} // namespace TextCore
