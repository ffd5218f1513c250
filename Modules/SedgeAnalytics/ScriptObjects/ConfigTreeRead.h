#pragma once
// The visitor that fills a script object's serialized fields from a subtree of
// the remote configuration, as the JSON reader fills them from a document: each
// field is looked up by name in the current object's members (order does not
// matter, unknown members are ignored, a missing member leaves its field as it
// was) and converted from the kind the tree holds. A member of the wrong kind
// gives 0, the empty string or an empty list; nothing is logged.
//
// Its commands have their own transfer slot; the analytics module makes the
// slot's executors when the script classes load and builds the command lists
// of every script class prepared.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Modules/SedgeAnalytics/ConfigHandler.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ScriptValueTypes.h"
#include "Runtime/Core/ScriptingTypes.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"

namespace sr
{
struct Class;
}

enum : uint8_t { kSlotConfigTreeRead = 13 };

class ConfigTreeRead : public TransferBase
{
public:
    typedef SedgeEngine::Analytics::ConfigNode Node;
    typedef SedgeEngine::Analytics::ConfigMembers Members;

    // The executors' member-scope paths (those of a reader of named trees).
    static constexpr bool kIsJSONVisitor = true;
    static constexpr uint8_t kTransferSlot = kSlotConfigTreeRead;
    static constexpr bool kLogsNothing = true;
    static constexpr bool IsReading() { return true; }

    // flags bit 0: references are (file ID, path ID); bit 7: no serialization callbacks.
    ConfigTreeRead(const Members& root, uint32_t flags);

    template<class T>
    void Transfer(T& data, const char* name, uint32_t metaFlags = 0, bool = false)
    {
        const MemberScope scope = BeginMember(name, nullptr, metaFlags);
        if (scope.found)
            ReadValue(data);
        EndMember(scope);
    }
    bool DidReadLastProperty() const { return m_Found; }
    void Align() {}

    // "m_FileID" (int32) and "m_PathID" (int64) of the current object; inside a
    // GUI style, "instanceID".
    void TransferPPtr(int32_t& instanceID);

    template<class Take>
    void ReadStringInPlace(const char* name, uint32_t metaFlags, Take&& take)
    {
        const MemberScope scope = BeginMember(name, "string", metaFlags);
        if (scope.found)
        {
            if (m_Node->kind == SedgeEngine::Analytics::kConfigString)
                take(m_Node->text.data(), m_Node->text.size());
            else
                take("", 0);
        }
        EndMember(scope);
    }

    // Numbers of a list member straight into the n elements place(n) hands back.
    template<class T, class Place>
    void ReadArrayInPlace(const char* name, uint32_t metaFlags, Place&& place)
    {
        static_assert(std::is_arithmetic_v<T>);
        const MemberScope scope = BeginMember(name, "vector", metaFlags);
        if (scope.found)
        {
            const Node* list = m_Node;
            const int32_t size = ContainerSize(*list);
            T* out = place(size_t(size));
            for (int32_t i = 0; i < size; ++i)
            {
                SetCurrentNode(&(*list)[unsigned(i)], nullptr);
                T value{};
                ReadValue(value);
                out[i] = value;
            }
        }
        EndMember(scope);
    }

    struct MemberScope
    {
        const Node* savedNode;
        const Members* savedMembers;
        const char* savedTypeName;
        bool found;
    };
    MemberScope BeginMember(const char* name, const char* typeName, uint32_t metaFlags, bool = false);
    void EndMember(const MemberScope& scope);

    const Node* GetCurrentNode() const { return m_Node; }
    const char* GetCurrentTypeName() const { return m_TypeName; }
    // An element read as the current node: its members are searched when it is an object.
    void SetCurrentNode(const Node* node, const char* typeName);
    // Lists give their element count; every other kind an empty list.
    static int32_t ContainerSize(const Node& node);

    // The conversions, from the current node.
    static uint64_t IntegerBits(const Node& node);
    static double FloatValue(const Node& node);

private:
    template<class T> struct IsDynamicArray : std::false_type {};
    template<class T, size_t A> struct IsDynamicArray<dynamic_array<T, A>> : std::true_type {};

    template<class T>
    void ReadValue(T& data)
    {
        if constexpr (std::is_same_v<T, bool>)
            data = uint8_t(IntegerBits(*m_Node)) != 0;
        else if constexpr (std::is_enum_v<T>)
            data = static_cast<T>(static_cast<std::underlying_type_t<T>>(IntegerBits(*m_Node)));
        else if constexpr (std::is_integral_v<T>)
            data = static_cast<T>(IntegerBits(*m_Node));
        else if constexpr (std::is_floating_point_v<T>)
            data = static_cast<T>(FloatValue(*m_Node));
        else if constexpr (std::is_same_v<T, core::string>)
            data.assign(m_Node->kind == SedgeEngine::Analytics::kConfigString ? m_Node->text.c_str() : "");
        else if constexpr (IsDynamicArray<T>::value)
            ReadList(data);
        else if constexpr (std::is_same_v<T, ScriptColor32>)
            ReadColor32(data);
        else if constexpr (std::is_same_v<T, ScriptBitField>)
            ReadLayerMask(data);
        else if constexpr (std::is_same_v<T, ScriptGradient>)
            ReadGradient(data);
        else if constexpr (std::is_same_v<T, ScriptGUIStyle>)
            ReadGUIStyle(data);
        else
            SerializeTraits<T>::Transfer(data, *this);
    }

    template<class Array>
    void ReadList(Array& data)
    {
        typedef std::remove_reference_t<decltype(data[0])> Element;
        const Node* list = m_Node;
        const int32_t size = ContainerSize(*list);
        data.resize_initialized(size_t(size), Element(), true);
        for (int32_t i = 0; i < size; ++i)
        {
            SetCurrentNode(&(*list)[unsigned(i)], nullptr);
            ReadValue(data[size_t(i)]);
        }
        SetCurrentNode(list, nullptr);
    }

    void ReadColor32(ScriptColor32& color);
    void ReadLayerMask(ScriptBitField& mask);
    void ReadGradient(ScriptGradient& gradient);
    void ReadGUIStyle(ScriptGUIStyle& style);

    const Node* m_Node;
    const Members* m_Members;
    const char* m_TypeName;
    bool m_Found;
    bool m_InstanceIDReferences = false;
};

class ManagedReferenceTable;
template<class V>
void TransferManagedReferenceRegistry(V& visitor, ManagedReferenceTable& table);
template<>
void TransferManagedReferenceRegistry(ConfigTreeRead& visitor, ManagedReferenceTable& table);

// Fills the object's fields from the members of a subtree's root object.
void ReadScriptObjectFromConfigTree(const ConfigTreeRead::Members& members, ScriptingObjectPtr object, sr::Class* klass,
    uint32_t flags = 0);

// The analytics module's part: the slot's executors on every load of the script
// classes and the builder of their command lists; the clean-up undoes both.
void InitializeConfigTreeRead();
void CleanupConfigTreeRead();
