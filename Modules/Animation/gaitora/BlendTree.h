#pragma once
// Blend trees: inner nodes blend their children by one or two float parameters
// (1D and three 2D schemes) or by one parameter per child (direct); evaluation
// turns the parameter values into weighted leaf clips and an average duration.
#include <cstdint>

#include "Modules/Animation/gaitora/ValueArray.h"

namespace gaitora
{
struct float2
{
    float x = 0.0f, y = 0.0f;
};

struct Blend1dDataConstant
{
    BlobArray<float> m_ChildThresholdArray;
};

struct MotionNeighborList
{
    BlobArray<uint32_t> m_NeighborArray;
};

struct Blend2dDataConstant
{
    BlobArray<float2> m_ChildPositionArray;
    BlobArray<float> m_ChildMagnitudeArray;
    BlobArray<float2> m_ChildPairVectorArray;
    BlobArray<float> m_ChildPairAvgMagInvArray;
    BlobArray<MotionNeighborList> m_ChildNeighborListArray;
};

struct BlendDirectDataConstant
{
    BlobArray<uint32_t> m_ChildBlendEventIDArray;
    bool m_NormalizedBlendValues = false;
};

enum BlendTreeType : uint32_t
{
    kBlend1D = 0,
    kBlendSimpleDirectional2D = 1,
    kBlendFreeformDirectional2D = 2,
    kBlendFreeformCartesian2D = 3,
    kBlendDirect = 4,
};

struct BlendTreeNodeConstant
{
    uint32_t m_BlendType = 0;
    uint32_t m_BlendEventID = ~0u;
    uint32_t m_BlendEventYID = ~0u;
    BlobArray<uint32_t> m_ChildIndices;
    OffsetPtr<Blend1dDataConstant> m_Blend1dData;
    OffsetPtr<Blend2dDataConstant> m_Blend2dData;
    OffsetPtr<BlendDirectDataConstant> m_BlendDirectData;
    uint32_t m_ClipID = ~0u;
    float m_Duration = 0.0f;
    float m_CycleOffset = 0.0f;
    bool m_Mirror = false;
};

struct BlendTreeConstant
{
    BlobArray<OffsetPtr<BlendTreeNodeConstant>> m_NodeArray;
};

struct BlendTreeInput
{
    const ValueArrayConstant* m_Values = nullptr;
    const ValueArray* m_ValueArray = nullptr;
};

struct BlendTreeLeafInfo
{
    float m_Weight = 0.0f;
    int32_t m_ClipID = -1;
    float m_InverseDuration = 1.0f;
    bool m_Mirror = false;
    uint8_t m_Padding[3] = {};
    float m_CycleOffset = 0.0f;
    uint32_t m_LeafIndex = 0;
};

struct BlendTreeOutput
{
    BlendTreeLeafInfo* m_Leaves = nullptr;
    uint32_t m_Capacity = 0;
    float m_AverageDuration = 0.0f;
};

struct BlendTreeWorkspace
{
    float* m_NodeWeights = nullptr;
    float* m_ChildWeights = nullptr;
    int32_t* m_NeighborIndices = nullptr;
    float2* m_Scratch = nullptr;
    uint32_t m_Size = 0;
};

// The length of leaf clip 'clipID' in seconds (0 when unknown); the animation set
// answers it for a controller.
typedef float (*BlendTreeClipLength)(const void* animationSet, uint32_t clipID);

uint32_t GetBlendTreeLeafCount(const BlendTreeConstant& tree);
uint32_t GetBlendTreeNodeCount(const BlendTreeConstant& tree);
void EvaluateBlendTree(const BlendTreeConstant& tree, const BlendTreeInput& input, BlendTreeOutput& output,
                       BlendTreeWorkspace& workspace, const void* animationSet = nullptr,
                       BlendTreeClipLength clipLength = nullptr);
// Child weights of one inner node of types 0 to 3; false when the node cannot be
// blended (missing data, an unknown type), in which case every child gets the
// same weight 1/n.
bool ComputeBlendChildWeights(const BlendTreeNodeConstant& node, BlendTreeWorkspace& workspace, float* childWeights,
                              float x, float y);

// Releases a tree whose nodes and arrays were each taken from `allocator` (one built at run time).
void DestroyBlendTreeConstant(BlendTreeConstant* tree, RuntimeBaseAllocator& allocator);
BlendTreeInput* CreateBlendTreeInput(RuntimeBaseAllocator& allocator);
void DestroyBlendTreeInput(BlendTreeInput* input, RuntimeBaseAllocator& allocator);
BlendTreeOutput* CreateBlendTreeOutput(uint32_t capacity, RuntimeBaseAllocator& allocator);
void DestroyBlendTreeOutput(BlendTreeOutput* output, RuntimeBaseAllocator& allocator);
BlendTreeWorkspace* CreateBlendTreeWorkspace(uint32_t nodeCount, RuntimeBaseAllocator& allocator);
void DestroyBlendTreeWorkspace(BlendTreeWorkspace* workspace, RuntimeBaseAllocator& allocator);

// Checks child indices (each after its node and inside the tree), per-child data
// counts and neighbour indices. Null when sound, else the reason.
const char* ValidateBlendTree(const BlendTreeConstant& tree);
}
