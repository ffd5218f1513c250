#pragma once
// A whole companion file read into memory.
#include <cstdint>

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

private:
    uint8_t* m_Data;
    uint32_t m_Size;
    bool m_Complete;
};
