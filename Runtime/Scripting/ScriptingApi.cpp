/*
 * Carries engine calls over to the script runtime and turns its strings, classes, methods and
 * objects into forms the engine can use. Text leaves through a UTF-16 to UTF-8 converter with an
 * ASCII fast path, while class and method searches walk the runtime's own metadata lists and
 * parent links. Object creation for a native object goes through the wrapper attachment step,
 * which may answer with a different object than the one just made. Many functions that look up,
 * create or measure accept null and answer null, zero or false, but plain accessors of a class,
 * method, field or type dereference their argument directly. The one piece of state held here is
 * the user-data offset.
 */
#include "Runtime/Scripting/ScriptingApi.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"

// Must hold the real slot offset before SetManagedClassUserData runs; at its initial 0 that write
// would land on the first bytes of the class itself.
size_t g_ManagedClassUserDataOffset = 0;

namespace
{
// Longest string, in UTF-16 units, that ManagedStringToNative converts on the stack: 499 units at
// 4 bytes each need 1996 bytes.
enum { kMaxStackConversionUnits = 499 };
}

namespace
{
// Plain ASCII units from `i` on, narrowed to bytes eight (or four) at a time while
// no unit has a bit above 7; returns where the run stopped.
int32_t CopyAsciiRun(const char16_t* in, int32_t i, int32_t count, char*& o)
{
#if defined(__SSE2__)
    // Bits 7 to 15 of each 16-bit lane; a unit is ASCII exactly when all of them are clear.
    const __m128i high = _mm_set1_epi16(int16_t(0xFF80));
    // Input index and output pointer advance in step, one byte per unit, which holds only because
    // nothing but ASCII is consumed here.
    for (; i + 8 <= count; i += 8, o += 8)
    {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        // A lane compares equal to zero when its unit is ASCII, and each lane gives two mask bits,
        // so 0xFFFF means all eight passed. On a miss nothing has been written for this block.
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, high), _mm_setzero_si128())) != 0xFFFF)
            break;
        // Packing saturates to 0..255, which leaves values below 0x80 unchanged; only the low
        // eight bytes are stored, matching the step of `o`.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(units, units));
    }
#endif
    // Also picks up four leading ASCII units of a block the wide loop refused. Whatever is left,
    // up to three ASCII units or the first non-ASCII one, falls to the caller's loop.
    for (; i + 4 <= count; i += 4, o += 4)
    {
        uint64_t units;
        // Copying into an integer avoids an unaligned or wrongly typed read of the UTF-16 buffer;
        // the mask is the same for all four units, so byte order does not matter.
        std::memcpy(&units, in + i, sizeof(units));
        if ((units & 0xFF80FF80FF80FF80ull) != 0)
            break;
        o[0] = char(in[i]);
        o[1] = char(in[i + 1]);
        o[2] = char(in[i + 2]);
        o[3] = char(in[i + 3]);
    }
    return i;
}
}

// Returns the byte count and writes no terminator, so callers must carry the length. One unit
// yields at most 3 bytes and a surrogate pair 4 for two units, so 4 bytes per unit is always
// enough.
size_t Utf16ToUtf8(const char16_t* in, int32_t count, char* out)
{
    char* o = out;
    // The fast path runs once, on the leading ASCII stretch; after the first other character the
    // rest goes unit by unit.
    int32_t i = CopyAsciiRun(in, 0, count, o);
    for (; i < count; ++i)
    {
        uint32_t c = in[i];
        // The `i + 1 < count` test comes before the read of the next unit, so a high surrogate at
        // the very end is treated as unpaired.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF)
        {
            // Each half supplies 10 bits above 0x10000: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600, written below as F0 9F 98 80. The extra increment skips the low
            // half.
            c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        }
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        // The lead byte tells the sequence length and each following byte carries 6 bits: 0xE9
        // becomes C3 A9, 0x20AC becomes E2 82 AC.
        if (c < 0x80)
            *o++ = char(c);
        else if (c < 0x800)
        {
            *o++ = char(0xC0 | (c >> 6));
            *o++ = char(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            *o++ = char(0xE0 | (c >> 12));
            *o++ = char(0x80 | ((c >> 6) & 0x3F));
            *o++ = char(0x80 | (c & 0x3F));
        }
        else
        {
            *o++ = char(0xF0 | (c >> 18));
            *o++ = char(0x80 | ((c >> 12) & 0x3F));
            *o++ = char(0x80 | ((c >> 6) & 0x3F));
            *o++ = char(0x80 | (c & 0x3F));
        }
    }
    return size_t(o - out);
}

// --- strings

core::string ManagedStringToNative(const System::String* string)
{
    // Null and empty managed strings both come out as an empty native string, so callers cannot
    // tell them apart from the result.
    if (string == nullptr)
        return core::string(kMemString);
    const int32_t n = string->get_Length();
    if (n <= kMaxStackConversionUnits)
    {
        char buffer[4 * kMaxStackConversionUnits];
        const size_t bytes = Utf16ToUtf8(string->Chars(), n, buffer);
        return core::string(buffer, bytes, kMemString);
    }
    // Widening to size_t before multiplying keeps lengths above 536,870,911 units from overflowing
    // 32-bit arithmetic.
    char* buffer = static_cast<char*>(SEDGE_MALLOC(kMemTempAlloc, size_t(n) * 4));
    const size_t bytes = Utf16ToUtf8(string->Chars(), n, buffer);
    // The result has to be built before the temporary buffer is released, since it reads from it.
    core::string result(buffer, bytes, kMemString);
    SEDGE_FREE(kMemTempAlloc, buffer);
    return result;
}

int32_t ManagedStringLength(const System::String* string) { return string ? string->get_Length() : 0; }
const char16_t* ManagedStringChars(const System::String* string) { return string ? string->Chars() : nullptr; }
// Null text becomes an empty managed string here, whereas the length variant passes its pointer
// through untouched.
System::String* NewManagedStringFromUtf8(const char* text) { return sr::NewStringFromUtf8(text ? text : ""); }
System::String* NewManagedStringFromUtf8Length(const char* bytes, size_t length)
{
    return sr::NewStringFromUtf8(bytes, length);
}

// --- arrays

System::Array* NewManagedArray(sr::Class* elementClass, int /*elementSize*/, uintptr_t length)
{
    // The runtime takes the element size from the class, so the caller's value is ignored.
    return elementClass ? sr::NewArrayOfClass(elementClass, length) : nullptr;
}
sr::Class* ManagedArrayClassOf(sr::Class* elementClass, int dimensions)
{
    return elementClass ? sr::ArrayClassOf(elementClass, dimensions) : nullptr;
}
intptr_t ManagedArrayLength(const System::Array* array) { return array ? intptr_t(array->m_Length) : 0; }
uint32_t ManagedArrayLength32(const System::Array* array) { return array ? uint32_t(array->m_Length) : 0; }
// Neither the array nor the index is checked, so the caller must pass a non-null array and an
// index in range. With 8-byte references, index 3 is written at byte 32 + 3 * 8 = 56.
void SetManagedArrayElementRef(System::Array* array, intptr_t index, ScriptingObjectPtr object)
{
    *static_cast<ScriptingObjectPtr*>(ManagedArrayElementAddress(array, index, sizeof(ScriptingObjectPtr))) = object;
}
uint32_t ManagedArrayElementSizeOfArrayClass(const sr::Class* arrayClass)
{
    return arrayClass ? arrayClass->ElementSizeOfArray() : 0;
}
uint32_t ManagedClassArrayElementSize(const sr::Class* klass) { return klass ? klass->ArrayElementSize() : 0; }

// --- objects

ScriptingObjectPtr NewManagedObject(sr::Class* klass) { return klass ? sr::NewObject(klass) : nullptr; }

ScriptingObjectPtr NewManagedObjectForNative(sr::Class* klass, Object* nativeObject)
{
    ScriptingObjectPtr object = NewManagedObject(klass);
    if (object == nullptr)
        return nullptr;
    // An object that already had a wrapper keeps it: hand that one back, since
    // the new one stays detached and would read as destroyed.
    return AttachManagedWrapper(object, nativeObject);
}

// Clears the exception slot before anything else, so it reads as null even when `klass` is null
// and nothing is made; `exception` itself must not be null.
ScriptingObjectPtr NewManagedObjectConstructed(sr::Class* klass, System::Exception** exception)
{
    *exception = nullptr;
    return klass ? sr::NewObjectConstructed(klass, exception) : nullptr;
}

ScriptingObjectPtr NewManagedObjectForNativeConstructed(sr::Class* klass, Object* nativeObject, System::Exception** exception)
{
    *exception = nullptr;
    // Allocated without running a constructor, because the native object has to be attached first:
    // constructor code may already reach for it.
    ScriptingObjectPtr created = NewManagedObject(klass);
    if (created == nullptr)
        return nullptr;
    ScriptingObjectPtr object = AttachManagedWrapper(created, nativeObject);
    // Only a wrapper made here is constructed; an existing one was long ago.
    if (object != created)
        return object;
    // Flags are 0, so the search climbs to base classes and takes the nearest parameterless
    // constructor. If there is none the object is returned as allocated. If the constructor
    // throws, the object is still returned, and the caller learns of it only through `exception`.
    const sr::Method* ctor = FindManagedMethod(klass, ".ctor", 0);
    if (ctor != nullptr)
        sr::Invoke(ctor, object, nullptr, exception);
    return object;
}

sr::Class* ManagedObjectClass(const System::Object* object) { return object ? object->GetClass() : nullptr; }
const sr::Method* ManagedVirtualMethodOf(const System::Object* object, const sr::Method* method)
{
    // Without an object there is nothing to dispatch on, so the method comes back as given.
    return object && method ? sr::VirtualMethodOf(object, method) : method;
}

ScriptingObjectPtr InvokeManagedMethod(const sr::Method* method, void* target, void** parameters, int argumentCount,
    System::Exception** exception, int convert)
{
    // The same `parameters` array is read in two ways: as boxed objects when bit 0 is set,
    // otherwise handed on as raw argument pointers. Only the converting path uses `argumentCount`.
    if (convert & 1)
        return sr::InvokeConverted(method, target, reinterpret_cast<System::Object**>(parameters), argumentCount, exception);
    return sr::Invoke(method, target, parameters, exception);
}

// --- classes

sr::Class* FindManagedClassInImage(const sr::Image* image, const char* nameSpace, const char* name)
{
    return image ? sr::FindClass(image, nameSpace, name) : nullptr;
}
// The pointer refers to the class's own string, so it must not be freed or kept beyond the class.
const char* ManagedClassName(const sr::Class* klass) { return klass->name.c_str(); }
const char* ManagedClassNamespace(const sr::Class* klass) { return klass->nameSpace.c_str(); }
const char* ManagedClassAssemblyName(const sr::Class* klass)
{
    // A class without an image yields an empty name, never null.
    return klass->image ? klass->image->assemblyName.c_str() : "";
}
sr::Image* ManagedClassImage(const sr::Class* klass) { return klass->image; }
sr::Class* ManagedClassParent(const sr::Class* klass) { return klass ? klass->parent : nullptr; }
sr::Class* ManagedClassDeclaringType(const sr::Class* klass) { return klass ? klass->declaringType : nullptr; }
bool ManagedClassIsSubclassOf(const sr::Class* klass, const sr::Class* other)
{
    return klass && other && sr::IsSubclassOf(klass, other, true);
}
bool ManagedClassHasParent(const sr::Class* klass, const sr::Class* other)
{
    return klass && other && sr::HasParent(klass, other);
}
bool ManagedClassIsValueType(const sr::Class* klass) { return klass->valueType; }
bool ManagedClassIsEnum(const sr::Class* klass) { return klass->isEnum; }
bool ManagedClassIsInterface(const sr::Class* klass) { return klass->IsInterface(); }
bool ManagedClassIsAbstract(const sr::Class* klass) { return klass->IsAbstract(); }
bool ManagedClassIsGeneric(const sr::Class* klass) { return klass->isGenericDefinition; }
bool ManagedClassIsInflated(const sr::Class* klass) { return klass->isInflated; }
bool ManagedClassIsBlittable(const sr::Class* klass) { return klass->blittable; }
uint32_t ManagedClassFlags(const sr::Class* klass) { return klass->flags; }
uint32_t ManagedClassInstanceSize(const sr::Class* klass) { return klass->instanceSize; }
int32_t ManagedValueSizeOfSystemType(const System::Type* type)
{
    const sr::Class* klass = ManagedClassFromSystemType(type);
    // Takes 16 off the instance size, so 28 gives 12; a null type, or one that resolves to no
    // class, gives 0.
    return klass ? int32_t(klass->instanceSize) - 16 : 0;
}
// For an enum, `elementClass` holds the underlying integer type; other classes answer null even if
// they have an element class.
sr::Class* ManagedClassEnumBaseType(const sr::Class* klass) { return klass->isEnum ? klass->elementClass : nullptr; }
sr::Class* ManagedClassFromSystemType(const System::Type* type) { return type ? sr::ClassFromTypeObject(type) : nullptr; }
sr::Class* ManagedClassFromType(const sr::TypeDesc* type) { return type ? type->GetClass() : nullptr; }
// Points into the class itself, so it lives exactly as long as `klass`.
const sr::TypeDesc* ManagedClassType(const sr::Class* klass) { return klass ? &klass->thisType : nullptr; }
System::Type* ManagedTypeObjectOfClass(sr::Class* klass) { return klass ? sr::TypeObjectOf(klass) : nullptr; }
bool ManagedClassHasAttribute(const sr::Class* klass, const sr::Class* attributeClass)
{
    return klass && attributeClass && sr::HasAttribute(klass, attributeClass);
}
// Appends to `out` without clearing it, and lists only what `klass` itself holds, not its bases;
// the two functions after it work the same way.
void ManagedClassFields(const sr::Class* klass, dynamic_array<sr::Field*>& out)
{
    for (sr::Field* f : klass->fields)
        out.push_back(f);
}
void ManagedClassNestedTypes(const sr::Class* klass, dynamic_array<sr::Class*>& out)
{
    for (sr::Class* c : klass->nestedTypes)
        out.push_back(c);
}
void ManagedClassMethods(const sr::Class* klass, dynamic_array<sr::Method*>& out)
{
    for (sr::Method* m : klass->methods)
        out.push_back(m);
}
// The iterator moves only when a method is returned. With two methods it goes 0, 1, 2, and further
// calls keep returning null. Base classes are not visited.
sr::Method* NextManagedClassMethod(const sr::Class* klass, size_t& iterator)
{
    if (klass == nullptr || iterator >= klass->methods.size())
        return nullptr;
    return klass->methods[iterator++];
}
// Unlike FindManagedMethod, this does not climb to base classes; a caller wanting inherited fields
// must walk the parents itself.
sr::Field* ManagedClassFieldByName(const sr::Class* klass, const char* name)
{
    if (klass == nullptr)
        return nullptr;
    for (sr::Field* f : klass->fields)
        if (f->name == name)
            return f;
    return nullptr;
}
void SetManagedClassUserData(sr::Class* klass, void* value)
{
    // Stores the pointer's own bytes at a raw offset, replacing the previous value; whatever it
    // points to stays owned by the caller.
    std::memcpy(reinterpret_cast<char*>(klass) + g_ManagedClassUserDataOffset, &value, sizeof(value));
}

// --- method search

sr::Method* FindManagedMethod(const sr::Class* klass, const char* name, int argCount, int flags)
{
    // Starting at the most derived class means an override or hiding method is found before the
    // base version.
    for (const sr::Class* c = klass; c != nullptr; c = c->parent)
    {
        for (sr::Method* m : c->methods)
        {
            if (m->name != name)
                continue;
            // With -1 any overload fits, so the first one in the class's list wins; pass a count
            // when overloads differ in it.
            if (argCount != -1 && m->ParameterCount() != argCount)
                continue;
            // An open generic definition has no concrete type arguments and cannot be invoked, so
            // only inflated generic methods pass.
            if (m->isGeneric && !m->isInflated)
                continue;
            // The filters add up: asking for instance-only and static-only together matches
            // nothing, and so does kSearchNoParameters with an `argCount` above 0.
            if ((flags & kSearchInstanceOnly) && m->IsStatic())
                continue;
            if ((flags & kSearchStaticOnly) && !m->IsStatic())
                continue;
            if ((flags & kSearchNoParameters) && m->ParameterCount() != 0)
                continue;
            return m;
        }
        if (flags & kSearchDeclaredOnly)
            return nullptr;
    }
    return nullptr;
}

sr::Method* FindManagedMethodInClassHierarchy(const sr::Class* klass, const char* name, int flags)
{
    return FindManagedMethod(klass, name, -1, flags);
}

// Searches from `klass` up to but excluding `stopClass`; when both are the same the result is
// null, and a null `stopClass` means searching up to the root.
sr::Method* FindManagedMethodBelow(const char* name, const sr::Class* klass, const sr::Class* stopClass)
{
    // Declared-only is essential here: otherwise the inner search would climb past `stopClass` by
    // itself.
    for (const sr::Class* c = klass; c != nullptr && c != stopClass; c = c->parent)
        if (sr::Method* m = FindManagedMethod(c, name, -1, kSearchDeclaredOnly))
            return m;
    return nullptr;
}

const sr::Class* FirstNonGenericAncestor(const sr::Class* klass, const sr::Class* stopClass)
{
    // `stopClass` ends the walk even when it is generic. For a class Bar<int> deriving from plain
    // Base, the answer is Base.
    for (const sr::Class* c = klass; c != nullptr; c = c->parent)
        if (c == stopClass || !(c->isGenericDefinition || c->isInflated))
            return c;
    // Reached when the chain runs out, so the result need not be an ancestor of `klass` at all.
    return stopClass;
}

sr::Method* FindManagedClassMethodInAssembly(const char* assemblyFile, const char* nameSpace, const char* className,
    const char* methodName)
{
    sr::Class* klass = FindManagedClassInAssembly(assemblyFile, nameSpace, className);
    return klass ? FindManagedMethod(klass, methodName, -1) : nullptr;
}

bool IsManagedListClass(const sr::Class* klass)
{
    // An instantiation such as List<int> is judged by its generic definition, while the open
    // definition stands for itself.
    const sr::Class* def = klass && klass->genericDefinition ? klass->genericDefinition : klass;
    // The image test keeps out a type of the same name defined in another assembly; the number
    // after the backtick is the count of type parameters.
    return def && def->image == sr::CoreImage() && def->name == "List`1";
}
bool IsManagedDictionaryClass(const sr::Class* klass)
{
    const sr::Class* def = klass && klass->genericDefinition ? klass->genericDefinition : klass;
    return def && def->image == sr::CoreImage() && def->name == "Dictionary`2";
}
sr::Field* ManagedListItemsField(const sr::Class* klass)
{
    if (!IsManagedListClass(klass))
        return nullptr;
    // Finds the field by its place, offset 16, instead of its name; statics are skipped because
    // their offsets are not positions in the object.
    for (sr::Field* f : klass->fields)
        if (!f->IsStatic() && f->offset == 16)
            return f;
    return nullptr;
}

// --- methods, fields, types

const char* ManagedMethodName(const sr::Method* method) { return method->name.c_str(); }
int ManagedMethodParameterCount(const sr::Method* method) { return method->ParameterCount(); }
const sr::TypeDesc* ManagedMethodParameterType(const sr::Method* method, int index)
{
    // Any index outside 0 to count - 1 gives null, so callers can probe without asking for the
    // count first.
    return index >= 0 && index < method->ParameterCount() ? &method->parameters[size_t(index)].type : nullptr;
}
const sr::TypeDesc* ManagedMethodReturnType(const sr::Method* method) { return &method->returnType; }
sr::Class* ManagedMethodClass(const sr::Method* method) { return method->declaringClass; }
bool ManagedMethodIsInstance(const sr::Method* method) { return !method->IsStatic(); }
bool ManagedMethodIsGeneric(const sr::Method* method) { return method->isGeneric; }
bool ManagedMethodIsInflated(const sr::Method* method) { return method->isInflated; }
bool ManagedMethodHasAttribute(const sr::Method* method, const sr::Class* attributeClass)
{
    return method->HasAttribute(attributeClass);
}
const char* ManagedFieldName(const sr::Field* field) { return field->name.c_str(); }
uint32_t ManagedFieldFlags(const sr::Field* field) { return field->flags; }
sr::Class* ManagedFieldClass(const sr::Field* field) { return field->declaringClass; }
int32_t ManagedFieldOffset(const sr::Field* field) { return field->offset; }
const sr::TypeDesc* ManagedFieldType(const sr::Field* field) { return &field->type; }
bool ManagedFieldHasAttribute(const sr::Field* field, const sr::Class* attributeClass)
{
    return field->HasAttribute(attributeClass);
}
bool ManagedTypeIsByRef(const sr::TypeDesc* type) { return type->byRef; }
// The out mark counts only on a by-reference type; checking it alone would be a different
// question.
bool ManagedTypeIsOut(const sr::TypeDesc* type) { return type->byRef && type->isOut; }
sr::TypeCode ManagedTypeKind(const sr::TypeDesc* type) { return type->Code(); }
sr::Class* ManagedTypeClassOrElementClass(const sr::TypeDesc* type) { return type->ClassOrElementClass(); }
core::string ManagedTypeName(const sr::TypeDesc* type) { return core::string(type->Name().c_str(), kMemString); }

core::string UnsupportedEnumFieldMessage(const sr::Field* field)
{
    // Held in a local so that its characters stay valid while the message is formatted.
    const core::string typeName = ManagedTypeName(&field->type);
    return FormatText("Unsupported enum type '%s' used for field '%s' in class '%s'", typeName.c_str(), field->name.c_str(),
        field->declaringClass ? field->declaringClass->name.c_str() : "");
}

// --- images, threads

sr::Image* CoreLibraryImage() { return sr::CoreImage(); }
sr::Domain* CurrentManagedDomain() { return sr::CurrentDomain(); }
int ManagedImageClassCount(const sr::Image* image) { return image ? int(image->classes.size()) : 0; }
sr::Class* ManagedImageClassAt(const sr::Image* image, int index)
{
    return image && index >= 0 && size_t(index) < image->classes.size() ? image->classes[size_t(index)] : nullptr;
}
bool AttachManagedThread()
{
    sr::AttachThread();
    // Reports the runtime's state after the attempt, so a thread that was attached before also
    // gives true.
    return sr::IsThreadAttached();
}
bool IsManagedThreadAttached() { return sr::IsThreadAttached(); }

// --- collector

void CollectManagedGarbage(int /*generation*/) { sr::CollectGarbage(); }
int RunManagedFinalizers() { return sr::RunPendingFinalizers(); }

void CollectManagedGarbageAndFinalize()
{
    sr::CollectGarbage();
    // On other threads only the collection happens; finalizers stay pending until the main thread
    // runs them.
    if (IsMainThread())
        sr::RunPendingFinalizers();
}
void FinalizeAllManagedObjectsAtExit()
{
    // Does nothing if the runtime never started or the call comes from another thread, so exit
    // code may call it unconditionally.
    if (!sr::IsInitialized() || !IsMainThread())
        return;
    // Unreachable objects are finalized first, then the ones still alive, so this belongs after
    // the last script code has run.
    CollectManagedGarbageAndFinalize();
    sr::RunAllFinalizers();
}
bool IsManagedGCIncremental() { return sr::IsIncrementalCollection(); }
bool CollectManagedGarbageSlice() { return sr::CollectGarbageSlice(); }
int64_t ManagedGCTimeSlice() { return sr::GetTimeSliceNanoseconds(); }
void SetManagedGCTimeSlice(int64_t nanoseconds) { sr::SetTimeSliceNanoseconds(nanoseconds); }
size_t ManagedHeapUsedSize() { return sr::HeapUsedSize(); }
size_t ManagedHeapSize() { return sr::HeapReservedSize(); }

// --- custom attributes

const sr::AttributeList* ManagedClassAttributes(const sr::Class* klass) { return klass ? sr::AttributesOf(klass) : nullptr; }
const sr::AttributeList* ManagedMethodAttributes(const sr::Method* method)
{
    return method ? sr::AttributesOf(method) : nullptr;
}
// A null set counts as having no attributes, so the result of ManagedClassAttributes or
// ManagedMethodAttributes can be passed straight in.
bool AttributeSetHas(const sr::AttributeList* set, const sr::Class* attributeClass)
{
    return set && sr::AttributeSetHas(set, attributeClass);
}
ScriptingObjectPtr AttributeSetGet(const sr::AttributeList* set, const sr::Class* attributeClass)
{
    return set ? sr::AttributeSetGet(set, attributeClass) : nullptr;
}
System::Array* AttributeSetConstruct(const sr::AttributeList* set)
{
    return set ? sr::AttributeSetConstruct(set) : nullptr;
}
