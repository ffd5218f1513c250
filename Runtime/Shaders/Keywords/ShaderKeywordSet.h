#pragma once
// A set of enabled shader keywords: 320 bits in five 64-bit words; bit i of the
// set is bit (i mod 64) of word (i div 64). Indices 0-255 are global keywords,
// 256-319 the local keywords of one shader. A plain value.
#include <cstdint>

struct ShaderKeywordSet
{
    enum { kWordCount = 5, kKeywordCount = 320 };

    uint64_t words[kWordCount] = {0, 0, 0, 0, 0};

    // Indices outside 0-319 are ignored (and never enabled).
    void Enable(int index)
    {
        if (unsigned(index) < unsigned(kKeywordCount))
            words[index >> 6] |= uint64_t(1) << (index & 63);
    }
    void Disable(int index)
    {
        if (unsigned(index) < unsigned(kKeywordCount))
            words[index >> 6] &= ~(uint64_t(1) << (index & 63));
    }
    bool IsEnabled(int index) const
    {
        return unsigned(index) < unsigned(kKeywordCount) && (words[index >> 6] >> (index & 63)) & 1;
    }
    void Reset()
    {
        for (uint64_t& w : words)
            w = 0;
    }
    void Union(const ShaderKeywordSet& other)
    {
        for (int i = 0; i < kWordCount; ++i)
            words[i] |= other.words[i];
    }
    bool operator==(const ShaderKeywordSet& other) const
    {
        for (int i = 0; i < kWordCount; ++i)
            if (words[i] != other.words[i])
                return false;
        return true;
    }
    bool operator!=(const ShaderKeywordSet& other) const { return !(*this == other); }
};
static_assert(sizeof(ShaderKeywordSet) == 40, "keyword sets are five 64-bit words");
