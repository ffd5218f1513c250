#pragma once
// SpriteAtlas: many sprites packed into shared textures. For each packed sprite
// it keeps, under the sprite's render-data key, where the sprite lies in the
// atlas texture; a sprite bound to the atlas draws from that instead of its own
// texture, so sprites of one atlas batch together.
#include <cstdint>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Graphics/Sprite.h"

struct SpriteAtlasData
{
    PPtr<Texture2D> texture;
    PPtr<Texture2D> alphaTexture;
    Rectf textureRect;
    Vector2f textureRectOffset;
    Vector2f atlasRectOffset;
    Vector4f uvTransform;
    float downscaleMultiplier = 1.0f;
    uint32_t settingsRaw = 0;

    static const char* GetTypeString() { return "SpriteAtlasData"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct SpriteRenderDataKeyHash
{
    uint32_t operator()(const SpriteRenderDataKey& key) const;
};

class SpriteAtlas : public NamedObject
{
    DECLARE_OBJECT_CLASS(SpriteAtlas, NamedObject)
public:
    typedef core::hash_map<SpriteRenderDataKey, SpriteAtlasData, SpriteRenderDataKeyHash> RenderDataMap;

    SpriteAtlas(MemLabelId label, ObjectCreationMode mode);
    ~SpriteAtlas() override;

    // The sprite's entry, or null when the atlas does not pack it.
    const SpriteAtlasData* FindRenderData(const Sprite& sprite) const;
    bool CanBindTo(const Sprite* sprite) const { return sprite != nullptr && FindRenderData(*sprite) != nullptr; }

    const core::string& GetTag() const { return m_Tag; }
    void SetTag(const char* tag) { m_Tag = tag; }
    bool IsVariant() const { return m_IsVariant; }
    // Adds a sprite: its entry (the first entry of a key is kept), its reference and name.
    void AddPackedSprite(const Sprite& sprite, const SpriteAtlasData& data);
    const RenderDataMap& GetRenderDataMap() const { return m_RenderDataMap; }
    const dynamic_array<PPtr<Sprite>>& GetPackedSprites() const { return m_PackedSprites; }
    const dynamic_array<core::string>& GetPackedSpriteNames() const { return m_PackedSpriteNamesToIndex; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    RenderDataMap m_RenderDataMap;
    dynamic_array<PPtr<Sprite>> m_PackedSprites;
    dynamic_array<core::string> m_PackedSpriteNamesToIndex;
    core::string m_Tag;
    bool m_IsVariant = false;
};
