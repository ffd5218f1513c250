/*
 * Keeps the runtime's records of images, classes, methods and fields, and answers questions about
 * them: lookup by name, subclass and interface tests, attributes, array classes and boxing. Class
 * records pass through NewClass, which enters them in their image's name index and in the
 * process-wide class list; callers then fill in the parent, flags and members. One recursive lock
 * guards creation and lookup by name, while walks over parents, interfaces and methods read the
 * records without it. Array allocation and boxing take element and instance sizes from the same
 * records, so those must be set before the first instance is made.
 */
#include <cstring>
#include "Platform/ScriptRuntime/Metadata.h"

#include <mutex>
#include <thread>
#include <unordered_set>

#include "Platform/ScriptRuntime/Declare.h"
#include "Platform/ScriptRuntime/GCPrivate.h"
#include "Platform/ScriptRuntime/Runtime.h"

namespace sr
{
namespace
{
// Metadata lives for the whole process: the lists are never destroyed, so exit
// handlers and late finalizers can still reach it.
std::vector<Image*>& ImageList()
{
    static auto* images = new std::vector<Image*>();
    return *images;
}

std::vector<Class*>& ClassList()
{
    static auto* classes = new std::vector<Class*>();
    return *classes;
}

std::unordered_set<const Class*>& ClassSet()
{
    static std::unordered_set<const Class*> classes;
    return classes;
}

// Recursive because the holders call each other: GenericDefinition keeps the lock while FindClass,
// NewClass and RegisterClass take it again on the same thread. A plain mutex would deadlock there.
std::recursive_mutex& MetadataMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}
}

namespace detail
{
const std::vector<Class*>& AllClasses()
{
    return ClassList();
}

bool IsKnownClass(const Class* klass)
{
    return klass != nullptr && ClassSet().count(klass) != 0;
}

void LogDeclarationError(const Class* klass, const char* what)
{
    LogErrorFormat("declaration of %s: parameter names of %s do not match its parameters", klass->FullName().c_str(), what);
}

// The first class stored for a C++ type wins. A different class arriving later is only logged and
// the slot keeps its value; storing the same class again changes nothing. The release store lets a
// reader that loads the slot with acquire see the record as it was filled before.
void SetClassSlot(std::atomic<Class*>* slot, Class* klass)
{
    Class* existing = slot->load();
    if (existing != nullptr && existing != klass)
        LogErrorFormat("C++ type of %s is already declared as %s", klass->FullName().c_str(), existing->FullName().c_str());
    else
        slot->store(klass, std::memory_order_release);
}

// The list keeps creation order for walks over all classes; the set holds the same pointers so
// that IsKnownClass can test one without a walk and without dereferencing it.
static void RegisterClass(Class* klass)
{
    std::lock_guard<std::recursive_mutex> lock(MetadataMutex());
    ClassList().push_back(klass);
    ClassSet().insert(klass);
}

Class* DefineClassRecord(Image* image, const char* nameSpace, const char* name, Class* parent, size_t cppSize,
                         const std::type_info& type)
{
    (void)type;
    Class* klass = NewClass(image, nameSpace, name);
    klass->parent = parent;
    klass->instanceSize = static_cast<uint32_t>(cppSize);
    if (parent != nullptr)
    {
        // A class under a finalizable parent needs finalizing too, so the flag is passed down. The
        // parent must therefore have its own flag set before its children are defined.
        klass->hasFinalizer = parent->hasFinalizer;
        // Counts as holding references until something sets the flag otherwise, so the collector
        // does not skip its contents.
        klass->pointerFree = false;
        // HasParent counts the class itself, so direct children of System::ValueType are
        // recognized as well as enums. The size comparison is left out for them; for other classes
        // a size below the parent's is logged, and the record is still returned.
        bool valueType = HasParent(parent, ClassOf<System::ValueType>());
        if (!valueType && cppSize < parent->instanceSize)
            LogErrorFormat("class %s is smaller than its parent %s", klass->FullName().c_str(), parent->FullName().c_str());
    }
    return klass;
}

// Returns the definition already made under this name, if there is one, so repeated requests share
// a single record. The lock spans the search and the creation, which keeps two threads from both
// adding it.
Class* GenericDefinition(Image* image, const char* nameSpace, const char* name, int arity, Class* parent)
{
    std::lock_guard<std::recursive_mutex> lock(MetadataMutex());
    if (Class* existing = FindClass(image, nameSpace, name))
        return existing;
    Class* definition = NewClass(image, nameSpace, name);
    definition->isGenericDefinition = true;
    definition->parent = parent;
    definition->flags |= kClassAbstract;
    // One null entry per type parameter: with arity 2 the list holds two nulls, so its size tells
    // the arity although no argument is bound.
    definition->genericArguments.assign(static_cast<size_t>(arity), nullptr);
    return definition;
}
}

// --- type descriptors

Class* TypeDesc::GetClass() const
{
    // The class is looked up on first use and cached. While resolve still returns null nothing is
    // cached, so the next call tries again; a descriptor without a resolver stays null.
    if (klass == nullptr && resolve != nullptr)
        klass = resolve();
    return klass;
}

TypeCode TypeDesc::Code() const
{
    Class* c = GetClass();
    // An unresolved type reports End rather than failing, so callers can test for it.
    return c == nullptr ? TypeCode::End : c->typeCode;
}

std::string TypeDesc::Name() const
{
    Class* c = GetClass();
    std::string name = c == nullptr ? std::string("<unknown>") : c->FullName();
    if (byRef)
        name += '&';
    return name;
}

Class* TypeDesc::ClassOrElementClass() const
{
    Class* c = GetClass();
    return c != nullptr && c->rank != 0 ? c->elementClass : c;
}

// Instance sizes of value types include the 16-byte object header, which array elements do not
// carry: a 4-byte value has instanceSize 20 and takes 20 - 16 = 4 bytes per element. References
// take one pointer.
uint32_t Class::ArrayElementSize() const
{
    return valueType ? instanceSize - 16 : static_cast<uint32_t>(sizeof(void*));
}

std::string Class::FullName() const
{
    // A nested class takes its prefix from the outermost class by recursion, giving
    // "Ns.Outer/Inner"; its own nameSpace is not used.
    if (declaringType != nullptr)
        return declaringType->FullName() + "/" + name;
    return nameSpace.empty() ? name : nameSpace + "." + name;
}

bool Field::HasAttribute(const Class* attributeClass) const
{
    return AttributeSetHas(&attributes, attributeClass);
}

void* Field::Address(Object* obj) const
{
    if (IsStatic())
        return staticAddress;
    // The offset counts from the start of the object, header included, so it is added to the
    // object pointer itself. An instance field needs a non-null obj.
    return reinterpret_cast<char*>(obj) + offset;
}

bool Method::HasAttribute(const Class* attributeClass) const
{
    return AttributeSetHas(&attributes, attributeClass);
}

std::string Method::FullName() const
{
    std::string text = declaringClass->FullName() + "::" + name + "(";
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        if (i != 0)
            text += ',';
        text += parameters[i].type.Name();
    }
    return text + ")";
}

// --- images

Image* GetOrCreateImage(const char* fileName)
{
    // Held from the search to the insertion, so two threads asking for the same new name get one
    // image.
    std::lock_guard<std::recursive_mutex> lock(MetadataMutex());
    if (Image* image = FindImage(fileName))
        return image;
    auto* image = new Image();
    image->name = fileName;
    image->assemblyName = fileName;
    // Only a name longer than the suffix is cut: "mscorlib.dll" has 12 characters and becomes the
    // 8 of "mscorlib", while a bare ".dll" is kept whole.
    if (image->assemblyName.size() > 4 && image->assemblyName.compare(image->assemblyName.size() - 4, 4, ".dll") == 0)
        image->assemblyName.resize(image->assemblyName.size() - 4);
    ImageList().push_back(image);
    return image;
}

Image* FindImage(const char* fileName)
{
    std::lock_guard<std::recursive_mutex> lock(MetadataMutex());
    for (Image* image : ImageList())
        if (image->name == fileName)
            return image;
    return nullptr;
}

const std::vector<Image*>& Images()
{
    return ImageList();
}

Image* CoreImage()
{
    static Image* image = GetOrCreateImage("mscorlib.dll");
    return image;
}

Class* NewClass(Image* image, const char* nameSpace, const char* name)
{
    auto* klass = new Class();
    klass->image = image;
    klass->nameSpace = nameSpace != nullptr ? nameSpace : "";
    klass->name = name;
    // The descriptor of the class itself is filled at once, so it never needs a resolver.
    klass->thisType.klass = klass;
    if (image != nullptr)
    {
        std::lock_guard<std::recursive_mutex> lock(MetadataMutex());
        // The index stores the position the class is about to take, so this must come before the
        // push_back; afterwards size() would be one too high and FindClass would ignore the entry.
        image->classesByName.emplace(klass->name, std::make_pair(image->classes.size(), klass));
        image->classes.push_back(klass);
    }
    detail::RegisterClass(klass);
    return klass;
}

void AddMethod(Class* klass, Method* method)
{
    method->declaringClass = klass;
    klass->methods.push_back(method);
}

void AddField(Class* klass, Field* field)
{
    field->declaringClass = klass;
    klass->fields.push_back(field);
}

// Finds top-level classes only; nested ones are skipped through their declaringType. A null
// namespace is looked up like an empty one, and a null image or name gives null.
Class* FindClass(const Image* image, const char* nameSpace, const char* name)
{
    if (image == nullptr || name == nullptr)
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(MetadataMutex());
    const char* ns = nameSpace != nullptr ? nameSpace : "";
    // The first in declaration order, as a walk of the list would find it.
    Class* found = nullptr;
    size_t foundAt = 0;
    // Entries with the same name come back in no promised order, and may belong to different
    // namespaces, so the loop examines each and keeps the lowest position.
    const auto range = image->classesByName.equal_range(name);
    for (auto it = range.first; it != range.second; ++it)
    {
        const auto [at, klass] = it->second;
        if (at < image->classes.size() && image->classes[at] == klass && klass->nameSpace == ns &&
            klass->declaringType == nullptr && (found == nullptr || at < foundAt))
        {
            found = klass;
            foundAt = at;
        }
    }
    return found;
}

Class* FindClass(const char* nameSpace, const char* name)
{
    std::lock_guard<std::recursive_mutex> lock(MetadataMutex());
    for (Image* image : ImageList())
        if (Class* klass = FindClass(image, nameSpace, name))
            return klass;
    return nullptr;
}

size_t UserDataOffset()
{
    return 0; // Class::userData is the record's first member
}

// --- class relations

bool HasParent(const Class* klass, const Class* other)
{
    for (const Class* c = klass; c != nullptr; c = c->parent)
        if (c == other)
            return true;
    return false;
}

// Looks at the interfaces of the class and of its bases, and recurses into each interface for
// those it extends in turn.
static bool ImplementsInterface(const Class* klass, const Class* iface)
{
    for (const Class* c = klass; c != nullptr; c = c->parent)
        for (const Class* i : c->interfaces)
            if (i == iface || ImplementsInterface(i, iface))
                return true;
    return false;
}

bool IsSubclassOf(const Class* klass, const Class* other, bool withInterfaces)
{
    if (klass == nullptr || other == nullptr)
        return false;
    // Covers equality as well as inheritance. Interfaces are searched only when other carries the
    // interface flag, which spares the recursive walk for ordinary classes.
    if (HasParent(klass, other))
        return true;
    return withInterfaces && other->IsInterface() && ImplementsInterface(klass, other);
}

bool IsAssignableFrom(const Class* target, const Class* source)
{
    if (target == nullptr || source == nullptr)
        return false;
    if (IsSubclassOf(source, target))
        return true;
    // Arrays are covariant in their reference element class.
    if (target->rank != 0 && target->rank == source->rank && !source->elementClass->valueType)
        return IsAssignableFrom(target->elementClass, source->elementClass);
    return false;
}

void* InterfacePointerOf(Object* object, const Class* interfaceClass)
{
    if (object == nullptr || interfaceClass == nullptr)
        return nullptr;
    // Entries of interfaces and interfaceOffsets pair up by index; an interface with no recorded
    // offset is passed over. An interface that extends the wanted one matches too, and the offset
    // of that extending part is used. The most derived class is tried first.
    for (const Class* c = object->GetClass(); c != nullptr; c = c->parent)
        for (size_t i = 0; i < c->interfaces.size() && i < c->interfaceOffsets.size(); ++i)
            if (c->interfaces[i] == interfaceClass || IsSubclassOf(c->interfaces[i], interfaceClass))
                return reinterpret_cast<char*>(object) + c->interfaceOffsets[i];
    return nullptr;
}

Object* ObjectOfInterfacePointer(void* interfacePointer)
{
    if (interfacePointer == nullptr)
        return nullptr;
    // The C++ ABI keeps the offset to the whole object two slots before the
    // address point of the part's virtual table; the object's script header is
    // at its start.
    const ptrdiff_t* vtable = *static_cast<const ptrdiff_t* const*>(interfacePointer);
    return reinterpret_cast<Object*>(static_cast<char*>(interfacePointer) + vtable[-2]);
}

bool IsInstanceOf(const Object* obj, const Class* klass)
{
    // Null is an instance of nothing, as with the C# "is" operator.
    return obj != nullptr && IsAssignableFrom(klass, obj->m_Class);
}

// Runs the static constructor at most once. Finished classes leave through the acquire load
// without locking, and that load pairs with the release store of 2, so the constructor's writes
// are visible to them.
void RunClassConstructor(Class* klass)
{
    if (klass == nullptr || klass->classConstructor == nullptr)
        return;
    if (klass->classConstructorState.load(std::memory_order_acquire) == 2)
        return;
    static std::recursive_mutex mutex;
    // One lock serves all classes. Another thread waits here until the running constructor is
    // done, then finds state 2 and the exchange fails; the thread running it can re-enter, also to
    // start the constructor of a different class.
    std::lock_guard<std::recursive_mutex> lock(mutex);
    int expected = 0;
    // A recursive request while it runs (state 1) returns, like the class library.
    if (!klass->classConstructorState.compare_exchange_strong(expected, 1))
        return;
    klass->classConstructor();
    klass->classConstructorState.store(2, std::memory_order_release);
}

System::Type* TypeObjectOf(Class* klass)
{
    if (klass == nullptr)
        return nullptr;
    // Creating the object under the lock gives each class a single type object, so two of them can
    // be compared by address.
    std::lock_guard<std::recursive_mutex> lock(MetadataMutex());
    if (klass->typeObject == nullptr)
    {
        System::Type* type = detail::NewPinnedObject<System::Type>(ClassOf<System::Type>());
        type->m_Handle = klass;
        klass->typeObject = type;
    }
    return klass->typeObject;
}

Class* ClassFromTypeObject(const System::Type* type)
{
    return type == nullptr ? nullptr : type->m_Handle;
}

Field* FindField(const Class* klass, const char* name)
{
    // Starts at the class itself, so a field that hides one of the same name in a base is found
    // first.
    for (const Class* c = klass; c != nullptr; c = c->parent)
        for (Field* field : c->fields)
            if (field->name == name)
                return field;
    return nullptr;
}

// --- methods

Method* FindMethod(const Class* klass, const char* name, int argCount, int flags)
{
    for (const Class* c = klass; c != nullptr; c = c->parent)
    {
        for (Method* method : c->methods)
        {
            if (method->name != name)
                continue;
            if (argCount != -1 && method->ParameterCount() != argCount)
                continue;
            // Open generic methods have no concrete types to be called with, so only their
            // inflated forms can match.
            if (method->isGeneric && !method->isInflated)
                continue;
            if ((flags & kFindInstanceOnly) && method->IsStatic())
                continue;
            if ((flags & kFindStaticOnly) && !method->IsStatic())
                continue;
            if ((flags & kFindNoParameters) && method->ParameterCount() != 0)
                continue;
            return method;
        }
        // Checked after the whole class has been searched, so the flag stops the walk before the
        // first base. Without it, a match in a derived class comes before any in its bases, and
        // overloads of one class go by declaration order.
        if (flags & kFindDeclaredOnly)
            break;
    }
    return nullptr;
}

Method* FindMethodByParameters(const Class* klass, const char* name, const std::vector<Class*>& parameterClasses)
{
    for (const Class* c = klass; c != nullptr; c = c->parent)
        for (Method* method : c->methods)
        {
            // The count must agree before the loop, which indexes both lists together. Only the
            // parameter classes are compared, not byRef, and types not yet resolved are resolved
            // here.
            if (method->name != name || method->parameters.size() != parameterClasses.size())
                continue;
            bool same = true;
            for (size_t i = 0; i < parameterClasses.size() && same; ++i)
                same = method->parameters[i].type.GetClass() == parameterClasses[i];
            if (same)
                return method;
        }
    return nullptr;
}

// Compares name, parameter classes and byRef, so f(int) and f(ref int) differ. The return type
// plays no part.
static bool SameSignature(const Method* a, const Method* b)
{
    if (a->name != b->name || a->parameters.size() != b->parameters.size())
        return false;
    for (size_t i = 0; i < a->parameters.size(); ++i)
        if (a->parameters[i].type.GetClass() != b->parameters[i].type.GetClass() ||
            a->parameters[i].type.byRef != b->parameters[i].type.byRef)
            return false;
    return true;
}

const Method* VirtualMethodOf(const Object* obj, const Method* method)
{
    if (obj == nullptr || method == nullptr || !method->IsVirtual())
        return method;
    // Goes up from the object's class, so the most derived override wins, and stops at the
    // declaring class, where the method itself is the answer. An interface is not on the parent
    // chain, so for its methods every base is searched. With no match the given method is
    // returned.
    for (const Class* c = obj->m_Class; c != nullptr && c != method->declaringClass; c = c->parent)
        for (const Method* candidate : c->methods)
            if (!candidate->IsStatic() && SameSignature(candidate, method))
                return candidate;
    return method;
}

const Method* FindMethodByIdentity(const void* identity)
{
    // A linear search through the methods of every class; its cost grows with the whole program's
    // declarations.
    for (Class* klass : ClassList())
        for (const Method* method : klass->methods)
            if (method->identity == identity)
                return method;
    return nullptr;
}

// --- attributes

const AttributeList* AttributesOf(const Class* klass)
{
    return klass == nullptr || klass->attributes.empty() ? nullptr : &klass->attributes;
}

const AttributeList* AttributesOf(const Method* method)
{
    return method == nullptr || method->attributes.empty() ? nullptr : &method->attributes;
}

bool AttributeSetHas(const AttributeList* set, const Class* attributeClass)
{
    if (set == nullptr)
        return false;
    for (const AttributeEntry& entry : *set)
        if (IsSubclassOf(entry.GetClass(), attributeClass))
            return true;
    return false;
}

Object* AttributeSetGet(const AttributeList* set, const Class* attributeClass)
{
    if (set == nullptr)
        return nullptr;
    for (const AttributeEntry& entry : *set)
        if (IsSubclassOf(entry.GetClass(), attributeClass))
            return entry.Instantiate();
    return nullptr;
}

Array<Object*>* AttributeSetConstruct(const AttributeList* set)
{
    // A null set yields an array of length 0, not null, so callers can loop over the result
    // without a test.
    size_t count = set == nullptr ? 0 : set->size();
    auto* array = Array<Object*>::New(static_cast<intptr_t>(count));
    for (size_t i = 0; i < count; ++i)
        array->data()[i] = (*set)[i].Instantiate();
    return array;
}

bool HasAttribute(const Class* klass, const Class* attributeClass)
{
    for (const Class* c = klass; c != nullptr; c = c->parent)
        if (AttributeSetHas(&c->attributes, attributeClass))
            return true;
    return false;
}

// --- arrays and boxing

Class* ArrayClassOf(Class* elementClass, int rank)
{
    // Ranks 1 and 2 have one slot each in arrayClasses; a higher rank would index past its end.
    if (elementClass == nullptr || rank < 1 || rank > 2)
        return nullptr;
    // Made once and never changed: every array allocation after the first
    // takes it without the metadata lock.
    Class*& slot = elementClass->arrayClasses[rank - 1];
    if (Class* made = std::atomic_ref<Class*>(slot).load(std::memory_order_acquire))
        return made;
    std::lock_guard<std::recursive_mutex> lock(MetadataMutex());
    // Checked again under the lock, since another thread may have made the class between the first
    // load and the lock.
    if (slot == nullptr)
    {
        // Passing no image keeps array classes out of the image's class list and name index, so
        // FindClass does not return them; the image is filled in below. An element class Board
        // gives "Board[]" or "Board[,]".
        Class* klass = NewClass(nullptr, elementClass->nameSpace.c_str(), (elementClass->name + (rank == 1 ? "[]" : "[,]")).c_str());
        klass->image = elementClass->image;
        klass->declaringType = elementClass->declaringType;
        klass->parent = ClassOf<System::Array>();
        klass->rank = rank;
        klass->elementClass = elementClass;
        klass->typeCode = rank == 1 ? TypeCode::SZArray : TypeCode::Array;
        klass->instanceSize = sizeof(System::Array);
        // An array of references must be scanned by the collector, and so must an array of values
        // that contain references. Only arrays of pointer-free values are exempt.
        klass->pointerFree = elementClass->valueType && elementClass->pointerFree;
        klass->flags |= kClassSealed;
        klass->construct = nullptr;
        // Must stay the last step: the lock-free load above can see the class as soon as it is
        // stored, so every member has to be set by then.
        std::atomic_ref<Class*>(slot).store(klass, std::memory_order_release);
    }
    return slot;
}

namespace
{
System::Array* AllocateArray(Class* arrayClass, uintptr_t length, void (*construct)(void*))
{
    size_t elementSize = arrayClass->elementClass->ArrayElementSize();
    // Rejects a length whose byte size, with room for header and bounds, would overflow size_t.
    // The max keeps the division valid for an element size of 0.
    if (length > (SIZE_MAX - 64 - detail::kArrayBoundsBytes) / std::max<size_t>(elementSize, 1))
        Raise<System::OutOfMemoryException>();
    void* memory = detail::AllocateObjectMemory(arrayClass, detail::ArrayObjectSize(length, elementSize, arrayClass->rank));
    // No constructor that reads the class runs here, so the class is set after
    // construction instead of through the constructing scope.
    System::Array* array;
    if (construct != nullptr)
    {
        construct(memory);
        array = static_cast<System::Array*>(memory);
    }
    else
        array = ::new(memory) System::Array;
    // Written after the constructor has run, which could otherwise overwrite them.
    array->m_Class = arrayClass;
    array->m_Length = length;
    return array;
}
}

System::Array* NewArrayOfClass(Class* elementClass, uintptr_t length, void (*construct)(void*))
{
    Class* arrayClass = ArrayClassOf(elementClass, 1);
    // With rank fixed at 1, only a null element class leads here.
    if (arrayClass == nullptr)
        Raise<System::ArgumentNullException>("elementType");
    return AllocateArray(arrayClass, length, construct);
}

System::Array* NewArray2DOfClass(Class* elementClass, uintptr_t rows, uintptr_t columns, void (*construct)(void*))
{
    Class* arrayClass = ArrayClassOf(elementClass, 2);
    if (arrayClass == nullptr)
        Raise<System::ArgumentNullException>("elementType");
    // Dividing first detects a product that would wrap around; the test on columns avoids dividing
    // by zero, and zero columns simply give length 0.
    if (columns != 0 && rows > UINTPTR_MAX / columns)
        Raise<System::OutOfMemoryException>();
    // Bounds follow the elements inside the array's own block: arrays of
    // values are pointer-free, so a separate block would not be kept alive.
    uintptr_t length = rows * columns;
    // Rounded up to a multiple of 8 so the bounds are aligned: 3 x 5 one-byte elements take 15
    // bytes, and (15 + 7) & ~7 puts the bounds at 16. Should this product wrap, AllocateArray
    // raises before the value is used.
    size_t elementBytes = (length * arrayClass->ElementSizeOfArray() + 7) & ~size_t(7);
    System::Array* array = AllocateArray(arrayClass, length, construct);
    auto* bounds = reinterpret_cast<System::ArrayBounds*>(static_cast<char*>(array->Data()) + elementBytes);
    bounds[0] = {rows, 0};
    bounds[1] = {columns, 0};
    array->m_Bounds = bounds;
    return array;
}

}

int32_t System::Array::get_Rank() const
{
    return m_Class->rank;
}

int32_t System::Array::GetLength(int32_t dimension) const
{
    // The rank check comes first because m_Bounds is indexed by dimension. An array without bounds
    // reports its total length, which is the length of its only dimension.
    if (dimension < 0 || dimension >= get_Rank())
        sr::RaiseIndexOutOfRange();
    return m_Bounds == nullptr ? static_cast<int32_t>(m_Length) : static_cast<int32_t>(m_Bounds[dimension].length);
}

namespace sr
{
// For a value type, value points at the raw bytes, which are copied into a new object; for a
// reference type it points at the variable holding the reference, and no object is made.
Object* BoxValue(Class* klass, const void* value)
{
    if (klass == nullptr)
        return nullptr;
    if (!klass->valueType)
        return *static_cast<Object* const*>(value); // a reference boxes to itself
    void* memory = detail::AllocateObjectMemory(klass, klass->instanceSize);
    auto* box = ::new(memory) Object; // its class is set below
    box->m_Class = klass;
    // Numbers are most boxes: their copy without a call.
    const size_t size = klass->instanceSize - 16;
    // The constant size lets the compiler turn the copy into a single load and store. An 8-byte
    // number has instanceSize 24 and comes this way; a 4-byte one, with 20, takes the general
    // copy.
    if (size == 8)
        std::memcpy(UnboxAddress(box), value, 8);
    else
        std::memcpy(UnboxAddress(box), value, size);
    return box;
}

namespace detail
{
void RaiseInvalidCast(const Object* obj, const Class* target)
{
    std::string message = "Specified cast is not valid: " + (obj ? obj->m_Class->FullName() : std::string("null")) +
                          " to " + (target ? target->FullName() : std::string("<undeclared class>"));
    Raise<System::InvalidCastException>(message.c_str());
}

void CheckUnbox(Object* obj, const Class* target)
{
    if (obj == nullptr)
        RaiseNullReference();
    const Class* klass = obj->m_Class;
    // An enum and its underlying type unbox as each other in both directions. Two different enums
    // do not, even with the same underlying type, and neither do Int32 and UInt32. Null raises a
    // null reference error instead of a failed cast.
    if (klass == target || (klass->isEnum && klass->elementClass == target) || (target && target->isEnum && target->elementClass == klass))
        return;
    RaiseInvalidCast(obj, target);
}

// Field offsets and the class pointer are reached from the start of an object, so the Object part
// has to sit there.
void RaiseBadLayout(const char* cppName)
{
    std::string message = std::string("System::Object must be the first base of C++ type ") + cppName;
    Raise<System::InvalidOperationException>(message.c_str());
}

void RaiseMissingClass(const char* cppName)
{
    std::string message = std::string("no script class is declared for C++ type ") + cppName;
    Raise<System::InvalidOperationException>(message.c_str());
}
}

}

// --- System.Type

System::String* System::Type::get_Name()
{
    return sr::Str(m_Handle->name.c_str());
}

System::String* System::Type::get_Namespace()
{
    return sr::Str(m_Handle->nameSpace.c_str());
}

System::String* System::Type::get_FullName()
{
    return sr::Str(m_Handle->FullName().c_str());
}

bool System::Type::get_IsValueType()
{
    return m_Handle->valueType;
}

// This type is the target and other the source: typeof(Object).IsAssignableFrom(typeof(String)) is
// true. A null other gives false.
bool System::Type::IsAssignableFrom(Type* other)
{
    return other != nullptr && sr::IsAssignableFrom(m_Handle, other->m_Handle);
}

// Stricter than sr::IsSubclassOf: a type is not a subclass of itself, and implemented interfaces
// do not count.
bool System::Type::IsSubclassOf(Type* other)
{
    return other != nullptr && m_Handle != other->m_Handle && sr::IsSubclassOf(m_Handle, other->m_Handle, false);
}
