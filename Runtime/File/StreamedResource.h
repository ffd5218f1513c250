#pragma once
// The serialized reference by which audio and video clips point at their bulk
// data: a file, a byte offset in it and a byte count, read through the
// asynchronous read manager.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"

struct StreamedResource
{
    core::string m_Source;
    uint64_t m_Offset = 0;
    uint64_t m_Size = 0;

    static const char* GetTypeString() { return "StreamedResource"; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Source, "m_Source");
        transfer.Transfer(m_Offset, "m_Offset");
        transfer.Transfer(m_Size, "m_Size");
    }

    friend bool operator==(const StreamedResource& a, const StreamedResource& b)
    {
        return a.m_Offset == b.m_Offset && a.m_Size == b.m_Size && a.m_Source == b.m_Source;
    }
    friend bool operator!=(const StreamedResource& a, const StreamedResource& b) { return !(a == b); }
};
