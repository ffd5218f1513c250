#pragma once
// A list field of a networked behaviour whose changes on the server reach
// every client: each change is made locally, then sent to the ready observers
// of the behaviour's object as one list-change message; a client applies it
// to its copy. One definition over the element type; five element types.
#include <cmath>
#include <cstdint>

#include "Platform/ScriptRuntime/Delegate.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/NetworkingModule/NetworkBehaviour.h"
#include "ScriptAPI/NetworkingModule/NetworkReader.h"

namespace SedgeEngine::Networking
{
enum class SyncListOperation : int32_t
{
    Add = 0,
    Clear = 1,
    Insert = 2,
    Remove = 3,
    RemoveAt = 4,
    Set = 5,
    Dirty = 6,
};

struct SyncListChangedCallback : sr::TypedDelegate<SyncListChangedCallback, void, SyncListOperation, int32_t>
{
};

// What the list needs outside its element type.
struct SyncListSupport
{
    // The change as a type-9 message to the ready observers; false when it
    // could not be sent (logged).
    static bool Send(NetworkBehaviour* behaviour, int32_t listHash, NetworkWriter* change);
    static bool IsHost(NetworkBehaviour* behaviour);
    // A whole list's count, or the writer marked overflowed when it has more
    // than its 16-bit count holds.
    static bool WriteCount(NetworkWriter* writer, int32_t count);
};

template<class T, class Self>
struct NetworkSyncList : System::Object
{
    using Items = System::Collections::Generic::List<T>;

    Items* m_Items = nullptr;
    NetworkBehaviour* m_Behaviour = nullptr;
    int32_t m_ListHash = 0;
    SyncListChangedCallback* m_Callback = nullptr;

    NetworkSyncList() : m_Items(sr::New<Items>()) {}

    void Bind(NetworkBehaviour* behaviour, int32_t hash)
    {
        m_Behaviour = behaviour;
        m_ListHash = hash;
    }
    SyncListChangedCallback* get_Callback() const { return m_Callback; }
    void set_Callback(SyncListChangedCallback* value) { m_Callback = value; }
    int32_t get_Count() const { return m_Items->get_Count(); }
    bool get_IsReadOnly() const { return false; }
    T Get(int32_t index) { return m_Items->get_Item(index); }
    bool Contains(T item) { return IndexOf(item) >= 0; }
    int32_t IndexOf(T item)
    {
        for (int32_t i = 0; i < m_Items->get_Count(); ++i)
            if (Self::Same(m_Items->get_Item(i), item))
                return i;
        return -1;
    }

    void Set(int32_t index, T item)
    {
        const T old = m_Items->get_Item(index);
        const bool changed = !Self::Same(old, item);
        m_Items->set_Item(index, item);
        if (changed)
            SendChange(SyncListOperation::Set, index, item);
    }
    void Add(T item)
    {
        m_Items->Add(item);
        SendChange(SyncListOperation::Add, m_Items->get_Count() - 1, item);
    }
    void AddSilently(T item) { m_Items->Add(item); }
    void Clear()
    {
        m_Items->Clear();
        SendChange(SyncListOperation::Clear, 0, T{});
    }
    void Insert(int32_t index, T item)
    {
        m_Items->Insert(index, item);
        SendChange(SyncListOperation::Insert, index, item);
    }
    bool Remove(T item)
    {
        const int32_t index = IndexOf(item);
        if (index < 0)
            return false;
        m_Items->RemoveAt(index);
        SendChange(SyncListOperation::Remove, 0, item);
        return true;
    }
    void RemoveAt(int32_t index)
    {
        m_Items->RemoveAt(index);
        SendChange(SyncListOperation::RemoveAt, index, T{});
    }
    void MarkDirty(int32_t index) { SendChange(SyncListOperation::Dirty, index, m_Items->get_Item(index)); }

    void SendChange(SyncListOperation operation, int32_t index, T item)
    {
        auto* writer = sr::New<NetworkWriter>();
        writer->WriteByte(uint8_t(operation));
        writer->WriteCompactUInt32(uint32_t(index));
        static_cast<Self*>(this)->WriteItem(writer, item);
        if (SyncListSupport::Send(m_Behaviour, m_ListHash, writer) && m_Callback != nullptr &&
            SyncListSupport::IsHost(m_Behaviour))
            m_Callback->Invoke(operation, index);
    }

    // A received change, the reader after the object id and the list hash.
    void ApplyChange(NetworkReader* reader)
    {
        const auto operation = SyncListOperation(reader->ReadByte());
        const auto index = int32_t(reader->ReadCompactUInt32());
        const T item = static_cast<Self*>(this)->ReadItem(reader);
        switch (operation)
        {
        case SyncListOperation::Add:
            m_Items->Add(item);
            break;
        case SyncListOperation::Clear:
            m_Items->Clear();
            break;
        case SyncListOperation::Insert:
            m_Items->Insert(index, item);
            break;
        case SyncListOperation::Remove:
            if (const int32_t found = IndexOf(item); found >= 0)
                m_Items->RemoveAt(found);
            break;
        case SyncListOperation::RemoveAt:
            m_Items->RemoveAt(index);
            break;
        case SyncListOperation::Set:
        case SyncListOperation::Dirty:
            m_Items->set_Item(index, item);
            break;
        }
        if (m_Callback != nullptr)
            m_Callback->Invoke(operation, index);
    }

    // The whole list: a 16-bit count, then the elements.
    static void WriteList(NetworkWriter* writer, Self* list)
    {
        if (!SyncListSupport::WriteCount(writer, list->get_Count()))
            return;
        for (int32_t i = 0; i < list->get_Count(); ++i)
            list->WriteItem(writer, list->m_Items->get_Item(i));
    }
    static Self* ReadNewList(NetworkReader* reader)
    {
        auto* list = sr::New<Self>();
        ReadElements(reader, list);
        return list;
    }
    static void ReadIntoList(NetworkReader* reader, Self* list)
    {
        const uint16_t count = reader->ReadUInt16();
        list->Clear();
        for (uint16_t i = 0; i < count; ++i)
            list->AddSilently(list->ReadItem(reader));
    }

private:
    static void ReadElements(NetworkReader* reader, Self* list)
    {
        const uint16_t count = reader->ReadUInt16();
        for (uint16_t i = 0; i < count; ++i)
            list->AddSilently(list->ReadItem(reader));
    }
};

struct NetworkSyncListString : NetworkSyncList<System::String*, NetworkSyncListString>
{
    virtual void WriteItem(NetworkWriter* writer, System::String* item) { writer->WriteString(item); }
    virtual System::String* ReadItem(NetworkReader* reader) { return reader->ReadString(); }
    // Two missing strings are the same; a missing one differs from any other.
    static bool Same(System::String* a, System::String* b);
};

struct NetworkSyncListFloat : NetworkSyncList<float, NetworkSyncListFloat>
{
    virtual void WriteItem(NetworkWriter* writer, float item) { writer->WriteSingle(item); }
    virtual float ReadItem(NetworkReader* reader) { return reader->ReadSingle(); }
    static bool Same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }
};

struct NetworkSyncListInt : NetworkSyncList<int32_t, NetworkSyncListInt>
{
    virtual void WriteItem(NetworkWriter* writer, int32_t item) { writer->WriteCompactUInt32(uint32_t(item)); }
    virtual int32_t ReadItem(NetworkReader* reader) { return int32_t(reader->ReadCompactUInt32()); }
    static bool Same(int32_t a, int32_t b) { return a == b; }
};

struct NetworkSyncListUInt : NetworkSyncList<uint32_t, NetworkSyncListUInt>
{
    virtual void WriteItem(NetworkWriter* writer, uint32_t item) { writer->WriteCompactUInt32(item); }
    virtual uint32_t ReadItem(NetworkReader* reader) { return reader->ReadCompactUInt32(); }
    static bool Same(uint32_t a, uint32_t b) { return a == b; }
};

struct NetworkSyncListBool : NetworkSyncList<bool, NetworkSyncListBool>
{
    virtual void WriteItem(NetworkWriter* writer, bool item) { writer->WriteBool(item); }
    virtual bool ReadItem(NetworkReader* reader) { return reader->ReadBool(); }
    static bool Same(bool a, bool b) { return a == b; }
};

void RegisterNetworkSyncList(sr::Image* image);
}
