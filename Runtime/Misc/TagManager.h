#pragma once
// TagManager: the names behind tag IDs, the 32 layers and the sorting layers.
#include <map>

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Core/Containers/String.h"

#include "Runtime/BaseClasses/GameManager.h"
typedef GlobalGameManager TagManagerBase;

struct SortingLayerEntry
{
    core::string name;
    uint32_t uniqueID = 0;
    uint8_t flags = 0; // not stored
};

enum : uint32_t
{
    kUntaggedTag = 0,
    kRespawnTag = 1,
    kFinishTag = 2,
    kEditorOnlyTag = 3,
    kMainCameraTag = 5,
    kPlayerTag = 6,
    kGameControllerTag = 7,
    kFirstUserTag = 20000,
    kLastUserTag = 30000,
    kNumLayers = 32,
    kFirstUserLayer = 8,
};

class TagManager : public TagManagerBase
{
    DECLARE_OBJECT_CLASS(TagManager, TagManagerBase)
public:
    TagManager(MemLabelId label, ObjectCreationMode mode);
    ~TagManager() override;

    void Reset() override;
    void BuildTypeTree(TypeTreeBuilder& transfer) override;
    void ReadSafeBinary(SafeBinaryRead& transfer) override;

    void RegisterDefaultTag(uint32_t tagID, const core::string& name);
    void RegisterDefaultLayer(uint32_t layerIndex, const core::string& name);

    const core::string& GetLayerName(uint32_t layerIndex) const;
    // Tag ID of a name, or -1 when unknown; the name of a tag ID, empty when unknown.
    int64_t TagFromName(const core::string& name) const;
    core::string TagToName(uint32_t tagID) const;

    int SortingLayerValueFromID(uint32_t uniqueID) const;
    uint32_t SortingLayerIDFromValue(int value) const;
    uint32_t SortingLayerIDFromName(const core::string& name) const;
    bool IsValidSortingLayerID(uint32_t uniqueID) const;
    const dynamic_array<SortingLayerEntry>& GetSortingLayers() const { return m_SortingLayers; }
    int GetDefaultSortingLayerIndex() const { return m_DefaultSortingLayerIndex; }

    // Stored form, read: user tags in ID order, the 32 layer names, sorting
    // layers. Layers 0-7 always keep their built-in names.
    void ApplyStoredSettings(const dynamic_array<core::string>* tags, const dynamic_array<core::string>* layers,
        const dynamic_array<SortingLayerEntry>* sortingLayers);
    // Stored form, written.
    void CollectUserTags(dynamic_array<core::string>& out) const;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    void ClearAll();
    void FinishSortingLayers();

    std::map<core::string, uint32_t> m_TagNameToID;
    std::map<uint32_t, core::string> m_TagIDToName;
    std::map<core::string, uint32_t> m_LayerNameToIndex;
    core::string m_LayerNames[kNumLayers];
    dynamic_array<SortingLayerEntry> m_SortingLayers;
    int32_t m_DefaultSortingLayerIndex;
};

TagManager& TagManagerInstance();
TagManager* TagManagerInstancePtr();
