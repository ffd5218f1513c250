/*
 * Maps renderer type indices to display names and gives a new renderer its default sorting,
 * lightmap and flag state.
 */
#include "Runtime/Graphics/BaseRenderer.h"

const char* GetRendererTypeName(uint32_t type)
{
    // Entries follow the RendererType values in order; raising the count without adding a name
    // would leave a null pointer here.
    static const char* const kNames[kRendererTypeCount] = {
        "Unknown", "MeshRenderer", "SkinnedMeshRenderer", "SpriteRenderer", "TilemapRenderer", "TrailRenderer",
        "LineRenderer", "ParticleSystemRenderer", "BillboardRenderer", "SpriteMask", "SpriteShapeRenderer",
        "VFXRenderer", "IntermediateRenderer", "BatchRendererGroup", "QuadTreeBatchedNodeRenderer",
        "IntermediateInstancedBatched",
    };
    return type < kRendererTypeCount ? kNames[type] : kNames[0];
}

// The group word splits into ID 0xFFFFF and order 0. Only the low six bits of type are kept, so
// type 1 yields flags 0x40541.
BaseRenderer::BaseRenderer(uint32_t type)
    : m_SortingFingerprint(0x80008000u)
    , m_SortingGroup(0xFFFFF000u)
    , m_LightmapST(1.0f, 1.0f, 0.0f, 0.0f)
    , m_LightmapSTDynamic(1.0f, 1.0f, 0.0f, 0.0f)
    , m_LightmapIndex(0xFFFF)
    , m_LightmapIndexDynamic(0xFFFF)
    , m_RendererFlags((type & kRendererTypeMask) | (1u << kRendererCastShadowsShift) | kRendererReceiveShadowsBit |
                      (1u << kRendererMotionVectorsShift) | kRendererDynamicOccludeeBit)
    , m_RenderingLayerMask(1)
    , m_RendererPriority(0)
{
    // Both matrices start as the identity (the matrix's default).
}

BaseRenderer::~BaseRenderer() = default;
