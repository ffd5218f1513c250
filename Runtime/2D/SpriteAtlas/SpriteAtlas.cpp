/*
 * Looks up, fills and serializes the table that leads from a sprite's render-data key to its place
 * in the atlas texture. One Transfer template serves reading, writing and reference remapping. The
 * hash map passes through a temporary array of pairs: writing and remapping fill the array from
 * the map, reading and remapping put the result back. A remapping pass visits only the fields that
 * hold references.
 */
#include "Runtime/2D/SpriteAtlas/SpriteAtlas.h"

#include <cstring>

#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(SpriteAtlas, kClassSpriteAtlas)
IMPLEMENT_OBJECT_SERIALIZE(SpriteAtlas)

uint32_t SpriteRenderDataKeyHash::operator()(const SpriteRenderDataKey& key) const
{
    // FNV-1a over the 24 key bytes.
    uint8_t bytes[24];
    // The two fields are copied into a packed buffer, so padding inside the key struct can never
    // reach the hash.
    std::memcpy(bytes, key.guid.data, 16);
    std::memcpy(bytes + 16, &key.localID, 8);
    uint32_t h = 2166136261u;
    for (uint8_t b : bytes)
        h = (h ^ b) * 16777619u;
    return h;
}

template<class TransferFunction>
void SpriteAtlasData::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(texture, "texture");
    transfer.Transfer(alphaTexture, "alphaTexture");
    // The rest are plain values without references, so a remapping pass skips them.
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(textureRect, "textureRect");
        transfer.Transfer(textureRectOffset, "textureRectOffset");
        transfer.Transfer(atlasRectOffset, "atlasRectOffset");
        transfer.Transfer(uvTransform, "uvTransform");
        transfer.Transfer(downscaleMultiplier, "downscaleMultiplier");
        transfer.Transfer(settingsRaw, "settingsRaw");
    }
}

namespace
{
// The map is stored as an array of (key, data) pairs in the map's order.
struct StoredAtlasEntry
{
    SpriteRenderDataKey first;
    SpriteAtlasData second;
    static const char* GetTypeString() { return "pair"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        if constexpr (!TransferFunction::IsRemapPPtrTransfer())
            transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

struct StoredAtlasMap
{
    // A reference to the caller's array: a read fills that array and a remap changes it in place.
    dynamic_array<StoredAtlasEntry>& entries;
    static const char* GetTypeString() { return "map"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.TransferSTLStyleArray(entries); }
};
} // namespace

SpriteAtlas::SpriteAtlas(MemLabelId label, ObjectCreationMode mode)
    : NamedObject(label, mode), m_RenderDataMap(label), m_PackedSprites(kMemDynamicArray),
      m_PackedSpriteNamesToIndex(kMemDynamicArray)
{
}

SpriteAtlas::~SpriteAtlas() = default;

const SpriteAtlasData* SpriteAtlas::FindRenderData(const Sprite& sprite) const
{
    // The returned pointer leads into the map's own storage, so don't keep it across a change to
    // the map.
    auto it = m_RenderDataMap.find(sprite.GetRenderDataKey());
    return it != m_RenderDataMap.end() ? &it->second : nullptr;
}

void SpriteAtlas::AddPackedSprite(const Sprite& sprite, const SpriteAtlasData& data)
{
    // A key already present keeps its data, yet the sprite and its name are still appended. Those
    // two lists therefore stay parallel to each other but can be longer than the map.
    m_RenderDataMap.try_emplace(sprite.GetRenderDataKey(), data);
    m_PackedSprites.push_back(PPtr<Sprite>(&sprite));
    m_PackedSpriteNamesToIndex.emplace_back(sprite.GetName());
}

template<class TransferFunction>
void SpriteAtlas::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_PackedSprites, "m_PackedSprites");
    transfer.Align();
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(m_PackedSpriteNamesToIndex, "m_PackedSpriteNamesToIndex");
        transfer.Align();
        transfer.Align();
    }
    // When reading, the array starts empty and is filled by the transfer below.
    dynamic_array<StoredAtlasEntry> entries(kMemTempAlloc);
    if constexpr (TransferFunction::IsWriting() || TransferFunction::IsRemapPPtrTransfer())
        for (const auto& entry : m_RenderDataMap)
            entries.push_back(StoredAtlasEntry{entry.first, entry.second});
    StoredAtlasMap stored{entries};
    transfer.Transfer(stored, "m_RenderDataMap");
    // The keys are already in the map here, so insert_or_assign is needed: try_emplace would keep
    // the old references. The tag and the variant flag hold no references, hence the early return.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        // Remapped references go back into the map.
        for (const StoredAtlasEntry& e : entries)
            m_RenderDataMap.insert_or_assign(e.first, e.second);
        return;
    }
    else
    {
        if constexpr (TransferFunction::IsReading())
        {
            // Read only when stored: a missing map keeps the current one.
            if (transfer.DidReadLastProperty())
            {
                m_RenderDataMap.clear();
                // A key stored twice keeps its first entry.
                for (const StoredAtlasEntry& e : entries)
                    m_RenderDataMap.try_emplace(e.first, e.second);
            }
        }
        transfer.Transfer(m_Tag, "m_Tag");
        transfer.Align();
        transfer.Transfer(m_IsVariant, "m_IsVariant");
        transfer.Align();
    }
}
