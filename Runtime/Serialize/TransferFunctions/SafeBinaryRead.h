#pragma once
// The tolerant reader: reads an object whose stored layout (its stored type tree)
// may differ from what its Transfer template asks for today. Each field is found
// by name among the stored node's children: a missing field keeps its value, a
// stored field nobody asks for is stepped over, an old field name is found through
// the rename tables, a stored field of another type goes through a converter, and
// values are byte-swapped under kSwapEndianess. Reads beyond the object's bytes
// yield zeros.
#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Runtime/Serialize/FieldRename.h"
#include "Runtime/Serialize/SerializationCaching/StreamedData.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"

class SafeBinaryRead;

// Reads the current stored field and writes the converted value to data.
typedef bool (*ConversionFunction)(void* data, SafeBinaryRead& reader);

// Converters keyed by (stored type name, expected type name). Registering a key
// again replaces its function. Filled at start-up; lookups take no lock.
void RegisterConverter(const char* storedType, const char* expectedType, ConversionFunction function);
ConversionFunction FindConverter(const char* storedType, const char* expectedType);
void ClearConverters();
// The numeric and class-ID converters (registered once at start-up).
void RegisterBuiltinConverters();

struct SafeReadStackEntry
{
    TypeTreeCursor type;
    const char* expectedTypeName;
    int64_t bytePosition;
    int32_t version;
    int64_t cachedBytePosition;
    TypeTreeCursor cachedIterator;
};

struct SafeReadArrayPosition
{
    int32_t arrayPosition;
    int64_t cachedBytePosition;
    int32_t cachedArrayPosition;
};

enum SafeBinaryReadResult : int
{
    kFieldTypeMismatch = -1,
    kFieldAbsent = 0,
    kFieldFound = 1,
    kFieldFastPathReadable = 2,
};

enum : uint32_t
{
    kIgnoreTypeName = 1, // EnterField option: the type names need not match
};

template<class T>
inline T SwapEndianBytes(T value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    if constexpr (sizeof(T) == 1)
        return value;
    else
    {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (size_t i = 0; i < sizeof(T) / 2; ++i)
        {
            const unsigned char t = bytes[i];
            bytes[i] = bytes[sizeof(T) - 1 - i];
            bytes[sizeof(T) - 1 - i] = t;
        }
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }
}

class SafeBinaryRead : public TransferBase
{
public:
    SafeBinaryRead();
    ~SafeBinaryRead();
    SafeBinaryRead(const SafeBinaryRead&) = delete;
    SafeBinaryRead& operator=(const SafeBinaryRead&) = delete;

    // Reads the object bytes [data, data + size) against the stored tree at storedRoot.
    void Init(const TypeTreeCursor& storedRoot, const void* data, size_t size, uint32_t flags,
        MemLabelId label = kMemBaseObject);

    static constexpr bool IsReading() { return true; }
    bool ConvertEndianess() const { return (m_Flags & kSwapEndianess) != 0; }
    MemLabelId GetMemLabel() const { return m_MemLabel; }

    // kFieldAbsent, kFieldFound, kFieldFastPathReadable (fixed size, no alignment)
    // or kFieldTypeMismatch (the converter, or null, is stored in *converter).
    int EnterField(const char* name, const char* typeName, ConversionFunction* converter, uint32_t options);
    void LeaveField();
    // 0 when absent; otherwise reads the stored element count into count.
    int EnterArray(const char* name, const char* typeName, int32_t& count);
    void LeaveArray();

    void DeclareVersion(int32_t version);
    void SetExpectedTypeName(const char* typeName);
    bool IsCurrentVersion() const;
    bool StoredVersionIs(int32_t version) const;
    bool StoredVersionAtMost(int32_t version) const;
    void Align() {}
    void AlignTo4() {}

    void TransferTypelessDataSize(int32_t& size, const char* name, uint32_t metaFlags = kNoTransferFlags);
    void TransferTypelessDataBytes(int32_t size, void* destination);

    void TransferStreamedData(const char* name, StreamingInfo& info)
    {
        Transfer(info, name);
        CheckStreamingInfo(info, m_ResourceImages);
    }
    // The companion images of the file being read (streamed data is checked against them).
    void SetResourceImages(const ResourceImageGroup* images) { m_ResourceImages = images; }

    bool DidReadLastProperty() const { return m_DidReadLastProperty; }
    // A stored element count no larger than the object's bytes; a larger one is
    // reported and marks the read as damaged.
    bool IsPlausibleCount(int32_t count);

    // A table of renames consulted before the global one (not owned).
    void SetNameConversions(const TransferNameConversions* table) { m_NameConversions = table; }

    // The stored node and stream position of the field being read.
    const TypeTreeCursor& GetCurrentStoredNode() const { return m_StackInfo->type; }
    int64_t GetCurrentPosition() const { return m_StackInfo->bytePosition; }
    // The object's bytes from the current field's start on: at least what is left to read.
    uint64_t GetBytesLeft() const
    {
        const int64_t at = (m_StackInfo != nullptr ? m_StackInfo->bytePosition : m_BasePosition) - m_BasePosition;
        return at < 0 || at >= m_Size ? 0 : uint64_t(m_Size - at);
    }
    bool HasReadError() const { return m_ReadError; }

    // Bounded read at a position of the object's bytes; zeros beyond the end.
    void ReadAt(int64_t position, void* out, size_t size);
    // The current field's value as type T, byte-swapped as needed.
    template<class T>
    T ReadStoredValue()
    {
        if constexpr (std::is_same_v<T, bool>)
            return ReadStoredValue<uint8_t>() != 0;
        T value;
        ReadAt(m_StackInfo->bytePosition, &value, sizeof(T));
        return ConvertEndianess() ? SwapEndianBytes(value) : value;
    }

    // The object under the root node "Base".
    template<class T>
    void TransferRoot(T& object, const char* typeName)
    {
        ConversionFunction converter = nullptr;
        const int r = EnterField(CommonString(kCommonBase), typeName, &converter, kIgnoreTypeName);
        if (r > 0)
            object.Transfer(*this);
        else if (r < 0 && converter != nullptr)
            converter(&object, *this);
        if (r != 0)
            LeaveField();
    }

    template<class T>
    void Transfer(T& data, const char* name, uint32_t /*metaFlags*/ = kNoTransferFlags)
    {
        core::string storage;
        const char* typeName = GetTransferTypeName<T>(storage);
        uint32_t options = 0;
        if constexpr (IsPPtrTransferType<T>::value || IsDynamicArray<T>::value || std::is_same_v<T, StreamingInfo>)
            options = kIgnoreTypeName;
        ConversionFunction converter = nullptr;
        const int r = EnterField(name, typeName, &converter, options);
        if (r > 0)
            SerializeTraits<T>::Transfer(data, *this);
        else if (r < 0 && converter != nullptr)
            converter(&data, *this);
        if (r != 0)
            LeaveField();
    }

    template<class T>
    void TransferBasicData(T& data) { data = ReadStoredValue<T>(); }

    void TransferString(core::string& data);

    template<class Array>
    void TransferSTLStyleArray(Array& data)
    {
        typedef std::remove_reference_t<decltype(data[0])> Element;
        int32_t count = int32_t(data.size());
        if (EnterArray(CommonString(kCommonArray), CommonString(kCommonArray), count) == 0)
            return;
        if (!IsPlausibleCount(count))
        {
            LeaveArray();
            return;
        }
        data.resize_initialized(size_t(count));
        if (count > 0)
        {
            if constexpr (std::is_arithmetic_v<Element> || std::is_enum_v<Element>)
            {
                const int r = EnterField(CommonString(kCommonData), GetBasicTypeName<Element>(), nullptr, 0);
                m_ArrayInfo->arrayPosition = 0;
                if (r == kFieldFastPathReadable)
                {
                    const int64_t first = m_StackInfo->bytePosition;
                    const int64_t stride = m_StackInfo->type.GetNode().m_ByteSize;
                    for (int32_t i = 0; i < count; ++i)
                    {
                        if constexpr (std::is_same_v<Element, bool>)
                        {
                            uint8_t byte = 0;
                            ReadAt(first + i * stride, &byte, 1);
                            data[size_t(i)] = byte != 0;
                        }
                        else
                        {
                            Element value;
                            ReadAt(first + i * stride, &value, sizeof(Element));
                            data[size_t(i)] = ConvertEndianess() ? SwapEndianBytes(value) : value;
                        }
                    }
                    m_ArrayInfo->arrayPosition = count;
                    LeaveField();
                    LeaveArray();
                    return;
                }
                if (r != 0)
                    LeaveField();
            }
            // A damaged count can run far past the object's bytes: the array stops at
            // the element that reached the end (later elements lie further on).
            for (int32_t i = 0; i < count; ++i)
            {
                const uint64_t pastEnd = m_ReadsPastEnd;
                Transfer(data[size_t(i)], CommonString(kCommonData));
                if (m_ReadsPastEnd != pastEnd)
                {
                    data.resize_initialized(size_t(i) + 1);
                    break;
                }
            }
        }
        LeaveArray();
    }

    void TransferPPtr(int32_t& instanceID);

    template<class T>
    void TransferImmediatePtr(ImmediatePtr<T>& ptr)
    {
        int32_t id = ptr.GetInstanceID();
        TransferPPtr(id);
        const uint32_t threaded = GetReferenceResolveFlags();
        ptr = ImmediatePtr<T>(ImmediatePtr<T>::ResolveID(id, threaded));
    }

private:
    template<class T> struct IsDynamicArray : std::false_type {};
    template<class T, size_t A> struct IsDynamicArray<dynamic_array<T, A>> : std::true_type {};

    void SkipStoredField(const TypeTreeCursor& node, int64_t& position);
    bool NameMatches(const char* storedName, const char* name, const TransferNameConversions::OldNames* local,
        const TransferNameConversions::OldNames* global) const;

    MemLabelId m_MemLabel;
    const uint8_t* m_Data;
    int64_t m_BasePosition;
    int64_t m_Size;
    TypeTreeCursor m_StoredRoot;
    SafeReadStackEntry* m_StackInfo;
    SafeReadArrayPosition* m_ArrayInfo;
    dynamic_array<SafeReadStackEntry> m_Stack;
    dynamic_array<SafeReadArrayPosition> m_ArrayStack;
    bool m_DidReadLastProperty;
    bool m_ReadError;
    uint64_t m_ReadsPastEnd = 0; // reads that fell outside the object's bytes
    const TransferNameConversions* m_NameConversions;
    int64_t m_TypelessPosition;
    const ResourceImageGroup* m_ResourceImages = nullptr;
};
