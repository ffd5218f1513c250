#include "Runtime/Misc/TagManager.h"

#include <type_traits>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(TagManager, kClassTagManager)

TagManager* TagManagerInstancePtr()
{
    return static_cast<TagManager*>(ManagerInstanceAt(kTagManager));
}

TagManager& TagManagerInstance()
{
    return *TagManagerInstancePtr();
}

TagManager::TagManager(MemLabelId label, ObjectCreationMode mode)
    : Super(label, mode)
    , m_SortingLayers(kMemDynamicArray)
    , m_DefaultSortingLayerIndex(0)
{
    Reset();
}

TagManager::~TagManager()
{
}

void TagManager::ClearAll()
{
    m_TagNameToID.clear();
    m_TagIDToName.clear();
    m_LayerNameToIndex.clear();
    for (core::string& name : m_LayerNames)
        name.clear();
    m_SortingLayers.clear();
}

void TagManager::Reset()
{
    Super::Reset();
    ClearAll();
    SortingLayerEntry def;
    def.name = "Default";
    def.uniqueID = 0;
    m_SortingLayers.push_back(def);
    m_DefaultSortingLayerIndex = 0;

    RegisterDefaultTag(kUntaggedTag, "Untagged");
    RegisterDefaultTag(kRespawnTag, "Respawn");
    RegisterDefaultTag(kFinishTag, "Finish");
    RegisterDefaultTag(kEditorOnlyTag, "EditorOnly");
    RegisterDefaultTag(kMainCameraTag, "MainCamera");
    RegisterDefaultTag(kGameControllerTag, "GameController");
    RegisterDefaultTag(kPlayerTag, "Player");

    RegisterDefaultLayer(0, "Default");
    RegisterDefaultLayer(1, "TransparentFX");
    RegisterDefaultLayer(2, "Ignore Raycast");
    RegisterDefaultLayer(4, "Water");
    RegisterDefaultLayer(5, "UI");
}

void TagManager::RegisterDefaultTag(uint32_t tagID, const core::string& name)
{
    if (!m_TagNameToID.emplace(name, tagID).second && !name.empty())
        ErrorStringObject(core::string("Default GameObject Tag: ") + name + " already registered", this);
    if (!m_TagIDToName.emplace(tagID, name).second)
        ErrorStringObject(core::string("Default GameObject Tag for name: ") + name + " already registered", this);
}

void TagManager::RegisterDefaultLayer(uint32_t layerIndex, const core::string& name)
{
    if (layerIndex >= kNumLayers)
        return;
    if (!m_LayerNameToIndex.emplace(name, layerIndex).second && !name.empty())
        ErrorStringObject(core::string("Default GameObject BitMask: ") + name + " already registered", this);
    if (!m_LayerNames[layerIndex].empty())
    {
        ErrorStringObject(core::string("Default GameObject BitMask for name: ") + name + " already registered", this);
        return;
    }
    m_LayerNames[layerIndex] = name;
}

const core::string& TagManager::GetLayerName(uint32_t layerIndex) const
{
    static const core::string s_Empty;
    if (layerIndex >= kNumLayers)
    {
        ErrorStringObject("Layer index out of bounds", this);
        return s_Empty;
    }
    return m_LayerNames[layerIndex];
}

int64_t TagManager::TagFromName(const core::string& name) const
{
    auto it = m_TagNameToID.find(name);
    return it == m_TagNameToID.end() ? -1 : int64_t(it->second);
}

core::string TagManager::TagToName(uint32_t tagID) const
{
    auto it = m_TagIDToName.find(tagID);
    return it == m_TagIDToName.end() ? core::string() : it->second;
}

int TagManager::SortingLayerValueFromID(uint32_t uniqueID) const
{
    if (uniqueID == 0)
        return 0;
    for (size_t i = 0; i < m_SortingLayers.size(); ++i)
        if (m_SortingLayers[i].uniqueID == uniqueID)
            return int(i) - m_DefaultSortingLayerIndex;
    return 0;
}

uint32_t TagManager::SortingLayerIDFromValue(int value) const
{
    const int64_t index = int64_t(value) + m_DefaultSortingLayerIndex;
    if (index < 0 || index >= int64_t(m_SortingLayers.size()))
        return 0;
    return m_SortingLayers[size_t(index)].uniqueID;
}

uint32_t TagManager::SortingLayerIDFromName(const core::string& name) const
{
    if (name.empty())
        return 0;
    for (const SortingLayerEntry& e : m_SortingLayers)
        if (e.name == name)
            return e.uniqueID;
    return 0;
}

bool TagManager::IsValidSortingLayerID(uint32_t uniqueID) const
{
    if (uniqueID == 0)
        return true;
    for (const SortingLayerEntry& e : m_SortingLayers)
        if (e.uniqueID == uniqueID)
            return true;
    return false;
}

void TagManager::FinishSortingLayers()
{
    bool hasDefault = false;
    for (const SortingLayerEntry& e : m_SortingLayers)
        hasDefault = hasDefault || e.uniqueID == 0;
    if (!hasDefault)
    {
        SortingLayerEntry def;
        def.name = "Default";
        m_SortingLayers.insert(m_SortingLayers.begin(), def);
    }
    m_DefaultSortingLayerIndex = 0;
    for (size_t i = 0; i < m_SortingLayers.size(); ++i)
    {
        if (m_SortingLayers[i].uniqueID == 0)
        {
            m_DefaultSortingLayerIndex = int32_t(i);
            break;
        }
    }
}

void TagManager::ApplyStoredSettings(const dynamic_array<core::string>* tags, const dynamic_array<core::string>* layers,
    const dynamic_array<SortingLayerEntry>* sortingLayers)
{
    Reset();
    if (tags != nullptr)
        for (size_t i = 0; i < tags->size(); ++i)
            RegisterDefaultTag(uint32_t(kFirstUserTag + i), (*tags)[i]);
    if (layers != nullptr)
    {
        const size_t count = std::min<size_t>(layers->size(), kNumLayers);
        for (size_t i = kFirstUserLayer; i < count; ++i)
            RegisterDefaultLayer(uint32_t(i), (*layers)[i]);
    }
    if (sortingLayers != nullptr)
    {
        m_SortingLayers.clear();
        for (const SortingLayerEntry& e : *sortingLayers)
        {
            SortingLayerEntry copy;
            copy.name = e.name;
            copy.uniqueID = e.uniqueID;
            m_SortingLayers.push_back(copy);
        }
    }
    FinishSortingLayers();
}

void TagManager::CollectUserTags(dynamic_array<core::string>& out) const
{
    for (auto it = m_TagIDToName.lower_bound(kFirstUserTag); it != m_TagIDToName.end() && it->first <= kLastUserTag; ++it)
        out.push_back(it->second);
}

namespace
{
struct StoredSortingLayer
{
    core::string name;
    uint32_t uniqueID = 0;

    static const char* GetTypeString() { return "SortingLayerEntry"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "name");
        transfer.Transfer(uniqueID, "uniqueID");
    }
};
}

template<class TransferFunction>
void TagManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        return; // no references
    }
    else
    {
        if constexpr (requires { transfer.DeclareVersion(2); })
            transfer.DeclareVersion(2);
        constexpr bool kTolerantRead = std::is_same_v<TransferFunction, SafeBinaryRead>;
        dynamic_array<core::string> tags(kMemTempAlloc);
        dynamic_array<core::string> layers(kMemTempAlloc);
        dynamic_array<StoredSortingLayer> sorting(kMemTempAlloc);
        if (!transfer.IsReading())
        {
            CollectUserTags(tags);
            for (const core::string& name : m_LayerNames)
                layers.push_back(name);
            for (const SortingLayerEntry& e : m_SortingLayers)
            {
                StoredSortingLayer stored;
                stored.name = e.name;
                stored.uniqueID = e.uniqueID;
                sorting.push_back(stored);
            }
        }
        // The tolerant reader leaves out what the stored data lacks.
        bool hasTags = true;
        bool hasLayers = true;
        bool oldLayerFields = false;
        transfer.Transfer(tags, "tags");
        if constexpr (kTolerantRead)
        {
            hasTags = transfer.DidReadLastProperty();
            oldLayerFields = transfer.StoredVersionAtMost(1);
        }
        // Version 1 kept each layer in a field of its own.
        bool oldLayerPresent[kNumLayers] = {};
        if (oldLayerFields)
        {
            if constexpr (kTolerantRead)
            {
                hasLayers = false;
                layers.resize_initialized(kNumLayers);
                for (uint32_t i = 0; i < kNumLayers; ++i)
                {
                    const core::string fieldName =
                        FormatText(i < kFirstUserLayer ? "Builtin Layer %d" : "User Layer %d", int(i));
                    transfer.Transfer(layers[i], fieldName.c_str());
                    oldLayerPresent[i] = transfer.DidReadLastProperty();
                }
            }
        }
        else
        {
            transfer.Transfer(layers, "layers");
            if constexpr (kTolerantRead)
                hasLayers = transfer.DidReadLastProperty();
        }
        transfer.Transfer(sorting, "m_SortingLayers");
        if (transfer.IsReading())
        {
            dynamic_array<SortingLayerEntry> entries(kMemTempAlloc);
            for (const StoredSortingLayer& stored : sorting)
            {
                SortingLayerEntry e;
                e.name = stored.name;
                e.uniqueID = stored.uniqueID;
                entries.push_back(e);
            }
            ApplyStoredSettings(hasTags ? &tags : nullptr, hasLayers ? &layers : nullptr, &entries);
            if (oldLayerFields)
                for (uint32_t i = kFirstUserLayer; i < kNumLayers; ++i)
                    if (oldLayerPresent[i])
                        RegisterDefaultLayer(i, layers[i]);
        }
    }
}

IMPLEMENT_OBJECT_SERIALIZE(TagManager)
void TagManager::BuildTypeTree(TypeTreeBuilder& transfer) { BuildTypeTreeOfObject(*this, transfer); }
void TagManager::ReadSafeBinary(SafeBinaryRead& transfer) { ReadSafeBinaryOfObject(*this, transfer); }
