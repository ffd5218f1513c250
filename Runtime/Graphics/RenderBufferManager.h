#pragma once
// The pool of temporary render textures and GPU buffers: what is given back is
// kept under its full descriptor, handed out again newest first, and destroyed
// after a number of frames nobody asked for it. One per process, main thread only.
#include <cstdint>
#include <unordered_map>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/RenderTexture.h"

class RenderBufferManager
{
public:
    // Creation flags of GetTempBufferBySize.
    enum : uint32_t
    {
        kCreateCube = 0x1,
        kCreateFromScript = 0x2,
        kCreateDepthSurfaceHint = 0x4,
        kCreateRandomWrite = 0x10,
        kCreate2DArray = 0x20,
        kCreateDynamicScale = 0x40,
        kCreateBindMS = 0x80,
        kCreateMipMap = 0x100,
        kCreateNoAutoMips = 0x200,
    };

    struct DescKey
    {
        uint8_t bytes[sizeof(RenderTextureDesc)];
        bool operator==(const DescKey& o) const;
    };

    struct Entry
    {
        Entry* prev = nullptr;
        Entry* next = nullptr;
        int32_t lastReleaseFrame = 0;
        int32_t instanceID = 0;
        GfxBuffer* buffer = nullptr;
        // A free texture entry sits in the ring of this key; others in the in-use list.
        bool isFree = false;
        DescKey ringKey;
    };
    struct BufferKey
    {
        uint64_t size;
        uint32_t target;
        uint32_t third;
        bool operator==(const BufferKey& o) const { return size == o.size && target == o.target && third == o.third; }
    };
    struct KeyHash
    {
        size_t operator()(const DescKey& k) const;
        size_t operator()(const BufferKey& k) const;
    };

    class Textures
    {
    public:
        ~Textures();
        // Null when sizes cannot be derived, for a cube that is not a square power
        // of two, or for fewer than one sample; the descriptor is updated in place.
        RenderTexture* GetTempBuffer(RenderTextureDesc& desc);
        RenderTexture* GetTempBufferBySize(int32_t width, int32_t height, uint32_t depthFormat, uint32_t colorFormat,
            uint32_t creationFlags, int32_t antiAliasing, uint32_t memoryless = 0, int32_t volumeDepth = 1);
        void ReleaseTempBuffer(RenderTexture* texture);
        void GarbageCollect(int32_t frameLimit);
        void CleanupAll();
        int32_t GetFreeCount() const;
        int32_t GetInUseCount() const;
        int32_t GetCreatedCount() const { return m_CreationCounter; }

    private:
        std::unordered_map<DescKey, Entry*, KeyHash> m_Free;  // key -> head (newest) of a ring
        Entry* m_InUse = nullptr;
        int32_t m_Frame = 0;
        int32_t m_CreationCounter = 0;
    };

    class Buffers
    {
    public:
        ~Buffers();
        GfxBuffer* GetTempBuffer(uint64_t size, uint32_t target, uint32_t third);
        void Release(GfxBuffer* buffer);
        void GarbageCollect(int32_t frameLimit);
        void CleanupAll();
        int32_t GetFreeCount() const;

    private:
        std::unordered_map<BufferKey, Entry*, KeyHash> m_Free;
        int32_t m_Frame = 0;
    };

    Textures& GetTextures() { return m_Textures; }
    Buffers& GetBuffers() { return m_Buffers; }
    void GarbageCollect(int32_t frameLimit);
    void CleanupAll();

private:
    Textures m_Textures;
    Buffers m_Buffers;
};

RenderBufferManager* GetRenderBufferManager();
void CreateRenderBufferManager();
// Cleans up what is pooled, then frees the manager.
void DestroyRenderBufferManager();
// Pixel size of the camera that sizes textures requested with sizes below 1;
// null (the default) when there is no current camera.
typedef bool (*RenderBufferCameraSizeFunc)(int32_t& width, int32_t& height);
void SetRenderBufferCameraSizeFunc(RenderBufferCameraSizeFunc func);
