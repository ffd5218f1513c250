#pragma once
// The one set of rules every internal-call binding is written with: receivers,
// arguments, results and failures cross here and nowhere else, so no binding
// writes its own null checks or conversions.
//
// A binding is a plain function: the script `this` first (instance calls), then
// the script parameters in order, then, in "_Injected" forms with a value-type
// result, the caller's result pointer. It converts, calls one engine operation
// and converts the result:
//
//   // "SedgeEngine.GameObject::get_layer": this -> int
//   int32_t GameObject_get_layer(ScriptingObjectPtr self)
//   {
//       return SelfOrRaise<GameObject>(self).GetLayer();
//   }
//   // "SedgeEngine.Object::SetName": (object, name string); null name -> ""
//   void Object_SetName(ScriptingObjectPtr object, System::String* name)
//   {
//       Object& o = SelfOrRaise<Object>(object);
//       o.SetName(MarshalledString(name).ToCore().c_str());
//   }
//   // "SedgeEngine.Gradient::Evaluate_Injected": owned-value receiver, value result
//   void Gradient_Evaluate_Injected(ScriptingObjectPtr self, float t, ColorRGBAf* ret)
//   {
//       *ret = OwnedValueOrRaise<Gradient>(self).Evaluate(t);
//   }
//
// Each script class's calls are registered by one registrar of its binding file
// (`void RegisterBindings_SedgeEngine_GameObject()`), which calls AddInternalCall
// (ScriptingInternalCalls.h) once per call; Bindings/BuildInternalCalls.cpp calls
// the registrars in the build's fixed order.
//
// Raising (the Raise* functions, and every *OrRaise helper) unwinds to the
// script frame that made the call: locals of the binding (engine strings,
// string holders, array copies) are released on the way, and the engine
// operation is never reached after a failed check.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Scripting/ManagedObjectHandle.h"
#include "Runtime/Scripting/ScriptingExceptions.h"

namespace System
{
struct Array;
struct Exception;
struct String;
struct Type;
}
namespace sr
{
struct Class;
}

// Offset of the first field of a script object: the native pointer of an engine
// object wrapper (`m_CachedPtr`) or of an owned-value wrapper.
enum { kScriptObjectFirstFieldOffset = 16 };

// ---------------------------------------------------------------------------
// Failures raised into the calling script frame (they never return)

// (ScriptingExceptions.h has the exception makers and the other Raise* forms.)
// The receiver checks' failure paths, kept out of line.
[[noreturn]] void RaiseNullOrDeadReceiver();
[[noreturn]] void RaiseNullOwnedValueReceiver();

// ---------------------------------------------------------------------------
// Receivers

// The address held in a script object's first field; null for a null object.
inline void* FirstFieldPointer(ScriptingObjectPtr object)
{
    if (object == nullptr)
        return nullptr;
    void* pointer;
    std::memcpy(&pointer, reinterpret_cast<const char*>(object) + kScriptObjectFirstFieldOffset, sizeof(pointer));
    return pointer;
}
inline void SetFirstFieldPointer(ScriptingObjectPtr object, void* pointer)
{
    if (object != nullptr)
        std::memcpy(reinterpret_cast<char*>(object) + kScriptObjectFirstFieldOffset, &pointer, sizeof(pointer));
}

// The engine object of class T (or derived) behind a wrapper; null for a null
// wrapper, a wrapper whose native object is gone, or an object of another class.
template<class T>
T* NativeOrNull(ScriptingObjectPtr wrapper)
{
    Object* native = static_cast<Object*>(FirstFieldPointer(wrapper));
    if constexpr (std::is_same_v<T, Object>)
        return native;
    else
        return native != nullptr && native->Is<T>() ? static_cast<T*>(native) : nullptr;
}

// The engine object behind the script `this` (or an object a call needs): a null
// or dead wrapper, or one whose object is not a T, raises
// System.NullReferenceException with an empty message.
template<class T>
T& SelfOrRaise(ScriptingObjectPtr self)
{
    T* native = NativeOrNull<T>(self);
    if (native == nullptr)
        RaiseNullOrDeadReceiver();
    return *native;
}

// The native value an owned-value wrapper (gradient, curve, asynchronous
// operation, coroutine, keyboard record...) holds in its first field; a null
// wrapper or a zero pointer (never created or already freed) raises
// System.ArgumentNullException "_sedge_self".
template<class T>
T& OwnedValueOrRaise(ScriptingObjectPtr self)
{
    void* value = FirstFieldPointer(self);
    if (value == nullptr)
        RaiseNullOwnedValueReceiver();
    return *static_cast<T*>(value);
}

// ---------------------------------------------------------------------------
// Object and Type arguments

// An engine-object argument that must not be null: a null or dead wrapper (or
// an object of another class) raises System.ArgumentNullException(parameterName).
template<class T>
T& ArgumentOrRaise(ScriptingObjectPtr wrapper, const char* parameterName)
{
    T* native = NativeOrNull<T>(wrapper);
    if (native == nullptr)
        RaiseArgumentNullException(parameterName);
    return *native;
}

// Any reference argument that must not be null (arrays, delegates, plain script objects).
inline void NotNullOrRaise(const void* reference, const char* parameterName)
{
    if (reference == nullptr)
        RaiseArgumentNullException(parameterName);
}

// Instance ID of the engine object behind a wrapper; 0 for null or dead.
int32_t InstanceIDOfArgument(ScriptingObjectPtr wrapper);
// The script class behind a System.Type object; null for null.
sr::Class* ClassOfTypeArgument(System::Type* type);

// ---------------------------------------------------------------------------
// Strings

// A script string argument: converted to UTF-8 once, on first need. A null
// script string is never converted: CStr() gives null, ToCore() an empty string.
struct MarshalledString
{
    uint8_t converted;
    core::string text;
    ScriptingObjectPtr scriptString;

    explicit MarshalledString(System::String* string);

    void EnsureConverted();
    // The engine text, or null for a null script string.
    const char* CStr()
    {
        EnsureConverted();
        return scriptString == nullptr ? nullptr : text.c_str();
    }
    // The engine text; empty for a null script string.
    const core::string& ToCore()
    {
        EnsureConverted();
        return text;
    }
    bool IsNull() const { return scriptString == nullptr; }
};

// A new script string from an engine string (its bytes and length).
System::String* ScriptingStringFromCore(const core::string& text);
// A new script string from a C string; null for null.
System::String* ScriptingStringFromCStr(const char* text);

// ---------------------------------------------------------------------------
// Arrays

// Element count of a script array; 0 for null.
uint32_t ScriptingArrayLength(const System::Array* array);
// Element size of a script array's class (1, 2, 4, 8 or a value type's size).
uint32_t ScriptingArrayElementSize(const System::Array* array);
// Raises System.ArgumentException when the array's elements are not `elementSize`
// bytes each (a script array of another element type).
void CheckArrayElementSizeOrRaise(const System::Array* array, size_t elementSize);

// The holder a binding builds for an array argument: the reference as passed
// and a second reference to the same array, which the conversions read.
struct MarshalledArray
{
    ScriptingObjectPtr argument;
    System::Array* array;

    explicit MarshalledArray(System::Array* a) : argument(reinterpret_cast<ScriptingObjectPtr>(a)), array(a) {}

    bool IsNull() const { return array == nullptr; }
    uint32_t Length() const { return ScriptingArrayLength(array); }

    // A view over the elements (plain values the engine only reads): no copy,
    // storage marked not owned, so destroying the view frees nothing. Null or
    // empty arrays give an empty view.
    template<class T>
    dynamic_array<T> ToView() const
    {
        static_assert(std::is_trivially_copyable_v<T>, "views hold plain values");
        dynamic_array<T> view(kMemDynamicArray);
        if (const uint32_t n = Length())
        {
            CheckArrayElementSizeOrRaise(array, sizeof(T));
            T* begin = static_cast<T*>(ElementAddress());
            view.assign_external(begin, begin + n);
        }
        return view;
    }
    // A copy of the elements, for engine code that keeps the data.
    template<class T>
    dynamic_array<T> ToCopy(MemLabelId label = kMemDynamicArray) const
    {
        static_assert(std::is_trivially_copyable_v<T>, "copies hold plain values");
        dynamic_array<T> copy(label);
        if (const uint32_t n = Length())
        {
            CheckArrayElementSizeOrRaise(array, sizeof(T));
            const T* begin = static_cast<const T*>(ElementAddress());
            copy.assign(begin, begin + n);
        }
        return copy;
    }
    // The byte form of the view for byte arrays: an empty array for null or
    // empty arrays (data null, size 0).
    dynamic_array<uint8_t> ToByteView() const;
    // Points `out` at the array's bytes (its owned storage freed first); leaves
    // `out` unchanged for a null or empty array.
    void FillByteView(dynamic_array<uint8_t>& out) const;
    // An array of strings as engine strings, one per element (null -> "").
    dynamic_array<core::string> ToStrings() const;

    // Address of the first element.
    void* ElementAddress() const;
};

// An array the engine fills: a temporary native array of the script array's
// length (values copied in), copied back byte for byte after the call.
template<class T>
class OutValueArray
{
public:
    explicit OutValueArray(System::Array* array) : m_Holder(array), m_Values(m_Holder.ToCopy<T>(kMemTempAlloc)) {}
    OutValueArray(const OutValueArray&) = delete;
    OutValueArray& operator=(const OutValueArray&) = delete;

    dynamic_array<T>& Native() { return m_Values; }
    void CopyBack()
    {
        if (!m_Values.empty())
            std::memcpy(m_Holder.ElementAddress(), m_Values.data(), m_Values.size() * sizeof(T));
    }

private:
    MarshalledArray m_Holder;
    dynamic_array<T> m_Values;
};

// An object array the engine fills with native pointers: after the call each
// element up to the engine's count becomes the wrapper of its object, the rest null.
class OutObjectArray
{
public:
    explicit OutObjectArray(System::Array* array);
    OutObjectArray(const OutObjectArray&) = delete;
    OutObjectArray& operator=(const OutObjectArray&) = delete;

    dynamic_array<Object*>& Native() { return m_Objects; }
    // `count` is how many leading elements the engine wrote (clamped to the length).
    void CopyBack(size_t count);

private:
    MarshalledArray m_Holder;
    dynamic_array<Object*> m_Objects;
};

// ---------------------------------------------------------------------------
// Results

// The wrapper of a native object (made on first request); null for null.
ScriptingObjectPtr ScriptingWrapperFor(Object* object);
// The result slot of calls given "one slot past the caller's result variable":
// the reference goes into the pointer-sized slot just before `oneFurther`.
void StoreResultBeforeAddress(void* oneFurther, ScriptingObjectPtr value);

// A new script array of plain values of `elementClass`, filled from `data`;
// a null class raises System.ArgumentException
// "Cannot unmarshal. No scripting class type for element!".
System::Array* ScriptingArrayFromValues(sr::Class* elementClass, const void* data, size_t count, size_t elementSize);
// As above, the element class found by assembly file, namespace and name.
System::Array* ScriptingArrayFromValues(const char* assemblyFile, const char* nameSpace, const char* className,
    const void* data, size_t count, size_t elementSize);
template<class T>
System::Array* ScriptingArrayFromValues(sr::Class* elementClass, const dynamic_array<T>& values)
{
    return ScriptingArrayFromValues(elementClass, values.data(), values.size(), sizeof(T));
}
// A new script array of `elementClass` holding the wrappers of the objects
// (made when missing); null objects stay null. A null class raises as above.
System::Array* ScriptingArrayFromObjects(sr::Class* elementClass, Object* const* objects, size_t count);
// A new script string array.
System::Array* ScriptingArrayFromStrings(const core::string* strings, size_t count);

// ---------------------------------------------------------------------------
// Exceptions handed back by engine operations

// The exception slot an engine operation may fill: cleared before the call,
// raised unchanged after it.
struct ScriptingExceptionSlot
{
    System::Exception* exception = nullptr;

    System::Exception** Address() { return &exception; }
    void RaiseIfSet() const;
};

// ---------------------------------------------------------------------------
// Reference stores (the runtime's write barrier is a plain store)

// A pointer-sized cell holding a script reference.
typedef ScriptingObjectPtr* ScriptingObjectSlot;

inline void ManagedRefStore(ScriptingObjectPtr* slot, ScriptingObjectPtr object)
{
    *reinterpret_cast<ScriptingObjectPtr volatile*>(slot) = object;
}
ScriptingObjectPtr* StoreManagedRef(ScriptingObjectPtr* slot, ScriptingObjectPtr object);
ScriptingObjectPtr* CopyManagedRef(ScriptingObjectPtr* destination, ScriptingObjectPtr const* source);
// The same through a temporary slot (store, clear, store).
ScriptingObjectPtr* CopyManagedRefThroughTemporary(ScriptingObjectPtr* destination, ScriptingObjectPtr const* source);

// ---------------------------------------------------------------------------
// Older forms kept for their callers

// The wrapper of the object with that instance ID, for script-object
// serialization; null for 0. With kTransferFlagThreadedLoad the object is
// looked up in the instance-ID map, else produced by the persistent manager's
// threaded load, instead of the main-thread persistent-reference resolve.
enum { kTransferFlagThreadedLoad = 0x800000 };
ScriptingObjectPtr InstanceIDToManagedObject(int32_t instanceID, uint32_t transferFlags);

// The native object of the wrapper in the slot; a null or dead wrapper raises
// the null-reference exception with an empty message.
void* NativeFromManagedOrRaise(ScriptingObjectPtr const* slot);
template<class T>
T* NativeFromManagedOrRaise(ScriptingObjectPtr wrapper)
{
    return &SelfOrRaise<T>(wrapper);
}
// System.NullReferenceException naming the wrapper's class (or `typeName` for a
// null wrapper) as destroyed.
[[noreturn]] void RaiseDestroyedObjectException(ScriptingObjectPtr wrapper, const char* typeName);
