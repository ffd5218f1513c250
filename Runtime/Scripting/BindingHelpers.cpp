/*
 * Turns script references, strings and arrays into engine values and engine results back into
 * script objects. A binding checks its receiver, converts its arguments, runs one engine operation
 * and then builds the result; a failed check raises before the engine is reached. Null inputs
 * mostly pass through as null, zero or an empty container, while unusable element classes and
 * mismatched element sizes raise argument exceptions. Array views borrow the script array's
 * storage, whereas the out-array holders work on native copies and need an explicit copy back.
 */
#include "Runtime/Scripting/BindingHelpers.h"

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Serialize/PersistentManager.h"

// --- receivers and arguments

void RaiseNullOrDeadReceiver()
{
    // Must not return: SelfOrRaise dereferences the null native pointer straight after this call.
    RaiseEmptyNullReferenceException();
}

void RaiseNullOwnedValueReceiver()
{
    RaiseArgumentNullException("_sedge_self");
}

// Null and dead wrappers both give 0, the same ID that InstanceIDToManagedObject turns back into
// null.
int32_t InstanceIDOfArgument(ScriptingObjectPtr wrapper)
{
    const Object* native = static_cast<const Object*>(FirstFieldPointer(wrapper));
    return native != nullptr ? native->GetInstanceID() : 0;
}

sr::Class* ClassOfTypeArgument(System::Type* type)
{
    return type != nullptr ? ManagedClassFromSystemType(type) : nullptr;
}

// --- strings

MarshalledString::MarshalledString(System::String* string) : converted(0), text(kMemString), scriptString(nullptr)
{
    ManagedRefStore(&scriptString, reinterpret_cast<ScriptingObjectPtr>(string));
}

// The flag is needed because an empty text cannot tell "not converted yet" from "converted, and
// empty". A null script string returns early each time, so text keeps its initial empty value.
void MarshalledString::EnsureConverted()
{
    if (scriptString == nullptr || converted)
        return;
    converted = 1;
    text = ManagedStringToNative(reinterpret_cast<const System::String*>(scriptString));
}

System::String* ScriptingStringFromCore(const core::string& text)
{
    // The length is passed along, so the end of the text does not depend on finding a terminator.
    return NewManagedStringFromUtf8Length(text.c_str(), text.size());
}

System::String* ScriptingStringFromCStr(const char* text)
{
    return text != nullptr ? NewManagedStringFromUtf8(text) : nullptr;
}

// --- arrays

uint32_t ScriptingArrayLength(const System::Array* array)
{
    return ManagedArrayLength32(array);
}

uint32_t ScriptingArrayElementSize(const System::Array* array)
{
    return array != nullptr ? ManagedArrayElementSizeOfArrayClass(array->GetClass()) : 0;
}

// A null array passes, because its length is zero and there is nothing to misread. For example, an
// array of 4-byte elements checked against 8 raises with both sizes in the message.
void CheckArrayElementSizeOrRaise(const System::Array* array, size_t elementSize)
{
    const uint32_t actual = ScriptingArrayElementSize(array);
    if (array != nullptr && actual != elementSize)
        RaiseArgumentException("Array elements are %u bytes; this call takes elements of %u bytes.", unsigned(actual),
            unsigned(elementSize));
}

void* MarshalledArray::ElementAddress() const
{
    return ManagedArrayElementAddress(array, 0, 1);
}

dynamic_array<uint8_t> MarshalledArray::ToByteView() const
{
    dynamic_array<uint8_t> view(kMemDynamicArray);
    FillByteView(view);
    return view;
}

// The element count doubles as the byte count, which fits one-byte elements: 10 elements give the
// range begin to begin + 10. The view points into the script array, so it must not be used after
// that array is gone.
void MarshalledArray::FillByteView(dynamic_array<uint8_t>& out) const
{
    if (array == nullptr)
        return;
    const uint32_t n = ManagedArrayLength32(array);
    if (n == 0)
        return;
    uint8_t* begin = static_cast<uint8_t*>(ManagedArrayElementAddress(array, 0, 1));
    out.assign_external(begin, begin + n);
}

dynamic_array<core::string> MarshalledArray::ToStrings() const
{
    dynamic_array<core::string> strings(kMemDynamicArray);
    const uint32_t n = Length();
    // An empty array returns before the size check, so its element type does not matter.
    if (n == 0)
        return strings;
    CheckArrayElementSizeOrRaise(array, sizeof(void*));
    strings.reserve(n);
    System::String* const* elements = static_cast<System::String* const*>(ElementAddress());
    for (uint32_t i = 0; i < n; ++i)
        strings.push_back(ManagedStringToNative(elements[i]));
    return strings;
}

// Null elements and dead wrappers both become null entries, so native indexes still match script
// indexes. The pointer-size check comes before the elements are read as references.
OutObjectArray::OutObjectArray(System::Array* array) : m_Holder(array), m_Objects(kMemTempAlloc)
{
    if (const uint32_t n = m_Holder.Length())
    {
        CheckArrayElementSizeOrRaise(array, sizeof(void*));
        m_Objects.resize_initialized(n, nullptr);
        ScriptingObjectPtr const* elements = static_cast<ScriptingObjectPtr const*>(ManagedArrayElementAddress(array, 0, 1));
        for (uint32_t i = 0; i < n; ++i)
            m_Objects[i] = NativeOrNull<Object>(elements[i]);
    }
}

// The script array stays unchanged until this runs. The loop covers the size of the native array,
// not the script array's, so the engine call must leave that size as it was. With 4 entries and a
// count of 2, elements 0 and 1 get wrappers and 2 and 3 become null; a count of 9 is clamped to 4.
void OutObjectArray::CopyBack(size_t count)
{
    const size_t n = m_Objects.size();
    if (count > n)
        count = n;
    for (size_t i = 0; i < n; ++i)
        SetManagedArrayElementRef(m_Holder.array, intptr_t(i), i < count ? ManagedWrapperForObject(m_Objects[i]) : nullptr);
}

// --- results

ScriptingObjectPtr ScriptingWrapperFor(Object* object)
{
    return ManagedWrapperForObject(object);
}

void StoreResultBeforeAddress(void* oneFurther, ScriptingObjectPtr value)
{
    // The cast comes before the subtraction, so it steps back one whole pointer: with 8-byte
    // pointers, 0x1008 stores at 0x1000.
    ManagedRefStore(static_cast<ScriptingObjectPtr*>(oneFurther) - 1, value);
}

namespace
{
System::Array* NewArrayOrRaise(sr::Class* elementClass, size_t count, size_t elementSize)
{
    // Covers a null class passed directly as well as a null result from the lookup by name.
    if (elementClass == nullptr)
        RaiseArgumentException("Cannot unmarshal. No scripting class type for element!");
    return NewManagedArray(elementClass, int(elementSize), count);
}
}

System::Array* ScriptingArrayFromValues(sr::Class* elementClass, const void* data, size_t count, size_t elementSize)
{
    System::Array* array = NewArrayOrRaise(elementClass, count, elementSize);
    // Leaving here for a zero count means data may be null, since memcpy is not reached.
    if (count == 0)
        return array;
    // The new array's real element size must equal the native one, or the block copy below would
    // misplace values or run past the end.
    CheckArrayElementSizeOrRaise(array, elementSize);
    std::memcpy(ManagedArrayElementAddress(array, 0, 1), data, count * elementSize);
    return array;
}

System::Array* ScriptingArrayFromValues(const char* assemblyFile, const char* nameSpace, const char* className,
    const void* data, size_t count, size_t elementSize)
{
    return ScriptingArrayFromValues(FindManagedClass(assemblyFile, nameSpace, className), data, count, elementSize);
}

System::Array* ScriptingArrayFromObjects(sr::Class* elementClass, Object* const* objects, size_t count)
{
    System::Array* array = NewArrayOrRaise(elementClass, count, sizeof(void*));
    // Elements are stored one at a time because each native pointer must first become its wrapper;
    // a block copy would put native addresses in the script array.
    for (size_t i = 0; i < count; ++i)
        SetManagedArrayElementRef(array, intptr_t(i), ManagedWrapperForObject(objects[i]));
    return array;
}

System::Array* ScriptingArrayFromStrings(const core::string* strings, size_t count)
{
    System::Array* array = NewManagedArray(sr::ClassOf<System::String>(), int(sizeof(void*)), count);
    for (size_t i = 0; i < count; ++i)
        SetManagedArrayElementRef(array, intptr_t(i), ScriptingStringFromCore(strings[i]));
    return array;
}

// --- exceptions

void ScriptingExceptionSlot::RaiseIfSet() const
{
    // Call this after the engine operation has had its chance to fill the slot; with the slot
    // still null it simply returns.
    if (exception != nullptr)
        RaiseManagedException(exception);
}

// --- reference stores

ScriptingObjectPtr* StoreManagedRef(ScriptingObjectPtr* slot, ScriptingObjectPtr object)
{
    ScriptingObjectPtr temporary;
    ManagedRefStore(&temporary, object);
    ManagedRefStore(slot, temporary);
    return slot;
}

ScriptingObjectPtr* CopyManagedRef(ScriptingObjectPtr* destination, ScriptingObjectPtr const* source)
{
    ManagedRefStore(destination, *source);
    return destination;
}

// The source is read before the destination is cleared, so the value survives even when both point
// to the same slot.
ScriptingObjectPtr* CopyManagedRefThroughTemporary(ScriptingObjectPtr* destination, ScriptingObjectPtr const* source)
{
    ScriptingObjectPtr temporary;
    ManagedRefStore(&temporary, *source);
    ManagedRefStore(destination, nullptr);
    ManagedRefStore(destination, temporary);
    return destination;
}

// --- older forms

ScriptingObjectPtr InstanceIDToManagedObject(int32_t instanceID, uint32_t transferFlags)
{
    if (instanceID == 0)
        return nullptr;
    // Only this one bit selects the path: flags of 0x800001 take the loading-thread route below,
    // flags of 0x1 resolve here.
    if ((transferFlags & kTransferFlagThreadedLoad) == 0)
        return ManagedWrapperForInstanceID(instanceID);

    // On a loading thread: never the main-thread resolve, which may load and
    // awake objects; only the map, else the objects being loaded or the file.
    // An object further down the file, or in a file not read yet, is produced
    // now and read with the load's pending objects: a main-thread load from
    // inside a read is refused and would leave the field empty.
    Object* object = Object::IDToPointer(instanceID);
    // The map is tried first, so an object already registered is not requested from the manager.
    // With no manager, the result is null.
    if (object == nullptr)
        if (PersistentManager* manager = GetPersistentManagerPtr())
            object = manager->FindOrLoadObjectOnLoadingThread(instanceID);
    return object != nullptr ? ManagedWrapperForObject(object) : nullptr;
}

void* NativeFromManagedOrRaise(ScriptingObjectPtr const* slot)
{
    // A null slot is treated like a slot holding null, so both raise the same exception.
    return &SelfOrRaise<Object>(slot != nullptr ? *slot : nullptr);
}

// The class name is read from the wrapper itself, which can outlive its native object; typeName is
// used only when there is no wrapper to ask.
void RaiseDestroyedObjectException(ScriptingObjectPtr wrapper, const char* typeName)
{
    RaiseNullReferenceException("The object of type '%s' has been destroyed but you are still trying to access it.",
        wrapper != nullptr ? ManagedClassName(ManagedObjectClass(wrapper)) : typeName);
}
