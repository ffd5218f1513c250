#pragma once
// Depth sorting and batch generation over one canvas's render instructions:
// overlapping elements keep their hierarchy order, others may share a draw
// call; the sorted list is cut into batches (material runs) and sub-batches
// (one draw call each, at most 65535 vertices).
#include <cstdint>
#include <vector>

#include "Modules/UI/UIStructs.h"

namespace UI
{
enum BatchBreak : int32_t
{
    kBreakNotCoplanar = 1,
    kBreakNestedCanvas = 2,
    kBreakMaterial = 4,
    kBreakClipping = 8,
    kBreakTexture = 16,
    kBreakAlphaOnly = 32,
    kBreakClipRect = 64,
};

enum : uint32_t { kMaxSubBatchVertices = 0xFFFF };

// 0 when the newer instruction may join the older one's draw call, else one reason bit.
int32_t BatchBreakReason(const UIInstruction& older, const UIInstruction& newer);

// Depths of instructions met in sequence order: each flat one (coplanar, not a
// nested canvas) lies on the deepest earlier one it overlaps, one above when it
// cannot share that one's draw call; the rest lie above everything before them,
// and what follows them starts again above. Earlier instructions are found
// through a grid of cells kept per thread: the answer never depends on the cell
// size, only the time does.
class UIDepthScanner
{
public:
    void Begin(float cellSize);
    // `clipRect` is read while the scan lasts, for keys that clip by rectangle.
    int32_t PlaceFlat(const Vector4f& rectA, const Vector4f& rectB, int32_t material, uint32_t texture, uint8_t keyFlags,
        const Vector4f* clipRect);
    int32_t PlaceRaised()
    {
        m_AfterRun = true;
        return ++m_MaxDepth;
    }
    void End() { Clear(); }

private:
    struct Entry
    {
        const Vector4f* clip;
        int32_t localDepth;
        int32_t material;
        uint32_t texture;
        uint8_t flags;
    };
    // Encodings B of four entries, lane by lane, so one test covers four;
    // unused lanes hold -infinity, which overlaps nothing.
    struct alignas(16) Block
    {
        float lanes[4][4];
        Entry entries[4];
    };
    struct Cell
    {
        std::vector<Block> blocks;
        uint32_t count = 0;
        int32_t maxDepth = -1;
    };
    static constexpr int kGridBits = 6;  // a torus of 64 x 64 cells
    static constexpr int32_t kMaxSpan = 8;  // cells per axis a key may cover; wider keys go to the wide list
    void Clear();
    void Push(Cell& cell, const Entry& entry, const Vector4f& rectB);
    std::vector<Cell> m_Cells;
    std::vector<uint16_t> m_Used;
    Cell m_Wide;
    double m_PerCell = 1;
    int32_t m_Base = 0, m_MaxDepth = 0;
    bool m_AfterRun = false;
};
UIDepthScanner& ThreadDepthScanner();

// The drawing order (depth, material, texture, then sequence) of keys whose
// depths are set: order[i] is the index of the i-th.
void OrderRenderKeys(const UIRenderKey* keys, uint32_t count, uint32_t* order);
// Depths and drawing order over filled instructions, written sorted into output.
void SortRenderInstructions(UIInstruction* instructions, uint32_t count, UIInstruction* output, int32_t cellSize);

// The gamma-to-linear curve of vertex colours in linear colour space.
float GammaToLinearUI(float c);
}  // namespace UI

namespace BatchGenerator
{
// Binds the sheet's property names on the calling (main) thread before any job needs them.
void BindPropertyNames();
// Builds the batch list and sheets, writes one geometry copy per instruction and
// the canvas bounds. Instructions over 65535 vertices are skipped with a warning.
void GenerateBatches(UI::CanvasBatchData& data, const UI::UIInstruction* sorted, UI::UIGeometryCopy* copies, uint32_t count,
    bool linearColorSpace);
// The same over keys taken in the given order, the values they do not carry read
// from their elements; writes one fill record per drawn instruction and returns
// their count. The canvas bounds are left to the caller.
uint32_t GenerateBatches(UI::CanvasBatchData& data, const UI::UIRenderKey* keys, const uint32_t* order,
    const UI::UIElementRenderData* elements, UI::UIFillRecord* records, uint32_t count);
}
