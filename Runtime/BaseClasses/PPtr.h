#pragma once
// References between engine objects. A PPtr holds the target's instance ID and
// resolves it through the instance-ID map, loading file-backed objects on demand;
// an ImmediatePtr holds the target pointer itself and is resolved while read.
// In files both are stored as (m_FileID, m_PathID).
#include <cstdint>

#include "Runtime/BaseClasses/Object.h"

// The object of an instance ID: the live object, else what the persistent
// manager loads (IDs <= 0 are never loaded). Callers apply their class test.
// While this thread reads an object from a file, a reference that is not live
// resolves to the object being loaded (produced now, read after the current one):
// the way immediate references are resolved while they are read.
Object* ResolvePPtr(int32_t instanceID);
// A dereference by code: the live object, else a load, which the persistent
// manager refuses while this thread reads an object.
Object* DereferencePPtr(int32_t instanceID);
// Bit 0 of flags: the reader runs on the loading thread.
Object* ResolveForLoading(int32_t instanceID, uint32_t flags);

int32_t FileIDAndPathIDToInstanceID(int32_t fileID, int64_t pathID);
void InstanceIDToFileIDAndPathID(int32_t instanceID, int32_t& fileID, int64_t& pathID);

template<class T>
class PPtr
{
public:
    PPtr() : m_InstanceID(0) {}
    PPtr(const T* object) : m_InstanceID(object ? object->GetInstanceID() : 0) {}
    static PPtr FromInstanceID(int32_t id)
    {
        PPtr p;
        p.m_InstanceID = id;
        return p;
    }

    int32_t GetInstanceID() const { return m_InstanceID; }
    void SetInstanceID(int32_t id) { m_InstanceID = id; }

    // Null for a missing target or one of the wrong class.
    T* Get() const
    {
        Object* o = DereferencePPtr(m_InstanceID);
        return (o != nullptr && o->Is(T::GetTypeStatic())) ? static_cast<T*>(o) : nullptr;
    }
    operator T*() const { return Get(); }
    T* operator->() const { return Get(); }
    bool IsNull() const { return Get() == nullptr; }

    friend bool operator==(const PPtr& a, const PPtr& b) { return a.m_InstanceID == b.m_InstanceID; }
    friend bool operator!=(const PPtr& a, const PPtr& b) { return a.m_InstanceID != b.m_InstanceID; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.TransferPPtr(m_InstanceID); }

private:
    int32_t m_InstanceID;
};

template<class T>
class ImmediatePtr
{
public:
    ImmediatePtr() : m_Target(nullptr) {}
    ImmediatePtr(T* target) : m_Target(target) {}

    T* Get() const { return m_Target; }
    operator T*() const { return m_Target; }
    T* operator->() const { return m_Target; }
    int32_t GetInstanceID() const { return m_Target ? m_Target->GetInstanceID() : 0; }

    // Resolves an ID for this reference: null when missing or of the wrong class.
    static T* ResolveID(int32_t id, uint32_t loadingFlags)
    {
        Object* o = ResolveForLoading(id, loadingFlags);
        return (o != nullptr && o->Is(T::GetTypeStatic())) ? static_cast<T*>(o) : nullptr;
    }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.TransferImmediatePtr(*this); }

    T*& GetTargetRef() { return m_Target; }

private:
    T* m_Target;
};
