#pragma once
// A whole companion file read into memory, and the group of companion files a
// serialized file keeps for the data its objects store outside themselves.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"

class ResourceImage
{
public:
    // Reads the whole file; logs "Resource image couldn't be loaded completely"
    // when the read fails (the buffer and its size remain, what was not read zeroed).
    explicit ResourceImage(const char* path);
    ~ResourceImage();
    ResourceImage(const ResourceImage&) = delete;
    ResourceImage& operator=(const ResourceImage&) = delete;

    const uint8_t* GetData() const { return m_Data; }
    uint32_t GetSize() const { return m_Size; }
    bool IsComplete() const { return m_Complete; }
    const core::string& GetPath() const { return m_Path; }
    // Whether [offset, offset + size) lies inside the image.
    bool Contains(uint64_t offset, uint64_t size) const { return offset <= m_Size && size <= m_Size - offset; }

private:
    core::string m_Path;
    uint8_t* m_Data;
    uint32_t m_Size;
    bool m_Complete;
};

enum ActiveResourceImage
{
    kResourceImageGPU = 0,      // ".resG"
    kResourceImageDefault = 1,  // ".res"
    kResourceImageStreamed = 2, // ".resS", read piecewise, never held whole
    kResourceImageCount = 3,
};

// The extension of each place of the group ("resG", "res", "resS").
const char* GetResourceImageExtension(ActiveResourceImage which);

// The companion files of one serialized file; owns the images it holds.
class ResourceImageGroup
{
public:
    ResourceImageGroup() = default;
    ~ResourceImageGroup() { Clear(); }
    ResourceImageGroup(const ResourceImageGroup&) = delete;
    ResourceImageGroup& operator=(const ResourceImageGroup&) = delete;

    // Loads "<path>.resG" and "<path>.res" when they exist; the streamed place stays empty.
    void LoadCompanions(const char* resolvedPath);
    void Clear();

    const ResourceImage* Get(ActiveResourceImage which) const { return m_Images[which]; }
    // The image a stored path names: the same path, or the same file name.
    const ResourceImage* FindByStreamPath(const char* path) const;

private:
    ResourceImage* m_Images[kResourceImageCount] = {nullptr, nullptr, nullptr};
};
