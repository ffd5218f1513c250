#pragma once
// Sedge.Collections and Sedge.Jobs of the core module: native-memory utilities,
// views over native arrays the engine hands to scripts, the job batch kick, and
// the small value types and helpers of SedgeEngine that stand beside them.
#include "Platform/ScriptRuntime/Iterator.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/CoreModule/Bindings.h"

namespace Sedge
{
namespace Collections
{
enum class Allocator : int32_t
{
    Invalid = 0,
    None = 1,
    Temp = 2,
    TempJob = 3,
    Persistent = 4,
    AudioKernel = 5,
};

namespace LowLevel::Unsafe
{
struct UnsafeUtility : System::Object
{
    static void Free(void* memory, Allocator allocator);
    static int32_t SizeOf(System::Type* type);
    static bool IsBlittable(System::Type* type);
    // False for a reference type without asking the engine.
    static bool IsBlittableValueType(System::Type* type);
    static bool IsArrayOfBlittableValues(System::Array* array);
    static System::String* DescribeNonBlittableArray(System::Array* array);
    static System::String* DescribeNonBlittableType(System::Type* type, System::String* path);

    template<class T>
    static T ReadElement(void* source, int32_t index)
    {
        T value;
        std::memcpy(&value, static_cast<char*>(source) + static_cast<intptr_t>(index) * static_cast<intptr_t>(sizeof(T)), sizeof(T));
        return value;
    }
    template<class T>
    static void WriteElement(void* destination, int32_t index, T value)
    {
        std::memcpy(static_cast<char*>(destination) + static_cast<intptr_t>(index) * static_cast<intptr_t>(sizeof(T)), &value, sizeof(T));
    }
};
}

// A view over native memory: buffer, length and the allocator it came from.
// Element access checks the index; disposing frees only memory the view owns.
template<class T>
struct NativeArray
{
    void* m_Buffer;
    int32_t m_Length;
    Allocator m_AllocatorLabel;

    static constexpr bool kPointerFree = true;

    int32_t get_Length() const { return m_Length; }
    T get_Item(int32_t index) const
    {
        CheckIndex(index);
        return LowLevel::Unsafe::UnsafeUtility::ReadElement<T>(m_Buffer, index);
    }
    void set_Item(int32_t index, T value)
    {
        CheckIndex(index);
        LowLevel::Unsafe::UnsafeUtility::WriteElement<T>(m_Buffer, index, value);
    }
    void Dispose()
    {
        // Views the engine lends (no allocator of their own) never free its memory.
        if (m_AllocatorLabel > Allocator::None)
            LowLevel::Unsafe::UnsafeUtility::Free(m_Buffer, m_AllocatorLabel);
        m_Buffer = nullptr;
        m_Length = 0;
    }
    bool Equals(const NativeArray& other) const { return m_Buffer == other.m_Buffer && m_Length == other.m_Length; }
    int32_t GetHashCode() const
    {
        return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_Buffer)) * 397u) ^ m_Length;
    }

    struct Enumerator
    {
        NativeArray m_Array;
        int32_t m_Index;

        bool MoveNext() { return ++m_Index < m_Array.m_Length; }
        void Reset() { m_Index = -1; }
        T get_Current() const { return m_Array.get_Item(m_Index); }
        void Dispose() {}
    };
    Enumerator GetEnumerator() const { return Enumerator{*this, -1}; }

private:
    void CheckIndex(int32_t index) const
    {
        if (m_Buffer == nullptr)
            sr::Raise<System::ObjectDisposedException>("The NativeArray has been disposed or was never created.");
        if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(m_Length))
            sr::Raise<System::IndexOutOfRangeException>("Index is out of range of the NativeArray.");
    }
};

namespace LowLevel::Unsafe
{
struct NativeArrayUtility
{
    template<class T>
    static NativeArray<T> WrapExistingData(void* buffer, int32_t length, Allocator allocator)
    {
        return NativeArray<T>{buffer, length, allocator};
    }
};
}
}

namespace Jobs
{
struct JobHandle : System::Object
{
    static void ScheduleBatchedJobs();
};
}
}

namespace SedgeEngine
{
struct NoAllocHelpers : System::Object
{
    static System::Array* ExtractArrayFromList(System::Object* list);
    template<class T>
    static int32_t CountOrZero(System::Collections::Generic::List<T>* list)
    {
        return list == nullptr ? 0 : list->get_Count();
    }
    static int32_t LengthOrZero(System::Array* array) { return array == nullptr ? 0 : array->get_Length(); }
};

struct LayerMask
{
    int32_t m_Mask;
    static constexpr bool kPointerFree = true;
    int32_t get_value() const { return m_Mask; }
    static int32_t op_Implicit(LayerMask mask) { return mask.m_Mask; }
    static LayerMask op_Implicit(int32_t intVal) { return LayerMask{intVal}; }
};

// Driven properties are recorded only for editing tools: nothing in the player.
struct DrivenTransformTracker
{
    static constexpr bool kPointerFree = true;
    void Add(System::Object*, System::Object*, int32_t) {}
    void Clear() {}
};

struct PlayerLoopUpdateFunction : sr::TypedDelegate<PlayerLoopUpdateFunction, void>
{
};

// A last-in-first-out collection of script objects.
struct ScriptObjectStack : System::Object
{
    System::Collections::Generic::List<System::Object*>* m_Items;
    ScriptObjectStack() { m_Items = sr::New<System::Collections::Generic::List<System::Object*>>(); }
    void Push(System::Object* item) { m_Items->Add(item); }
    System::Object* Pop();
    int32_t get_Count() { return m_Items->get_Count(); }
};

struct Handheld : System::Object
{
    static void Vibrate();
};

void RegisterLowLevel(sr::Image* image);
}
