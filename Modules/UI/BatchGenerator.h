#pragma once
// Depth sorting and batch generation over one canvas's render instructions:
// overlapping elements keep their hierarchy order, others may share a draw
// call; the sorted list is cut into batches (material runs) and sub-batches
// (one draw call each, at most 65535 vertices).
#include <cstdint>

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
// from their elements; writes the fill record of key i at records[i] (one not
// drawn starts at kRecordNotDrawn) and returns how far the drawn ones reach.
// The canvas bounds are left to the caller.
UI::UIFillTotals GenerateBatches(UI::CanvasBatchData& data, const UI::UIRenderKey* keys, const uint32_t* order,
    const UI::UIElementRenderData* elements, UI::UIFillRecord* records, uint32_t count);
// The same for keys drawn in the order of a digit (depth, material and texture
// bits side by side, then sequence), every one of them drawn, none a nested
// canvas or clipping by rectangle, all of one alpha-only kind: the digits of one
// material and texture in a row make one sub-batch. `tables` holds four blocks of
// `digitCount` values, per digit its keys, their vertices, their indices and its
// first key; they become per digit its first vertex, first index and the base
// vertex of its sub-batch. False, with no batch kept, when a sub-batch would
// pass 16-bit reach (it is then cut between keys).
bool GenerateBatchesByDigit(UI::CanvasBatchData& data, const UI::UIRenderKey* keys, const UI::UIElementRenderData* elements,
    uint32_t* tables, uint32_t digitCount, UI::UIFillTotals& totals);
}
