#pragma once
// Reads what SequentialBinaryWrite wrote. Reading past the end fails safely: the
// values read are zero and HasError() reports it.
#include <cstring>
#include <type_traits>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"

class SequentialBinaryRead : public TransferBase
{
public:
    SequentialBinaryRead(const uint8_t* data, size_t size, uint32_t flags, MemLabelId label = kMemBaseObject)
        : TransferBase(flags), m_Data(data), m_Size(size), m_Position(0), m_Error(false), m_Label(label) {}

    static constexpr bool IsReading() { return true; }

    template<class T>
    void Transfer(T& data, const char* /*name*/, uint32_t /*metaFlags*/ = kNoTransferFlags)
    {
        SerializeTraits<T>::Transfer(data, *this);
    }

    template<class T>
    void TransferBasicData(T& data)
    {
        if constexpr (std::is_same_v<T, bool>)
        {
            // Any stored byte but 0 reads as true: a bool object holds only 0 or 1.
            uint8_t byte = 0;
            Read(&byte, 1);
            data = byte != 0;
        }
        else
            Read(&data, sizeof(T));
    }

    void TransferString(core::string& s)
    {
        int32_t length = 0;
        Read(&length, sizeof(length));
        if (length < 0 || size_t(length) > m_Size - m_Position)
        {
            Fail();
            s.clear();
            return;
        }
        s.assign(reinterpret_cast<const char*>(m_Data + m_Position), size_t(length));
        m_Position += size_t(length);
        Align();
    }

    template<class Array>
    void TransferSTLStyleArray(Array& data)
    {
        int32_t count = 0;
        Read(&count, sizeof(count));
        // Each element takes at least one byte: a larger count is corrupt data.
        if (count < 0 || size_t(count) > m_Size - m_Position)
        {
            Fail();
            data.clear();
            return;
        }
        data.resize_initialized(size_t(count));
        for (auto& element : data)
            SerializeTraits<std::remove_reference_t<decltype(element)>>::Transfer(element, *this);
        Align();
    }

    void TransferPPtr(int32_t& instanceID)
    {
        int32_t fileID = 0;
        int64_t pathID = 0;
        Read(&fileID, sizeof(fileID));
        Read(&pathID, sizeof(pathID));
        instanceID = IsSerializingFromFile() ? FileIDAndPathIDToInstanceID(fileID, pathID) : fileID;
    }

    template<class T>
    void TransferImmediatePtr(ImmediatePtr<T>& ptr)
    {
        int32_t id = 0;
        TransferPPtr(id);
        const uint32_t threaded = GetReferenceResolveFlags();
        ptr = ImmediatePtr<T>(ImmediatePtr<T>::ResolveID(id, threaded));
    }

    void Align()
    {
        const size_t aligned = (m_Position + 3) & ~size_t(3);
        m_Position = aligned <= m_Size ? aligned : m_Size;
    }

    void Read(void* out, size_t size)
    {
        if (size > m_Size - m_Position)
        {
            std::memset(out, 0, size);
            Fail();
            return;
        }
        std::memcpy(out, m_Data + m_Position, size);
        m_Position += size;
    }

    bool HasError() const { return m_Error; }
    size_t GetPosition() const { return m_Position; }
    size_t GetBytesLeft() const { return m_Size - m_Position; }
    // A count or length found impossible by the caller: the rest reads as zeros.
    void MarkCorrupt() { Fail(); }
    MemLabelId GetMemLabel() const { return m_Label; }

private:
    void Fail()
    {
        m_Error = true;
        m_Position = m_Size;
    }

    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Position;
    bool m_Error;
    MemLabelId m_Label;
};
