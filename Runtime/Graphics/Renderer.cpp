/*
 * Connects a renderer component to the scene: it stores and copies its fields, decides whether it
 * belongs in the scene, and keeps its scene entry, world matrix and bounds in step with its state.
 * Awake leads to a join, either alone or through an open join batch that gathers renderers and
 * joins runs of one type together. Joining takes a scene handle, fills the scene entry, registers
 * with the update manager and then finishes with transform and probe anchor. Setters change a
 * field and then either re-evaluate membership, mark the transform changed or refresh the sorting
 * key. The scene handle is the shared state: code that touches a scene entry first checks that the
 * renderer is in the scene.
 */
#include "Runtime/Graphics/Renderer.h"

#include <algorithm>
#include <iterator>

#include "Runtime/2D/Sorting/SortingGroupManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/EngineMessages.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/ReflectionProbeCulling.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/Graphics/RendererUpdateManager.h"
#include "Runtime/Graphics/RendererAnimationBinding.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/TagManager.h"
#include "Runtime/Serialize/TransferFunctions/InstanceIDRemapTransfer.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Graphics/TextureStreamingManager.h"
#include "Runtime/Transform/Transform.h"

IMPLEMENT_OBJECT_CLASS(Renderer, kClassRenderer)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassRenderer, &Renderer::InitializeClass, nullptr, &Renderer::CleanupClass)

namespace
{
// Instance ID of the identity transform's game object; 0 until first needed.
int32_t s_IdentityTransformGameObjectID = 0;

MessageIdentifier kBecameVisible("OnBecameVisible", MessageIdentifier::kSendToScripts);
MessageIdentifier kBecameInvisible("OnBecameInvisible", MessageIdentifier::kSendToScripts);

// Renderer types that use the shared transform update, one bit per type.
uint32_t s_SharedTransformUpdateTypes = 0;

// Types opt in through UseSharedTransformUpdate. Type 3, for instance, is tested with the bit 1 <<
// 3 = 0x8.
bool UsesSharedTransformUpdate(uint32_t type)
{
    // The range test comes first because shifting a 32-bit value by 32 or more is undefined.
    return type < kRendererTypeCount && (s_SharedTransformUpdateTypes & (1u << type)) != 0;
}

// The shared transform update of one renderer: world matrix, bounds, and the
// scene's bounds entry when the renderer has one. Runs on job threads: each
// renderer writes only its own data and its own scene slot.
void UpdateRendererTransform(Renderer& renderer, RendererScene* scene, uint32_t counter)
{
    TransformInfo& info = renderer.GetWritableTransformInfo();
    // Copied before UpdateTransformInfo overwrites it, since this becomes the last position when a
    // new pass begins.
    const Matrix4x4f previous = info.worldMatrix;
    // A second update with the same counter must not move the last position forward. With the
    // index at 6 and counter 7, the first call stores the matrix of pass 6 as previous and sets
    // the index to 7; another call with 7 refreshes the world matrix and leaves the previous one
    // alone.
    const bool newPass = info.transformUpdateIndex != counter;
    renderer.UpdateTransformInfo();
    if (newPass)
    {
        // A renderer new to the scene has no last position: it has not moved.
        info.prevWorldMatrix = info.transformUpdateIndex == 0xFFFFFFFFu ? info.worldMatrix : previous;
        // A join passes 0xFFFFFFFF as the counter, which equals the index it has just written, so
        // this block is skipped and the marker stays. The first real pass then still sees a
        // newcomer and makes its previous matrix equal to its current one.
        info.transformUpdateIndex = counter;
    }
    // The handle is checked against the current count because it indexes the scene's bounds
    // directly; a renderer with no valid entry still gets its own matrix and bounds.
    const SceneHandle handle = renderer.GetSceneHandle();
    if (scene != nullptr && handle >= 0 && uint32_t(handle) < scene->GetCount())
        scene->GetBounds(handle) = info.worldAABB;
}

// The job signature has no room for the renderer type, so the type is a template argument and each
// type gets a function of its own.
template<uint32_t Type>
void UpdateTransformsOfType(void* userData, unsigned, const TransformAccess* transforms, const uint64_t*, uint32_t count)
{
    const RendererUpdateJobData* data = static_cast<const RendererUpdateJobData*>(userData);
    RendererScene* scene = static_cast<RendererScene*>(data->scene);
    for (uint32_t i = 0; i < count; ++i)
    {
        // Null entries are skipped before the hierarchy pointer behind them is followed.
        if (transforms[i].IsNull())
            continue;
        Transform* transform = transforms[i].hierarchy->transforms[transforms[i].index];
        GameObject* go = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
        if (go == nullptr)
            continue;
        // A game object may carry several renderers, so its components are walked to the end.
        // Those of another type are passed over here, which keeps two type passes from writing the
        // same renderer.
        for (int c = 0; c < go->GetComponentCount(); ++c)
        {
            Renderer* renderer = dynamic_cast<Renderer*>(&go->GetComponentAtIndex(c));
            if (renderer != nullptr && renderer->GetRendererType() == Type && renderer->IsInScene())
                UpdateRendererTransform(*renderer, scene, data->counter);
        }
    }
}

RendererUpdateFunction SharedTransformUpdate(uint32_t type)
{
    // The position in the table must equal the template argument, as the type is used directly as
    // the index. Were kRendererTypeCount raised above sixteen, the added entries would be null
    // function pointers until filled in.
    static const RendererUpdateFunction kTable[kRendererTypeCount] = {
        &UpdateTransformsOfType<0>, &UpdateTransformsOfType<1>, &UpdateTransformsOfType<2>, &UpdateTransformsOfType<3>,
        &UpdateTransformsOfType<4>, &UpdateTransformsOfType<5>, &UpdateTransformsOfType<6>, &UpdateTransformsOfType<7>,
        &UpdateTransformsOfType<8>, &UpdateTransformsOfType<9>, &UpdateTransformsOfType<10>, &UpdateTransformsOfType<11>,
        &UpdateTransformsOfType<12>, &UpdateTransformsOfType<13>, &UpdateTransformsOfType<14>, &UpdateTransformsOfType<15>,
    };
    return type < kRendererTypeCount ? kTable[type] : nullptr;
}

void EnsureTransformUpdateRegistered(uint32_t type)
{
    // Registers a type the first time one of its renderers joins; later calls find the entry
    // registered and return. Types outside the shared update are left for others to register.
    RendererUpdateManager* manager = GetRendererUpdateManagerPtr();
    if (manager == nullptr || !UsesSharedTransformUpdate(type) ||
        manager->GetEntry(type).registered)
        return;
    manager->RegisterRendererType(type, 0, SharedTransformUpdate(type), &RendererUpdateUtility::CreateJobData,
        &RendererUpdateUtility::CreateJobDataForRenderer, &RendererUpdateUtility::DestroyJobData);
}

void SendToGameObject(Renderer& renderer, const MessageIdentifier& message)
{
    if (GameObject* go = renderer.GetGameObjectPtr())
    {
        MessageData data;
        go->SendMessageAny(message, data);
    }
}

// Switched on, its type drawn, its game object active in the hierarchy and a
// scene to join; the qualified call reads the switch without a virtual call.
bool BelongsInScene(const Renderer& renderer)
{
    // The scene's lock is deliberately not part of the answer: a renderer can belong while the
    // scene is locked, and RegisterInScene then handles the deferred addition.
    const GameObject* go = renderer.GetGameObjectPtr();
    return renderer.Renderer::GetEnabled() && renderer.GetTypeRenderingSwitch() && go != nullptr && go->IsActiveInHierarchy() &&
           GetRendererScenePtr() != nullptr;
}

bool HandlesWillRenderObject(const Renderer& renderer)
{
    // Message IDs map to one of 32 bits by remainder, so ID 37 is looked up as bit 5. The sign and
    // option tests come first, so that an unassigned negative ID never reaches the shift.
    const MessageIdentifier& message = GetWillRenderObjectMessage();
    const GameObject* go = renderer.GetGameObjectPtr();
    return go != nullptr && message.messageID >= 0 &&
           (message.options & MessageIdentifier::kUseNotificationManager) != 0 &&
           (go->GetSupportedMessages() & (1u << (uint32_t(message.messageID) % 32u))) != 0;
}

// A material slot as stored: a reference to a material, kept by instance ID.
struct MaterialSlot
{
    int32_t instanceID = 0;
    static const char* GetTypeString() { return "PPtr<Material>"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.TransferPPtr(instanceID); }
};

template<class TransferFunction>
void AlignTransfer(TransferFunction& transfer)
{
    // Transfer types without an Align method compile this to nothing, which lets the same Transfer
    // body serve them.
    if constexpr (requires { transfer.Align(); })
        transfer.Align();
}

// The packed fields of the flags word in their stored order, each stored as a
// byte holding the unshifted value.
struct StoredFlagField
{
    uint32_t shift;
    // Already shifted into place within the flags word, unlike the stored byte. Reading a field is
    // therefore mask first, then shift down.
    uint32_t mask;
    const char* name;
    uint32_t metaFlags;
};
// The order here is the stored order. ReadFixedLayout also relies on it, taking entry i from byte
// 1 + i, so moving or inserting an entry changes how existing data is read.
constexpr StoredFlagField kStoredFlagFields[] = {
    {kRendererCastShadowsShift, kRendererCastShadowsMask, "m_CastShadows", 0},
    {8, kRendererReceiveShadowsBit, "m_ReceiveShadows", 0x100},
    {18, kRendererDynamicOccludeeBit, "m_DynamicOccludee", 0x100},
    {kRendererMotionVectorsShift, kRendererMotionVectorsMask, "m_MotionVectors", 0},
    {kRendererLightProbeUsageShift, kRendererLightProbeUsageMask, "m_LightProbeUsage", 0},
    {kRendererReflectionProbeUsageShift, kRendererReflectionProbeUsageMask, "m_ReflectionProbeUsage", 0},
};

// The bits of the flags word that the packed fields store.
constexpr uint32_t StoredFlagBits()
{
    // Bits outside this union belong to no stored field; CopyStoredFieldsForClone uses it to leave
    // them as they are in the clone.
    uint32_t bits = 0;
    for (const StoredFlagField& field : kStoredFlagFields)
        bits |= field.mask;
    return bits;
}

// A packed field's byte put into the flags word.
uint32_t WithFlagBits(uint32_t word, const StoredFlagField& field, uint8_t value)
{
    // The value is masked after shifting so that an oversized byte cannot spill into neighbouring
    // fields. With shift 18 and a one-bit mask, value 1 gives 0x40000, while value 2 gives
    // 0x80000, which the mask drops.
    return (word & ~field.mask) | ((uint32_t(value) << field.shift) & field.mask);
}

template<class TransferFunction>
void TransferFlagBits(TransferFunction& transfer, uint32_t& word, const StoredFlagField& field)
{
    uint8_t value = uint8_t((word & field.mask) >> field.shift);
    transfer.Transfer(value, field.name, field.metaFlags);
    // Written back only if the property was present, so data that lacks the field leaves the
    // current bits standing.
    if (transfer.IsReading() && transfer.DidReadLastProperty())
        word = WithFlagBits(word, field, value);
}
}

Renderer::Renderer(RendererType type, MemLabelId label, ObjectCreationMode mode)
    : Sedge::Component(label, mode)
    , BaseRenderer(type)
    , m_Materials(kDynamicArrayExternalRoom, m_InlineMaterials, kInlineMaterials, label)
    , m_MaterialPropertySheets(label)
    , m_Enabled(1)
    , m_SortingOrder(0)
    , m_SortingLayer(0)
    , m_SortingLayerID(0)
{
    // The three usage fields are cleared and then each set to 1; clearing first matters because
    // the base class may have put other values there. The remaining bits stay as BaseRenderer left
    // them.
    m_RendererFlags = (m_RendererFlags & ~(kRendererMotionVectorsMask | kRendererReflectionProbeUsageMask |
                                           kRendererLightProbeUsageMask)) |
                      (1u << kRendererMotionVectorsShift) | (1u << kRendererReflectionProbeUsageShift) |
                      (1u << kRendererLightProbeUsageShift);
    // The fingerprint is derived from layer and order and has to be recomputed whenever either
    // changes; UpdateSortingKey does so afterwards.
    m_SortingFingerprint = ComputeSortingFingerprint(m_SortingLayer, m_SortingOrder);
}

Renderer::~Renderer()
{
    // The renderer holds one reference on its own sheet and one on each non-null per-material
    // sheet, and gives them back here.
    if (m_CustomProperties != nullptr)
        m_CustomProperties->Release();
    for (ShaderPropertySheet*& sheet : m_MaterialPropertySheets)
        if (sheet != nullptr)
        {
            sheet->Release();
            sheet = nullptr;
        }
}

ShaderPropertySheet& Renderer::GetWritablePropertySheet()
{
    return *ShaderPropertySheet::GetWritable(m_CustomProperties, kMemShader);
}

namespace
{
// The scene entry keeps the game object's layer.
void OnLayersChanged(Object* receiver, int, MessageData&)
{
    Renderer* renderer = static_cast<Renderer*>(receiver);
    // Outside the scene the handle is no valid index, so there is no entry to update.
    if (renderer->IsInScene())
        GetRendererScene().GetNode(renderer->GetSceneHandle()).layer = renderer->GetLayer();
}
} // namespace

void Renderer::InitializeClass()
{
    RegisterRendererAnimationBindings();
    MessageHandler::Get().SetClassMessageCallback(GetTypeStatic(), kLayersChanged, &OnLayersChanged, nullptr);
}

void Renderer::CleanupClass()
{
    UnregisterRendererAnimationBindings();
    // The ID is looked up again rather than trusted, since the object may have been destroyed
    // already.
    if (Object* go = Object::IDToPointer(s_IdentityTransformGameObjectID))
        DestroyObjectHighLevel(go);
    // Clearing the ID makes a later GetIdentityTransform build a new object instead of searching
    // for the old one.
    s_IdentityTransformGameObjectID = 0;
}

Transform* Renderer::GetIdentityTransform()
{
    // Holding an instance ID instead of a pointer lets a destroyed object be noticed: the lookup,
    // type check or transform query fails and a replacement is created below. The type check also
    // guards the static cast.
    Object* existing = s_IdentityTransformGameObjectID != 0 ? Object::IDToPointer(s_IdentityTransformGameObjectID) : nullptr;
    if (existing != nullptr && existing->Is(GameObject::GetTypeStatic()))
    {
        if (Transform* t = static_cast<GameObject*>(existing)->QueryTransform())
            return t;
    }
    GameObject& go = CreateGameObject("InternalIdentityTransform");
    go.SetHideFlags(125);
    s_IdentityTransformGameObjectID = go.GetInstanceID();
    return go.QueryTransform();
}

template<class TransferFunction>
void Renderer::Transfer(TransferFunction& transfer)
{
    // A field added here is copied in CopyStoredFieldsForClone and read in ReadFixedLayout too.
    Super::Transfer(transfer);
    // Tried after the base class has read its fields, so the stream stands at the first field of
    // Renderer. On failure nothing has been consumed and the field-by-field reads below take over.
    if constexpr (std::is_same_v<TransferFunction, SequentialBinaryRead>)
        if (ReadFixedLayout(transfer))
            return;

    // The member is an integer but is stored as a bool, so it passes through a local, and a
    // missing property keeps the old value.
    bool enabled = m_Enabled != 0;
    transfer.Transfer(enabled, "m_Enabled", kHideInEditorMask);
    if (transfer.IsReading() && transfer.DidReadLastProperty())
        m_Enabled = enabled ? 1 : 0;
    // Together with the enabled byte these make seven single bytes, which is why an alignment step
    // follows.
    for (const StoredFlagField& field : kStoredFlagFields)
        TransferFlagBits(transfer, m_RendererFlags, field);
    AlignTransfer(transfer);

    transfer.Transfer(m_RenderingLayerMask, "m_RenderingLayerMask");
    transfer.Transfer(m_RendererPriority, "m_RendererPriority");
    transfer.Transfer(m_LightmapIndex, "m_LightmapIndex", 0x800001);
    transfer.Transfer(m_LightmapIndexDynamic, "m_LightmapIndexDynamic", 0x800001);
    transfer.Transfer(m_LightmapST, "m_LightmapTilingOffset", 0x800001);
    transfer.Transfer(m_LightmapSTDynamic, "m_LightmapTilingOffsetDynamic", 0x800001);

    // Material slots are kept by instance ID until the material system exists.
    // A renderer has few: those pass through here without a heap block.
    MaterialSlot fewSlots[4];
    dynamic_array<MaterialSlot> materials(kMemTempAlloc);
    materials.assign_external(fewSlots, fewSlots + 4);
    // The array borrows the four stack slots as its room but has to start empty; a larger material
    // list outgrows them and uses the temporary allocator.
    materials.resize_uninitialized(0);
    // Reading leaves the list empty for the transfer to fill. Other transfers, remapping included,
    // need the current IDs in it.
    if (!transfer.IsReading())
    {
        materials.resize_uninitialized(m_Materials.size());
        for (size_t i = 0; i < m_Materials.size(); ++i)
            materials[i].instanceID = m_Materials[i];
    }
    transfer.Transfer(materials, "m_Materials");
    // A remap transfer does not count as reading, yet it may have rewritten the IDs in the
    // temporary list, so that case must be copied back too or the new IDs would be lost.
    if ((transfer.IsReading() && transfer.DidReadLastProperty()) || transfer.IsRemapPPtrTransfer())
    {
        m_Materials.resize_uninitialized(materials.size());
        for (size_t i = 0; i < materials.size(); ++i)
            m_Materials[i] = materials[i].instanceID;
    }
    AlignTransfer(transfer);

    transfer.Transfer(m_StaticBatchInfo, "m_StaticBatchInfo", kHideInEditorMask);
    transfer.Transfer(m_StaticBatchRoot, "m_StaticBatchRoot", kHideInEditorMask);
    transfer.Transfer(m_ProbeAnchor, "m_ProbeAnchor");
    transfer.Transfer(m_LightProbeVolumeOverride, "m_LightProbeVolumeOverride");
    AlignTransfer(transfer);

    transfer.Transfer(m_SortingLayerID, "m_SortingLayerID", 0x800001);
    transfer.Transfer(m_SortingLayer, "m_SortingLayer", kHideInEditorMask);
    transfer.Transfer(m_SortingOrder, "m_SortingOrder", kHideInEditorMask);
    AlignTransfer(transfer);
}

// Field for field what Transfer reads, straight from the block that holds the
// rest of the object; false (nothing read) when the block does not hold it all or
// the bytes do not make a whole renderer: Transfer's own reads then take them.
bool Renderer::ReadFixedLayout(SequentialBinaryRead& transfer)
{
    using Fixed = SequentialBinaryRead::Fixed;
    // All takes come first and no member is assigned until every one has succeeded, so a failure
    // part way leaves the renderer untouched. Each take is guarded by the one before, and a null
    // or -1 carries through to the final test.
    Fixed in(transfer);
    if (!in.Ok())
        return false;
    // Enabled and the six flag bytes; the masks, mesh-layer numbers and lightmap
    // values; the material slots; static batch and three references; sorting.
    const uint8_t* flags = in.Take(7);
    // The 44 bytes are the layer mask at 0, the priority at 4, two 16-bit lightmap indices at 8
    // and 10, and two four-float tilings at 12 and 28: 4 + 4 + 2 + 2 + 16 + 16.
    const uint8_t* values = flags != nullptr && in.Align() ? in.Take(44) : nullptr;
    const int32_t materialCount = values != nullptr ? in.TakeCount(Fixed::kRefBytes) : -1;
    const uint8_t* materials = materialCount >= 0 ? in.Take(size_t(materialCount) * Fixed::kRefBytes) : nullptr;
    // Four bytes hold the two 16-bit batch numbers, followed by the batch root, probe anchor and
    // light probe volume references.
    const uint8_t* batch = materials != nullptr && in.Align() ? in.Take(4 + 3 * Fixed::kRefBytes) : nullptr;
    // Eight bytes: a 32-bit layer ID, then layer and order at 16 bits each.
    const uint8_t* sorting = batch != nullptr && in.Align() ? in.Take(8) : nullptr;
    if (sorting == nullptr || !in.Align())
        return false;

    // References resolve in the order Transfer resolves them.
    m_Enabled = Fixed::BoolAt(flags, 0) ? 1 : 0;
    // Built up in a local that starts from the present word, so bits that no stored field covers
    // survive the load.
    uint32_t word = m_RendererFlags;
    for (size_t i = 0; i < std::size(kStoredFlagFields); ++i)
        word = WithFlagBits(word, kStoredFlagFields[i], flags[1 + i]);
    m_RendererFlags = word;
    m_RenderingLayerMask = Fixed::At<uint32_t>(values, 0);
    m_RendererPriority = Fixed::At<int32_t>(values, 4);
    m_LightmapIndex = Fixed::At<uint16_t>(values, 8);
    m_LightmapIndexDynamic = Fixed::At<uint16_t>(values, 10);
    m_LightmapST = Vector4f(Fixed::At<float>(values, 12), Fixed::At<float>(values, 16), Fixed::At<float>(values, 20),
        Fixed::At<float>(values, 24));
    m_LightmapSTDynamic = Vector4f(Fixed::At<float>(values, 28), Fixed::At<float>(values, 32),
        Fixed::At<float>(values, 36), Fixed::At<float>(values, 40));
    // Resizing waits until the whole layout has been accepted, because the old material list would
    // otherwise be lost on a failed attempt.
    m_Materials.resize_uninitialized(size_t(materialCount));
    for (int32_t i = 0; i < materialCount; ++i)
        m_Materials[size_t(i)] = in.RefAt(materials, size_t(i) * Fixed::kRefBytes);
    m_StaticBatchInfo.firstSubMesh = Fixed::At<uint16_t>(batch, 0);
    m_StaticBatchInfo.subMeshCount = Fixed::At<uint16_t>(batch, 2);
    m_StaticBatchRoot.SetInstanceID(in.RefAt(batch, 4));
    m_ProbeAnchor.SetInstanceID(in.RefAt(batch, 4 + Fixed::kRefBytes));
    m_LightProbeVolumeOverride.SetInstanceID(in.RefAt(batch, 4 + 2 * Fixed::kRefBytes));
    m_SortingLayerID = Fixed::At<int32_t>(sorting, 0);
    m_SortingLayer = Fixed::At<int16_t>(sorting, 4);
    m_SortingOrder = Fixed::At<int16_t>(sorting, 6);
    // Reached on success alone; the early returns above leave without committing, which is what
    // allows Transfer to read the same bytes itself.
    in.Commit();
    return true;
}

namespace
{
template<class T>
void CopyRendererReference(PPtr<T>& to, const PPtr<T>& from, GenerateIDFunctor& remap)
{
    // The ID goes through the remap instead of being copied raw, as a clone's references may have
    // to name other objects than the source's do.
    to.SetInstanceID(RemapCloneReference(remap, from.GetInstanceID()));
}
}

// Field for field what Transfer writes and reads (keep the two in step).
void Renderer::CopyStoredFieldsForClone(const Renderer& source, GenerateIDFunctor& remap)
{
    // Normalised to 0 or 1, the same result a bool written and read back would give.
    m_Enabled = source.m_Enabled != 0 ? 1 : 0;
    // A write and a read of each packed field's byte leave the source's bits
    // under the field's mask (each field fits its byte): all fields at once.
    static_assert(std::all_of(std::begin(kStoredFlagFields), std::end(kStoredFlagFields),
        [](const StoredFlagField& field) { return (field.mask >> field.shift) <= 0xFFu; }));
    // Stored bits come from the source and the rest stay with this object, so state kept in
    // unstored bits does not leak from the source into its clone.
    m_RendererFlags = (m_RendererFlags & ~StoredFlagBits()) | (source.m_RendererFlags & StoredFlagBits());

    m_RenderingLayerMask = source.m_RenderingLayerMask;
    m_RendererPriority = source.m_RendererPriority;
    m_LightmapIndex = source.m_LightmapIndex;
    m_LightmapIndexDynamic = source.m_LightmapIndexDynamic;
    m_LightmapST = source.m_LightmapST;
    m_LightmapSTDynamic = source.m_LightmapSTDynamic;

    m_Materials.resize_uninitialized(source.m_Materials.size());
    // Materials are references as well, so each ID is remapped like the single references below.
    for (size_t i = 0; i < source.m_Materials.size(); ++i)
        m_Materials[i] = RemapCloneReference(remap, source.m_Materials[i]);

    m_StaticBatchInfo = source.m_StaticBatchInfo;
    CopyRendererReference(m_StaticBatchRoot, source.m_StaticBatchRoot, remap);
    CopyRendererReference(m_ProbeAnchor, source.m_ProbeAnchor, remap);
    CopyRendererReference(m_LightProbeVolumeOverride, source.m_LightProbeVolumeOverride, remap);

    // The sorting fingerprint is not copied: it is derived, and the awake path recomputes it
    // through UpdateSortingKey.
    m_SortingLayerID = source.m_SortingLayerID;
    m_SortingLayer = source.m_SortingLayer;
    m_SortingOrder = source.m_SortingOrder;
}

IMPLEMENT_OBJECT_SERIALIZE(Renderer)
INSTANTIATE_OBJECT_TRANSFER(Renderer)
void Renderer::BuildTypeTree(TypeTreeBuilder& transfer) { BuildTypeTreeOfObject(*this, transfer); }
void Renderer::ReadSafeBinary(SafeBinaryRead& transfer) { ReadSafeBinaryOfObject(*this, transfer); }

namespace
{
// At most one batch is registered at a time; AwakeFromLoad, Deactivate and CleanupBeforeDestroy
// find it through this pointer.
RendererSceneJoinBatch* s_OpenJoinBatch = nullptr;
// At most this many renderers join together: they and their game objects stay
// in the nearest cache through the steps of the join.
const size_t kJoinedTogether = 32;
}

RendererSceneJoinBatch::RendererSceneJoinBatch(MemLabelId label) : m_Waiting(label)
{
    // A batch made while another is registered returns unopened, so renderers go on collecting in
    // the outer one.
    if (s_OpenJoinBatch != nullptr)
        return;
    s_OpenJoinBatch = this;
    m_Open = true;
}

void RendererSceneJoinBatch::Join()
{
    if (!m_Open)
        return;
    // Still the open batch while joining, so that a renderer leaving is noted,
    // but renderers woken meanwhile join in their own awake.
    m_Open = false;
    // Runs of renderers that join now, of one type, go together; the others
    // (left the batch, in the scene by now, not belonging, or the scene locked)
    // finish their awake one by one, in their place.
    Renderer* const* w = m_Waiting.data();
    // Pointer and count stay valid through the loop: with m_Open false, AwakeFromLoad adds nothing
    // to the list, and a renderer that leaves is nulled in place, not erased.
    const size_t n = m_Waiting.size();
    RendererScene* scene = GetRendererScenePtr();
    const bool unlocked = scene != nullptr && !scene->IsLocked();
    for (size_t i = 0; i < n;)
    {
        // A null marks a renderer that was deactivated or destroyed after it was queued, possibly
        // by code run while earlier ones joined.
        if (w[i] == nullptr)
        {
            ++i;
            continue;
        }
        const uint32_t type = w[i]->GetRendererType();
        size_t j = i;
        // Membership is tested just before each run is joined and not when the renderer was
        // queued, since it may have changed in between. Seventy matching renderers in a row go as
        // runs of 32, 32 and 6.
        while (j < n && j - i < kJoinedTogether && unlocked && w[j] != nullptr && w[j]->GetRendererType() == type &&
               !w[j]->IsInScene() && BelongsInScene(*w[j]))
            ++j;
        // An empty run means the first renderer failed a condition; joining it singly moves i on,
        // so the loop always advances.
        if (j == i)
            w[i++]->JoinSceneAfterAwake(m_Mode);
        else
        {
            Renderer::JoinSceneAfterAwakeTogether(w + i, j - i, m_Mode);
            i = j;
        }
    }
    m_Waiting.clear();
    // Unregistered last, so that until the list has been emptied a leaving renderer can still be
    // struck from it.
    s_OpenJoinBatch = nullptr;
}

void Renderer::LeaveSceneJoinBatch()
{
    // Callers must have checked that a batch is registered. Entries are nulled and not removed
    // because Join may be walking the list at this moment.
    for (Renderer*& w : s_OpenJoinBatch->m_Waiting)
        if (w == this)
            w = nullptr;
}

void Renderer::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Derived types' bound sources (mesh, sprite) are in place once loaded.
    UpdateLocalAABB();
    // The manager takes renderers only while it collects them.
    TextureStreamingManager& streaming = GetTextureStreamingManager();
    if (m_GameObject != nullptr && streaming.IsCollected())
        streaming.AddRenderer(this);
    RendererSceneJoinBatch* batch = s_OpenJoinBatch;
    // One batch carries a single awake mode, set by the first renderer in it. A renderer with a
    // different mode, or one already in the scene, finishes its awake at once.
    if (batch != nullptr && batch->m_Open && !IsInScene() && (batch->m_Waiting.empty() || batch->m_Mode == mode))
    {
        batch->m_Mode = mode;
        batch->m_Waiting.push_back(this);
    }
    else
        JoinSceneAfterAwake(mode);
}

void Renderer::JoinSceneAfterAwake(AwakeFromLoadMode mode)
{
    // Remembered before the refresh, because EndAwakeInScene must tell a renderer that stayed in
    // the scene from one that has just joined.
    const bool wasInScene = IsInScene();
    // RegisterInScene sets this only when it gets a handle, so a 1 left from an earlier join would
    // wrongly suppress the change mark for a renderer that stayed.
    m_MarkedChangedOnJoin = 0;
    RefreshSceneState((mode & 8) != 0);
    // A renderer that is unwanted, or whose addition was deferred by a locked scene, has no entry
    // yet and stops here.
    if (IsInScene())
        EndAwakeInScene(wasInScene);
}

Transform* Renderer::GetProbeAnchor() const { return m_ProbeAnchor; }
void Renderer::SetProbeAnchor(Transform* anchor) { m_ProbeAnchor = anchor; }

void Renderer::RegisterProbeAnchor()
{
    const int32_t anchorID = m_ProbeAnchor.GetInstanceID();
    if (anchorID == 0)
        return;
    if (ReflectionProbeAnchorManager* anchors = GetReflectionProbeAnchorManagerPtr())
    {
        // The ID is recorded only when a manager really took it, so ReleaseProbeAnchor removes
        // exactly what was added.
        anchors->AddAnchor(anchorID);
        m_RegisteredProbeAnchor = anchorID;
    }
}

void Renderer::ReleaseProbeAnchor()
{
    // The ID registered, not the current field: a load may have replaced it since.
    const int32_t anchorID = m_RegisteredProbeAnchor;
    // Zeroed before the removal, which makes a second release do nothing and keeps additions and
    // removals paired.
    m_RegisteredProbeAnchor = 0;
    if (anchorID == 0)
        return;
    if (ReflectionProbeAnchorManager* anchors = GetReflectionProbeAnchorManagerPtr())
        anchors->RemoveAnchor(anchorID);
}

void Renderer::CleanupBeforeDestroy()
{
    // The batch list, the scene and the scene's pending additions can each hold a pointer to this
    // renderer, and so can the streaming manager; all must let go before it is destroyed.
    if (s_OpenJoinBatch != nullptr)
        LeaveSceneJoinBatch();
    if (IsInScene())
        UnregisterFromScene();
    else if (RendererScene* scene = GetRendererScenePtr())
        scene->CancelPendingAddition(this);
    GetTextureStreamingManager().RemoveRenderer(this);
    Super::CleanupBeforeDestroy();
}

void Renderer::UseSharedTransformUpdate(uint32_t rendererType)
{
    // The registration with the update manager does not happen here but when the first renderer of
    // the type joins.
    if (rendererType < kRendererTypeCount)
        s_SharedTransformUpdateTypes |= 1u << rendererType;
}

void Renderer::UpdateSceneRegistration()
{
    // Compares the wanted state with the actual one and acts only on a difference, so it may be
    // called after any change, or twice in a row, without joining or leaving again.
    const bool wanted = BelongsInScene(*this);
    if (wanted && !IsInScene())
        RegisterInScene();
    else if (!wanted && IsInScene())
        UnregisterFromScene();
}

void Renderer::RefreshSceneState(bool force)
{
    // Comes first because it may give or take the handle that the entry update below depends on.
    UpdateSceneRegistration();
    UpdateSortingKey(force);
    if (IsInScene())
    {
        SceneNode& node = GetRendererScene().GetNode(m_SceneHandle);
        // The two-bit field has to be cleared before the new mode is put in: mode 2 over an old
        // mode 1 would otherwise read as 3.
        node.flags = (node.flags & ~(3u << kSceneNodeShadowCastingShift)) | (uint32_t(GetCastShadows()) << kSceneNodeShadowCastingShift);
        node.dynamicOccludee = (m_RendererFlags & kRendererDynamicOccludeeBit) != 0 ? 1 : 0;
    }
}

inline void Renderer::WriteJoinedSceneNode(SceneNode& node)
{
    // Assigned whole, not merged, as the entry is new to this renderer and whatever the slot held
    // must not carry over. Later changes are made bit by bit in RefreshSceneState,
    // SupportedMessagesDidChange and SetCastShadows.
    node.flags = (HandlesWillRenderObject(*this) ? kSceneNodeWillRenderObject : 0u) |
                 (uint32_t(GetCastShadows()) << kSceneNodeShadowCastingShift);
    node.dynamicOccludee = (m_RendererFlags & kRendererDynamicOccludeeBit) != 0 ? 1 : 0;
    node.lodDataIndex = 0;
    node.lodMask = 0;
    // Its bounds are written by the type's transform update before it is next culled.
    m_TransformInfo.transformUpdateIndex = 0xFFFFFFFFu;
}

// Needs the handle, the entry and m_MarkedChangedOnJoin set beforehand. Types without the shared
// update, or renderers the manager did not mark, get their matrix and bounds here at once because
// no later pass is certain to supply them.
inline void Renderer::FinishSceneJoin(RendererScene& scene, bool sharedUpdate)
{
    // Marked changed, a renderer of the shared update gets its world data and
    // bounds entry from that update, which runs before anything culls or draws
    // it (its bounds may still change before then: a clone's filter hands it
    // the mesh after it has joined).
    if (m_MarkedChangedOnJoin == 0 || !sharedUpdate)
        UpdateRendererTransform(*this, &scene, 0xFFFFFFFFu);
    // Most renderers have no anchor: no call for them.
    if (m_ProbeAnchor.GetInstanceID() != 0)
        RegisterProbeAnchor();
    // Runs last, when handle, scene entry and probe anchor are all in place.
    AddToScene();
}

inline void Renderer::EndAwakeInScene(bool wasInScene)
{
    // A load may have changed the anchor of a renderer that stayed in the scene.
    if (m_RegisteredProbeAnchor != m_ProbeAnchor.GetInstanceID())
    {
        // The old anchor is released by its recorded ID before the new one is added; in the other
        // order registering would overwrite that ID and the old anchor could not be removed.
        ReleaseProbeAnchor();
        RegisterProbeAnchor();
    }
    // Joining the scene just now marked it changed already.
    if (wasInScene || m_MarkedChangedOnJoin == 0)
        MarkTransformChanged();
}

void Renderer::RegisterInScene()
{
    RendererScene& scene = GetRendererScene();
    m_SceneHandle = scene.AddRenderer(this);
    if (m_SceneHandle == kInvalidSceneHandle)
        return;  // deferred: the scene refreshes the renderer once it is unlocked
    WriteJoinedSceneNode(scene.GetNode(m_SceneHandle));
    const uint32_t type = GetRendererType();
    // The type has to be known to the manager before one of its renderers is added.
    EnsureTransformUpdateRegistered(type);
    RendererUpdateManager* manager = GetRendererUpdateManagerPtr();
    // Stays 0 without a manager, and FinishSceneJoin then computes the transform directly.
    m_MarkedChangedOnJoin = manager != nullptr && manager->AddRenderer(*this) ? 1 : 0;
    FinishSceneJoin(scene, UsesSharedTransformUpdate(type));
}

void Renderer::JoinSceneAfterAwakeTogether(Renderer* const* renderers, size_t count, AwakeFromLoadMode mode)
{
    // The upper limit protects the fixed array of marks below. Callers must also pass renderers of
    // a single type that are outside the scene and belong in it, with the scene unlocked, as Join
    // checks.
    if (count == 0 || count > kJoinedTogether)
        return;
    // What RegisterInScene does for each, step by step over all of them.
    RendererScene& scene = GetRendererScene();
    // The returned handle is that of the first renderer and the others follow consecutively: with
    // first = 100 and three renderers, they get 100, 101 and 102.
    const SceneHandle first = scene.AddRenderers(renderers, count);
    const uint32_t type = renderers[0]->GetRendererType();
    for (size_t i = 0; i < count; ++i)
    {
        Renderer& r = *renderers[i];
        r.m_MarkedChangedOnJoin = 0;
        r.m_SceneHandle = SceneHandle(first + SceneHandle(i));
        r.WriteJoinedSceneNode(scene.GetNode(r.m_SceneHandle));
    }
    EnsureTransformUpdateRegistered(type);
    // Zeroed so that without a manager each renderer counts as unmarked and is updated directly in
    // FinishSceneJoin.
    uint8_t marked[kJoinedTogether] = {};
    if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())
        manager->AddRenderers(renderers, count, marked);
    const bool sharedUpdate = UsesSharedTransformUpdate(type);
    for (size_t i = 0; i < count; ++i)
    {
        Renderer& r = *renderers[i];
        r.m_MarkedChangedOnJoin = marked[i];
        r.FinishSceneJoin(scene, sharedUpdate);
        // The rest of RefreshSceneState and of the awake; the scene entry's
        // mirrored fields were just written.
        r.UpdateSortingKey((mode & 8) != 0);
        // These renderers were all outside the scene, so false is passed and those the manager
        // already marked are not marked twice.
        r.EndAwakeInScene(false);
    }
}

void Renderer::UnregisterFromScene()
{
    // Done while the handle is still set, before the scene entry goes.
    if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())
        manager->RemoveRenderer(*this);
    // Kept in a local because the member is cleared below while the visibility test still needs
    // the old value.
    const SceneHandle handle = m_SceneHandle;
    RendererScene* scene = GetRendererScenePtr();
    // Only this renderer's own entry goes.
    if (scene != nullptr && handle >= 0 && uint32_t(handle) < scene->GetCount() &&
        scene->GetNode(handle).renderer == static_cast<BaseRenderer*>(this))
        scene->RemoveRenderer(handle);
    // Cleared before BecameInvisible, so scripts and callbacks that react to it find the renderer
    // already out of the scene.
    m_SceneHandle = kInvalidSceneHandle;
    if (m_VisibleInScene != 0 && handle >= 0)
        BecameInvisible();
    // Balances the anchor registration made on joining; the next join registers it again.
    ReleaseProbeAnchor();
    RemoveFromScene();
}

void Renderer::BecameVisible()
{
    // Set before anyone is told, so listeners see the new state. Event callbacks run ahead of the
    // game object's message here, and BecameInvisible uses the reverse order.
    m_VisibleInScene = 1;
    InvokeEventCallbacks(this, 0);
    SendToGameObject(*this, kBecameVisible);
}

void Renderer::BecameInvisible()
{
    m_VisibleInScene = 0;
    SendToGameObject(*this, kBecameInvisible);
    InvokeEventCallbacks(this, 1);
}

void Renderer::Deactivate(int mode)
{
    Super::Deactivate(mode);
    if (s_OpenJoinBatch != nullptr)
        LeaveSceneJoinBatch();
    // In the scene or waiting to be added to it are separate states: the first has an entry to
    // remove, the second only a pending request, which would otherwise add a deactivated renderer
    // once the scene unlocks.
    if (IsInScene())
        UnregisterFromScene();
    else if (RendererScene* scene = GetRendererScenePtr())
        scene->CancelPendingAddition(this);
    ResetRendererSortingGroups(*this);
}

void Renderer::SupportedMessagesDidChange(uint32_t mask)
{
    Super::SupportedMessagesDidChange(mask);
    if (!IsInScene())
        return;
    SceneNode& node = GetRendererScene().GetNode(m_SceneHandle);
    // The answer is cached as a bit in the scene entry. Renderers outside the scene need no
    // update, since WriteJoinedSceneNode works it out when they join.
    node.flags = HandlesWillRenderObject(*this) ? (node.flags | kSceneNodeWillRenderObject)
                                                : (node.flags & ~kSceneNodeWillRenderObject);
}

void Renderer::MarkTransformChanged()
{
    // Nothing is lost by ignoring a renderer outside the scene: joining either marks it or
    // computes its transform.
    if (!IsInScene())
        return;
    if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())
        manager->MarkRendererDirty(*this);
}

void Renderer::CheckConsistency()
{
    Super::CheckConsistency();
    const uint16_t materialCount = uint16_t(m_Materials.size() & 0xFFFFu);
    // A batch may not claim more sub-meshes than there are material slots: with 5 sub-meshes and 3
    // materials the count becomes 3. At zero the renderer counts as not batched.
    if (m_StaticBatchInfo.subMeshCount > materialCount)
        m_StaticBatchInfo.subMeshCount = materialCount;
}

void Renderer::ResetFromContext()
{
    Super::ResetFromContext();
    // Leaves a single slot: a longer list is cut to its first material, and an empty one gains a
    // slot with ID 0.
    SetMaterialCount(1);
    m_SortingLayerID = 0;
    m_SortingOrder = 0;
    m_SortingLayer = 0;
    // The fields above are assigned directly, not through their setters, so the key is refreshed
    // once for all of them.
    UpdateSortingKey(false);
}

void Renderer::SetEnabled(bool enabled)
{
    if ((m_Enabled != 0) == enabled)
        return;
    m_Enabled = enabled ? 1 : 0;
    // Switching may join or leave the scene right away, though an enabled renderer still stays out
    // if its game object is inactive or its type is switched off.
    UpdateSceneRegistration();
}

int Renderer::GetLayer() const
{
    return m_GameObject != nullptr ? int(m_GameObject->GetLayer()) : 0;
}

namespace
{
bool CheckMaterialIndex(const Renderer& renderer, int index)
{
    if (index >= 0 && index < renderer.GetMaterialCount())
        return true;
    ErrorStringObject(FormatText("Material index %d is out of range: the renderer has %d materials.", index,
        renderer.GetMaterialCount()).c_str(), &renderer);
    return false;
}
}

int32_t Renderer::GetMaterialID(int index) const
{
    return CheckMaterialIndex(*this, index) ? m_Materials[size_t(index)] : 0;
}

void Renderer::SetMaterial(int32_t instanceID, int index)
{
    if (!CheckMaterialIndex(*this, index))
        return;
    m_Materials[size_t(index)] = instanceID;
    // A different material can mean different textures, so the streaming manager is told about it.
    GetTextureStreamingManager().OnRendererTexturesChanged(this);
}

Material* Renderer::GetMaterialInstance(int index)
{
    if (index < 0)
        return nullptr;
    Material* current = nullptr;
    // The index is tested before GetMaterialID is called, because that logs an error for a slot
    // past the end, which is an allowed request here.
    if (index < GetMaterialCount())
        current = dynamic_cast<Material*>(Object::IDToPointer(GetMaterialID(index)));
    Material* instance = Material::GetInstanceForRenderer(current, GetInstanceID());
    // The slot already holds this renderer's own instance, so nothing is written and the streaming
    // manager is not disturbed.
    if (instance == nullptr || (instance == current && index < GetMaterialCount()))
        return instance;
    // Asking past the end grows the list: with one material and index 3 there are four slots
    // afterwards, and slots 1 and 2 hold ID 0.
    if (index >= GetMaterialCount())
        SetMaterialCount(index + 1);
    SetMaterial(instance->GetInstanceID(), index);
    return instance;
}

void Renderer::SetMaterialCount(int count)
{
    if (count < 0 || size_t(count) == m_Materials.size())
        return;
    const size_t old = m_Materials.size();
    m_Materials.resize_uninitialized(size_t(count));
    // The resize leaves new slots with undefined contents, so they are set to 0, meaning no
    // material.
    for (size_t i = old; i < size_t(count); ++i)
        m_Materials[i] = 0;
    // An empty sheet array means no per-material sheet was ever set, and it is left empty;
    // otherwise it follows the material count.
    if (!m_MaterialPropertySheets.empty() && m_MaterialPropertySheets.size() != size_t(count))
    {
        // Sheets beyond the new count must be released before the array shrinks, as their pointers
        // are gone afterwards.
        for (size_t i = size_t(count); i < m_MaterialPropertySheets.size(); ++i)
            if (m_MaterialPropertySheets[i] != nullptr)
                m_MaterialPropertySheets[i]->Release();
        const size_t before = m_MaterialPropertySheets.size();
        m_MaterialPropertySheets.resize_uninitialized(size_t(count));
        // New entries must be null: the destructor and SetMaterialPropertySheet release whatever
        // non-null pointer they find.
        for (size_t i = before; i < size_t(count); ++i)
            m_MaterialPropertySheets[i] = nullptr;
    }
    GetTextureStreamingManager().OnRendererTexturesChanged(this);
    if (m_StaticBatchInfo.subMeshCount > m_Materials.size())
        m_StaticBatchInfo.subMeshCount = uint16_t(m_Materials.size());
    MarkTransformChanged();
}

void Renderer::SetMaterialPropertySheet(int index, ShaderPropertySheet* sheet)
{
    if (!CheckMaterialIndex(*this, index))
        return;
    if (m_MaterialPropertySheets.size() != m_Materials.size())
    {
        const size_t before = m_MaterialPropertySheets.size();
        m_MaterialPropertySheets.resize_uninitialized(m_Materials.size());
        // The slot's old pointer is tested and released below, so fresh entries cannot be left
        // uninitialised.
        for (size_t i = before; i < m_MaterialPropertySheets.size(); ++i)
            m_MaterialPropertySheets[i] = nullptr;
    }
    ShaderPropertySheet*& slot = m_MaterialPropertySheets[size_t(index)];
    // Retained before the old sheet is released, in case both are the same: a count of 1 goes to 2
    // and back to 1, where the other order would drop it to 0 and free the sheet in use.
    if (sheet != nullptr)
        sheet->Retain();
    if (slot != nullptr)
        slot->Release();
    slot = sheet;
}

const ShaderPropertySheet* Renderer::GetMaterialPropertySheet(int index) const
{
    // Unlike the setter it logs nothing, because a renderer without per-material sheets has an
    // empty array and null is the ordinary answer.
    return index >= 0 && size_t(index) < m_MaterialPropertySheets.size() ? m_MaterialPropertySheets[size_t(index)] : nullptr;
}

void Renderer::SetTypeRenderingSwitch(bool on)
{
    if ((m_TypeRenderingSwitch != 0) == on)
        return;
    m_TypeRenderingSwitch = on ? 1 : 0;
    UpdateSceneRegistration();
}

Transform* Renderer::GetTransformForRendering() const
{
    // A sub-mesh count of zero means not batched, and the renderer's own transform applies. A
    // batched one is placed by the batch root, or by the shared identity transform when there is
    // no root, so its own transform is then left out.
    if (m_StaticBatchInfo.subMeshCount == 0)
        return m_GameObject != nullptr ? m_GameObject->QueryTransform() : nullptr;
    if (Transform* root = m_StaticBatchRoot.Get())
        return root;
    return GetIdentityTransform();
}

Matrix4x4f Renderer::GetRenderingMatrix() const
{
    if (Transform* t = GetTransformForRendering())
        return t->GetLocalToWorldMatrix();
    // Reached when an unbatched renderer has no game object or no transform.
    Matrix4x4f identity;
    identity.SetIdentity();
    return identity;
}

void Renderer::UpdateTransformInfoFromTransform()
{
    Transform* t = GetTransformForRendering();
    if (t != nullptr)
    {
        // The scale flags come out of the same call as the matrix and are kept as the transform
        // type, so the two always describe the same state.
        uint8_t scaleFlags = 0;
        m_TransformInfo.worldMatrix = t->GetLocalToWorldMatrixAndScaleFlags(scaleFlags);
        m_TransformInfo.transformType = scaleFlags;
    }
    else
    {
        m_TransformInfo.worldMatrix.SetIdentity();
        m_TransformInfo.transformType = 0;
    }
    // Must follow the matrix assignment, since the world bounds are the local bounds taken through
    // that matrix.
    TransformAABB(m_TransformInfo.localAABB, m_TransformInfo.worldMatrix, m_TransformInfo.worldAABB);
}

void Renderer::UpdateTransformInfo()
{
    UpdateTransformInfoFromTransform();
}

const TransformInfo& Renderer::GetUpdatedTransformInfo()
{
    // Recomputes on every call. It touches neither the previous matrix nor the scene's bounds
    // entry, which UpdateRendererTransform looks after.
    UpdateTransformInfo();
    return m_TransformInfo;
}

void Renderer::SetLocalAABB(const AABB& bounds)
{
    m_TransformInfo.localAABB = bounds;
    // The world bounds are not changed here; they follow when the manager's next update reaches
    // the marked renderer.
    MarkTransformChanged();
}

void Renderer::SetStaticBatchInfo(uint16_t firstSubMesh, uint16_t subMeshCount)
{
    m_StaticBatchInfo.firstSubMesh = firstSubMesh;
    m_StaticBatchInfo.subMeshCount = subMeshCount;
}

void Renderer::ClearStaticBatchInfo()
{
    m_StaticBatchInfo = StaticBatchInfo();
    // With the count back at zero the renderer returns to its own transform, so its world matrix
    // and bounds are out of date.
    MarkTransformChanged();
}

void Renderer::SetStaticBatchRoot(Transform* root)
{
    m_StaticBatchRoot = PPtr<Transform>(root);
    MarkTransformChanged();
}

void Renderer::UpdateSortingKey(bool force)
{
    m_SortingFingerprint = ComputeSortingFingerprint(m_SortingLayer, m_SortingOrder);
    // The fingerprint is refreshed in either case; without force, the value 0xFFFFF in group slot
    // 0 ends the update there.
    if (!force && GetSortingGroupID(0) == 0xFFFFFu)
        return;
    UpdateSortingGroup();
}

void Renderer::UpdateSortingGroup()
{
    bool inGroup = false;
    // A renderer may sit in several sorting groups at once, and each is marked dirty because the
    // order inside it depends on this renderer's key. Only when no slot names a group is the group
    // data reset.
    for (int slot = 0; slot < GetSortingGroupSlotCount(); ++slot)
    {
        const uint32_t id = GetSortingGroupID(slot);
        if (id == kNoSortingGroup)
            continue;
        inGroup = true;
        if (SortingGroupManager* manager = GetSortingGroupManager())
            manager->MarkDirty(id);
    }
    if (!inGroup)
        ResetRendererSortingGroups(*this);
}

void Renderer::SetSortingOrder(int16_t order)
{
    if (order == m_SortingOrder)
        return;
    m_SortingOrder = order;
    UpdateSortingKey(false);
}

uint32_t Renderer::GetSortingLayerID() const
{
    // Looked up from the layer value, not taken from the stored ID, so the result follows the tag
    // manager's current layers; without a tag manager it is 0.
    const TagManager* tags = TagManagerInstancePtr();
    return tags != nullptr ? tags->SortingLayerIDFromValue(m_SortingLayer) : 0;
}

void Renderer::SetSortingLayerID(uint32_t uniqueID)
{
    const TagManager* found = TagManagerInstancePtr();
    // An unknown ID is logged and rejected before anything is assigned, so the old layer remains
    // in force.
    if (found == nullptr || !found->IsValidSortingLayerID(uniqueID))
    {
        ErrorStringObject("Invalid layer id. Please use the unique id of the layer (which is not the same as its index in the list).", this);
        return;
    }
    m_SortingLayerID = int32_t(uniqueID);
    // The ID and the value it maps to are stored as a pair; the fingerprint is computed from the
    // value.
    m_SortingLayer = int16_t(found->SortingLayerValueFromID(uniqueID));
    UpdateSortingKey(false);
}

void Renderer::SetCastShadows(int mode)
{
    // Only the low two bits of the mode count, so 5 is stored as 1. The same masked value goes
    // into the scene entry to keep both copies equal.
    m_RendererFlags = (m_RendererFlags & ~kRendererCastShadowsMask) | ((uint32_t(mode) & 3u) << kRendererCastShadowsShift);
    if (IsInScene())
    {
        SceneNode& node = GetRendererScene().GetNode(m_SceneHandle);
        node.flags = (node.flags & ~(3u << kSceneNodeShadowCastingShift)) | ((uint32_t(mode) & 3u) << kSceneNodeShadowCastingShift);
    }
}

void Renderer::SetReceiveShadows(bool receive)
{
    // Only the flags word changes, as the scene entry code here keeps no copy of this bit.
    if (receive)
        m_RendererFlags |= kRendererReceiveShadowsBit;
    else
        m_RendererFlags &= ~kRendererReceiveShadowsBit;
}
