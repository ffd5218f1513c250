/*
 * Turns blend parameters into weighted clips. EvaluateBlendTree walks the node array once from
 * front to back: the root starts with weight 1, an inner node splits its weight among its
 * children, and leaves with a positive weight are written to the output. That single pass works
 * only because children stand after their parent in the array, an order that ValidateBlendTree
 * checks. The split comes from ComputeBlendChildWeights, which picks a 1D or 2D scheme, or
 * straight from parameters for direct nodes; equal weights stand in when a scheme cannot run. Node
 * weights, child weights and scratch vectors live in a workspace that must be sized for the tree
 * beforehand.
 */
#include "Modules/Animation/gaitora/BlendTree.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace gaitora
{
namespace
{
// The one fallback of every degenerate blend: equal weights, counted.
void EqualWeights(float* weights, uint32_t n)
{
    // Callers must pass n above 0; both callers with a variable child count leave early on an
    // empty node.
    math::CountDegenerateFallback();
    for (uint32_t i = 0; i < n; ++i)
        weights[i] = 1.0f / (float)n;
}

// Resolves an id in two steps: the constant table gives the slot, and the slot indexes the live
// float values. On failure `value` is left untouched, so callers set it beforehand.
bool FindParameter(const BlendTreeInput& input, uint32_t id, float& value)
{
    const int32_t index = FindValueIndex(input.m_Values, id);
    if (index < 0 || input.m_ValueArray == nullptr)
        return false;
    // The slot comes from the constant table while the values are a separate array, so it is
    // checked against that array's count before use.
    const uint32_t slot = input.m_Values->m_ValueArray[index].m_Index;
    if (slot >= input.m_ValueArray->m_FloatValues.count)
        return false;
    value = input.m_ValueArray->m_FloatValues[slot];
    return true;
}

bool IsZero(const float2& p)
{
    return p.x == 0.0f && p.y == 0.0f;
}

void Weights1D(const Blend1dDataConstant& data, float* w, uint32_t n, float x)
{
    const float* t = data.m_ChildThresholdArray.begin();
    // Clamping gives the end child the full weight outside the range: x = 5 on thresholds 0, 1, 3
    // becomes 3, and child 2 gets 1.
    x = std::max(x, t[0]);
    x = std::min(x, t[n - 1]);
    for (uint32_t i = 0; i < n; ++i)
    {
        if (x >= t[i])
        {
            // x is at or above this threshold, so the weight falls off towards the next one and is
            // 0 once x has passed it. The equality test keeps duplicate thresholds from dividing
            // by zero.
            if (i == n - 1)
                w[i] = 1.0f;
            else if (t[i + 1] < x)
                w[i] = 0.0f;
            else
                w[i] = t[i] == t[i + 1] ? 1.0f : (x - t[i + 1]) / (t[i] - t[i + 1]);
        }
        else
        {
            // The mirror case: x is below this threshold, so the weight rises from the previous
            // one and is 0 while x has not reached it.
            if (i == 0)
                w[i] = 1.0f;
            else if (x < t[i - 1])
                w[i] = 0.0f;
            else
                w[i] = t[i] == t[i - 1] ? 1.0f : (x - t[i - 1]) / (t[i] - t[i - 1]);
        }
    }
}

// Finds the nearest child direction on each side of the input, expresses the input as a weighted
// sum of those two positions, and gives the remainder to a child at the origin or, without one, to
// the children in equal parts. Returns false only when the two neighbours are collinear, and the
// caller then overwrites the weights.
bool WeightsSimpleDirectional(const Blend2dDataConstant& data, float* w, uint32_t n, float2 b)
{
    const float2* p = data.m_ChildPositionArray.begin();
    std::fill(w, w + n, 0.0f);
    if (n == 1)
    {
        w[0] = 1.0f;
        return true;
    }
    // An input at the origin has no direction to compare. A child at the origin takes the whole
    // weight; otherwise the even split counts as a proper result, not as a degenerate fallback.
    if (IsZero(b))
    {
        for (uint32_t i = 0; i < n; ++i)
            if (IsZero(p[i]))
            {
                w[i] = 1.0f;
                return true;
            }
        for (uint32_t i = 0; i < n; ++i)
            w[i] = 1.0f / (float)n;
        return true;
    }
    int origin = -1, left = -1, right = -1;
    float leftScore = -100000.0f, rightScore = -100000.0f;
    for (uint32_t i = 0; i < n; ++i)
    {
        if (IsZero(p[i]))
        {
            if (origin != -1)
            {
                std::fill(w, w + n, 0.0f);
                return true;
            }
            origin = (int)i;
            continue;
        }
        const float len = std::sqrt(p[i].x * p[i].x + p[i].y * p[i].y);
        // The child's direction is normalised so that its distance does not affect the choice.
        // `score` is the input projected on that direction, larger for a smaller angle; the sign
        // of `side`, a cross product, tells on which side the input lies. A child exactly in line
        // with the input has side 0 and competes as `right`.
        const float ux = p[i].x / len, uy = p[i].y / len;
        const float score = ux * b.x + uy * b.y;
        const float side = ux * b.y - uy * b.x;
        if (side > 0.0f && score > leftScore)
        {
            left = (int)i;
            leftScore = score;
        }
        if (side <= 0.0f && score > rightScore)
        {
            right = (int)i;
            rightScore = score;
        }
    }
    // h is the share not claimed by the two neighbours. With a neighbour on one side only it stays
    // 1, so the origin child, or the even split, takes everything.
    float h = 1.0f;
    if (left != -1 && right != -1)
    {
        const float2 L = p[left], R = p[right];
        const float det = L.x * R.y - L.y * R.x;
        // Collinear neighbours span no sector: the blend is degenerate.
        if (det == 0.0f)
            return false;
        // Solves b = wl * L + wr * R by Cramer's rule. With L = (1, 0), R = (0, 1) and b = (0.25,
        // 0.5), det is 1, wl is 0.25, wr is 0.5 and h is left with 0.25.
        float wl = (R.y * b.x - R.x * b.y) / det;
        float wr = (L.x * b.y - L.y * b.x) / det;
        h = 1.0f - wl - wr;
        // The input lies beyond the line joining the two neighbours, so nothing remains for the
        // centre and the pair is scaled to sum to 1: weights 1 and 1 become 0.5 each.
        if (h < 0.0f)
        {
            h = 0.0f;
            const float s = wl + wr;
            wl /= s;
            wr /= s;
        }
        else if (h > 1.0f)
        {
            h = 1.0f;
            wl = wr = 0.0f;
        }
        w[left] = wl;
        w[right] = wr;
    }
    // The even split adds to the weights instead of assigning them, since the two neighbours
    // already hold their shares.
    if (origin != -1)
        w[origin] = h;
    else
        for (uint32_t i = 0; i < n; ++i)
            w[i] += h / (float)n;
    return true;
}

// Compares input and children in polar form, by angle and by magnitude. A child's raw weight is
// the smallest of its limits against its neighbours, and the raw weights are then scaled to sum to
// 1. The scratch array must hold n entries.
void WeightsFreeformDirectional(const Blend2dDataConstant& data, BlendTreeWorkspace& ws, float* w, uint32_t n, float2 b)
{
    const float2* p = data.m_ChildPositionArray.begin();
    const float g = std::sqrt(b.x * b.x + b.y * b.y);
    float2* am = ws.m_Scratch;
    // This pass must finish before the weights are computed, because the loop below also reads the
    // entries of neighbours. Each entry holds the signed angle from child to input and the input's
    // magnitude minus the child's.
    for (uint32_t i = 0; i < n; ++i)
    {
        float angle = 0.0f;
        // Without a direction on either side the angle stays 0, which also avoids dividing by a
        // zero length.
        if (!IsZero(b) && !IsZero(p[i]))
        {
            const float plen = std::sqrt(p[i].x * p[i].x + p[i].y * p[i].y);
            // Rounding can push the cosine slightly past 1, where acos would return NaN.
            angle = std::acos(std::clamp((p[i].x * b.x + p[i].y * b.y) / (g * plen), -1.0f, 1.0f));
            if (p[i].x * b.y - p[i].y * b.x < 0.0f)
                angle = -angle;
        }
        am[i] = float2 { angle, g - data.m_ChildMagnitudeArray[i] };
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        // Starts from a limit that depends on the angle alone: the factor is 1 / pi, so a child in
        // line with the input starts at 1, one at a quarter turn at 0.5 and an opposite one at
        // about 0.
        float h = 1.0f - std::fabs(am[i].x) * 0.31830987f;
        const MotionNeighborList& neighbours = data.m_ChildNeighborListArray[i];
        for (uint32_t j : neighbours.m_NeighborArray)
        {
            // The pair tables are n by n with the child index running fastest: for n = 3, child 1
            // and neighbour 2 use entry 1 + 2 * 3 = 7. A neighbour index of n or more would read
            // outside the tables.
            const uint32_t k = i + j * n;
            const float2 v = data.m_ChildPairVectorArray[k];
            const float a = data.m_ChildPairAvgMagInvArray[k];
            float vx = v.x, ai = am[i].x;
            // A child at the origin has no angle of its own, so the pair's angular part is taken
            // from the input's angle to the other child. In the last case the input's angle is
            // replaced by the pair's, which drops the angular term from the product when that part
            // is 0.
            if (IsZero(p[i]))
                vx = am[j].x;
            else if (IsZero(p[j]))
                vx = am[i].x;
            else if (v.x == 0.0f || IsZero(b))
                ai = v.x;
            const float denominator = v.y * v.y + vx * vx;
            // One minus the input's projection on the line from child to neighbour: 1 at the
            // child, falling towards the neighbour. A pair with no extent gives 0, which ends the
            // search with weight 0 instead of dividing by zero.
            const float pw = denominator != 0.0f ? 1.0f - (v.y * (am[i].y * a) + vx * ai) / denominator : 0.0f;
            if (pw <= 0.0f)
            {
                h = 0.0f;
                break;
            }
            h = std::min(h, pw);
        }
        w[i] = h;
    }
    float sum = 0.0f;
    for (uint32_t i = 0; i < n; ++i)
        sum += w[i];
    // A NaN sum fails this comparison too and ends in the equal weights.
    if (sum > 0.0f)
        for (uint32_t i = 0; i < n; ++i)
            w[i] *= 1.0f / sum;
    else
        EqualWeights(w, n);
}

// Works like the directional scheme but on plain position offsets, so angles play no part. A child
// without neighbours keeps the raw weight 1.
void WeightsFreeformCartesian(const Blend2dDataConstant& data, BlendTreeWorkspace& ws, float* w, uint32_t n, float2 b)
{
    const float2* p = data.m_ChildPositionArray.begin();
    float2* d = ws.m_Scratch;
    for (uint32_t i = 0; i < n; ++i)
        d[i] = float2 { b.x - p[i].x, b.y - p[i].y };
    float sum = 0.0f;
    for (uint32_t i = 0; i < n; ++i)
    {
        const MotionNeighborList& neighbours = data.m_ChildNeighborListArray[i];
        float h = 1.0f;
        for (uint32_t j : neighbours.m_NeighborArray)
        {
            if (j == i)
                continue;
            const uint32_t k = i + j * n;
            const float2 v = data.m_ChildPairVectorArray[k];
            // With a pair vector of (2, 0) and a stored factor of 0.25, an input offset by (0.5,
            // 0) from the child gives 1 - 1 * 0.25 = 0.75.
            const float s = 1.0f - (d[i].x * v.x + d[i].y * v.y) * data.m_ChildPairAvgMagInvArray[k];
            if (s < 0.0f)
            {
                h = 0.0f;
                break;
            }
            h = std::min(h, s);
        }
        w[i] = h;
        sum += h;
    }
    // All weights 0 divides by nothing: the equal-weight fallback instead of NaN.
    if (sum > 0.0f)
        for (uint32_t i = 0; i < n; ++i)
            w[i] *= 1.0f / sum;
    else
        EqualWeights(w, n);
}

// Guards the unchecked indexing in the 2D schemes: one entry per child, and one per ordered pair
// of children in the pair tables. Larger arrays are accepted.
bool Has2dData(const BlendTreeNodeConstant& node, uint32_t n)
{
    const Blend2dDataConstant* d = node.m_Blend2dData.Get();
    return d != nullptr && d->m_ChildPositionArray.count >= n && d->m_ChildMagnitudeArray.count >= n &&
           d->m_ChildPairVectorArray.count >= n * n && d->m_ChildPairAvgMagInvArray.count >= n * n &&
           d->m_ChildNeighborListArray.count >= n;
}
}

// `w` must have room for one float per child. It is filled whether the result is true or false, so
// a caller may ignore the result; a node without children returns true and leaves `w` alone.
bool ComputeBlendChildWeights(const BlendTreeNodeConstant& node, BlendTreeWorkspace& ws, float* w, float x, float y)
{
    const uint32_t n = node.m_ChildIndices.count;
    if (n == 0)
        return true;
    bool blended = false;
    switch (node.m_BlendType)
    {
        case kBlend1D:
            if (node.m_Blend1dData.Get() != nullptr && node.m_Blend1dData->m_ChildThresholdArray.count >= n)
            {
                Weights1D(*node.m_Blend1dData, w, n, x);
                blended = true;
            }
            break;
        case kBlendSimpleDirectional2D:
            blended = Has2dData(node, n) && WeightsSimpleDirectional(*node.m_Blend2dData, w, n, float2 { x, y });
            break;
        case kBlendFreeformDirectional2D:
            // The two freeform schemes also need scratch space for each child; a workspace that is
            // too small leads to equal weights, not to an overrun.
            if (Has2dData(node, n) && ws.m_Scratch != nullptr && ws.m_Size >= n)
            {
                WeightsFreeformDirectional(*node.m_Blend2dData, ws, w, n, float2 { x, y });
                // Stays true even if the scheme itself fell back to equal weights, so that
                // fallback is not counted a second time below.
                blended = true;
            }
            break;
        case kBlendFreeformCartesian2D:
            if (Has2dData(node, n) && ws.m_Scratch != nullptr && ws.m_Size >= n)
            {
                WeightsFreeformCartesian(*node.m_Blend2dData, ws, w, n, float2 { x, y });
                blended = true;
            }
            break;
        default:
            break;
    }
    if (!blended)
        EqualWeights(w, n);
    return blended;
}

uint32_t GetBlendTreeNodeCount(const BlendTreeConstant& tree)
{
    return tree.m_NodeArray.count;
}

// Counts leaves by path from the root: if nodes 1 and 2 both refer to leaf 3, that leaf counts
// once in each and the root gets 2.
uint32_t GetBlendTreeLeafCount(const BlendTreeConstant& tree)
{
    const uint32_t n = tree.m_NodeArray.count;
    if (n == 0)
        return 0;
    // Children come after their node, so a backward pass sums each subtree once
    // per reference without recursion.
    std::vector<uint32_t> counts(n, 0);
    for (uint32_t i = n; i-- > 0;)
    {
        const BlendTreeNodeConstant& node = *tree.m_NodeArray[i];
        uint32_t c = node.m_ClipID != ~0u ? 1 : 0;
        for (uint32_t child : node.m_ChildIndices)
            if (child > i && child < n)
                c += counts[child];
        counts[i] = c;
    }
    return counts[0];
}

// Needs a workspace with at least as many entries as the tree has nodes. An empty tree or a
// smaller workspace yields no leaves and an average duration of 1.
void EvaluateBlendTree(const BlendTreeConstant& tree, const BlendTreeInput& input, BlendTreeOutput& output,
                       BlendTreeWorkspace& ws, const void* animationSet, BlendTreeClipLength clipLength)
{
    // Clip id -1 marks a slot as unused, so leaves of the previous evaluation must be cleared
    // first.
    for (uint32_t i = 0; i < output.m_Capacity; ++i)
        output.m_Leaves[i].m_ClipID = -1;
    output.m_AverageDuration = 0.0f;
    const uint32_t n = tree.m_NodeArray.count;
    if (n == 0 || ws.m_Size < n)
    {
        output.m_AverageDuration = 1.0f;
        return;
    }
    std::fill(ws.m_NodeWeights, ws.m_NodeWeights + n, 0.0f);
    ws.m_NodeWeights[0] = 1.0f;
    uint32_t leafCounter = 0, outputCounter = 0;
    float weightSum = 0.0f;
    for (uint32_t i = 0; i < n; ++i)
    {
        const BlendTreeNodeConstant& node = *tree.m_NodeArray[i];
        const float nodeWeight = ws.m_NodeWeights[i];
        if (node.m_ClipID != ~0u)
        {
            if (nodeWeight > 0.0f && outputCounter < output.m_Capacity)
            {
                BlendTreeLeafInfo& leaf = output.m_Leaves[outputCounter++];
                leaf.m_Weight = nodeWeight;
                leaf.m_ClipID = (int32_t)node.m_ClipID;
                leaf.m_InverseDuration = node.m_Duration != 0.0f ? 1.0f / node.m_Duration : 1.0f;
                leaf.m_Mirror = node.m_Mirror;
                leaf.m_CycleOffset = node.m_CycleOffset;
                // The index counts leaf nodes in array order, including those skipped for zero
                // weight. Leaves weighted 0.5, 0 and 0.5 fill output slots 0 and 1 but carry the
                // indices 0 and 2.
                leaf.m_LeafIndex = leafCounter;
                const float length = clipLength != nullptr ? clipLength(animationSet, node.m_ClipID) : 0.0f;
                // The node's duration scales the clip length, and the absolute value keeps a
                // negative scale from shortening the average. Without a callback the length counts
                // as 0.
                output.m_AverageDuration += std::fabs(length * node.m_Duration) * nodeWeight;
                weightSum += nodeWeight;
            }
            ++leafCounter;
        }
        const uint32_t children = node.m_ChildIndices.count;
        // The child weight buffer holds m_Size floats, so a node with more children is skipped.
        if (children == 0 || children > ws.m_Size)
            continue;
        // The inner nodes share this one buffer, so its weights must be passed on to the children
        // before the next node is visited.
        float* w = ws.m_ChildWeights;
        if (node.m_BlendType == kBlendDirect)
        {
            const BlendDirectDataConstant* direct = node.m_BlendDirectData.Get();
            if (direct == nullptr || direct->m_ChildBlendEventIDArray.count < children)
                EqualWeights(w, children);
            else
            {
                float total = 0.0f;
                for (uint32_t k = 0; k < children; ++k)
                {
                    float value = 0.0f;
                    const uint32_t id = direct->m_ChildBlendEventIDArray[k];
                    if (id != ~0u && !FindParameter(input, id, value))
                        value = 0.0f;
                    w[k] = std::max(value, 0.0f);
                    total += value;
                }
                // Normalising only scales down: values 1 and 3 become 0.25 and 0.75, while 0.25
                // and 0.5 stay as they are.
                if (direct->m_NormalizedBlendValues && total > 1.0f)
                    for (uint32_t k = 0; k < children; ++k)
                        w[k] /= total;
            }
        }
        else
        {
            float x = 0.0f, y = 0.0f;
            const bool twoD = node.m_BlendType != kBlend1D;
            // The second parameter is looked up for 2D nodes only, so a 1D node needs no valid Y
            // id.
            const bool found = FindParameter(input, node.m_BlendEventID, x) && (!twoD || FindParameter(input, node.m_BlendEventYID, y));
            // A missing parameter blends nothing stale: the equal-weight fallback.
            if (found)
                ComputeBlendChildWeights(node, ws, w, x, y);
            else
                EqualWeights(w, children);
        }
        for (uint32_t k = 0; k < children; ++k)
        {
            const uint32_t child = node.m_ChildIndices[k];
            // A child at or before its parent has already been visited, so a weight given to it
            // now would not be used in this pass.
            if (child > i && child < n)
                ws.m_NodeWeights[child] = w[k] * nodeWeight;
        }
    }
    // With no weighted leaf the duration is 1, not 0. A sum below 1 is divided out: a single 2
    // second leaf at weight 0.5 accumulates 1, and 1 / 0.5 restores 2. A sum of 1 or more is left
    // as it is.
    if (weightSum == 0.0f)
        output.m_AverageDuration = 1.0f;
    else if (weightSum < 1.0f)
        output.m_AverageDuration /= weightSum;
}

// Frees from the inside out, because the pointers to inner arrays are stored in the blocks that
// own them. Each node must appear only once in the node array, or it would be freed twice.
void DestroyBlendTreeConstant(BlendTreeConstant* tree, RuntimeBaseAllocator& allocator)
{
    if (tree == nullptr)
        return;
    for (const OffsetPtr<BlendTreeNodeConstant>& pointer : tree->m_NodeArray)
    {
        BlendTreeNodeConstant* node = pointer.Get();
        if (node == nullptr)
            continue;
        DeallocateIfSet(node->m_ChildIndices.begin(), allocator);
        if (Blend1dDataConstant* d = node->m_Blend1dData.Get())
        {
            DeallocateIfSet(d->m_ChildThresholdArray.begin(), allocator);
            allocator.Deallocate(d);
        }
        if (BlendDirectDataConstant* d = node->m_BlendDirectData.Get())
        {
            DeallocateIfSet(d->m_ChildBlendEventIDArray.begin(), allocator);
            allocator.Deallocate(d);
        }
        if (Blend2dDataConstant* d = node->m_Blend2dData.Get())
        {
            DeallocateIfSet(d->m_ChildPositionArray.begin(), allocator);
            DeallocateIfSet(d->m_ChildMagnitudeArray.begin(), allocator);
            DeallocateIfSet(d->m_ChildPairVectorArray.begin(), allocator);
            DeallocateIfSet(d->m_ChildPairAvgMagInvArray.begin(), allocator);
            // The neighbour lists own their index arrays, so these go before the array that holds
            // the lists.
            for (const MotionNeighborList& list : d->m_ChildNeighborListArray)
                DeallocateIfSet(list.m_NeighborArray.begin(), allocator);
            DeallocateIfSet(d->m_ChildNeighborListArray.begin(), allocator);
            allocator.Deallocate(d);
        }
        allocator.Deallocate(node);
    }
    DeallocateIfSet(tree->m_NodeArray.begin(), allocator);
    allocator.Deallocate(tree);
}

BlendTreeInput* CreateBlendTreeInput(RuntimeBaseAllocator& allocator)
{
    void* p = allocator.Allocate(sizeof(BlendTreeInput), 8);
    return p != nullptr ? new (p) BlendTreeInput() : nullptr;
}

// Frees the input block only; the value tables it points to stay with their owner. Null is
// accepted.
void DestroyBlendTreeInput(BlendTreeInput* input, RuntimeBaseAllocator& allocator)
{
    DeallocateIfSet(input, allocator);
}

// Returns null if either allocation fails, with nothing left allocated. A capacity of 0 gives an
// output that holds no leaves.
BlendTreeOutput* CreateBlendTreeOutput(uint32_t capacity, RuntimeBaseAllocator& allocator)
{
    void* p = allocator.Allocate(sizeof(BlendTreeOutput), 8);
    if (p == nullptr)
        return nullptr;
    BlendTreeOutput* output = new (p) BlendTreeOutput();
    if (capacity != 0)
    {
        output->m_Leaves = AllocateArray<BlendTreeLeafInfo>(allocator, capacity, 4);
        if (output->m_Leaves == nullptr)
        {
            allocator.Deallocate(output);
            return nullptr;
        }
        for (uint32_t i = 0; i < capacity; ++i)
            new (&output->m_Leaves[i]) BlendTreeLeafInfo();
        // Set only once the leaves exist, so that the capacity matches constructed entries.
        output->m_Capacity = capacity;
    }
    return output;
}

void DestroyBlendTreeOutput(BlendTreeOutput* output, RuntimeBaseAllocator& allocator)
{
    if (output == nullptr)
        return;
    DeallocateIfSet(output->m_Leaves, allocator);
    allocator.Deallocate(output);
}

// One size serves the node, child and scratch buffers alike, so n must cover the tree's node
// count. With n = 0 the buffers stay null and m_Size stays 0.
BlendTreeWorkspace* CreateBlendTreeWorkspace(uint32_t n, RuntimeBaseAllocator& allocator)
{
    void* p = allocator.Allocate(sizeof(BlendTreeWorkspace), 8);
    if (p == nullptr)
        return nullptr;
    BlendTreeWorkspace* ws = new (p) BlendTreeWorkspace();
    if (n != 0)
    {
        ws->m_NodeWeights = AllocateArray<float>(allocator, n, 4);
        ws->m_ChildWeights = AllocateArray<float>(allocator, n, 4);
        ws->m_NeighborIndices = AllocateArray<int32_t>(allocator, n, 4);
        ws->m_Scratch = AllocateArray<float2>(allocator, n, 4);
        if (!ws->m_NodeWeights || !ws->m_ChildWeights || !ws->m_NeighborIndices || !ws->m_Scratch)
        {
            // The members start as null, so the ordinary destroy call can release a workspace with
            // only some of its buffers.
            DestroyBlendTreeWorkspace(ws, allocator);
            return nullptr;
        }
        // The scratch vectors are not cleared here, since the freeform schemes write an entry for
        // each child before reading any.
        std::fill(ws->m_NodeWeights, ws->m_NodeWeights + n, 0.0f);
        std::fill(ws->m_ChildWeights, ws->m_ChildWeights + n, 0.0f);
        std::fill(ws->m_NeighborIndices, ws->m_NeighborIndices + n, 0);
        ws->m_Size = n;
    }
    return ws;
}

void DestroyBlendTreeWorkspace(BlendTreeWorkspace* ws, RuntimeBaseAllocator& allocator)
{
    if (ws == nullptr)
        return;
    DeallocateIfSet(ws->m_NodeWeights, allocator);
    DeallocateIfSet(ws->m_ChildWeights, allocator);
    DeallocateIfSet(ws->m_NeighborIndices, allocator);
    DeallocateIfSet(ws->m_Scratch, allocator);
    allocator.Deallocate(ws);
}

// Evaluation dereferences nodes and indexes neighbours without checks of its own, so a tree should
// pass here first. Returns the first problem found, in node order.
const char* ValidateBlendTree(const BlendTreeConstant& tree)
{
    const uint32_t n = tree.m_NodeArray.count;
    for (uint32_t i = 0; i < n; ++i)
    {
        const BlendTreeNodeConstant* node = tree.m_NodeArray[i].Get();
        if (node == nullptr)
            return "blend tree node is missing";
        const uint32_t c = node->m_ChildIndices.count;
        for (uint32_t child : node->m_ChildIndices)
            if (child <= i || child >= n)
                return "blend tree child index is out of order or past the nodes";
        // A node without children is not blended, so its type and blend data are not examined.
        if (c == 0)
            continue;
        if (node->m_BlendType > kBlendDirect)
            return "blend tree node has an unknown blend type";
        // Stricter than the blend itself, which accepts more thresholds than children; here the
        // counts must match.
        if (node->m_BlendType == kBlend1D && (node->m_Blend1dData.Get() == nullptr || node->m_Blend1dData->m_ChildThresholdArray.count != c))
            return "blend tree 1D node has no threshold per child";
        if (node->m_BlendType == kBlendDirect &&
            (node->m_BlendDirectData.Get() == nullptr || node->m_BlendDirectData->m_ChildBlendEventIDArray.count != c))
            return "blend tree direct node has no parameter per child";
        if (node->m_BlendType >= kBlendSimpleDirectional2D && node->m_BlendType <= kBlendFreeformCartesian2D)
        {
            if (!Has2dData(*node, c))
                return "blend tree 2D node has no data per child";
            // Neighbour indices go straight into the scratch and pair arrays, so one past the
            // children would read out of bounds.
            for (const MotionNeighborList& list : node->m_Blend2dData->m_ChildNeighborListArray)
                for (uint32_t j : list.m_NeighborArray)
                    if (j >= c)
                        return "blend tree neighbour index is past the children";
        }
    }
    return nullptr;
}
}
