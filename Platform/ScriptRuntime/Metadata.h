#pragma once
// Runtime metadata: images (assemblies), classes, fields, methods, type
// descriptors and custom attributes. Records are created by the declaration
// templates (Declare.h) and live until shutdown.
#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Platform/ScriptRuntime/Object.h"

namespace sr
{
struct Image;
struct Method;
struct Field;

// Element type codes of the runtime's type descriptors (ECMA-335 numbering).
enum class TypeCode : int32_t
{
    End = 0x00,
    Void = 0x01,
    Boolean = 0x02,
    Char = 0x03,
    I1 = 0x04,
    U1 = 0x05,
    I2 = 0x06,
    U2 = 0x07,
    I4 = 0x08,
    U4 = 0x09,
    I8 = 0x0a,
    U8 = 0x0b,
    R4 = 0x0c,
    R8 = 0x0d,
    String = 0x0e,
    Ptr = 0x0f,
    ValueType = 0x11,
    Class = 0x12,
    Array = 0x14,
    GenericInst = 0x15,
    I = 0x18,
    U = 0x19,
    Object = 0x1c,
    SZArray = 0x1d,
    Enum = 0x55,
};

// Type of a field, parameter or return value. The class is resolved on first
// use so declarations may name classes declared later.
struct TypeDesc
{
    Class* (*resolve)() = nullptr;
    mutable Class* klass = nullptr;
    bool byRef = false;
    bool isOut = false;

    Class* GetClass() const;
    TypeCode Code() const;
    // Display name such as "System.Int32", "System.String[]", "Game.Board&".
    std::string Name() const;
    // The class, or for an array type its element class.
    Class* ClassOrElementClass() const;
};

// Class attribute flags (the runtime's TypeAttributes bits).
enum ClassFlags : uint32_t
{
    kClassPublic = 0x1,
    kClassNestedPublic = 0x2,
    kClassSealed = 0x100,
    kClassAbstract = 0x80,
    kClassInterface = 0x20,
    kClassSerializable = 0x2000,
};

// Field attribute flags (FieldAttributes bits).
enum FieldFlags : uint32_t
{
    kFieldPrivate = 0x1,
    kFieldPublic = 0x6,
    kFieldStatic = 0x10,
    kFieldInitOnly = 0x20,
    kFieldLiteral = 0x40,
    kFieldNotSerialized = 0x80,
};

// Method attribute flags (MethodAttributes bits).
enum MethodFlags : uint32_t
{
    kMethodPrivate = 0x1,
    kMethodPublic = 0x6,
    kMethodStatic = 0x10,
    kMethodVirtual = 0x40,
    kMethodAbstract = 0x400,
};

// One custom attribute on a class, field or method: its class and how to make
// an instance.
struct AttributeEntry
{
    Class* (*resolve)() = nullptr;
    Object* (*create)(const void* args) = nullptr;
    std::shared_ptr<const void> args;

    Class* GetClass() const { return resolve(); }
    Object* Instantiate() const { return create(args.get()); }
};
using AttributeList = std::vector<AttributeEntry>;

struct Field
{
    std::string name;
    Class* declaringClass = nullptr;
    TypeDesc type;
    uint32_t flags = kFieldPublic;
    int32_t offset = 0;          // inside an instance, header included; -1 for statics
    void* staticAddress = nullptr; // statics: where the value lives
    AttributeList attributes;

    bool IsStatic() const { return (flags & kFieldStatic) != 0; }
    bool HasAttribute(const Class* attributeClass) const;
    // Address of the field's value in `obj` (ignored for statics).
    void* Address(Object* obj) const;
};

struct Parameter
{
    std::string name;
    TypeDesc type;
};

// Calls the C++ function behind a method. `target` is the object (or, for a
// method of a value type, the address of the value); args[i] points at a value
// argument or is the reference itself. Returns the boxed result or null.
// Throws ScriptException; use sr::Invoke to get it back as an out parameter.
using Invoker = Object* (*)(const Method* method, void* target, void** args);
// The same call with the result written unboxed at `result` (the value, or the
// reference for reference results; nothing for void). Throws as Invoker does.
using ValueInvoker = void (*)(const Method* method, void* target, void** args, void* result);

struct Method
{
    std::string name;
    Class* declaringClass = nullptr;
    std::vector<Parameter> parameters;
    TypeDesc returnType;
    uint32_t flags = kMethodPublic;
    bool isGeneric = false;
    bool isInflated = false;
    // Void: Invoke calls the value invoker, which can end in a jump to the method.
    bool returnsVoid = false;
    Invoker invoker = nullptr;
    ValueInvoker valueInvoker = nullptr; // null: results only boxed (through invoker)
    const void* identity = nullptr; // unique per C++ function, used by delegates
    AttributeList attributes;

    bool IsStatic() const { return (flags & kMethodStatic) != 0; }
    bool IsVirtual() const { return (flags & kMethodVirtual) != 0; }
    int32_t ParameterCount() const { return static_cast<int32_t>(parameters.size()); }
    bool HasAttribute(const Class* attributeClass) const;
    // Full signature "Namespace.Class::Name(System.Int32,System.String)".
    std::string FullName() const;
};

struct Class
{
    // The engine's per-class slot (see UserDataOffset()); first so its offset is fixed.
    void* userData = nullptr;

    std::string nameSpace;
    std::string name;
    Image* image = nullptr;
    Class* parent = nullptr;
    Class* declaringType = nullptr;
    std::vector<Class*> interfaces;
    std::vector<intptr_t> interfaceOffsets; // per entry of interfaces: the C++ offset of its part
    std::vector<Class*> nestedTypes;
    uint32_t flags = kClassPublic;
    uint32_t instanceSize = 16; // header included; for value types 16 + value size
    TypeCode typeCode = TypeCode::Class;
    bool valueType = false;
    bool isEnum = false;
    bool isGenericDefinition = false;
    bool isInflated = false;
    bool blittable = false;
    bool pointerFree = false; // instances hold no references (atomic allocation)
    bool hasFinalizer = false;
    int32_t rank = 0;                 // arrays
    Class* elementClass = nullptr;    // arrays: element; enums: underlying type
    Class* genericDefinition = nullptr;
    std::vector<Class*> genericArguments;
    std::vector<Field*> fields;
    std::vector<Method*> methods;
    AttributeList attributes;

    // C++ construction of an instance in zeroed memory (runs the default
    // constructor); null when the class has none.
    void (*construct)(void* memory) = nullptr;
    void (*classConstructor)() = nullptr;
    std::atomic<int> classConstructorState{0}; // 0 not run, 1 running, 2 done

    Class* arrayClasses[2] = {nullptr, nullptr};
    TypeDesc thisType; // the type descriptor of the class itself (by value)
    System::Type* typeObject = nullptr;

    bool IsInterface() const { return (flags & kClassInterface) != 0; }
    bool IsAbstract() const { return (flags & kClassAbstract) != 0; }
    // Element size inside an array: 1/2/4/8 for primitives and references,
    // the value size for value types.
    uint32_t ArrayElementSize() const;
    // For an array class: the size of one of its elements.
    uint32_t ElementSizeOfArray() const { return elementClass != nullptr ? elementClass->ArrayElementSize() : 0; }
    std::string FullName() const; // "Ns.Outer/Inner"
};

struct Image
{
    std::string name; // assembly file name, e.g. "SedgeEngine.CoreModule.dll"
    std::string assemblyName;
    std::vector<Class*> classes;
    // Name -> (position in `classes`, class), kept by NewClass for FindClass. An
    // entry whose position no longer holds its class (the list was cut back) is ignored.
    std::unordered_multimap<std::string, std::pair<size_t, Class*>> classesByName;
};

}

namespace System
{
struct ValueType : Object
{
};
struct Enum : ValueType
{
};
struct Attribute : Object
{
};
// The reflection object of a class.
struct Type : Object
{
    sr::Class* m_Handle;

    String* get_Name();
    String* get_Namespace();
    String* get_FullName();
    bool get_IsValueType();
    bool IsAssignableFrom(Type* other);
    bool IsSubclassOf(Type* other);
    String* ToString() override { return get_FullName(); }
};
}

namespace sr
{
// --- images and classes
Image* CoreImage(); // "mscorlib.dll"
Image* GetOrCreateImage(const char* fileName);
Image* FindImage(const char* fileName);
const std::vector<Image*>& Images();
Class* FindClass(const Image* image, const char* nameSpace, const char* name);
// Across all images, in load order.
Class* FindClass(const char* nameSpace, const char* name);
size_t UserDataOffset();

// Subclass test; interfaces count when withInterfaces.
bool IsSubclassOf(const Class* klass, const Class* other, bool withInterfaces = true);
bool HasParent(const Class* klass, const Class* other);
bool IsAssignableFrom(const Class* target, const Class* source);
// A field, element or variable of an interface type holds a pointer to the C++
// interface part of its object, not to the object: these convert between the
// two (null when the object's class does not implement the interface).
void* InterfacePointerOf(Object* object, const Class* interfaceClass);
Object* ObjectOfInterfacePointer(void* interfacePointer);
void RunClassConstructor(Class* klass);
System::Type* TypeObjectOf(Class* klass);
Class* ClassFromTypeObject(const System::Type* type);
Field* FindField(const Class* klass, const char* name); // this class and its bases

// --- methods
enum FindMethodFlags : int
{
    kFindInstanceOnly = 1,
    kFindStaticOnly = 2,
    kFindNoParameters = 4,
    kFindDeclaredOnly = 8,
};
// First method named `name` with `argCount` parameters (-1: any), searching
// the class then its bases unless kFindDeclaredOnly.
Method* FindMethod(const Class* klass, const char* name, int argCount = -1, int flags = 0);
// By name and exact parameter classes.
Method* FindMethodByParameters(const Class* klass, const char* name, const std::vector<Class*>& parameterClasses);
// The override of `method` for the class of obj.
const Method* VirtualMethodOf(const Object* obj, const Method* method);
const Method* FindMethodByIdentity(const void* identity);

// --- attributes
// An attribute set is a borrowed pointer to a class's or method's list (no
// need to free); null when empty.
const AttributeList* AttributesOf(const Class* klass);
const AttributeList* AttributesOf(const Method* method);
bool AttributeSetHas(const AttributeList* set, const Class* attributeClass);
Object* AttributeSetGet(const AttributeList* set, const Class* attributeClass);
Array<Object*>* AttributeSetConstruct(const AttributeList* set);
bool HasAttribute(const Class* klass, const Class* attributeClass); // also inherited

// --- registration (used by Declare.h)
Class* NewClass(Image* image, const char* nameSpace, const char* name);
void AddMethod(Class* klass, Method* method);
void AddField(Class* klass, Field* field);
}
