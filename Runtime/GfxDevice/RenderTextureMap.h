#pragma once
// Render textures by the texture ID of their colour surface, so that code holding
// only an ID (a surface, a binding) finds the render texture behind it. Created at
// device start-up and freed with the main device.
#include <cstdint>
#include <map>
#include <mutex>

typedef uint32_t TextureID;
class Texture;

class RenderTextureMap
{
public:
    void Register(TextureID id, Texture* texture);
    void Unregister(TextureID id);
    // Null when no render texture has that ID.
    Texture* Find(TextureID id) const;
    size_t GetCount() const;

private:
    mutable std::mutex m_Mutex;
    std::map<TextureID, Texture*> m_Textures;
};

void CreateRenderTextureMap();
void DestroyRenderTextureMap();
// Null before start-up and after the main device is gone.
RenderTextureMap* GetRenderTextureMap();
