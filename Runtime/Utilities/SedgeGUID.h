#pragma once
// 16-byte globally unique identifier; all zeros means no GUID.
#include <cstdint>

struct SedgeGUID
{
    uint32_t data[4];

    SedgeGUID() { Reset(); }
    SedgeGUID(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
    {
        data[0] = a;
        data[1] = b;
        data[2] = c;
        data[3] = d;
    }

    void Reset() { data[0] = data[1] = data[2] = data[3] = 0; }
    bool IsValid() const { return (data[0] | data[1] | data[2] | data[3]) != 0; }

    // For hash tables: the four 32-bit words XOR-ed.
    uint32_t GetHashCode() const { return data[0] ^ data[1] ^ data[2] ^ data[3]; }

    friend bool operator==(const SedgeGUID& a, const SedgeGUID& b)
    {
        return a.data[0] == b.data[0] && a.data[1] == b.data[1] && a.data[2] == b.data[2] && a.data[3] == b.data[3];
    }
    friend bool operator!=(const SedgeGUID& a, const SedgeGUID& b) { return !(a == b); }
    friend bool operator<(const SedgeGUID& a, const SedgeGUID& b)
    {
        for (int i = 0; i < 4; ++i)
        {
            if (a.data[i] != b.data[i])
                return a.data[i] < b.data[i];
        }
        return false;
    }
};

static_assert(sizeof(SedgeGUID) == 16, "SedgeGUID is 16 bytes");

// A new random (version 4) UUID, its 16 bytes stored as they are.
SedgeGUID CreateGUID();
