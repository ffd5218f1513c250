#pragma once
// The visitor that builds a class's type tree from its Transfer template: one
// node per field entered, byte sizes summed from fixed-size children (-1 once
// anything inside varies), alignment marked where the stream pads to 4.
#include <cstdint>
#include <type_traits>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"
#include "Runtime/Serialize/TypeTree.h"

class TypeTreeBuilder;

template<class T> struct IsPPtrTransferType : std::false_type {};
template<class T> struct IsPPtrTransferType<PPtr<T>> : std::true_type { typedef T Target; };
template<class T> struct IsPPtrTransferType<ImmediatePtr<T>> : std::true_type { typedef T Target; };

// The type name a field of C++ type T is stored under. storage keeps names that
// are composed at run time ("PPtr<GameObject>").
template<class T>
const char* GetTransferTypeName(core::string& storage)
{
    if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>)
        return GetBasicTypeName<T>();
    else if constexpr (IsPPtrTransferType<T>::value)
    {
        storage = "PPtr<";
        storage += IsPPtrTransferType<T>::Target::GetTypeStatic()->className;
        storage += ">";
        return storage.c_str();
    }
    else if constexpr (requires { T::GetTypeString(); })
        return T::GetTypeString();
    else if constexpr (requires(T& t, TypeTreeBuilder& b) { t.Transfer(b); })
        return "Generic";
    else
        return SerializeTraits<T>::GetTypeString();
}

class TypeTreeBuilder : public TransferBase
{
public:
    // Records the flags in the tree; object and objectSize bound the range whose
    // field offsets are recorded.
    TypeTreeBuilder(TypeTree& tree, uint32_t flags, const void* object = nullptr, int32_t objectSize = 0);

    // The script instance of a script component: its field offsets get bit 31.
    void SetManagedRange(const void* base, int32_t size);

    void EnterField(const char* name, const char* typeName, const void* field, uint32_t metaFlags);
    void LeaveField();
    void EnterArray(const char* name, const char* typeName, const void* sizeField, uint32_t metaFlags);
    void LeaveArray();
    void DeclareVersion(int32_t version);
    void AlignTo4();
    void Align() { AlignTo4(); }
    void TransferTypelessDataSize(int32_t& size, const char* name, uint32_t metaFlags = kNoTransferFlags);
    void TransferTypelessDataBytes(int32_t, const void*) {}
    void TransferStreamedData(const char* name, StreamingInfo& info) { Transfer(info, name); }

    // The whole object under the root node "Base" of its class's type name.
    template<class T>
    void TransferRoot(T& object, const char* typeName)
    {
        EnterField("Base", typeName, &object, kNoTransferFlags);
        object.Transfer(*this);
        LeaveField();
    }

    template<class T>
    void Transfer(T& data, const char* name, uint32_t metaFlags = kNoTransferFlags)
    {
        core::string storage;
        EnterField(name, GetTransferTypeName<T>(storage), &data, metaFlags);
        SerializeTraits<T>::Transfer(data, *this);
        LeaveField();
    }

    template<class T>
    void TransferBasicData(T&) { SetCurrentByteSize(int32_t(sizeof(T))); }

    void TransferString(core::string&);

    template<class Array>
    void TransferSTLStyleArray(Array& data)
    {
        typedef std::remove_reference_t<decltype(data[0])> Element;
        EnterArray("Array", "Array", nullptr, kNoTransferFlags);
        Element element{};
        Transfer(element, "data");
        LeaveArray();
        // The sequential writer pads after every array.
        AlignTo4();
    }

    void TransferPPtr(int32_t&);

    template<class T>
    void TransferImmediatePtr(ImmediatePtr<T>&)
    {
        int32_t id = 0;
        TransferPPtr(id);
    }

    TypeTree& GetTree() { return m_Tree; }

private:
    void SetCurrentByteSize(int32_t size) { m_Tree.At(m_Current).GetNodeMutable().m_ByteSize = size; }

    TypeTree& m_Tree;
    int32_t m_Current; // -1 before the root is entered
    const uint8_t* m_ObjectBase;
    int32_t m_ObjectSize;
    const uint8_t* m_SecondBase;
    int32_t m_SecondSize;
    int32_t m_NodeCounter;
};
