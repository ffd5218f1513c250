#pragma once
// The engine's one vocabulary over the script runtime: every subsystem reaches
// the runtime through these functions, never through its own interface. Most
// are forwards; they add engine strings, null tolerance and the engine's
// wrapper rules. The runtime's write barrier is a plain store, so reference
// stores need no call here.
#include <cstddef>
#include <cstdint>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Scripting/ManagedObjectHandle.h"

class Object;

// --- strings
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD. `out` holds 4 bytes per unit.
size_t Utf16ToUtf8(const char16_t* in, int32_t count, char* out);
core::string ManagedStringToNative(const System::String* string);
int32_t ManagedStringLength(const System::String* string);
const char16_t* ManagedStringChars(const System::String* string);
System::String* NewManagedStringFromUtf8(const char* text);
System::String* NewManagedStringFromUtf8Length(const char* bytes, size_t length);

// --- arrays
System::Array* NewManagedArray(sr::Class* elementClass, int elementSize, uintptr_t length);
sr::Class* ManagedArrayClassOf(sr::Class* elementClass, int dimensions);
intptr_t ManagedArrayLength(const System::Array* array);
uint32_t ManagedArrayLength32(const System::Array* array);
inline void* ManagedArrayElementAddress(System::Array* array, intptr_t index, int elementSize)
{
    return reinterpret_cast<char*>(array) + 32 + index * elementSize;
}
void SetManagedArrayElementRef(System::Array* array, intptr_t index, ScriptingObjectPtr object);
uint32_t ManagedArrayElementSizeOfArrayClass(const sr::Class* arrayClass);
uint32_t ManagedClassArrayElementSize(const sr::Class* klass);

// --- objects
ScriptingObjectPtr NewManagedObject(sr::Class* klass);
// Returns the wrapper that ends up attached to `nativeObject`: the existing one
// when the object already had a wrapper.
ScriptingObjectPtr NewManagedObjectForNative(sr::Class* klass, Object* nativeObject);
ScriptingObjectPtr NewManagedObjectConstructed(sr::Class* klass, System::Exception** exception);
ScriptingObjectPtr NewManagedObjectForNativeConstructed(sr::Class* klass, Object* nativeObject, System::Exception** exception);
sr::Class* ManagedObjectClass(const System::Object* object);
const sr::Method* ManagedVirtualMethodOf(const System::Object* object, const sr::Method* method);
inline void* UnboxManagedValue(System::Object* boxed) { return sr::UnboxAddress(boxed); }
// Bit 0 of `convert`: the arguments are boxed objects to convert.
ScriptingObjectPtr InvokeManagedMethod(const sr::Method* method, void* target, void** parameters, int argumentCount,
    System::Exception** exception, int convert);

// --- classes
sr::Class* FindManagedClassInImage(const sr::Image* image, const char* nameSpace, const char* name);
const char* ManagedClassName(const sr::Class* klass);
const char* ManagedClassNamespace(const sr::Class* klass);
const char* ManagedClassAssemblyName(const sr::Class* klass);
sr::Image* ManagedClassImage(const sr::Class* klass);
sr::Class* ManagedClassParent(const sr::Class* klass);
sr::Class* ManagedClassDeclaringType(const sr::Class* klass);
bool ManagedClassIsSubclassOf(const sr::Class* klass, const sr::Class* other);
bool ManagedClassHasParent(const sr::Class* klass, const sr::Class* other);
bool ManagedClassIsValueType(const sr::Class* klass);
bool ManagedClassIsEnum(const sr::Class* klass);
bool ManagedClassIsInterface(const sr::Class* klass);
bool ManagedClassIsAbstract(const sr::Class* klass);
bool ManagedClassIsGeneric(const sr::Class* klass);
bool ManagedClassIsInflated(const sr::Class* klass);
bool ManagedClassIsBlittable(const sr::Class* klass);
uint32_t ManagedClassFlags(const sr::Class* klass);
uint32_t ManagedClassInstanceSize(const sr::Class* klass);
int32_t ManagedValueSizeOfSystemType(const System::Type* type);
sr::Class* ManagedClassEnumBaseType(const sr::Class* klass);
sr::Class* ManagedClassFromSystemType(const System::Type* type);
sr::Class* ManagedClassFromType(const sr::TypeDesc* type);
const sr::TypeDesc* ManagedClassType(const sr::Class* klass);
System::Type* ManagedTypeObjectOfClass(sr::Class* klass);
bool ManagedClassHasAttribute(const sr::Class* klass, const sr::Class* attributeClass);
void ManagedClassFields(const sr::Class* klass, dynamic_array<sr::Field*>& out);
void ManagedClassNestedTypes(const sr::Class* klass, dynamic_array<sr::Class*>& out);
void ManagedClassMethods(const sr::Class* klass, dynamic_array<sr::Method*>& out);
// `iterator` starts at 0.
sr::Method* NextManagedClassMethod(const sr::Class* klass, size_t& iterator);
sr::Field* ManagedClassFieldByName(const sr::Class* klass, const char* name);
void SetManagedClassUserData(sr::Class* klass, void* value);

// --- method search
enum ManagedMethodSearchFlags
{
    kSearchInstanceOnly = 1,
    kSearchStaticOnly = 2,
    kSearchNoParameters = 4,
    kSearchDeclaredOnly = 8,
};
// First method named `name` with `argCount` parameters (-1 any) passing the
// filters, in the class then (unless declared-only) its bases.
sr::Method* FindManagedMethod(const sr::Class* klass, const char* name, int argCount, int flags);
inline sr::Method* FindManagedMethod(const sr::Class* klass, const char* name, int argCount = -1)
{
    return FindManagedMethod(klass, name, argCount, 0);
}
sr::Method* FindManagedMethodInClassHierarchy(const sr::Class* klass, const char* name, int flags);
sr::Method* FindManagedMethodBelow(const char* name, const sr::Class* klass, const sr::Class* stopClass);
const sr::Class* FirstNonGenericAncestor(const sr::Class* klass, const sr::Class* stopClass);
sr::Method* FindManagedClassMethodInAssembly(const char* assemblyFile, const char* nameSpace, const char* className,
    const char* methodName);

bool IsManagedListClass(const sr::Class* klass);
bool IsManagedDictionaryClass(const sr::Class* klass);
sr::Field* ManagedListItemsField(const sr::Class* klass);

// --- methods, fields, types
const char* ManagedMethodName(const sr::Method* method);
int ManagedMethodParameterCount(const sr::Method* method);
const sr::TypeDesc* ManagedMethodParameterType(const sr::Method* method, int index);
const sr::TypeDesc* ManagedMethodReturnType(const sr::Method* method);
sr::Class* ManagedMethodClass(const sr::Method* method);
bool ManagedMethodIsInstance(const sr::Method* method);
bool ManagedMethodIsGeneric(const sr::Method* method);
bool ManagedMethodIsInflated(const sr::Method* method);
bool ManagedMethodHasAttribute(const sr::Method* method, const sr::Class* attributeClass);
const char* ManagedFieldName(const sr::Field* field);
uint32_t ManagedFieldFlags(const sr::Field* field);
sr::Class* ManagedFieldClass(const sr::Field* field);
int32_t ManagedFieldOffset(const sr::Field* field);
const sr::TypeDesc* ManagedFieldType(const sr::Field* field);
bool ManagedFieldHasAttribute(const sr::Field* field, const sr::Class* attributeClass);
bool ManagedTypeIsByRef(const sr::TypeDesc* type);
bool ManagedTypeIsOut(const sr::TypeDesc* type);
sr::TypeCode ManagedTypeKind(const sr::TypeDesc* type);
sr::Class* ManagedTypeClassOrElementClass(const sr::TypeDesc* type);
core::string ManagedTypeName(const sr::TypeDesc* type);
// "Unsupported enum type ..." for a serialized enum field of an unsupported base type.
core::string UnsupportedEnumFieldMessage(const sr::Field* field);

// --- images, threads
sr::Image* CoreLibraryImage();
// The runtime's single domain.
sr::Domain* CurrentManagedDomain();
int ManagedImageClassCount(const sr::Image* image);
sr::Class* ManagedImageClassAt(const sr::Image* image, int index);
bool AttachManagedThread();
bool IsManagedThreadAttached();

// --- collector
inline int ManagedGCMaxGeneration() { return 0; }
void CollectManagedGarbage(int generation);
// Runs the finalizers of collected script objects (main thread); returns how many ran.
int RunManagedFinalizers();
// A collection the engine asks for during play: a full collection, then, on the
// main thread, the finalizers of what it found unreachable, so the native parts
// dropped script objects held are released now rather than at exit.
void CollectManagedGarbageAndFinalize();
// At the end of a program: runs the finalizer of every script object still alive,
// so that native parts only finalizers free are gone before the leak check.
void FinalizeAllManagedObjectsAtExit();
bool IsManagedGCIncremental();
bool CollectManagedGarbageSlice();
int64_t ManagedGCTimeSlice();
void SetManagedGCTimeSlice(int64_t nanoseconds);
size_t ManagedHeapUsedSize();
size_t ManagedHeapSize();

// --- custom attributes (sets are borrowed: freeing does nothing)
const sr::AttributeList* ManagedClassAttributes(const sr::Class* klass);
const sr::AttributeList* ManagedMethodAttributes(const sr::Method* method);
bool AttributeSetHas(const sr::AttributeList* set, const sr::Class* attributeClass);
ScriptingObjectPtr AttributeSetGet(const sr::AttributeList* set, const sr::Class* attributeClass);
System::Array* AttributeSetConstruct(const sr::AttributeList* set);
inline void AttributeSetFree(const sr::AttributeList*) {}

// Offset of the per-class user-data slot, read at start-up.
extern size_t g_ManagedClassUserDataOffset;
