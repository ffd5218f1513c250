/*
 * Turns each sprite mask into two render nodes with the same mesh, one that raises the stencil
 * count and one that lowers it again. Sprite changes refresh the property sheet, the bounds and
 * the cached sprite; the prepare pass then fills both nodes from that cached sprite, and the draw
 * callback binds the matching stencil state. The two states are shared by the masks and follow the
 * main device through its initialization and cleanup callbacks. Sorting setters all end in
 * UpdateSortingKey, which rebuilds the words that FillMaskNode copies into the nodes, so a node
 * filled earlier keeps its old place.
 */
#include "Modules/SpriteMask/SpriteMask.h"

#include <algorithm>
#include <cmath>

#include "Runtime/2D/Renderer/SpriteRendererJobs.h"
#include "Runtime/2D/Sorting/SortingGroupManager.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Camera/RenderNodePrepare.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshBufferSet.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/TagManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

IMPLEMENT_OBJECT_CLASS(SpriteMask, kClassSpriteMask)
IMPLEMENT_OBJECT_SERIALIZE(SpriteMask)

namespace
{
// No sorting group: the group ID's 20 bits all ones, order in group 0.
constexpr uint64_t kNoGroupWord = uint64_t(0xFFFFF000u) << 32;
// The device's stencil operation numbers past replace: increment and decrement, saturating.
constexpr uint8_t kStencilIncrementSaturate = 3;
constexpr uint8_t kStencilDecrementSaturate = 4;

// The device is remembered with its states, so that states made for one device are not bound on
// another.
struct MaskStencilStates
{
    const GfxDevice* device = nullptr;
    const DeviceStencilState* increment = nullptr;
    const DeviceStencilState* decrement = nullptr;
};
MaskStencilStates s_Stencil;
// An ID instead of a pointer: GetMaskMaterial resolves it on each call and makes a new material
// once the old one has been destroyed.
int32_t s_MaskMaterialID = 0;

// What a mask node draws: its sprite's mesh, held by one reference.
struct SpriteMaskNodeData
{
    SharedMeshData* mesh = nullptr;
    bool increment = false;
    MeshVertexFormat* vertexFormat = nullptr;
    SpriteMeshBuffers buffers;
};

void DrawSpriteMaskNode(RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channelMask, int32_t subMesh)
{
    const RenderNode& node = queue.GetNode(nodeIndex);
    const SpriteMaskNodeData* data = static_cast<const SpriteMaskNodeData*>(node.customData);
    if (data == nullptr || data->mesh == nullptr || !HasMainGfxDevice())
        return;
    GfxDevice& device = MainGfxDevice();
    MeshBuffers buffers;
    buffers.indexBuffer = data->buffers.indexBuffer;
    for (GfxBuffer* vb : data->buffers.vertexBuffers)
    {
        // The slots are filled from the front, so the first null ends the list.
        if (vb == nullptr)
            break;
        buffers.vertexBuffers[buffers.vertexBufferCount] = vb;
        buffers.strides[buffers.vertexBufferCount++] = uint32_t(vb->desc.stride);
    }
    VertexDeclaration* declaration = nullptr;
    DrawBuffersRange range;
    if (!PrepareSpriteMeshDraw(device, *data->mesh, data->vertexFormat, channelMask, buffers, declaration, range))
        return;
    ApplyRenderNodePropertySheet(device, node, subMesh);
    // The reference value is 0 because it has no influence here: the test always passes, and
    // increment and decrement work on the stored count.
    if (s_Stencil.device == &device)
        device.SetStencilState(data->increment ? s_Stencil.increment : s_Stencil.decrement, 0);
    device.DrawBuffers(buffers.indexBuffer, buffers.vertexBuffers, buffers.strides, buffers.vertexBufferCount, &range, 1,
        declaration);
}

// Gives back the mesh reference taken in FillMaskNode. Clearing the pointer makes a second call
// harmless to the count and makes DrawSpriteMaskNode return early.
void ReleaseSpriteMaskNode(RenderNodeQueue& queue, uint32_t nodeIndex)
{
    SpriteMaskNodeData* data = static_cast<SpriteMaskNodeData*>(queue.GetNode(nodeIndex).customData);
    if (data != nullptr && data->mesh != nullptr)
    {
        data->mesh->Release();
        data->mesh = nullptr;
    }
}

// These two give both allocators one signature, so FillMaskNode can serve the queue as well as the
// prepare context.
void* QueueAlloc(void* queue, size_t size) { return static_cast<RenderNodeQueue*>(queue)->AllocateNodeData(size); }
void* ContextAlloc(void* context, size_t size) { return static_cast<RenderNodePrepareContext*>(context)->AllocateNodeData(size); }

// Each mask with a sprite takes two nodes: the increment end, then the decrement end.
void PrepareSpriteMaskNodes(RenderNodePrepareContext& context)
{
    RenderNodeQueue& queue = *context.queue;
    for (; context.position < context.end; ++context.position)
    {
        const RenderNodePrepareEntry entry = context.GetEntry(context.position);
        // Stops at the first entry of another renderer type and leaves the position on it, while a
        // mask that cannot draw is merely passed over below.
        if (entry.renderer == nullptr || entry.renderer->GetRendererType() != kRendererSpriteMask)
            break;
        SpriteMask& mask = *static_cast<SpriteMask*>(entry.renderer);
        Sprite* sprite = mask.GetCachedSprite();
        if ((entry.flags & kRenderNodeEntrySkip) != 0 || sprite == nullptr || !sprite->PrepareRenderData(true))
            continue;
        // Room for both nodes is made before either is filled: with nextNode 4 and 5 nodes
        // present, the queue grows to 6.
        if (context.nextNode + 2 > queue.GetNodeCount())
            queue.ResizeNodes(context.nextNode + 2);
        for (int n = 0; n < 2; ++n)
        {
            RenderNodeFillArgs args;
            args.nodeIndex = int32_t(context.nextNode);
            args.lodMask = entry.lodMask;
            args.allocator = &context.allocator;
            // The qualified call matters. The virtual override would run FillMaskNode itself, and
            // the call below would then overwrite customData and lose the mesh reference already
            // taken.
            if (mask.Renderer::FillRenderNode(queue, args) < 0)
                break;
            mask.FillMaskNode(queue, context.nextNode, n, &ContextAlloc, &context);
            ++context.nextNode;
        }
    }
}

void PrepareSpriteMaskNodesJob(RenderNodePrepareContext& context)
{
    // Uploads and stencil work belong to the main thread.
    for (; context.position < context.end; ++context.position)
    {
        const RenderNodePrepareEntry entry = context.GetEntry(context.position);
        if (entry.renderer == nullptr || entry.renderer->GetRendererType() != kRendererSpriteMask)
            break;
        // Flags and sprite are not tested here, so a mask that PrepareSpriteMaskNodes would pass
        // over is appended too.
        context.AppendPendingNode();
    }
}

void InitializeSpriteMaskClass()
{
    if (!GfxDeviceInitializedCallbacks().IsRegistered(SpriteMask::CreateStencilStates))
    {
        GfxDeviceInitializedCallbacks().Register(SpriteMask::CreateStencilStates);
        // Covers a device that is already up when the callback is registered; without a device the
        // call returns at once and the callback does the work later.
        SpriteMask::CreateStencilStates();
    }
    if (!GfxDeviceCleanupCallbacks().IsRegistered(SpriteMask::ForgetStencilStates))
        GfxDeviceCleanupCallbacks().Register(SpriteMask::ForgetStencilStates);
    RegisterRenderNodePrepareCallbacks(kRendererSpriteMask, &PrepareSpriteMaskNodes, &PrepareSpriteMaskNodesJob, nullptr,
        nullptr);
    Renderer::UseSharedTransformUpdate(kRendererSpriteMask);
}

void CleanupSpriteMaskClass()
{
    GfxDeviceInitializedCallbacks().Unregister(SpriteMask::CreateStencilStates);
    GfxDeviceCleanupCallbacks().Unregister(SpriteMask::ForgetStencilStates);
    SpriteMask::ForgetStencilStates();
    // Only the ID is forgotten; the material itself is not destroyed here.
    s_MaskMaterialID = 0;
}
}  // namespace

IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassSpriteMask, &InitializeSpriteMaskClass, nullptr, &CleanupSpriteMaskClass)

void SpriteMask::CreateStencilStates()
{
    if (!HasMainGfxDevice())
        return;
    GfxDevice& device = MainGfxDevice();
    // Makes repeated calls for the same device harmless, as both the class initialization and the
    // device callback come here.
    if (s_Stencil.device == &device && s_Stencil.increment != nullptr)
        return;
    GfxStencilState state;
    state.stencilEnable = 1;
    state.readMask = state.writeMask = 255;
    // With the test always passing, the stencil counts the masks over a pixel: two overlapping
    // masks raise it to 2, and their decrement nodes bring it back to 1 and then 0. Front and back
    // faces are set alike, so a mirrored sprite counts the same way.
    state.stencilFuncFront = state.stencilFuncBack = kFuncAlways;
    state.stencilPassOpFront = state.stencilPassOpBack = kStencilIncrementSaturate;
    s_Stencil.increment = device.CreateStencilState(state);
    state.stencilPassOpFront = state.stencilPassOpBack = kStencilDecrementSaturate;
    s_Stencil.decrement = device.CreateStencilState(state);
    s_Stencil.device = &device;
}

// Drops the pointers without destroying the states through the device; the next
// CreateStencilStates then makes a new pair.
void SpriteMask::ForgetStencilStates() { s_Stencil = MaskStencilStates(); }

Material* SpriteMask::GetMaskMaterial()
{
    if (Material* m = PPtr<Material>::FromInstanceID(s_MaskMaterialID).Get())
        return m;
    Shader* shader = GetScriptMapper().FindShader("Sprites/Mask");
    if (shader == nullptr)
        shader = Shader::GetDefault();
    Material* m = Material::CreateMaterial(shader, 61);
    // A failed creation stores 0, so the next call tries again.
    s_MaskMaterialID = m != nullptr ? m->GetInstanceID() : 0;
    return m;
}

SpriteMask::SpriteMask(MemLabelId label, ObjectCreationMode mode) : Renderer(kRendererSpriteMask, label, mode)
{
    // Both nodes start outside any sorting group, at layer 0 and order 0, which gives a low word
    // of 0x80008000.
    m_NodeSorting[0] = m_NodeSorting[1] = kNoGroupWord | SortingKey(0, 0);
}

SpriteMask::~SpriteMask() = default;

uint32_t SpriteMask::SortingKey(int32_t layerValue, int32_t order)
{
    // Subtracting 0x7FFF8000 equals adding 0x80008000 in 32 bits, which shifts both halves by
    // 32768 so that negative values sort below positive ones as unsigned numbers. Layer 1 with
    // order -2 gives 0x80017FFE. The 64-bit arithmetic keeps the intermediate value from
    // overflowing.
    return uint32_t(int64_t(layerValue) * 65536 + order - int64_t(0x7FFF8000)) ;
}

template<class TransferFunction>
void SpriteMask::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Sprite, "m_Sprite");
    // A remap pass is only concerned with object references, and m_Sprite is the one this class
    // adds.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return;
    transfer.Transfer(m_MaskAlphaCutoff, "m_MaskAlphaCutoff");
    transfer.Transfer(m_FrontSortingLayerID, "m_FrontSortingLayerID", 0x800001);
    transfer.Transfer(m_BackSortingLayerID, "m_BackSortingLayerID", 0x800001);
    transfer.Transfer(m_FrontSortingLayer, "m_FrontSortingLayer", 1);
    transfer.Transfer(m_BackSortingLayer, "m_BackSortingLayer", 1);
    transfer.Transfer(m_FrontSortingOrder, "m_FrontSortingOrder", 1);
    transfer.Transfer(m_BackSortingOrder, "m_BackSortingOrder", 1);
    transfer.Transfer(m_IsCustomRangeActive, "m_IsCustomRangeActive", 0x800000);
    // Pads after the single-byte bool, so the 32-bit sort point starts aligned.
    transfer.Align();
    transfer.Transfer(m_SpriteSortPoint, "m_SpriteSortPoint", 0x800000);
    transfer.Align();
}

void SpriteMask::Reset()
{
    Super::Reset();
    m_Sprite = PPtr<Sprite>();
    m_MaskAlphaCutoff = 0.2f;
    m_CachedSprite = nullptr;
    m_UserLink.Unlink();
}

void SpriteMask::ResetFromContext()
{
    Super::ResetFromContext();
    SetMaterialCount(1);
    if (Material* material = GetMaskMaterial())
        SetMaterial(material->GetInstanceID(), 0);
    m_IsCustomRangeActive = false;
    TagManager* tags = TagManagerInstancePtr();
    // The layer is found by name to get its ID, then the ID gives the value that sorts; without a
    // tag manager both are 0.
    const int32_t id = tags != nullptr ? int32_t(tags->SortingLayerIDFromName("Default")) : 0;
    const int16_t value = tags != nullptr ? int16_t(tags->SortingLayerValueFromID(uint32_t(id))) : 0;
    m_FrontSortingLayerID = m_BackSortingLayerID = id;
    m_FrontSortingLayer = m_BackSortingLayer = value;
    m_FrontSortingOrder = m_BackSortingOrder = 0;
    m_SpriteSortPoint = 0;
    // The fields above were written directly, so the node keys have to be rebuilt from them.
    UpdateSortingKey(false);
}

void SpriteMask::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // With bit 0x20 set, the sheet, the cached sprite and the sprite link all stay as they were.
    if ((int32_t(mode) & 0x20) == 0)
    {
        RefreshMaskProperties();
        ReevaluateSprite(true);
    }
}

void SpriteMask::CleanupBeforeDestroy()
{
    // Unlinked before the base cleanup, so the sprite no longer holds a link to a mask being torn
    // down.
    m_UserLink.Unlink();
    m_CachedSprite = nullptr;
    Super::CleanupBeforeDestroy();
}

void SpriteMask::OnSpriteChanged()
{
    RefreshMaskProperties();
    ReevaluateSprite(true);
}

void SpriteMask::RefreshMaskProperties()
{
    static const FastPropertyName kMainTex("_MainTex");
    static const FastPropertyName kCutoff("_Cutoff");
    const Sprite* sprite = m_Sprite.Get();
    // Without a sprite the sheet keeps the values it had.
    if (sprite == nullptr)
        return;
    ShaderPropertySheet& sheet = GetWritablePropertySheet();
    sheet.ReserveProperties(2);
    const Texture2D* texture = sprite->GetRenderData().texture.Get();
    sheet.SetTextureID(kMainTex, texture != nullptr ? uint32_t(texture->GetTextureID()) : 0, kTexDim2D, 0);
    sheet.SetFloat(kCutoff, 0, m_MaskAlphaCutoff);
    // Comes last, so the hash covers the texture and cutoff just written.
    sheet.ComputeHash();
}

void SpriteMask::ReevaluateSprite(bool updateBounds)
{
    Sprite* sprite = m_Sprite.Get();
    if (sprite == m_CachedSprite)
        return;
    m_CachedSprite = sprite;
    // There is one link per mask, so it has to leave the old sprite before AddUser ties it to the
    // new one.
    m_UserLink.Unlink();
    if (updateBounds)
    {
        // Without a sprite the bounds shrink to a point at the local origin.
        SetLocalAABB(sprite != nullptr ? sprite->GetBounds() : AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0)));
        MarkTransformChanged();
    }
    if (sprite != nullptr)
        sprite->AddUser(m_UserLink);
}

int32_t SpriteMask::FillRenderNode(RenderNodeQueue& queue, const RenderNodeFillArgs& args)
{
    if (m_CachedSprite == nullptr || !m_CachedSprite->PrepareRenderData(true))
        return -1;
    const int32_t index = Renderer::FillRenderNode(queue, args);
    // The base fill has to come first: it supplies the node index and the world matrix, and
    // FillMaskNode then writes the mask's own data into that node.
    if (index >= 0)
        FillMaskNode(queue, uint32_t(index), 1, &QueueAlloc, &queue);
    return index;
}

// Needs a cached sprite whose render data has been prepared; both callers test for that before
// they come here.
void SpriteMask::FillMaskNode(RenderNodeQueue& queue, uint32_t nodeIndex, int n, void* (*alloc)(void*, size_t),
    void* allocContext)
{
    RenderNode& node = queue.GetNode(nodeIndex);
    SpriteRenderData& rd = m_CachedSprite->GetRenderData();
    SpriteMaskNodeData& data = *static_cast<SpriteMaskNodeData*>(alloc(allocContext, sizeof(SpriteMaskNodeData)));
    // The allocator returns raw memory, so the object is constructed in place. Its destructor is
    // not called, which is why the cleanup callback must release the mesh.
    new (&data) SpriteMaskNodeData();
    // Each node takes its own reference, so releasing one leaves the mesh valid for the other.
    data.mesh = rd.AcquireSharedMeshData();
    data.increment = n == 0;
    data.vertexFormat = rd.vertexFormat;
    data.buffers = rd.gpuBuffers;
    // Sort point 1 replaces the node's bounds with the sprite's, moved to world space by the
    // node's matrix; with 0 the bounds from the base fill stay.
    if (m_SpriteSortPoint == 1)
    {
        const AABB local = m_CachedSprite->GetBounds(false, false, true);
        node.localAABB = local;
        TransformAABB(local, node.worldMatrix, node.worldAABB);
    }
    node.sortingFingerprint = uint32_t(m_NodeSorting[n & 1]);
    node.sortingGroup = uint32_t(m_NodeSorting[n & 1] >> 32);
    node.typeSortKey = uint32_t(GetInstanceID());
    node.customData = &data;
    node.drawCallback = DrawSpriteMaskNode;
    node.cleanupCallback = ReleaseSpriteMaskNode;
}

void SpriteMask::CheckConsistency()
{
    Super::CheckConsistency();
    // NaN is caught first because clamp would let it through: its comparisons are all false.
    // Otherwise 1.7 becomes 1 and -0.5 becomes 0.
    m_MaskAlphaCutoff = std::isnan(m_MaskAlphaCutoff) ? 0.2f : std::clamp(m_MaskAlphaCutoff, 0.0f, 1.0f);
    if (m_SpriteSortPoint != 0 && m_SpriteSortPoint != 1)
        m_SpriteSortPoint = 0;
    ApplyRangeInvariant();
    UpdateSortingKey(false);
}

void SpriteMask::ApplyRangeInvariant()
{
    m_BackSortingLayer = std::min(m_BackSortingLayer, m_FrontSortingLayer);
    // After the line above this holds only when the layers are equal, the one case where orders
    // decide. Front layer 2, order 5 turns a back end of layer 3, order 9 into layer 2, order 5,
    // but leaves layer 1, order 9 alone.
    if (m_BackSortingLayer >= m_FrontSortingLayer)
        m_BackSortingOrder = std::min(m_BackSortingOrder, m_FrontSortingOrder);
}

void SpriteMask::UpdateSortingKey(bool force)
{
    // Only the key here: the group step below covers both nodes, not just the first.
    m_SortingFingerprint = ComputeSortingFingerprint(GetSortingLayer(), GetSortingOrder());
    ApplyRangeInvariant();
    // Without a custom range the ends take the largest and smallest possible keys, so the mask
    // spans all keys. With one, layer 0 and orders 10 and -10 give 0x8000800A for the front and
    // 0x80007FF6 for the back.
    const uint32_t front = m_IsCustomRangeActive ? SortingKey(m_FrontSortingLayer, m_FrontSortingOrder) : 0xFFFFFFFFu;
    const uint32_t back = m_IsCustomRangeActive ? SortingKey(m_BackSortingLayer, m_BackSortingOrder) : 0u;
    // Only the low word is replaced; the group ID and the order in the group survive in the high
    // word.
    m_NodeSorting[1] = (m_NodeSorting[1] & 0xFFFFFFFF00000000ull) | front;
    m_NodeSorting[0] = (m_NodeSorting[0] & 0xFFFFFFFF00000000ull) | back;
    if (!force && GetSortingGroupID(0) == kNoSortingGroup && GetSortingGroupID(1) == kNoSortingGroup)
        return;
    UpdateSortingGroup();
}

void SpriteMask::SetSortingGroupID(uint32_t id, int node)
{
    uint64_t& word = m_NodeSorting[node & 1];
    // The ID fills bits 44 to 63 and leaves the order and key below untouched. ID 3 with order 7
    // makes the high word 0x00003007.
    word = (word & ~(uint64_t(0xFFFFFu) << 44)) | (uint64_t(id & 0xFFFFFu) << 44);
}

void SpriteMask::SetSortingGroupOrder(uint32_t order, int node)
{
    uint64_t& word = m_NodeSorting[node & 1];
    // Only the low 12 bits are kept, so an order of 4097 is stored as 1.
    word = (word & ~(uint64_t(0xFFFu) << 32)) | (uint64_t(order & 0xFFFu) << 32);
}

void SpriteMask::SetSortingLayer(int node, int32_t uniqueID)
{
    TagManager* tags = TagManagerInstancePtr();
    // An unknown ID is reported and leaves both ends as they were.
    if (tags == nullptr || !tags->IsValidSortingLayerID(uint32_t(uniqueID)))
    {
        ErrorStringMsg("Invalid layer id. Please use the unique id of the layer (which is not the same as its index in the list). UniqueID : %d Node : %d",
            uniqueID, node);
        return;
    }
    // The ID identifies the layer, while this value gives its place in the order and goes into the
    // key.
    const int16_t value = int16_t(tags->SortingLayerValueFromID(uint32_t(uniqueID)));
    if (node == 1)
    {
        m_FrontSortingLayerID = uniqueID;
        m_FrontSortingLayer = value;
    }
    else
    {
        m_BackSortingLayerID = uniqueID;
        m_BackSortingLayer = value;
    }
    UpdateSortingKey(false);
}

void SpriteMask::SetSortingOrder(int node, int16_t order)
{
    int16_t& field = node == 1 ? m_FrontSortingOrder : m_BackSortingOrder;
    if (field == order)
        return;
    // The range rule may change the back end as well: with both ends in one layer, front 10 and
    // back 5, setting the front to 2 pulls the back to 2, and raising the front again does not
    // restore it.
    field = order;
    UpdateSortingKey(false);
}

void SpriteMask::SetCustomRangeActive(bool active)
{
    // Switching the range off keeps the stored layers and orders, so switching it on again brings
    // the same range back.
    m_IsCustomRangeActive = active;
    UpdateSortingKey(false);
}
