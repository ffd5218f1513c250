/*
 * Moves script fields between managed memory and a visitor, one command at a time. An executor
 * works on the field's address or list slot and picks its branch at compile time through
 * ScriptVisitor. ListField stands in front of the array executors: it puts an array or list into a
 * ScriptingListSlot, runs the command's element executor on it and stores the result back when
 * reading. Nested executors take their commands from the context's runner and run them on a
 * derived context. Managed references transfer IDs and leave the objects to the current
 * ManagedReferenceTable. Binary reader and writer must agree on order and counts.
 */
#pragma once
// The executors of script-field commands, written once over the transfer
// visitor: each reads, writes, describes or remaps one field of script memory
// under the rules of its visitor (the binary reader and writer, the tolerant
// reader, the type-tree builder, the reference remapper, the JSON reader and
// writer). A slot's traits table is filled by BuildScriptFieldTraits<Visitor>.
//
// Counts read from outside data are checked against the data before anything
// is allocated; objects read by reference must be of a serializable class.
#include <cstring>
#include <type_traits>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ScriptValueTypes.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/DeferredScriptReferences.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ScriptingTransferContext.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SerializationCache.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ManagedReference/ManagedReferenceTable.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Serialize/TransferFunctions/InstanceIDRemapTransfer.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"

// What a visitor does with script fields.
template<class V>
struct ScriptVisitor
{
    // The flags overlap: the sequential and the tolerant reader are readers too, and a JSON
    // visitor is also a reader or a writer. An executor that treats one of them apart has to test
    // its own flag before the general one.
    static constexpr bool kJSON = kIsJSONVisitor<V>;
    static constexpr bool kReader = V::IsReading();
    static constexpr bool kWriter = V::IsWriting();
    static constexpr bool kRemap = V::IsRemapPPtrTransfer();
    static constexpr bool kTypeTree = kIsTypeTreeVisitor<V>;
    static constexpr bool kSafeRead = kIsSafeReadVisitor<V>;
    static constexpr bool kSequentialRead = std::is_same_v<V, SequentialBinaryRead>;
    // A visitor may read without reporting what it skips.
    static constexpr bool kLogs = !requires { V::kLogsNothing; };
    // A visitor of a module names its own slot.
    static constexpr uint8_t kOwnSlot()
    {
        // 0 stands for no slot of its own, so a visitor that names slot 0 is treated as if it had
        // named none.
        if constexpr (requires { V::kTransferSlot; })
            return V::kTransferSlot;
        else
            return 0;
    }
    // The first match wins and the JSON reader is what remains, so a new visitor that matches
    // nothing and names no slot would take kSlotJSONRead. A JSON writer, for example, fails the
    // tests before kJSON && kWriter and gets kSlotJSONWrite.
    static constexpr uint8_t kSlot = kOwnSlot() != 0 ? kOwnSlot()
        : kSequentialRead ? kSlotSequentialBinaryRead
        : std::is_same_v<V, SequentialBinaryWrite>   ? kSlotSequentialBinaryWrite
        : kSafeRead                                  ? kSlotSafeBinaryRead
        : kTypeTree                                  ? kSlotTypeTreeBuilder
        : kRemap                                     ? kSlotInstanceIDRemap
        : kJSON && kWriter                           ? kSlotJSONWrite
                                                     : kSlotJSONRead;
};

// Type names of the stored forms of managed references.
inline constexpr char kManagedReferenceTypeName[] = "managedReference";
inline constexpr char kManagedReferenceItemTypeName[] = "ManagedRefArrayItem";
inline constexpr char kGenericNestedTypeName[] = "Generic Mono";

namespace script_executors
{
// A composite value is told by its kMetaFlags member; it must also offer Transfer and
// GetTypeString, which TransferValue calls on it for the tolerant reader. Numbers and strings have
// no such member and go to the visitor directly.
template<class T>
constexpr bool kIsCompositeValue = requires { T::kMetaFlags; };

// The fewest stored bytes one element takes in the binary form.
template<class T>
constexpr size_t MinStoredBytes()
{
    // A lower bound, used to refuse impossible counts before memory is taken: 1000 floats need at
    // least 4000 bytes, and so do 1000 strings, even empty ones. Too high a number here would
    // refuse valid data; too low a one only weakens the check.
    if constexpr (std::is_same_v<T, core::string>)
        return 4;
    else if constexpr (std::is_trivially_copyable_v<T>)
        return sizeof(T);
    else
        return 16;
}

// One value under the visitor's rules.
template<class V, class T>
void TransferValue(V& visitor, T& data, const char* name, uint32_t metaFlags)
{
    if constexpr (ScriptVisitor<V>::kSafeRead && kIsCompositeValue<T>)
    {
        // Structured values are entered whatever their stored type name.
        ConversionFunction converter = nullptr;
        // A positive answer means the stored value is entered and read member by member, a
        // negative one leaves it to a converter if there is one, and 0 means the field is absent
        // and data keeps its content. An answer other than 0 has to be paired with LeaveField.
        const int found = visitor.EnterField(name, T::GetTypeString(), &converter, kIgnoreTypeName);
        if (found > 0)
            data.Transfer(visitor);
        else if (found < 0 && converter != nullptr)
            converter(&data, visitor);
        if (found != 0)
            visitor.LeaveField();
    }
    else if constexpr (ScriptVisitor<V>::kTypeTree && kIsCompositeValue<T>)
        visitor.Transfer(data, name, metaFlags | T::kMetaFlags);
    else
        visitor.Transfer(data, name, metaFlags);
}

// Reads a stored array into out; false when the field is absent. The binary
// reader checks the count against the bytes left before it allocates.
template<class V, class T>
bool ReadArray(V& visitor, dynamic_array<T>& out, const char* name, uint32_t metaFlags)
{
    if constexpr (ScriptVisitor<V>::kSequentialRead)
    {
        int32_t count = 0;
        visitor.Read(&count, sizeof(count));
        // The product is formed in 64 bits: a count of 0x40000000 with 4-byte elements makes
        // 0x100000000, which would wrap to 0 in 32 bits and pass. A refused count marks the data
        // corrupt and still answers true with an empty array, so the caller stores an empty array
        // instead of keeping the old one.
        if (count < 0 || uint64_t(count) * MinStoredBytes<T>() > visitor.GetBytesLeft())
        {
            visitor.MarkCorrupt();
            out.clear();
            return true;
        }
        out.resize_initialized(size_t(count), T(), true);
        // Numbers are read as one block straight into the array; other types go element by element
        // through their traits.
        if constexpr (std::is_arithmetic_v<T>)
            visitor.Read(out.data(), size_t(count) * sizeof(T));
        else
            for (T& element : out)
                SerializeTraits<T>::Transfer(element, visitor);
        // Realigns once after the last element, not after each one, so three one-byte values are
        // stored back to back and padded together.
        visitor.Align();
        return true;
    }
    else if constexpr (ScriptVisitor<V>::kSafeRead && kIsCompositeValue<T>)
    {
        // Structured elements are entered whatever their stored type name
        // (an object reference stores its class in it).
        ConversionFunction converter = nullptr;
        const int found = visitor.EnterField(name, "vector", &converter, kIgnoreTypeName);
        if (found > 0)
        {
            int32_t count = int32_t(out.size());
            if (visitor.EnterArray("Array", "Array", count) != 0)
            {
                // An implausible count gives an empty array rather than an allocation of that
                // size. LeaveArray still runs, so entering and leaving stay balanced.
                if (!visitor.IsPlausibleCount(count))
                    count = 0;
                out.resize_initialized(size_t(count), T(), true);
                for (T& element : out)
                    TransferValue(visitor, element, "data", 0);
                visitor.LeaveArray();
            }
        }
        else if (found < 0 && converter != nullptr)
            converter(&out, visitor);
        if (found != 0)
            visitor.LeaveField();
        // A field that is present but could be neither entered nor converted also answers true,
        // with out as it was passed in; only an absent one makes the caller keep its old array.
        return found != 0;
    }
    else
    {
        visitor.Transfer(out, name, metaFlags);
        return visitor.DidReadLastProperty();
    }
}

// The slot's array with exactly n elements: kept when the count matches, else new.
inline System::Array* SizeSlot(ScriptingListSlot& slot, sr::Class* elementClass, size_t n)
{
    // For a list the count is its size, not the capacity of its items: size 3 in an array of 4 is
    // kept for n = 3, but replaced by a new array of exactly 4 for n = 4. A kept array keeps its
    // elements, which lets the wrapper and nested executors write into the objects already there.
    if (slot.array == nullptr || slot.count != int32_t(n))
    {
        slot.array = NewManagedArray(elementClass, int(ManagedClassArrayElementSize(elementClass)), uintptr_t(n));
        slot.count = int32_t(n);
    }
    return slot.array;
}

inline int32_t SlotCount(const ScriptingListSlot& slot)
{
    // Folds the states without elements, no array and the -1 that ListField sets for one, into a
    // count of 0 that loops can use.
    return slot.array != nullptr && slot.count > 0 ? slot.count : 0;
}

inline ScriptingObjectPtr& ElementRef(System::Array* array, int32_t i)
{
    // Valid for arrays of references only, since the stride is the size of a pointer; an array of
    // structs is addressed in NestedElementContext by its element size.
    return *static_cast<ScriptingObjectPtr*>(ManagedArrayElementAddress(array, i, sizeof(void*)));
}

inline ScriptingObjectPtr& FieldRef(uint8_t* address)
{
    return *reinterpret_cast<ScriptingObjectPtr*>(address);
}

// A new object of the class with its default constructor run (exceptions logged).
inline ScriptingObjectPtr NewConstructed(sr::Class* klass)
{
    // An exception of the constructor is logged and not passed on; whatever object came back is
    // returned, so callers go on with it.
    System::Exception* exception = nullptr;
    ScriptingObjectPtr object = NewManagedObjectConstructed(klass, &exception);
    if (exception != nullptr)
        LogManagedException(exception, 0);
    return object;
}

// --- values held by wrapper objects (the native value after the object header)

template<class Value> struct Wrapped;
// Each specialization names the native type behind a wrapper and copies both ways between it and
// the value that has the serialized form. A new wrapper kind needs one of these as well as an
// entry in BuildScriptFieldTraits.
template<> struct Wrapped<ScriptAnimationCurve>
{
    typedef AnimationCurve Native;
    static void ToValue(const Native& native, ScriptAnimationCurve& value) { value.CopyFrom(native); }
    static void ToNative(const ScriptAnimationCurve& value, Native& native) { value.CopyTo(native); }
};
template<> struct Wrapped<ScriptGradient>
{
    typedef Gradient Native;
    static void ToValue(const Native& native, ScriptGradient& value) { value.value = native; }
    static void ToNative(const ScriptGradient& value, Native& native) { native = value.value; }
};
template<> struct Wrapped<ScriptRectOffset>
{
    typedef RectOffset Native;
    static void ToValue(const Native& native, ScriptRectOffset& value) { value.value = native; }
    static void ToNative(const ScriptRectOffset& value, Native& native) { native = value.value; }
};

template<> struct Wrapped<ScriptGUIStyle>
{
    typedef ::GUIStyle Native;
    static void ToValue(const Native& native, ScriptGUIStyle& value) { value.value = native; }
    static void ToNative(const ScriptGUIStyle& value, Native& native) { native = value.value; }
};

// Wrapped values with engine-object references inside go through the remap visitor too.
template<class Value> constexpr bool kWrapperHoldsReferences = requires { Value::kHoldsReferences; };

template<class Value>
typename Wrapped<Value>::Native* NativeOfWrapper(ScriptingObjectPtr wrapper)
{
    // The native object is borrowed from the wrapper. A null wrapper is passed through as null,
    // and both callers below test the result before they use it.
    return wrapper != nullptr ? static_cast<typename Wrapped<Value>::Native*>(FirstFieldPointer(wrapper)) : nullptr;
}

// The value of a wrapper; a null wrapper gives the value of a new default one.
template<class Value>
void ValueOfWrapper(ScriptingObjectPtr wrapper, sr::Class* klass, Value& out)
{
    // The object made here is not stored in the field, so taking the value of a null wrapper
    // leaves the script's field null. Without a native object, out keeps what it held.
    if (wrapper == nullptr)
        wrapper = NewConstructed(klass);
    if (typename Wrapped<Value>::Native* native = NativeOfWrapper<Value>(wrapper))
        Wrapped<Value>::ToValue(*native, out);
}

// Copies value into the wrapper in slot, made (default constructor) when null.
template<class Value>
void StoreIntoWrapper(ScriptingObjectPtr& slot, sr::Class* klass, const Value& value)
{
    ScriptingObjectPtr wrapper = slot;
    if (wrapper == nullptr)
        wrapper = NewConstructed(klass);
    // The value is copied into the native object already there, so other script references to the
    // same wrapper see the new content; only a null slot gets a wrapper of its own.
    if (typename Wrapped<Value>::Native* native = NativeOfWrapper<Value>(wrapper))
        Wrapped<Value>::ToNative(value, *native);
    slot = wrapper;
}

// The wrapper of an instance ID for a field of `fieldClass`: an object of a
// class the field cannot hold gives null, with a warning.
inline ScriptingObjectPtr ObjectForField(int32_t instanceID, sr::Class* fieldClass, uint32_t transferFlags)
{
    // While a file is read the object may be part of the same load: it is taken
    // from the objects being loaded (or loaded directly), never dereferenced.
    if ((transferFlags & kReadWriteFromSerializedFile) != 0)
        transferFlags |= kTransferFlagThreadedLoad;
    ScriptingObjectPtr object = InstanceIDToManagedObject(instanceID, transferFlags);
    // A null fieldClass turns the check off. Without the check a field could hold an object of an
    // unrelated class, and script code would read its memory under the wrong layout.
    if (object != nullptr && fieldClass != nullptr && !sr::IsAssignableFrom(fieldClass, ManagedObjectClass(object)))
    {
        WarningStringMsg("The object %d of class '%s' cannot be stored in a field of class '%s'; the field is set to null.",
            int(instanceID), ManagedClassName(ManagedObjectClass(object)), ManagedClassName(fieldClass));
        return nullptr;
    }
    return object;
}

// A reference read from a file: one to a script component of the same load
// that is not read yet is filled when the load hands its objects over.
inline ScriptingObjectPtr ReadObjectForField(int32_t instanceID, sr::Class* fieldClass, uint32_t transferFlags,
    ScriptingObjectPtr holder, void* slot)
{
    ScriptingObjectPtr object = ObjectForField(instanceID, fieldClass, transferFlags);
    // Null has several causes: ID 0, an object that cannot be found, a class the field cannot
    // hold, or a component without its instance. DeferScriptComponentReference notes only the last
    // kind and refuses the others, so its answer is not needed here.
    if (object == nullptr && (transferFlags & kReadWriteFromSerializedFile) != 0)
        DeferScriptComponentReference(instanceID, fieldClass, holder, slot);
    return object;
}

template<class V>
void RegisterManagedReference(ScriptingObjectPtr object, int32_t& id)
{
    // Without a current table no object can be registered and the ID is -1, which the writers then
    // store.
    ManagedReferenceTable* table = CurrentManagedReferenceTable();
    id = table != nullptr ? table->RegisterManagedReference(object) : -1;
}

// --- value kinds

template<class V, class T, bool AlignAfter>
void ValueField(const SerializationCommand& command, ScriptingTransferContext& context)
{
    typedef ScriptVisitor<V> S;
    if constexpr (S::kRemap)
        return;
    else
    {
        V& visitor = context.Visitor<V>();
        // Without an address the transfer still runs, on this local value: a reader has to consume
        // the stored bytes and the type-tree builder has to describe the field even when there is
        // no script object. A writer would store the zero value.
        T temporary{};
        uint8_t* address = ScriptFieldAddress(command, context);
        T& data = address != nullptr ? *reinterpret_cast<T*>(address) : temporary;
        TransferValue(visitor, data, command.fieldName, command.metaFlags);
        // BuildScriptFieldTraits asks for this with the one- and two-byte kinds: a Boolean is
        // aligned after, an Int32 is not.
        if constexpr (AlignAfter)
            AlignScriptValue(visitor);
    }
}

template<class V, class T, bool SmallElements>
void ValueArray(const SerializationCommand& command, ScriptingTransferContext& context)
{
    typedef ScriptVisitor<V> S;
    if constexpr (S::kRemap)
        return;
    else
    {
        V& visitor = context.Visitor<V>();
        ScriptingListSlot& slot = *context.listSlot;
        dynamic_array<T> values(kMemTempAlloc);
        if constexpr (S::kJSON && S::kReader && std::is_arithmetic_v<T>)
        {
            // Read where it lies: no temporary array between the text and the script's.
            visitor.template ReadArrayInPlace<T>(command.fieldName, command.metaFlags, [&](size_t n) -> T* {
                // The visitor gives the length and writes to the returned address, so the array
                // has to be sized before the first element is read. For n = 0 the slot still gets
                // an array of length 0, and there is no element to point to.
                System::Array* array = SizeSlot(slot, command.elementClass, n);
                return n != 0 ? static_cast<T*>(ManagedArrayElementAddress(array, 0, sizeof(T))) : nullptr;
            });
        }
        else if constexpr (S::kReader)
        {
            // An absent field returns before SizeSlot, so the slot, and with it the script's
            // array, stays as it was.
            if (!ReadArray(visitor, values, command.fieldName, command.metaFlags))
                return;
            System::Array* array = SizeSlot(slot, command.elementClass, values.size());
            if (!values.empty())
                std::memcpy(ManagedArrayElementAddress(array, 0, sizeof(T)), values.data(), values.size() * sizeof(T));
        }
        else if constexpr (S::kJSON)
        {
            // Written from the managed array where it lies.
            const int32_t count = SlotCount(slot);
            T* elements = count > 0 ? reinterpret_cast<T*>(ManagedArrayElementAddress(slot.array, 0, sizeof(T))) : nullptr;
            visitor.TransferArray(elements, size_t(count), command.fieldName, command.metaFlags);
        }
        else
        {
            // Only the used part of a list is copied: with size 3 in an items array of 4, three
            // elements are written.
            const int32_t count = SlotCount(slot);
            if (count > 0)
            {
                values.resize_uninitialized(size_t(count));
                std::memcpy(values.data(), ManagedArrayElementAddress(slot.array, 0, sizeof(T)), size_t(count) * sizeof(T));
            }
            visitor.Transfer(values, command.fieldName, command.metaFlags);
            // Goes with the realignment that ReadArray does after the elements; the larger element
            // kinds end on a multiple of 4 anyway.
            if constexpr (S::kTypeTree && SmallElements)
                visitor.AlignTo4();
        }
    }
}

template<class V, class T>
void FixedBuffer(const SerializationCommand& command, ScriptingTransferContext& context)
{
    typedef ScriptVisitor<V> S;
    if constexpr (S::kRemap)
        return;
    else
    {
        V& visitor = context.Visitor<V>();
        uint8_t* address = ScriptFieldAddress(command, context);
        // The buffer's class is one struct as large as all its elements: 32 bytes hold 8 Int32
        // values. This capacity bounds both directions. When reading, 10 stored values fill the 8
        // places and the rest are dropped, while 3 stored values leave the last 5 places as they
        // were.
        const size_t capacity = ManagedClassArrayElementSize(command.typeClass) / sizeof(T);
        dynamic_array<T> values(kMemTempAlloc);
        if constexpr (S::kReader)
        {
            // The answer is not needed: an absent field leaves values empty, so nothing is copied
            // below.
            ReadArray(visitor, values, command.fieldName, command.metaFlags);
            const size_t n = values.size() < capacity ? values.size() : capacity;
            if (address != nullptr && n > 0)
                std::memcpy(address, values.data(), n * sizeof(T));
        }
        else
        {
            // Written at full capacity, because nothing here tells how many of the elements the
            // script uses.
            if (address != nullptr)
                values.assign(reinterpret_cast<const T*>(address), reinterpret_cast<const T*>(address) + capacity);
            visitor.Transfer(values, command.fieldName, command.metaFlags);
            if constexpr (S::kTypeTree && sizeof(T) < 4)
                visitor.AlignTo4();
        }
    }
}

// --- strings

template<class V>
void StringField(const SerializationCommand& command, ScriptingTransferContext& context)
{
    typedef ScriptVisitor<V> S;
    if constexpr (S::kRemap)
        return;
    else
    {
        V& visitor = context.Visitor<V>();
        uint8_t* address = ScriptFieldAddress(command, context);
        core::string text(kMemTempAlloc);
        // Taken by visitors that offer ReadStringInPlace. The field changes only if the visitor
        // calls back, so a string it does not report leaves the old one in place.
        if constexpr (requires { visitor.ReadStringInPlace(command.fieldName, command.metaFlags, [](const char*, size_t) {}); })
        {
            // From the stored text straight into the script string.
            visitor.ReadStringInPlace(command.fieldName, command.metaFlags, [&](const char* characters, size_t length) {
                if (address != nullptr)
                    FieldRef(address) = NewManagedStringFromUtf8Length(characters, length);
            });
        }
        else if constexpr (S::kReader)
        {
            visitor.Transfer(text, command.fieldName, command.metaFlags);
            // Both tests matter: without an address the text is read and dropped, and an absent
            // field keeps its string instead of becoming empty.
            if (address != nullptr && visitor.DidReadLastProperty())
                FieldRef(address) = NewManagedStringFromUtf8Length(text.c_str(), text.size());
        }
        else if constexpr (S::kJSON)
        {
            // Converted straight into the text.
            const System::String* string = address != nullptr ? static_cast<System::String*>(FieldRef(address)) : nullptr;
            visitor.TransferUtf16(ManagedStringChars(string), ManagedStringLength(string), command.fieldName, command.metaFlags);
        }
        else
        {
            // Converted straight into the string that is written (no second copy).
            core::string native = address != nullptr ? ManagedStringToNative(static_cast<System::String*>(FieldRef(address))) : text;
            visitor.Transfer(native, command.fieldName, command.metaFlags);
        }
    }
}

template<class V>
void StringArray(const SerializationCommand& command, ScriptingTransferContext& context)
{
    typedef ScriptVisitor<V> S;
    if constexpr (S::kRemap)
        return;
    else
    {
        V& visitor = context.Visitor<V>();
        ScriptingListSlot& slot = *context.listSlot;
        dynamic_array<core::string> values(kMemTempAlloc);
        if constexpr (S::kReader)
        {
            if (!ReadArray(visitor, values, command.fieldName, command.metaFlags))
                return;
            System::Array* array = SizeSlot(slot, command.elementClass, values.size());
            // Elements are replaced by new strings even in a kept array, since a script string is
            // immutable and cannot be refilled like a wrapper.
            for (size_t i = 0; i < values.size(); ++i)
                SetManagedArrayElementRef(array, intptr_t(i), NewManagedStringFromUtf8Length(values[i].c_str(), values[i].size()));
        }
        else
        {
            const int32_t count = SlotCount(slot);
            values.resize_initialized(size_t(count));
            for (int32_t i = 0; i < count; ++i)
                values[size_t(i)] = ManagedStringToNative(static_cast<System::String*>(ElementRef(slot.array, i)));
            // Runs for a count of 0 too, because the length has to be stored even when no element
            // follows.
            visitor.Transfer(values, command.fieldName, command.metaFlags);
        }
    }
}

// --- wrapper kinds (AnimationCurve, Gradient, RectOffset, GUIStyle)

template<class V, class Value>
void WrapperField(const SerializationCommand& command, ScriptingTransferContext& context)
{
    typedef ScriptVisitor<V> S;
    V& visitor = context.Visitor<V>();
    uint8_t* address = ScriptFieldAddress(command, context);
    // Starts as a fresh Value, not as a copy of the wrapper: when reading, whatever the stored
    // form lacks keeps the fresh value's content, not what the wrapper held before.
    Value value;
    if constexpr (S::kReader)
    {
        TransferValue(visitor, value, command.fieldName, command.metaFlags);
        if (address != nullptr && visitor.DidReadLastProperty())
            StoreIntoWrapper(FieldRef(address), command.elementClass, value);
    }
    else if constexpr (S::kRemap)
    {
        // A null field holds a new default object afterwards.
        if (address != nullptr)
        {
            // The value is copied out, passed through the visitor and copied back. For a kind
            // without references the middle step falls away and the content returns unchanged.
            ValueOfWrapper(FieldRef(address), command.elementClass, value);
            if constexpr (kWrapperHoldsReferences<Value>)
                value.Transfer(visitor);
            StoreIntoWrapper(FieldRef(address), command.elementClass, value);
        }
    }
    else
    {
        // Without an address the fresh value is transferred, which still gives the type-tree
        // builder something to describe.
        if (address != nullptr)
            ValueOfWrapper(FieldRef(address), command.elementClass, value);
        TransferValue(visitor, value, command.fieldName, command.metaFlags);
    }
}

template<class V, class Value>
void WrapperArray(const SerializationCommand& command, ScriptingTransferContext& context)
{
    typedef ScriptVisitor<V> S;
    V& visitor = context.Visitor<V>();
    ScriptingListSlot& slot = *context.listSlot;
    dynamic_array<Value> values(kMemTempAlloc);
    if constexpr (S::kReader)
    {
        if (!ReadArray(visitor, values, command.fieldName, command.metaFlags))
            return;
        System::Array* array = SizeSlot(slot, command.elementClass, values.size());
        // Elements of a kept array are written into the wrappers they already have; in a new array
        // the slots are null, and each gets a wrapper of its own.
        for (size_t i = 0; i < values.size(); ++i)
            StoreIntoWrapper(ElementRef(array, int32_t(i)), command.elementClass, values[i]);
    }
    else if constexpr (S::kRemap)
    {
        if constexpr (kWrapperHoldsReferences<Value>)
        {
            const int32_t count = SlotCount(slot);
            // Null elements stay null here, unlike a null field in WrapperField, which gets an
            // object. The element is bound by reference so that StoreIntoWrapper writes to the
            // array's own slot.
            for (int32_t i = 0; i < count; ++i)
                if (ScriptingObjectPtr& element = ElementRef(slot.array, i); element != nullptr)
                {
                    Value value;
                    ValueOfWrapper(element, command.elementClass, value);
                    value.Transfer(visitor);
                    StoreIntoWrapper(element, command.elementClass, value);
                }
        }
        return;
    }
    else
    {
        const int32_t count = SlotCount(slot);
        values.resize_initialized(size_t(count));
        // A null element is written as a fresh Value without making a script object, whereas
        // WrapperField constructs a default wrapper and takes the value from that.
        for (int32_t i = 0; i < count; ++i)
            if (ScriptingObjectPtr element = ElementRef(slot.array, i))
                ValueOfWrapper(element, command.elementClass, values[size_t(i)]);
        visitor.Transfer(values, command.fieldName, command.metaFlags);
    }
}

// --- engine-object references

// "PPtr<$" + the class of the field or element + ">".
inline core::string ObjectReferenceTypeName(const SerializationCommand& command)
{
    core::string name("PPtr<$", kMemTempAlloc);
    // With a class Foo the name is "PPtr<$Foo>"; without a class it is "PPtr<$>".
    name += command.elementClass != nullptr ? ManagedClassName(command.elementClass) : "";
    name += ">";
    return name;
}

// The type-tree nodes of an object-reference field: "PPtr<$" + class + ">" with the reference's children.
inline void BuildObjectReferenceNodes(const SerializationCommand& command, ScriptingTransferContext& context)
{
    TypeTreeBuilder& builder = context.Visitor<TypeTreeBuilder>();
    ScriptObjectReference reference{0};
    builder.EnterField(command.fieldName, ObjectReferenceTypeName(command).c_str(), &reference, command.metaFlags);
    builder.TransferPPtr(reference.instanceID);
    builder.LeaveField();
}

// The nodes of an array or list of object references: "vector", "Array", "data" of "PPtr<$" + element class + ">".
inline void BuildObjectReferenceArrayNodes(const SerializationCommand& command, ScriptingTransferContext& context)
{
    TypeTreeBuilder& builder = context.Visitor<TypeTreeBuilder>();
    const core::string typeName = ObjectReferenceTypeName(command);
    ScriptObjectReference element{0};
    builder.EnterField(command.fieldName, "vector", nullptr, command.metaFlags);
    builder.EnterArray("Array", "Array", nullptr, 0);
    builder.EnterField("data", typeName.c_str(), nullptr, 0);
    builder.TransferPPtr(element.instanceID);
    builder.LeaveField();
    builder.LeaveArray();
    // Called after the array is left and before the field is, so it acts while the "vector" field
    // is still the open one.
    builder.AlignTo4();
    builder.LeaveField();
}

// Reads an object-reference field tolerantly: the field gets the object of the
// stored instance ID (null for 0, or for an object its class cannot hold); an
// absent field keeps its object.
inline void SafeReadObjectReferenceField(const SerializationCommand& command, ScriptingTransferContext& context)
{
    SafeBinaryRead& visitor = context.Visitor<SafeBinaryRead>();
    uint8_t* address = ScriptFieldAddress(command, context);
    ScriptObjectReference reference{0};
    TransferValue(visitor, reference, command.fieldName, command.metaFlags);
    // context.base and address are handed on so that a component not read yet can be noted as an
    // offset inside its holder. For a field of a nested struct the base is the enclosing object or
    // array, and the address still lies inside it.
    if (address != nullptr && visitor.DidReadLastProperty())
        FieldRef(address) = ReadObjectForField(reference.instanceID, command.elementClass, visitor.GetFlags(), context.base, address);
}

template<class V>
void ObjectReferenceField(const SerializationCommand& command, ScriptingTransferContext& context)
{
    typedef ScriptVisitor<V> S;
    V& visitor = context.Visitor<V>();
    uint8_t* address = ScriptFieldAddress(command, context);
    ScriptObjectReference reference{0};
    if constexpr (S::kTypeTree)
        BuildObjectReferenceNodes(command, context);
    else if constexpr (S::kSafeRead)
        SafeReadObjectReferenceField(command, context);
    else if constexpr (S::kReader)
    {
        TransferValue(visitor, reference, command.fieldName, command.metaFlags);
        if (address != nullptr && visitor.DidReadLastProperty())
            FieldRef(address) = ReadObjectForField(reference.instanceID, command.elementClass, visitor.GetFlags(), context.base, address);
    }
    else
    {
        // Without an address the ID stays 0, the form of a null reference.
        if (address != nullptr)
            reference.instanceID = InstanceIDOfManagedObject(FieldRef(address));
        TransferValue(visitor, reference, command.fieldName, command.metaFlags);
        // The remapper rewrites the field with the object of the new ID.
        if constexpr (S::kRemap)
            if (address != nullptr)
                FieldRef(address) = ObjectForField(reference.instanceID, command.elementClass, visitor.GetFlags());
    }
}

template<class V>
void ObjectReferenceArray(const SerializationCommand& command, ScriptingTransferContext& context)
{
    typedef ScriptVisitor<V> S;
    V& visitor = context.Visitor<V>();
    ScriptingListSlot& slot = *context.listSlot;
    dynamic_array<ScriptObjectReference> references(kMemTempAlloc);
    if constexpr (S::kTypeTree)
        BuildObjectReferenceArrayNodes(command, context);
    else if constexpr (S::kReader)
    {
        if (!ReadArray(visitor, references, command.fieldName, command.metaFlags))
            return;
        System::Array* array = SizeSlot(slot, command.elementClass, references.size());
        // The array itself is passed as the holder, because the slot to fill later lies in it and
        // not in the object that owns the field. Such an element is null until
        // ResolveDeferredScriptReferences runs.
        for (size_t i = 0; i < references.size(); ++i)
            SetManagedArrayElementRef(array, intptr_t(i),
                ReadObjectForField(references[i].instanceID, command.elementClass, visitor.GetFlags(), array,
                    ManagedArrayElementAddress(array, intptr_t(i), int(sizeof(void*)))));
    }
    else
    {
        const int32_t count = SlotCount(slot);
        references.resize_initialized(size_t(count), ScriptObjectReference{0});
        for (int32_t i = 0; i < count; ++i)
            references[size_t(i)].instanceID = InstanceIDOfManagedObject(ElementRef(slot.array, i));
        if constexpr (S::kRemap)
        {
            // The IDs are all rewritten in the temporary first, under this field's flags; the
            // flags are restored before the objects of the new IDs are looked up and put into the
            // same array.
            const uint32_t saved = visitor.PushFieldFlags(command.metaFlags);
            for (ScriptObjectReference& reference : references)
                visitor.TransferPPtr(reference.instanceID);
            visitor.PopFieldFlags(saved);
            for (int32_t i = 0; i < count; ++i)
                SetManagedArrayElementRef(slot.array, i,
                    ObjectForField(references[size_t(i)].instanceID, command.elementClass, visitor.GetFlags()));
        }
        else
            visitor.Transfer(references, command.fieldName, command.metaFlags);
    }
}

// --- nested serializable objects

// The context of the nested value of a field (Part of every family's rules): a
// struct lies in the same memory; a class field's object is made (default
// constructor) and stored when null, unless `store` is false (the JSON writer
// writes a temporary); without an object, a struct gets a fresh boxed value.
inline ScriptingTransferContext ResolveNestedValue(const SerializationCommand& command, const ScriptingTransferContext& context,
    bool store = true)
{
    // A copy carries the runner and the visitor along. The list slot is cleared because it belongs
    // to the enclosing list, not to fields inside the nested value.
    ScriptingTransferContext nested = context;
    nested.valueClass = command.typeClass;
    nested.listSlot = nullptr;
    if (context.base != nullptr)
    {
        if (command.isValueType)
        {
            nested.isObject = 0;
            // Field offsets count from the start of a boxed object, header included, while a
            // struct inside other memory has no header. If the header took 16 bytes, a field with
            // offset 20 in a struct at 40 would lie at 20 + 40 - 16 = 44; directly in an object it
            // lies at 20.
            nested.dataOffset = command.fieldOffset + (context.isObject ? 0 : context.dataOffset - kScriptObjectHeaderSize);
            return nested;
        }
        ScriptingObjectPtr& slot = FieldRef(ScriptFieldAddress(command, context));
        ScriptingObjectPtr object = slot;
        if (object == nullptr)
        {
            // With an object made for null, the nested commands have fields to transfer and the
            // binary form stays complete. When store is false the object serves this one transfer
            // and the field stays null.
            object = NewConstructed(command.typeClass);
            if (store)
                slot = object;
        }
        nested.isObject = 1;
        nested.base = object;
        nested.dataOffset = -1;
        return nested;
    }
    nested.isObject = 1;
    // Reached when there is no memory to work on, as when BuildNestedArrayNodes describes an
    // element. A class field then keeps a null base, and its nested commands run without an
    // address.
    nested.base = command.isValueType ? NewManagedObject(command.typeClass) : nullptr;
    nested.dataOffset = -1;
    return nested;
}

// The context of element i of an array of nested values; a null element of a
// class type is made (default constructor) and stored.
inline ScriptingTransferContext NestedElementContext(const ScriptingTransferContext& context, System::Array* array, int32_t i,
    sr::Class* elementClass)
{
    ScriptingTransferContext element = context;
    element.valueClass = elementClass;
    element.listSlot = nullptr;
    if (ManagedClassIsValueType(elementClass))
    {
        element.isObject = 0;
        element.base = array;
        // A struct element lies in the array itself, so the array is the base: element 3 of a
        // 12-byte struct starts 36 bytes after the array header.
        element.dataOffset = kScriptArrayHeaderSize + i * int32_t(ManagedClassArrayElementSize(elementClass));
        return element;
    }
    ScriptingObjectPtr object = ElementRef(array, i);
    if (object == nullptr)
    {
        object = NewConstructed(elementClass);
        SetManagedArrayElementRef(array, i, object);
    }
    element.isObject = 1;
    element.base = object;
    element.dataOffset = -1;
    return element;
}

inline const char* NestedTypeName(const char* className)
{
    return className != nullptr ? className : kGenericNestedTypeName;
}

// The fewest bytes an element of this run takes in the binary form: 0 when it
// holds only callbacks or empty nested values.
inline bool RunStoresData(const SerializationCommandCursor& run)
{
    // A callback stores nothing, and a command with nested commands is not counted for itself; the
    // first other command settles the answer. NestedObjectArray chooses its bound for a stored
    // count by it.
    for (const SerializationCommand* c = run.next; c != run.end; ++c)
        if (c->callbackMethod == nullptr && c->nestedCommandCount == 0)
            return true;
    return false;
}

// The elements of a JSON array member: null empties the slot's array, an array
// gives it its length and each(array, i, element) runs with the element as the
// current node; any other kind is reported and the slot stays.
template<class V, class Each>
void JSONReadElements(V& visitor, const char* name, uint32_t metaFlags, const char* elementType, ScriptingListSlot& slot,
    sr::Class* elementClass, Each each)
{
    typename V::MemberScope scope = visitor.BeginMember(name, "Array", metaFlags);
    if (scope.found)
    {
        const auto* node = visitor.GetCurrentNode();
        const int32_t size = visitor.ContainerSize(*node);
        // A negative size stands for a node that is neither null nor an array. SizeSlot is not
        // reached then, so the slot keeps its array and count.
        if (size >= 0)
        {
            System::Array* array = SizeSlot(slot, elementClass, size_t(size));
            for (int32_t i = 0; i < size; ++i)
            {
                const auto& element = (*node)[unsigned(i)];
                // The callback reads members relative to the current node, so that node is moved
                // to each element in turn and put back on the array before EndMember.
                visitor.SetCurrentNode(&element, elementType);
                each(array, i, element);
            }
            visitor.SetCurrentNode(node, "Array");
        }
    }
    visitor.EndMember(scope);
}

// One stored element "data" of a nested-object array under its class name: the
// element's commands run when it is stored (a stored form of another type stays
// as it is, no converter rebuilds script objects).
template<class Each>
void SafeReadNestedElement(SafeBinaryRead& visitor, const char* elementType, System::Array* array, int32_t i, Each each)
{
    const int found = visitor.EnterField("data", elementType, nullptr, kIgnoreTypeName);
    // An element that cannot be entered is passed over and its place in the array keeps what it
    // has. The index goes on all the same, so later elements still land at their stored positions.
    if (found > 0)
        each(array, i);
    if (found != 0)
        visitor.LeaveField();
}

// Reads a nested-object array field tolerantly: the slot's array takes the
// stored length (kept when it already has it) and every stored element runs the
// element class's commands; an absent field keeps the old array.
template<class Each>
void SafeReadNestedObjectArray(SafeBinaryRead& visitor, const char* fieldName, const char* elementType,
    ScriptingListSlot& slot, sr::Class* elementClass, Each runElement)
{
    ConversionFunction converter = nullptr;
    const int field = visitor.EnterField(fieldName, elementType, &converter, kIgnoreTypeName);
    if (field > 0)
    {
        // Goes in as the slot's present size and is used as the stored length once the array is
        // entered. If it cannot be entered, SizeSlot is not reached and the slot stays as it is.
        int32_t count = slot.count > 0 ? slot.count : 0;
        if (visitor.EnterArray("Array", "Array", count) != 0)
        {
            if (!visitor.IsPlausibleCount(count))
                count = 0;
            System::Array* array = SizeSlot(slot, elementClass, size_t(count));
            for (int32_t i = 0; i < count; ++i)
                SafeReadNestedElement(visitor, elementType, array, i, runElement);
            visitor.LeaveArray();
        }
    }
    if (field != 0)
        visitor.LeaveField();
}

// The nodes of a nested-object array inside the field the executor entered:
// "Array", then "data" of the element class (or "Generic Mono") holding the
// nodes of the element's commands, built without an element object.
inline void BuildNestedArrayNodes(TypeTreeBuilder& builder, const char* elementType, sr::Class* elementClass,
    const SerializationCommandCursor& run, const ScriptingTransferContext& context)
{
    int32_t size = 0;
    builder.EnterArray("Array", "Array", &size, 0);
    builder.EnterField("data", elementType, nullptr, 0);
    // One element is described whatever the array holds, so the tree does not depend on its
    // length. The null base says that there is no memory behind the element. The commands run on a
    // copy of the cursor, because the caller's own is const.
    ScriptingTransferContext element = context;
    element.isObject = 0;
    element.base = nullptr;
    element.valueClass = elementClass;
    element.dataOffset = -1;
    element.listSlot = nullptr;
    SerializationCommandCursor elementRun = run;
    RunSerializationCommands(elementRun, builder, element);
    builder.LeaveField();
    builder.LeaveArray();
}

template<class V>
void NestedObject(const SerializationCommand& command, ScriptingTransferContext& context)
{
    typedef ScriptVisitor<V> S;
    V& visitor = context.Visitor<V>();
    // Resolved before the visitor looks for the field, so for a null class field an object is made
    // and stored even when the data turns out to lack the field. The JSON writer is the exception:
    // it writes a temporary and leaves the field null.
    ScriptingTransferContext nested = ResolveNestedValue(command, context, !(S::kJSON && S::kWriter));
    // Taken before any branch, because an absent or closed field must still use up its nested
    // commands; otherwise the runner would carry on with them as if they were fields of the outer
    // object.
    SerializationCommandCursor run = context.runner->TakeRun(command.nestedCommandCount);
    if constexpr (S::kSafeRead)
    {
        ConversionFunction converter = nullptr;
        const int found = visitor.EnterField(command.fieldName, NestedTypeName(command.typeClassName), &converter, kIgnoreTypeName);
        // Only a positive answer runs the commands. For a negative one the converter is not called
        // and the nested value stays as it was resolved.
        if (found > 0)
            RunSerializationCommands(run, visitor, nested);
        if (found != 0)
            visitor.LeaveField();
    }
    else if constexpr (S::kTypeTree)
    {
        visitor.EnterField(command.fieldName, NestedTypeName(command.typeClassName), ScriptFieldAddress(command, context),
            command.metaFlags);
        RunSerializationCommands(run, visitor, nested);
        visitor.LeaveField();
    }
    else if constexpr (S::kRemap)
    {
        // The flags of this field hold while the nested commands run; popping brings back those of
        // the enclosing field for the fields after it.
        const uint32_t saved = visitor.PushFieldFlags(command.metaFlags);
        RunSerializationCommands(run, visitor, nested);
        visitor.PopFieldFlags(saved);
    }
    else if constexpr (S::kJSON && S::kReader)
    {
        typename V::MemberScope scope = visitor.BeginMember(command.fieldName, NestedTypeName(command.typeClassName), command.metaFlags);
        // A member that is there but is not an object is skipped as a whole, and EndMember still
        // closes the scope.
        if (scope.found && visitor.GetCurrentNode()->IsObject())
            RunSerializationCommands(run, visitor, nested);
        visitor.EndMember(scope);
    }
    else if constexpr (S::kJSON && S::kWriter)
    {
        typename V::MemberScope scope(visitor, command.fieldName, command.metaFlags);
        if (scope.IsOpen())
            RunSerializationCommands(run, visitor, nested);
    }
    else
        RunSerializationCommands(run, visitor, nested);
}

template<class V>
void NestedObjectArray(const SerializationCommand& command, ScriptingTransferContext& context)
{
    typedef ScriptVisitor<V> S;
    V& visitor = context.Visitor<V>();
    ScriptingListSlot& slot = *context.listSlot;
    SerializationCommandCursor run = context.runner->TakeRun(command.nestedCommandCount);
    sr::Class* elementClass = command.elementClass;
    const char* elementType = NestedTypeName(command.elementClassName);
    auto runElement = [&](System::Array* array, int32_t i) {
        // A copy for each element, so that every one starts at the first command whatever the run
        // does to its cursor.
        SerializationCommandCursor elementRun = run;
        RunSerializationCommands(elementRun, visitor, NestedElementContext(context, array, i, elementClass));
    };

    if constexpr (S::kSequentialRead)
    {
        int32_t count = 0;
        visitor.Read(&count, sizeof(count));
        // With data in the run an element is taken to need at least one byte, so 100 bytes left
        // allow a count of 100 and refuse 101. Without data the bytes left say nothing about the
        // count, and 0x10000 (65536) is the cap that keeps a bad count from a huge allocation. A
        // refused count leaves an empty array.
        const bool plausible = count >= 0 &&
            (RunStoresData(run) ? uint64_t(count) <= visitor.GetBytesLeft() : count <= 0x10000);
        if (!plausible)
        {
            visitor.MarkCorrupt();
            count = 0;
        }
        System::Array* array = SizeSlot(slot, elementClass, size_t(count));
        for (int32_t i = 0; i < count; ++i)
            runElement(array, i);
    }
    else if constexpr (S::kSafeRead)
        SafeReadNestedObjectArray(visitor, command.fieldName, elementType, slot, elementClass, runElement);
    else if constexpr (S::kTypeTree)
    {
        visitor.EnterField(command.fieldName, elementType, nullptr, command.metaFlags);
        BuildNestedArrayNodes(visitor, elementType, elementClass, run, context);
        visitor.LeaveField();
    }
    else if constexpr (S::kRemap)
    {
        const uint32_t saved = visitor.PushFieldFlags(command.metaFlags);
        // Null elements of a class type are made and stored by NestedElementContext here too, so a
        // remap pass can change the array itself.
        for (int32_t i = 0; i < SlotCount(slot); ++i)
            runElement(slot.array, i);
        visitor.PopFieldFlags(saved);
    }
    else if constexpr (S::kJSON && S::kReader)
    {
        // An element that is not an object leaves that element's fields as they are.
        JSONReadElements(visitor, command.fieldName, command.metaFlags, elementType, slot, elementClass,
            [&](System::Array* array, int32_t i, const auto& element) {
                if (element.IsObject())
                    runElement(array, i);
            });
    }
    else if constexpr (S::kJSON && S::kWriter)
    {
        typename V::MemberScope scope(visitor, command.fieldName, command.metaFlags, V::kArrayNode);
        if (scope.IsOpen())
        {
            for (int32_t i = 0; i < SlotCount(slot); ++i)
            {
                // The scope ends with each pass of the loop, which closes this element before the
                // next one is opened.
                typename V::MemberScope element(visitor, "data", 0);
                runElement(slot.array, i);
            }
        }
    }
    else
    {
        // Has to mirror the sequential reader above: a 4-byte count, then the elements back to
        // back, with no names and no padding added here.
        const int32_t count = SlotCount(slot);
        visitor.Write(&count, sizeof(count));
        for (int32_t i = 0; i < count; ++i)
            runElement(slot.array, i);
    }
}

// --- managed references (the objects follow the fields, in the registry)

// Reads the ID of a stored managed reference ("managedReference" holding "id");
// false when the field or its ID is absent (id unchanged then).
inline bool SafeReadManagedReferenceID(SafeBinaryRead& visitor, int32_t& id, const char* fieldName)
{
    bool found = false;
    ConversionFunction converter = nullptr;
    const int outer = visitor.EnterField(fieldName, kManagedReferenceTypeName, &converter, kIgnoreTypeName);
    if (outer > 0)
    {
        visitor.Transfer(id, "id");
        found = visitor.DidReadLastProperty();
    }
    if (outer != 0)
        visitor.LeaveField();
    return found;
}

// Reads a managed-reference array tolerantly: the slot's array takes the stored
// length and each element whose ID was read is recorded (array, index) under it.
template<class Record>
void SafeReadManagedReferenceArray(SafeBinaryRead& visitor, const char* fieldName, const char* fieldType,
    ScriptingListSlot& slot, sr::Class* elementClass, Record record)
{
    ConversionFunction converter = nullptr;
    const int field = visitor.EnterField(fieldName, fieldType, &converter, kIgnoreTypeName);
    if (field > 0)
    {
        int32_t count = slot.count > 0 ? slot.count : 0;
        if (visitor.EnterArray("Array", "Array", count) != 0)
        {
            if (!visitor.IsPlausibleCount(count))
                count = 0;
            System::Array* array = SizeSlot(slot, elementClass, size_t(count));
            for (int32_t i = 0; i < count; ++i)
            {
                const int item = visitor.EnterField("data", kManagedReferenceItemTypeName, nullptr, kIgnoreTypeName);
                int32_t id = -1;
                // An element without a readable ID is not recorded, so it keeps what the array has
                // there: null in a new array, the old object in a kept one.
                if (item > 0 && SafeReadManagedReferenceID(visitor, id, "reference"))
                    record(array, i, id);
                if (item != 0)
                    visitor.LeaveField();
            }
            visitor.LeaveArray();
        }
    }
    if (field != 0)
        visitor.LeaveField();
}

// The nodes of a managed-reference field: "managedReference" (type flag 0x02)
// holding "id" ("int", 4 bytes); the field's object joins the registry first.
inline void BuildManagedReferenceNodes(const SerializationCommand& command, ScriptingTransferContext& context)
{
    TypeTreeBuilder& builder = context.Visitor<TypeTreeBuilder>();
    uint8_t* address = context.base != nullptr ? ScriptFieldAddress(command, context) : nullptr;
    ScriptingObjectPtr object = address != nullptr ? LoadManagedReference(address, command.typeClass) : nullptr;
    int32_t id = -1;
    // Called for a null object as well, so the table decides the ID of a null reference too; only
    // without a table does it stay at -1.
    RegisterManagedReference<TypeTreeBuilder>(object, id);
    builder.EnterField(command.fieldName, kManagedReferenceTypeName, &id, 0);
    // Set before "id" is entered, because from then on the current node is the child and the flag
    // would land there.
    builder.GetCurrentNode()->m_TypeFlags |= 0x02;
    builder.EnterField("id", "int", &id, 0);
    builder.SetCurrentNodeByteSize(4);
    builder.LeaveField();
    builder.LeaveField();
}

// The nodes of a managed-reference array inside the field the executor entered:
// "Array", "data" of "ManagedRefArrayItem" holding "reference"; the field gets
// type flag 0x08. The registry always exists for such a class (null registered
// when it holds nothing yet).
inline void BuildManagedReferenceArrayNodes(TypeTreeBuilder& builder, ScriptingListSlot& slot, sr::Class* elementClass)
{
    int32_t size = 0;
    builder.EnterArray("Array", "Array", &size, 0);
    builder.EnterField("data", kManagedReferenceItemTypeName, nullptr, 0);
    builder.EnterField("reference", kManagedReferenceTypeName, nullptr, 0);
    builder.GetCurrentNode()->m_TypeFlags |= 0x02;
    builder.EnterField("id", "int", nullptr, 0);
    builder.SetCurrentNodeByteSize(4);
    builder.LeaveField();
    builder.LeaveField();
    builder.LeaveField();
    builder.LeaveArray();
    // Once the three fields and the array are left, the current node is the one
    // ManagedReferenceArray entered, so the flag lands on the array field. Moved further up it
    // would mark an inner node.
    builder.GetCurrentNode()->m_TypeFlags |= 0x08;
    // The nodes above are the same for every length; the elements are visited only to enter their
    // objects in the registry, and the IDs are not used further.
    for (int32_t i = 0; i < SlotCount(slot); ++i)
    {
        int32_t id = 0;
        RegisterManagedReference<TypeTreeBuilder>(LoadManagedReference(&ElementRef(slot.array, i), elementClass), id);
    }
    ManagedReferenceTable* table = CurrentManagedReferenceTable();
    if (table != nullptr && table->GetObjectCount() == 0)
        table->RegisterManagedReference(nullptr);
}

template<class V>
void ManagedReferenceField(const SerializationCommand& command, ScriptingTransferContext& context)
{
    typedef ScriptVisitor<V> S;
    V& visitor = context.Visitor<V>();
    uint8_t* address = ScriptFieldAddress(command, context);
    ManagedReferenceTable* table = CurrentManagedReferenceTable();
    int32_t id = -1;
    if constexpr (S::kReader)
    {
        bool found = false;
        if constexpr (S::kSequentialRead)
        {
            // Read even when there is no table to record it in: leaving these 4 bytes unread would
            // shift every field that follows.
            visitor.Read(&id, sizeof(id));
            found = true;
        }
        else if constexpr (S::kSafeRead)
            found = SafeReadManagedReferenceID(visitor, id, command.fieldName);
        else
        {
            typename V::MemberScope scope = visitor.BeginMember(command.fieldName, kManagedReferenceTypeName, command.metaFlags);
            if (scope.found)
            {
                visitor.Transfer(id, "id");
                found = visitor.DidReadLastProperty();
                if (!found && ScriptVisitor<V>::kLogs)
                    WarningStringMsg("The managed reference '%s' has no \"id\" and is skipped.", command.fieldName);
            }
            visitor.EndMember(scope);
        }
        // The field itself is not written here, since the objects come after the fields. The table
        // gets the ID together with the place: the base, whether that is a whole object, the
        // struct's offset and the field's offset, which together lead back to the slot.
        if (found && table != nullptr && context.base != nullptr)
            table->RecordFieldLocation(id, context.isObject != 0, context.base, context.dataOffset, command.fieldOffset,
                command.typeClass);
    }
    else if constexpr (S::kTypeTree)
        BuildManagedReferenceNodes(command, context);
    else
    {
        ScriptingObjectPtr object = address != nullptr ? LoadManagedReference(address, command.typeClass) : nullptr;
        // Registering gives the ID that the writers store and enters the object in the table. The
        // remapper needs only the second effect and does nothing more with the ID.
        RegisterManagedReference<V>(object, id);
        if constexpr (S::kRemap)
        {
            const uint32_t saved = visitor.PushFieldFlags(command.metaFlags);
            visitor.PopFieldFlags(saved);
        }
        else if constexpr (S::kJSON)
        {
            typename V::MemberScope scope(visitor, command.fieldName, command.metaFlags);
            if (scope.IsOpen())
                visitor.Transfer(id, "id");
        }
        else
            visitor.Write(&id, sizeof(id));
    }
}

template<class V>
void ManagedReferenceArray(const SerializationCommand& command, ScriptingTransferContext& context)
{
    typedef ScriptVisitor<V> S;
    V& visitor = context.Visitor<V>();
    ScriptingListSlot& slot = *context.listSlot;
    ManagedReferenceTable* table = CurrentManagedReferenceTable();
    sr::Class* elementClass = command.elementClass;
    // Without a table the IDs are read and dropped; the array still takes its stored length, with
    // the elements left as they are.
    auto record = [&](System::Array* array, int32_t i, int32_t id) {
        if (table != nullptr)
            table->RecordElementLocation(id, array, i, elementClass);
    };
    if constexpr (S::kSequentialRead)
    {
        int32_t count = 0;
        visitor.Read(&count, sizeof(count));
        // Every element is exactly one 4-byte ID, so 12 bytes left allow 3 elements and refuse 4.
        // The 64-bit product cannot wrap for a 32-bit count.
        if (count < 0 || uint64_t(count) * 4 > visitor.GetBytesLeft())
        {
            visitor.MarkCorrupt();
            count = 0;
        }
        System::Array* array = SizeSlot(slot, elementClass, size_t(count));
        for (int32_t i = 0; i < count; ++i)
        {
            int32_t id = -1;
            visitor.Read(&id, sizeof(id));
            record(array, i, id);
        }
    }
    else if constexpr (S::kSafeRead)
        SafeReadManagedReferenceArray(visitor, command.fieldName, NestedTypeName(command.elementClassName), slot, elementClass,
            record);
    else if constexpr (S::kJSON && S::kReader)
    {
        JSONReadElements(visitor, command.fieldName, command.metaFlags, kManagedReferenceItemTypeName, slot, elementClass,
            [&](System::Array* array, int32_t i, const auto&) {
                // The member "reference" is the one the JSON writer below puts around the ID.
                // EndMember is called whether or not it was found.
                typename V::MemberScope item = visitor.BeginMember("reference", kManagedReferenceTypeName, 0);
                if (item.found)
                {
                    int32_t id = -1;
                    visitor.Transfer(id, "id");
                    if (visitor.DidReadLastProperty())
                        record(array, i, id);
                    else if (ScriptVisitor<V>::kLogs)
                        WarningStringMsg("An element of the managed reference array '%s' has no \"id\" and is skipped.",
                            command.fieldName);
                }
                visitor.EndMember(item);
            });
    }
    else if constexpr (S::kTypeTree)
    {
        visitor.EnterField(command.fieldName, NestedTypeName(command.elementClassName), nullptr, command.metaFlags);
        BuildManagedReferenceArrayNodes(visitor, slot, elementClass);
        visitor.LeaveField();
    }
    else
    {
        const int32_t count = SlotCount(slot);
        if constexpr (S::kRemap)
        {
            const uint32_t saved = visitor.PushFieldFlags(command.metaFlags);
            // Enters each element's object in the table under this field's flags; the slots of the
            // array are not rewritten here.
            for (int32_t i = 0; i < count; ++i)
            {
                int32_t id = 0;
                RegisterManagedReference<V>(LoadManagedReference(&ElementRef(slot.array, i), elementClass), id);
            }
            visitor.PopFieldFlags(saved);
        }
        else if constexpr (S::kJSON)
        {
            typename V::MemberScope scope(visitor, command.fieldName, command.metaFlags, V::kArrayNode);
            for (int32_t i = 0; scope.IsOpen() && i < count; ++i)
            {
                int32_t id = 0;
                RegisterManagedReference<V>(LoadManagedReference(&ElementRef(slot.array, i), elementClass), id);
                // The scopes nest by their order of declaration: reference is destroyed before
                // item, so the inner member closes first.
                typename V::MemberScope item(visitor, "data", 0);
                typename V::MemberScope reference(visitor, "reference", 0);
                visitor.Transfer(id, "id");
            }
        }
        else
        {
            // The same layout the sequential reader checks: a 4-byte count and 4 bytes for each
            // ID, so three elements take 16 bytes.
            visitor.Write(&count, sizeof(count));
            for (int32_t i = 0; i < count; ++i)
            {
                int32_t id = 0;
                RegisterManagedReference<V>(LoadManagedReference(&ElementRef(slot.array, i), elementClass), id);
                visitor.Write(&id, sizeof(id));
            }
        }
    }
}

// --- lists and arrays

// The layout of the runtime's generic list: its items array and its size.
struct ListLayout
{
    // -1 means not found; otherwise both offsets count in bytes from the start of the list object.
    int32_t itemsOffset = -1;
    int32_t sizeOffset = -1;
};
ListLayout GetListLayout(sr::Class* listClass);

template<class V>
void ListField(const SerializationCommand& command, ScriptingTransferContext& context)
{
    typedef ScriptVisitor<V> S;
    const bool isList = command.typeKind != kScriptingTypeSZArray;
    uint8_t* address = ScriptFieldAddress(command, context);
    ScriptingListSlot slot;
    ScriptingObjectPtr list = nullptr;
    ListLayout layout;
    if (address != nullptr)
    {
        if (!isList)
        {
            slot.array = static_cast<System::Array*>(FieldRef(address));
            // -1 marks a field without an array, as distinct from 0 for an empty one. If the
            // element executor does not change it, nothing is stored back and the field stays
            // null.
            slot.count = slot.array != nullptr ? int32_t(ManagedArrayLength32(slot.array)) : -1;
        }
        else
        {
            layout = GetListLayout(command.typeClass);
            list = FieldRef(address);
            // Only a reader makes a list for a null field, since only it may have elements to put
            // in. The list is not in the field yet; that happens in the last step.
            if (list == nullptr && S::kReader && layout.itemsOffset >= 0)
                list = NewConstructed(command.typeClass);
            if (list != nullptr && layout.itemsOffset >= 0)
            {
                slot.array = *reinterpret_cast<System::Array**>(reinterpret_cast<uint8_t*>(list) + layout.itemsOffset);
                slot.count = *reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(list) + layout.sizeOffset);
                // Compared as uint32_t, a negative size becomes huge and fails as well: -1 turns
                // into 4294967295. A size the array cannot hold is replaced by the array's length,
                // which keeps the executors from indexing past its end.
                if (slot.array == nullptr || uint32_t(slot.count) > ManagedArrayLength32(slot.array))
                    slot.count = slot.array != nullptr ? int32_t(ManagedArrayLength32(slot.array)) : -1;
            }
        }
    }
    if constexpr (S::kWriter)
    {
        // A null field is written as an empty array, so the stored form has a length in this case
        // too. The array made here lives only in the slot: a plain writer does not store back, and
        // the script's field stays null.
        if (slot.array == nullptr || slot.count < 0)
        {
            slot.array = NewManagedArray(command.elementClass, int(ManagedClassArrayElementSize(command.elementClass)), 0);
            slot.count = 0;
        }
    }
    // The slot is local and handed over through a copy of the context, so a list inside a nested
    // element works on a slot of its own and the caller's context is not changed.
    ScriptingTransferContext withSlot = context;
    withSlot.listSlot = &slot;
    command.elementExecutor(command, withSlot);

    bool storeBack = S::kReader;
    // A remapper stores only in a pass that says it is writing back; in any other pass the field
    // and the list's items and size are not assigned here.
    if constexpr (S::kRemap)
        storeBack = context.Visitor<V>().IsWritingBack();
    // A count of -1 at this point means the executor left the slot without an array, as when the
    // data lacks the field, so there is nothing to store.
    if (!storeBack || address == nullptr || slot.count == -1)
        return;
    if (!isList)
    {
        FieldRef(address) = slot.array;
        return;
    }
    if (list == nullptr)
        return;
    *reinterpret_cast<System::Array**>(reinterpret_cast<uint8_t*>(list) + layout.itemsOffset) = slot.array;
    *reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(list) + layout.sizeOffset) = slot.count;
    // Items and size are in place before the list reaches the field. For a list that was there
    // already this stores the same reference; a newly made one would be lost without it.
    FieldRef(address) = list;
}

// --- serialization callbacks

inline void InvokeSerializationCallback(const SerializationCommand& command, const ScriptingTransferContext& context)
{
    if (context.base == nullptr || command.callbackMethod == nullptr)
        return;
    ScriptingInvocation invocation(command.callbackMethod);
    // A struct has no object of its own, so the callback gets an address inside the base. What it
    // changes lands directly in the memory the other commands of the struct work on.
    if (context.isObject)
        invocation.SetTarget(context.base);
    else
        invocation.SetValueTypeTarget(reinterpret_cast<uint8_t*>(context.base) + context.dataOffset);
    // An exception in the script's callback is logged, so one failing callback does not end the
    // transfer of the remaining fields.
    invocation.SetLogException(true);
    invocation.Invoke();
}

template<class V>
void SerializationCallback(const SerializationCommand& command, ScriptingTransferContext& context)
{
    typedef ScriptVisitor<V> S;
    V& visitor = context.Visitor<V>();
    const bool suppressed = (visitor.GetFlags() & kSerializeGameRelease) != 0;
    if constexpr (S::kTypeTree)
        return;
    else if constexpr (S::kReader)
    {
        // Reading skips the before-serialize callbacks and runs the others, unless
        // kSerializeGameRelease is set, which silences them all for a reader.
        if (command.beforeSerialize || suppressed)
            return;
    }
    else if constexpr (S::kRemap)
    {
        // The remapper may run both kinds. An after-deserialize callback depends on the
        // writing-back pass alone, whatever kSerializeGameRelease says; the other kind runs in
        // each pass unless that flag suppresses it.
        if (command.afterDeserialize ? !visitor.IsWritingBack() : suppressed)
            return;
    }
    else
    {
        // The mirror of the reader's rule: a writer skips the after-deserialize callbacks and runs
        // the others, which lets script code prepare its fields for the commands that come after
        // the callback.
        if (command.afterDeserialize || suppressed)
            return;
    }
    InvokeSerializationCallback(command, context);
}
}

// The executors of one slot, in the order and shape of every traits table.
template<class V>
void BuildScriptFieldTraits(TransferFunctionScriptingTraitsCache& traits);
