#pragma once
// Render state objects of the explicit-API device: each distinct description
// becomes one long-lived handle (equal bytes, same pointer), so everything
// downstream compares handles by pointer. Depth and stencil together resolve
// into one record of Vulkan values, cached under the handles and the attachment
// facts, and applied to a command buffer as dynamic state.
#include <shared_mutex>
#include <vector>


#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/VertexDeclaration.h"
#include "Runtime/GfxDevice/utilities/GfxDoubleCache.h"
#include "Runtime/GfxDevice/vulkan/MetalGlobals.h"

// Description bytes to handles. Lookups share the lock; insertions take it alone.
// The table starts with 32 buckets and doubles once more than half are used.
template<class Desc, class Handle>
class StateDescriptionCache
{
public:
    typedef google::dense_hash_map<Desc, Handle*, GfxGenericHash<Desc>, MemCmpEqualTo<Desc>> Table;
    StateDescriptionCache() : m_Table(15)
    {
        m_Table.set_empty_key(GfxDoubleCacheDefaultEmptyDeletedGenerator<Desc>::Empty());
        m_Table.set_deleted_key(GfxDoubleCacheDefaultEmptyDeletedGenerator<Desc>::Deleted());
    }
    ~StateDescriptionCache()
    {
        std::unique_lock<std::shared_mutex> hold(m_Lock);
        for (auto& entry : m_Table)
            delete entry.second;
        for (Handle* h : m_Marked)
            delete h;
    }
    StateDescriptionCache(const StateDescriptionCache&) = delete;
    StateDescriptionCache& operator=(const StateDescriptionCache&) = delete;

    Handle* FindOrCreate(const Desc& desc)
    {
        // The table's two marker keys cannot be stored in it; such (invalid) descriptions
        // still get a stable handle of their own.
        const MemCmpEqualTo<Desc> equal;
        if (equal(desc, GfxDoubleCacheDefaultEmptyDeletedGenerator<Desc>::Empty()) ||
            equal(desc, GfxDoubleCacheDefaultEmptyDeletedGenerator<Desc>::Deleted()))
            return FindMarked(desc);
        {
            std::shared_lock<std::shared_mutex> hold(m_Lock);
            auto it = m_Table.find(desc);
            if (it != m_Table.end())
                return it->second;
        }
        std::unique_lock<std::shared_mutex> hold(m_Lock);
        auto it = m_Table.find(desc);
        if (it != m_Table.end())
            return it->second;
        Handle* handle = new Handle {desc};
        m_Table.insert(std::make_pair(desc, handle));
        return handle;
    }
    size_t BucketCount() const
    {
        std::shared_lock<std::shared_mutex> hold(m_Lock);
        return m_Table.bucket_count();
    }
    size_t Size() const
    {
        std::shared_lock<std::shared_mutex> hold(m_Lock);
        return m_Table.size() + m_Marked.size();
    }

private:
    Handle* FindMarked(const Desc& desc)
    {
        std::unique_lock<std::shared_mutex> hold(m_Lock);
        for (Handle* h : m_Marked)
            if (MemCmpEqualTo<Desc>()(h->sourceState, desc))
                return h;
        m_Marked.push_back(new Handle {desc});
        return m_Marked.back();
    }

    mutable std::shared_mutex m_Lock;
    Table m_Table;
    std::vector<Handle*> m_Marked;
};

// The four description caches of a device.
struct GfxDeviceStateCache
{
    StateDescriptionCache<GfxBlendState, DeviceBlendState> blend;
    StateDescriptionCache<GfxDepthState, DeviceDepthState> depth;
    StateDescriptionCache<GfxStencilState, DeviceStencilState> stencil;
    StateDescriptionCache<GfxRasterState, DeviceRasterState> raster;
};

// Engine compare functions (0 disabled .. 8 always) and stencil operations to Vulkan.
// Depth compares are reversed: the device renders with reversed Z.
VkCompareOp TranslateDepthCompareMetal(int32_t func);
VkCompareOp TranslateStencilCompareMetal(int32_t func);
VkStencilOp TranslateStencilOpMetal(int32_t op);
VkCullModeFlags TranslateCullModeMetal(int32_t cull);

// The depth-stencil cache key: zero-filled, hashed and compared as raw bytes.
struct DepthStencilKey
{
    const DeviceDepthState* depth;
    const DeviceStencilState* stencil;
    uint8_t projectionFlipped;
    uint8_t hasDepth;
    uint8_t hasStencil;
    uint8_t zero[5];
};
static_assert(sizeof(DepthStencilKey) == 24, "the depth-stencil key is 24 bytes");
DepthStencilKey MakeDepthStencilKey(const DeviceDepthState* depth, const DeviceStencilState* stencil, bool flipped,
    bool hasDepth, bool hasStencil);

// What a depth-stencil state sets on a command buffer.
struct DepthStencilStateMetal
{
    VkBool32 depthTest = VK_FALSE;
    VkBool32 depthWrite = VK_FALSE;
    VkCompareOp depthCompare = VK_COMPARE_OP_ALWAYS;
    bool frontStencil = false;
    bool backStencil = false;
    VkStencilOpState front {VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_COMPARE_OP_ALWAYS, 0xff, 0xff, 0};
    VkStencilOpState back {VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_COMPARE_OP_ALWAYS, 0xff, 0xff, 0};
};
// The factory of the depth-stencil cache.
DepthStencilStateMetal* CreateMetalDepthStencilState(const DepthStencilKey& key);

// The raster values the encoder step derives (winding and bias rules in one place).
struct RasterApplyMetal
{
    VkCullModeFlags cull = VK_CULL_MODE_NONE;
    VkFrontFace frontFace = VK_FRONT_FACE_CLOCKWISE;
    float depthBias = 0.0f;
    float slopeBias = 0.0f;
};
RasterApplyMetal ResolveRasterStateMetal(const GfxRasterState& raster, int32_t forcedCull, bool frontFaceFlag,
    bool projectionFlipped, bool cullingFlipped, float biasOffset, float slopeOffset);

// A vertex declaration: a stable copy of the layout's channel words.
class VertexDeclarationMetal : public VertexDeclaration
{
public:
    explicit VertexDeclarationMetal(const VertexChannelsInfo& key) : VertexDeclaration(key), channels(key) {}
    VertexChannelsInfo channels;
};

class VertexDeclarationCacheMetal : public VertexDeclarationCache
{
public:
    VertexDeclarationCacheMetal() : VertexDeclarationCache(kMemGfxDevice) {}
    ~VertexDeclarationCacheMetal() override { DestroyAll(); }

protected:
    VertexDeclaration* CreateVertexDeclaration(const VertexChannelsInfo& key) override;
    void DestroyVertexDeclaration(VertexDeclaration* declaration) override;
};
