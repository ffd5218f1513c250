#pragma once
// Writes fields in order into a memory buffer: 4- and 8-byte values as they are,
// strings and arrays as a 32-bit count followed by their elements, padded to 4
// bytes after each string and array. A count or size that the 32-bit field
// cannot hold fails the write (HasError): it would read back as another count.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"

class SequentialBinaryWrite : public TransferBase
{
public:
    SequentialBinaryWrite(dynamic_array<uint8_t>& buffer, uint32_t flags) : TransferBase(flags), m_Buffer(buffer) {}

    static constexpr bool IsWriting() { return true; }
    bool HasError() const { return m_Error; }

    template<class T>
    void Transfer(T& data, const char* /*name*/, uint32_t /*metaFlags*/ = kNoTransferFlags)
    {
        SerializeTraits<T>::Transfer(data, *this);
    }

    template<class T>
    void TransferBasicData(T& data) { Write(&data, sizeof(T)); }

    void TransferString(core::string& s)
    {
        if (!FitsCount(s.size()))
            return;
        int32_t length = int32_t(s.size());
        Write(&length, sizeof(length));
        Write(s.data(), s.size());
        Align();
    }

    template<class Array>
    void TransferSTLStyleArray(Array& data)
    {
        typedef std::remove_reference_t<decltype(data[0])> Element;
        if (!FitsCount(size_t(data.size())))
            return;
        int32_t count = int32_t(data.size());
        Write(&count, sizeof(count));
        if constexpr ((std::is_arithmetic_v<Element> || std::is_enum_v<Element>) && !std::is_same_v<Element, bool>)
            Write(data.data(), data.size() * sizeof(Element)); // a packed array of plain values
        else
            for (auto& element : data)
                SerializeTraits<Element>::Transfer(element, *this);
        Align();
    }

    // A NUL-terminated text written as a string: length, bytes, padding to 4.
    void TransferCString(const char* text)
    {
        const size_t textLength = text != nullptr ? std::strlen(text) : 0;
        if (!FitsCount(textLength))
            return;
        const int32_t length = int32_t(textLength);
        Write(&length, sizeof(length));
        Write(text, size_t(length));
        Align();
    }

    void TransferTypelessDataSize(int32_t& size, const char* = nullptr, uint32_t = kNoTransferFlags)
    {
        if (size < 0)
        {
            m_Error = true;
            return;
        }
        Write(&size, sizeof(size));
    }
    // The bytes, then padding to 4 (also after no bytes).
    void TransferTypelessDataBytes(int32_t size, const void* data)
    {
        if (size < 0)
        {
            m_Error = true;
            return;
        }
        if (size > 0)
            Write(data, size_t(size));
        Align();
    }

    void TransferStreamedData(const char* name, StreamingInfo& info) { Transfer(info, name); }

    void TransferPPtr(int32_t& instanceID)
    {
        int32_t fileID = instanceID;
        int64_t pathID = 0;
        if (IsSerializingFromFile())
            InstanceIDToFileIDAndPathID(instanceID, fileID, pathID);
        Write(&fileID, sizeof(fileID));
        Write(&pathID, sizeof(pathID));
    }

    template<class T>
    void TransferImmediatePtr(ImmediatePtr<T>& ptr)
    {
        int32_t id = ptr.GetInstanceID();
        TransferPPtr(id);
    }

    void AlignTo4() { Align(); }
    void Align()
    {
        static const uint8_t kZero[4] = {};
        const size_t pad = (4 - (m_Buffer.size() & 3)) & 3;
        Write(kZero, pad);
    }

    void Write(const void* data, size_t size)
    {
        if (size == 0)
            return;
        const size_t at = m_Buffer.size();
        m_Buffer.resize_uninitialized(at + size);
        std::memcpy(m_Buffer.data() + at, data, size);
    }

private:
    bool FitsCount(size_t count)
    {
        if (count <= size_t(INT32_MAX))
            return true;
        m_Error = true;
        return false;
    }

    dynamic_array<uint8_t>& m_Buffer;
    bool m_Error = false;
};
