#include "Modules/SpriteMask/SpriteMask.h"

#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/TagManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(SpriteMask, kClassSpriteMask)
IMPLEMENT_OBJECT_SERIALIZE(SpriteMask)

namespace
{
// No sorting group: the group ID's 20 bits all ones, order in group 0.
constexpr uint64_t kNoGroupWord = uint64_t(0xFFFFF000u) << 32;
}

SpriteMask::SpriteMask(MemLabelId label, ObjectCreationMode mode) : Renderer(kRendererSpriteMask, label, mode)
{
    m_NodeSorting[0] = m_NodeSorting[1] = kNoGroupWord | SortingKey(0, 0);
}

SpriteMask::~SpriteMask() = default;

uint32_t SpriteMask::SortingKey(int32_t layerValue, int32_t order)
{
    return uint32_t(int64_t(layerValue) * 65536 + order - int64_t(0x7FFF8000)) ;
}

template<class TransferFunction>
void SpriteMask::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Sprite, "m_Sprite");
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
    transfer.Align();
    transfer.Transfer(m_SpriteSortPoint, "m_SpriteSortPoint", 0x800000);
    transfer.Align();
}

void SpriteMask::Reset()
{
    Super::Reset();
    m_Sprite = PPtr<Sprite>();
    m_MaskAlphaCutoff = 0.2f;
}

void SpriteMask::CheckConsistency()
{
    Super::CheckConsistency();
    m_MaskAlphaCutoff = std::isnan(m_MaskAlphaCutoff) ? 0.2f : std::clamp(m_MaskAlphaCutoff, 0.0f, 1.0f);
    if (m_SpriteSortPoint != 0 && m_SpriteSortPoint != 1)
        m_SpriteSortPoint = 0;
    ApplyRangeInvariant();
    RefreshNodeSorting();
}

void SpriteMask::ApplyRangeInvariant()
{
    m_BackSortingLayer = std::min(m_BackSortingLayer, m_FrontSortingLayer);
    if (m_BackSortingLayer >= m_FrontSortingLayer)
        m_BackSortingOrder = std::min(m_BackSortingOrder, m_FrontSortingOrder);
}

void SpriteMask::RefreshNodeSorting()
{
    ApplyRangeInvariant();
    const uint32_t front = m_IsCustomRangeActive ? SortingKey(m_FrontSortingLayer, m_FrontSortingOrder) : 0xFFFFFFFFu;
    const uint32_t back = m_IsCustomRangeActive ? SortingKey(m_BackSortingLayer, m_BackSortingOrder) : 0u;
    m_NodeSorting[1] = (m_NodeSorting[1] & 0xFFFFFFFF00000000ull) | front;
    m_NodeSorting[0] = (m_NodeSorting[0] & 0xFFFFFFFF00000000ull) | back;
}

void SpriteMask::SetSortingLayer(int node, int32_t uniqueID)
{
    TagManager* tags = TagManagerInstancePtr();
    if (tags == nullptr || !tags->IsValidSortingLayerID(uint32_t(uniqueID)))
    {
        ErrorStringMsg("Invalid layer id. Please use the unique id of the layer (which is not the same as its index in the list). UniqueID : %d Node : %d",
            uniqueID, node);
        return;
    }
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
    RefreshNodeSorting();
}

void SpriteMask::SetSortingOrder(int node, int16_t order)
{
    int16_t& field = node == 1 ? m_FrontSortingOrder : m_BackSortingOrder;
    if (field == order)
        return;
    field = order;
    RefreshNodeSorting();
}

void SpriteMask::SetCustomRangeActive(bool active)
{
    m_IsCustomRangeActive = active;
    RefreshNodeSorting();
}
