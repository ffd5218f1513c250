#pragma once
// The remapping visitor: passes every object reference, with the meta flags
// accumulated over the fields that enclose it, to a functor that returns the new
// instance ID, and writes the result back when asked to.
#include <type_traits>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Core/ScriptingTypes.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"

class GenerateIDFunctor
{
public:
    virtual ~GenerateIDFunctor() {}
    virtual int32_t GenerateInstanceID(int32_t oldInstanceID, uint32_t metaFlags) = 0;
};

// A clone's copy of a reference: no object has ID 0, so an empty reference stays
// empty without the remap's virtual call (most of a component's references are).
inline int32_t RemapCloneReference(GenerateIDFunctor& remap, int32_t instanceID)
{
    return instanceID != 0 ? remap.GenerateInstanceID(instanceID, 0) : 0;
}

// Told of every script object held by managed reference that a remap reaches,
// with the field flags in force there.
class ManagedObjectRemapCallback
{
public:
    virtual void OnManagedObject(ScriptingObjectPtr object, uint32_t fieldFlags) = 0;
    virtual ~ManagedObjectRemapCallback() {}
};

class InstanceIDRemapTransfer : public TransferBase
{
public:
    InstanceIDRemapTransfer(GenerateIDFunctor& functor, bool writeBack, uint32_t flags)
        : TransferBase(flags), m_Functor(functor), m_ManagedObjectCallback(nullptr), m_WriteBack(writeBack), m_FieldFlags(0)
    {
    }

    static constexpr bool IsRemapPPtrTransfer() { return true; }

    template<class T>
    void Transfer(T& data, const char* /*name*/, uint32_t metaFlags = kNoTransferFlags)
    {
        if constexpr (!std::is_arithmetic_v<T> && !std::is_enum_v<T>)
        {
            const uint32_t saved = PushFieldFlags(metaFlags);
            SerializeTraits<T>::Transfer(data, *this);
            PopFieldFlags(saved);
        }
    }

    template<class T>
    void TransferBasicData(T&) {}
    void TransferString(core::string&) {}
    void TransferTypelessDataSize(int32_t&, const char* = nullptr, uint32_t = kNoTransferFlags) {}
    void TransferTypelessDataBytes(int32_t, const void*) {}
    void TransferStreamedData(const char*, StreamingInfo&) {}
    void Align() {}
    void AlignTo4() {}

    template<class Array>
    void TransferSTLStyleArray(Array& data)
    {
        typedef std::remove_reference_t<decltype(data[0])> Element;
        if constexpr (!std::is_arithmetic_v<Element> && !std::is_enum_v<Element>)
            for (auto& element : data)
                SerializeTraits<Element>::Transfer(element, *this);
    }

    void TransferPPtr(int32_t& instanceID)
    {
        const int32_t newID = m_Functor.GenerateInstanceID(instanceID, m_FieldFlags);
        if (m_WriteBack)
            instanceID = newID;
    }

    template<class T>
    void TransferImmediatePtr(ImmediatePtr<T>& ptr)
    {
        const int32_t newID = m_Functor.GenerateInstanceID(ptr.GetInstanceID(), m_FieldFlags);
        if (m_WriteBack)
            ptr = ImmediatePtr<T>(ImmediatePtr<T>::ResolveID(newID, 0));
    }

    uint32_t PushFieldFlags(uint32_t flags)
    {
        const uint32_t saved = m_FieldFlags;
        m_FieldFlags |= flags;
        return saved;
    }
    void PopFieldFlags(uint32_t saved) { m_FieldFlags = saved; }

    bool IsWritingBack() const { return m_WriteBack; }
    uint32_t GetFieldFlags() const { return m_FieldFlags; }

    void SetManagedObjectCallback(ManagedObjectRemapCallback* callback) { m_ManagedObjectCallback = callback; }
    ManagedObjectRemapCallback* GetManagedObjectCallback() const { return m_ManagedObjectCallback; }

private:
    GenerateIDFunctor& m_Functor;
    ManagedObjectRemapCallback* m_ManagedObjectCallback;
    bool m_WriteBack;
    uint32_t m_FieldFlags;
};

// The table of a clone: source instance ID -> clone instance ID. References to
// objects outside the table stay as they are.
typedef core::hash_map<int32_t, int32_t> TempRemapTable;

class RemapFunctorTempRemapTable : public GenerateIDFunctor
{
public:
    explicit RemapFunctorTempRemapTable(const TempRemapTable& table) : m_Table(table) {}
    int32_t GenerateInstanceID(int32_t oldInstanceID, uint32_t) override
    {
        auto it = m_Table.find(oldInstanceID);
        return it == m_Table.end() ? oldInstanceID : it->second;
    }

private:
    const TempRemapTable& m_Table;
};

// Collects every referenced instance ID (no write-back).
class CollectInstanceIDsFunctor : public GenerateIDFunctor
{
public:
    explicit CollectInstanceIDsFunctor(dynamic_array<int32_t>& out) : m_Out(out) {}
    int32_t GenerateInstanceID(int32_t oldInstanceID, uint32_t) override
    {
        if (oldInstanceID != 0)
            m_Out.push_back(oldInstanceID);
        return oldInstanceID;
    }

private:
    dynamic_array<int32_t>& m_Out;
};
