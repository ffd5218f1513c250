/*
 * Stores a graph of script objects as a stream of typed records and builds it again from such a
 * stream. The writer gives an object an id when it first meets it and queues it, so shared objects
 * and cycles turn into references by id. The reader checks each class name with a binder, matches
 * the stored members to the class's fields, and fills references to objects that come later once
 * the last record is read. Both sides use the same member list, member types and type names, so a
 * change there alters what is written and what is accepted. The formatter's methods at the end
 * move the bytes between these two classes and a stream.
 */
#include "Platform/ScriptRuntime/System/Runtime/Serialization/Formatters/Binary/BinaryFormatter.h"

#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Platform/ScriptRuntime/Runtime.h"
#include "Platform/ScriptRuntime/System/BaseTypes.h"

namespace
{
using sr::Class;
using sr::Image;
using System::Object;
using System::Runtime::Serialization::SerializationException;

// Record, member-type, primitive-type and array-shape codes of the format.
enum Record : uint8_t
{
    kHeader = 0,
    kClassWithId = 1,
    kSystemClassWithMembers = 2,
    kClassWithMembers = 3,
    kSystemClassWithMembersAndTypes = 4,
    kClassWithMembersAndTypes = 5,
    kBinaryObjectString = 6,
    kBinaryArray = 7,
    kMemberPrimitiveTyped = 8,
    kMemberReference = 9,
    kObjectNull = 10,
    kMessageEnd = 11,
    kBinaryLibrary = 12,
    kObjectNullMultiple256 = 13,
    kObjectNullMultiple = 14,
    kArraySinglePrimitive = 15,
    kArraySingleObject = 16,
    kArraySingleString = 17,
};

// The values are stored as bytes in class and array records. The reader casts a raw byte to this
// type, so a variable of it may hold a number outside the list until ReadMemberTypeInfo has
// refused it.
enum class Kind : uint8_t
{
    Primitive = 0,
    String = 1,
    Object = 2,
    SystemClass = 3,
    Class = 4,
    ObjectArray = 5,
    StringArray = 6,
    PrimitiveArray = 7,
};

enum Prim : uint8_t
{
    // Zero doubles as "not a primitive", which lets callers test the result of PrimOf directly in
    // a condition.
    kPrimNone = 0,
    kBoolean = 1,
    kByte = 2,
    kChar = 3,
    kDouble = 6,
    kInt16 = 7,
    kInt32 = 8,
    kInt64 = 9,
    kSByte = 10,
    kSingle = 11,
    kTimeSpan = 12,
    kDateTime = 13,
    kUInt16 = 14,
    kUInt32 = 15,
    kUInt64 = 16,
};

enum ArrayShape : uint8_t
{
    kShapeSingle = 0,
    kShapeJagged = 1,
    kShapeRectangular = 2,
};

// Limits how deeply records may sit inside one another when reading, since each level uses native
// stack. References by id do not add to the depth.
constexpr int kMaxDepth = 64;

// TimeSpan and DateTime have codes of their own and are picked out before the switch on the type
// code. Enums yield none on purpose: they are stored as class records with a single member. Null
// is accepted and yields none.
Prim PrimOf(const Class* c)
{
    if (c == nullptr)
        return kPrimNone;
    if (c == sr::ClassOf<System::TimeSpan>())
        return kTimeSpan;
    if (c == sr::ClassOf<System::DateTime>())
        return kDateTime;
    if (!c->valueType || c->isEnum)
        return kPrimNone;
    switch (c->typeCode)
    {
    case sr::TypeCode::Boolean: return kBoolean;
    case sr::TypeCode::Char: return kChar;
    case sr::TypeCode::I1: return kSByte;
    case sr::TypeCode::U1: return kByte;
    case sr::TypeCode::I2: return kInt16;
    case sr::TypeCode::U2: return kUInt16;
    case sr::TypeCode::I4: return kInt32;
    case sr::TypeCode::U4: return kUInt32;
    case sr::TypeCode::I8: return kInt64;
    case sr::TypeCode::U8: return kUInt64;
    case sr::TypeCode::R4: return kSingle;
    case sr::TypeCode::R8: return kDouble;
    default: return kPrimNone;
    }
}

// The inverse of PrimOf. The reader passes raw bytes from the data and takes null to mean an
// unknown code.
Class* ClassOfPrim(uint8_t p)
{
    switch (p)
    {
    case kBoolean: return sr::ClassOf<bool>();
    case kByte: return sr::ClassOf<uint8_t>();
    case kChar: return sr::ClassOf<char16_t>();
    case kDouble: return sr::ClassOf<double>();
    case kInt16: return sr::ClassOf<int16_t>();
    case kInt32: return sr::ClassOf<int32_t>();
    case kInt64: return sr::ClassOf<int64_t>();
    case kSByte: return sr::ClassOf<int8_t>();
    case kSingle: return sr::ClassOf<float>();
    case kTimeSpan: return sr::ClassOf<System::TimeSpan>();
    case kDateTime: return sr::ClassOf<System::DateTime>();
    case kUInt16: return sr::ClassOf<uint16_t>();
    case kUInt32: return sr::ClassOf<uint32_t>();
    case kUInt64: return sr::ClassOf<uint64_t>();
    default: return nullptr;
    }
}

// Bytes of a primitive in memory (and in the stream, but for chars: UTF-8).
size_t PrimSize(uint8_t p)
{
    switch (p)
    {
    case kBoolean:
    case kByte:
    case kSByte:
        return 1;
    case kChar:
    case kInt16:
    case kUInt16:
        return 2;
    case kInt32:
    case kUInt32:
    case kSingle:
        return 4;
    // Covers Double, the 64-bit integers, TimeSpan and DateTime. An unknown code lands here as
    // well, so the code has to be checked before this is called.
    default:
        return 8;
    }
}

// The member type the format stores for a declared class.
struct MemberType
{
    Kind kind = Kind::Object;
    uint8_t prim = kPrimNone;
    // Set for SystemClass and Class; the other kinds are complete without a name.
    std::string typeName;
    std::string assembly; // Class: the library's name
};

bool IsCore(const Class* c)
{
    return c->image == sr::CoreImage();
}

// Tests the special kinds first and falls back to a stored type name. An int[] becomes
// PrimitiveArray with the Int32 code, while a two-dimensional int array fails the rank test and is
// described by its name. The reader calls this too, to know what a member must have been stored
// as.
MemberType MemberTypeOf(Class* declared)
{
    MemberType t;
    if (uint8_t p = PrimOf(declared))
    {
        t.kind = Kind::Primitive;
        t.prim = p;
    }
    else if (declared == sr::ClassOf<System::String>())
        t.kind = Kind::String;
    else if (declared == sr::ClassOf<Object>())
        t.kind = Kind::Object;
    else if (declared->rank == 1 && declared->elementClass == sr::ClassOf<Object>())
        t.kind = Kind::ObjectArray;
    else if (declared->rank == 1 && declared->elementClass == sr::ClassOf<System::String>())
        t.kind = Kind::StringArray;
    else if (declared->rank == 1 && PrimOf(declared->elementClass) != kPrimNone)
    {
        t.kind = Kind::PrimitiveArray;
        t.prim = PrimOf(declared->elementClass);
    }
    else
    {
        t.kind = IsCore(declared) ? Kind::SystemClass : Kind::Class;
        t.typeName = sr::SerializedTypeName(declared);
        if (t.kind == Kind::Class)
            t.assembly = sr::SerializedAssemblyName(declared->image);
    }
    return t;
}

bool SameMemberType(const MemberType& a, const MemberType& b)
{
    return a.kind == b.kind && a.prim == b.prim && a.typeName == b.typeName && a.assembly == b.assembly;
}

// One stored member of a class: where it lives and what it is declared as.
struct StoredMember
{
    std::string name;
    int32_t offset; // from the object's address (value types: from 16 bytes before the value)
    Class* declared;
};

Class* DeclaredClass(const sr::Field* field)
{
    Class* c = field->type.GetClass();
    if (c == nullptr)
        sr::Raise<SerializationException>(("field " + field->name + " has an undeclared type").c_str());
    return c;
}

// Fields of the class, then of its bases ("Base+name"), as the format names them.
std::vector<StoredMember> CollectMembers(Class* klass)
{
    std::vector<StoredMember> members;
    if (klass->isEnum)
    {
        // An enum stores one made-up member: its underlying integer, which lies straight behind
        // the 16-byte header.
        members.push_back(StoredMember{"value__", 16, klass->elementClass});
        return members;
    }
    // Object and ValueType end the walk, so nothing of theirs is stored.
    for (Class* c = klass; c != nullptr && c != sr::ClassOf<Object>() && c != sr::ClassOf<System::ValueType>(); c = c->parent)
    {
        for (const sr::Field* field : c->fields)
        {
            if (field->IsStatic() || (field->flags & sr::kFieldNotSerialized) != 0)
                continue;
            // A base class may have a field with the same name as a derived one. The prefix keeps
            // them apart, and the reader finds members by these names.
            std::string name = c == klass ? field->name : c->name + "+" + field->name;
            members.push_back(StoredMember{name, field->offset, DeclaredClass(field)});
        }
    }
    return members;
}

class MemberCache
{
public:
    // The reference stays valid while other classes are added, because an unordered_map does not
    // move its elements. The writer's ClassRecord depends on that: it holds the list while nested
    // members call Get again.
    const std::vector<StoredMember>& Get(Class* klass)
    {
        auto it = m_Members.find(klass);
        if (it == m_Members.end())
            it = m_Members.emplace(klass, CollectMembers(klass)).first;
        return it->second;
    }

private:
    std::unordered_map<const Class*, std::vector<StoredMember>> m_Members;
};

// --- writing

class Writer
{
public:
    std::vector<uint8_t> out;

    // The header gives root id 1, header id -1 and version 1.0. The root is then the first object
    // to ask for an id and m_NextId starts at 1, so the two agree. No id may be handed out before
    // that.
    void WriteGraph(Object* root)
    {
        Byte(kHeader);
        Int32(1);
        Int32(-1);
        Int32(1);
        Int32(0);
        IdOf(root);
        // Writing an object can queue more of them, so the loop runs until nothing new turns up.
        // Working from a queue keeps long chains of references from becoming deep recursion.
        while (!m_Queue.empty())
        {
            Object* obj = m_Queue.front();
            m_Queue.pop_front();
            WriteTopLevel(obj, m_Ids[obj]);
        }
        Byte(kMessageEnd);
    }

private:
    // An object is known by its address. Strings are entered here too, though those met through a
    // reference are not queued.
    std::unordered_map<const Object*, int32_t> m_Ids;
    std::deque<Object*> m_Queue; // the graph's root keeps these alive while we write
    std::unordered_map<const Image*, int32_t> m_Libraries;
    std::unordered_map<const Class*, int32_t> m_ClassRecords; // class -> id of its first record
    MemberCache m_Members;
    // One counter serves objects, libraries and values stored in place, so their ids do not
    // collide.
    int32_t m_NextId = 1;

    void Byte(uint8_t v) { out.push_back(v); }
    void Bytes(const void* data, size_t n)
    {
        auto* p = static_cast<const uint8_t*>(data);
        out.insert(out.end(), p, p + n);
    }
    // Copies the integer as it lies in memory; the reader's Int32 does the reverse.
    void Int32(int32_t v) { Bytes(&v, 4); }
    void Text(const std::string& s)
    {
        // The length goes out seven bits at a time, lowest first, with the top bit set while more
        // follow: 300 becomes AC 02. The loop tests at its end so that an empty string still gets
        // its zero byte.
        size_t n = s.size();
        do
        {
            uint8_t b = n & 0x7f;
            n >>= 7;
            Byte(n != 0 ? b | 0x80 : b);
        } while (n != 0);
        Bytes(s.data(), s.size());
    }
    void Char(char16_t c)
    {
        // Encodes one UTF-16 unit by itself in one to three bytes, so 20AC becomes E2 82 AC. The
        // halves of a surrogate pair are written separately, three bytes for each.
        if (c < 0x80)
            Byte(static_cast<uint8_t>(c));
        else if (c < 0x800)
        {
            Byte(static_cast<uint8_t>(0xC0 | (c >> 6)));
            Byte(static_cast<uint8_t>(0x80 | (c & 0x3F)));
        }
        else
        {
            Byte(static_cast<uint8_t>(0xE0 | (c >> 12)));
            Byte(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
            Byte(static_cast<uint8_t>(0x80 | (c & 0x3F)));
        }
    }
    void Primitive(uint8_t p, const uint8_t* address)
    {
        if (p == kChar)
        {
            char16_t c;
            std::memcpy(&c, address, 2);
            Char(c);
        }
        else if (p == kBoolean)
            Byte(*address != 0 ? 1 : 0);
        else
            Bytes(address, PrimSize(p));
    }

    // An object enters the queue in the same step in which it gets its id, so it is written once
    // however many references lead to it.
    int32_t IdOf(Object* obj)
    {
        auto it = m_Ids.find(obj);
        if (it != m_Ids.end())
            return it->second;
        int32_t id = m_NextId++;
        m_Ids.emplace(obj, id);
        m_Queue.push_back(obj);
        return id;
    }

    // The first use of an image writes its library record on the spot. It must therefore be called
    // before the record that needs the id has begun, or the library's bytes would land in the
    // middle of that record.
    int32_t LibraryOf(const Image* image)
    {
        auto it = m_Libraries.find(image);
        if (it != m_Libraries.end())
            return it->second;
        int32_t id = m_NextId++;
        m_Libraries.emplace(image, id);
        Byte(kBinaryLibrary);
        Int32(id);
        Text(sr::SerializedAssemblyName(image));
        return id;
    }

    // The member type of a declared class, writing the library record it needs first.
    MemberType TypeOf(Class* declared)
    {
        MemberType t = MemberTypeOf(declared);
        if (t.kind == Kind::Class)
            LibraryOf(declared->image);
        return t;
    }

    void TypeInfo(const MemberType& t, const Class* declared)
    {
        switch (t.kind)
        {
        case Kind::Primitive:
        case Kind::PrimitiveArray:
            Byte(t.prim);
            break;
        case Kind::SystemClass:
            Text(t.typeName);
            break;
        case Kind::Class:
            Text(t.typeName);
            // The lookup expects the library to be there already, so TypeOf has to run for the
            // declared class first.
            Int32(m_Libraries.at(declared->image));
            break;
        default:
            break;
        }
    }

    static void CheckSerializable(Class* klass)
    {
        if (klass->isEnum)
            return;
        // The whole chain of bases must carry the flag, since their fields are stored as well. One
        // unmarked base refuses the object.
        for (Class* c = klass; c != nullptr && c != sr::ClassOf<Object>() && c != sr::ClassOf<System::ValueType>(); c = c->parent)
            if ((c->flags & sr::kClassSerializable) == 0)
                sr::Raise<SerializationException>(("Type '" + sr::SerializedTypeName(c) + "' in assembly '" + sr::SerializedAssemblyName(c->image) +
                                                   "' is not marked as serializable.")
                                                      .c_str());
    }

    // A class record (or one with an id) followed by the member values read from `base`.
    void ClassRecord(Class* klass, const uint8_t* base, int32_t id)
    {
        CheckSerializable(klass);
        const std::vector<StoredMember>& members = m_Members.Get(klass);
        auto known = m_ClassRecords.find(klass);
        std::vector<MemberType> types;
        types.reserve(members.size());
        for (const StoredMember& m : members)
            types.push_back(MemberTypeOf(m.declared));
        // Later objects of a class take the short form: their own id and the id of the record that
        // spelled out the members. The values follow in the same order as there.
        if (known != m_ClassRecords.end())
        {
            Byte(kClassWithId);
            Int32(id);
            Int32(known->second);
        }
        else
        {
            // The results are not needed here. The calls write missing library records now, before
            // the first byte of the class record.
            for (const StoredMember& m : members)
                TypeOf(m.declared);
            bool system = IsCore(klass);
            int32_t library = system ? 0 : LibraryOf(klass->image);
            // Entered before the members are written, so that a boxed value of the same class
            // found among them can already use the short form.
            m_ClassRecords.emplace(klass, id);
            Byte(system ? kSystemClassWithMembersAndTypes : kClassWithMembersAndTypes);
            Int32(id);
            Text(sr::SerializedTypeName(klass));
            Int32(static_cast<int32_t>(members.size()));
            for (const StoredMember& m : members)
                Text(m.name);
            // The kinds of all members come first and their further type details after them, as
            // the reader expects.
            for (const MemberType& t : types)
                Byte(static_cast<uint8_t>(t.kind));
            for (size_t i = 0; i < members.size(); ++i)
                TypeInfo(types[i], members[i].declared);
            if (!system)
                Int32(library);
        }
        for (size_t i = 0; i < members.size(); ++i)
            Value(types[i], members[i].declared, base + members[i].offset);
    }

    // Primitives and other value types are written in place, the rest as references. A value
    // inside a field has no header, but member offsets count one, so 16 is taken off: a member at
    // offset 16 is then read at the address itself. The value gets an id because later class
    // records may refer to it.
    void Value(const MemberType& t, Class* declared, const uint8_t* address)
    {
        if (t.kind == Kind::Primitive)
            Primitive(t.prim, address);
        else if (declared->valueType)
            ClassRecord(declared, address - 16, m_NextId++);
        else
            Reference(*reinterpret_cast<Object* const*>(address));
    }

    void Reference(Object* obj)
    {
        if (obj == nullptr)
        {
            Byte(kObjectNull);
            return;
        }
        Class* klass = obj->m_Class;
        // A string is written in full where it first appears and by reference after that. It does
        // not go through the queue like other objects.
        if (klass == sr::ClassOf<System::String>())
        {
            auto it = m_Ids.find(obj);
            if (it != m_Ids.end())
            {
                Byte(kMemberReference);
                Int32(it->second);
                return;
            }
            int32_t id = m_NextId++;
            m_Ids.emplace(obj, id);
            StringRecord(static_cast<System::String*>(obj), id);
            return;
        }
        if (klass->valueType)
        {
            // Boxed values have no identity worth keeping: written in place.
            if (uint8_t p = PrimOf(klass))
            {
                Byte(kMemberPrimitiveTyped);
                Byte(p);
                Primitive(p, static_cast<const uint8_t*>(sr::UnboxAddress(obj)));
            }
            else
            {
                TypeOf(klass);
                // A boxed value has the object header in front of it, so its own address serves as
                // the base without taking off 16.
                ClassRecord(klass, reinterpret_cast<const uint8_t*>(obj), m_NextId++);
            }
            return;
        }
        // Other objects are merely named here. Their content follows when the queue reaches them,
        // so this id may point forward in the data.
        Byte(kMemberReference);
        Int32(IdOf(obj));
    }

    void StringRecord(System::String* s, int32_t id)
    {
        Byte(kBinaryObjectString);
        Int32(id);
        Text(sr::ToUtf8(s));
    }

    // Reference elements, with runs of nulls folded.
    void References(Object* const* elements, uintptr_t count)
    {
        // The elements a, null, null, null, b become a reference, one record for a run of 3, and
        // another reference. A run of up to 255 keeps its length in one byte, a longer one in
        // four.
        for (uintptr_t i = 0; i < count;)
        {
            if (elements[i] != nullptr)
            {
                Reference(elements[i++]);
                continue;
            }
            uintptr_t run = 1;
            while (i + run < count && elements[i + run] == nullptr && run < INT32_MAX)
                ++run;
            if (run == 1)
                Byte(kObjectNull);
            else if (run < 256)
            {
                Byte(kObjectNullMultiple256);
                Byte(static_cast<uint8_t>(run));
            }
            else
            {
                Byte(kObjectNullMultiple);
                Int32(static_cast<int32_t>(run));
            }
            i += run;
        }
    }

    void Array(System::Array* array, int32_t id)
    {
        Class* element = array->m_Class->elementClass;
        int rank = array->m_Class->rank;
        uintptr_t count = array->m_Length;
        // Lengths are stored in four signed bytes.
        if (count > INT32_MAX)
            sr::Raise<SerializationException>("array too long to store");
        auto* data = static_cast<const uint8_t*>(array->Data());
        uint8_t prim = PrimOf(element);
        // One-dimensional arrays of primitives have a compact form: the code once, then the bare
        // values.
        if (rank == 1 && prim != kPrimNone)
        {
            Byte(kArraySinglePrimitive);
            Int32(id);
            Int32(static_cast<int32_t>(count));
            Byte(prim);
            for (uintptr_t i = 0; i < count; ++i)
                Primitive(prim, data + i * PrimSize(prim));
            return;
        }
        if (rank == 1 && (element == sr::ClassOf<Object>() || element == sr::ClassOf<System::String>()))
        {
            Byte(element == sr::ClassOf<Object>() ? kArraySingleObject : kArraySingleString);
            Int32(id);
            Int32(static_cast<int32_t>(count));
            References(reinterpret_cast<Object* const*>(data), count);
            return;
        }
        // May write a library record, so it has to come before the array record's first byte.
        MemberType t = TypeOf(element);
        Byte(kBinaryArray);
        Int32(id);
        Byte(rank == 1 ? kShapeSingle : kShapeRectangular);
        Int32(rank);
        for (int d = 0; d < rank; ++d)
            Int32(array->GetLength(d));
        Byte(static_cast<uint8_t>(t.kind));
        TypeInfo(t, element);
        // The elements lie one after another in memory, whatever the rank, so a single loop covers
        // a two-dimensional array too. Array elements have no headers, hence the 16 taken off for
        // value types.
        if (prim != kPrimNone)
            for (uintptr_t i = 0; i < count; ++i)
                Primitive(prim, data + i * PrimSize(prim));
        else if (element->valueType)
            for (uintptr_t i = 0; i < count; ++i)
                ClassRecord(element, data + i * element->ArrayElementSize() - 16, m_NextId++);
        else
            References(reinterpret_cast<Object* const*>(data), count);
    }

    void WriteTopLevel(Object* obj, int32_t id)
    {
        Class* klass = obj->m_Class;
        // Reference deals with strings and boxed values itself, so just the root of the graph can
        // get here as one of them. A root string is written, a boxed root is refused.
        if (klass == sr::ClassOf<System::String>())
            StringRecord(static_cast<System::String*>(obj), id);
        else if (klass->rank != 0)
            Array(static_cast<System::Array*>(obj), id);
        else if (klass->valueType)
            sr::Raise<SerializationException>("a boxed value cannot be the root of a stored graph");
        else
            ClassRecord(klass, reinterpret_cast<const uint8_t*>(obj), id);
    }
};

// --- reading

struct Slot
{
    int32_t offset;
    Class* declared;
    MemberType type;
    // A list's item array ("_items"): it belongs to that list alone.
    bool ownsItems = false;
};

// What a class record says about its class, kept for later records with its id.
struct Layout
{
    Class* klass;
    std::vector<Slot> slots;
};

struct Fixup
{
    // Points into an object or array that has been made already, at the place waiting for the
    // object with this id.
    Object** slot;
    int32_t id;
    Class* declared;
};

class Reader
{
public:
    // The bytes are not copied and must outlive the reader. A null binder makes any record that
    // names a class fail, and a null expected root leaves the root's class to the binder.
    Reader(const uint8_t* data, size_t size, System::Runtime::Serialization::SerializationBinder* binder, Class* expectedRoot)
        : m_Begin(data), m_P(data), m_End(data + size), m_Binder(binder), m_Expected(expectedRoot),
          m_ElementBudget(65536 + 64 * size)
    {
        m_Objects = sr::New<System::Collections::Generic::List<Object*>>();
    }

    // Reads records up to the end mark, then fills the open references, checks the list arrays and
    // runs the callbacks. This order matters: the check needs the filled places, and callbacks may
    // look at any part of the graph.
    Object* ReadGraph()
    {
        if (Byte() != kHeader)
            Fail("not a stored object graph (no header record)");
        m_RootId = Int32();
        Int32(); // header id
        int32_t major = Int32();
        int32_t minor = Int32();
        if (major != 1 || minor != 0)
            Fail("unsupported format version");
        m_CheckingRoot = true;
        for (;;)
        {
            uint8_t record = Byte();
            if (record == kMessageEnd)
                break;
            if (record == kBinaryLibrary)
            {
                Library();
                continue;
            }
            // Just the root has an expected class here. Later top-level objects are checked
            // against the members that refer to them when the references are filled.
            Class* expected = m_CheckingRoot ? m_Expected : nullptr;
            ObjectRecord(record, expected);
        }
        if (m_CheckingRoot)
            Fail("the graph has no root object");
        // Now that the records are read, an id that is still unknown is an error.
        for (const Fixup& f : m_Fixups)
            Store(f.slot, Find(f.id, true), f.declared);
        // Lists sharing one item array would see each other's changes behind their counts.
        std::unordered_set<Object*> ownedItems;
        for (Object** slot : m_ItemSlots)
            if (*slot != nullptr && !ownedItems.insert(*slot).second)
                Fail("two stored lists share one item array");
        Object* root = Find(m_RootId, true);
        RunCallbacks();
        return root;
    }

    // Lets Deserialize leave a seekable stream right behind the end mark.
    size_t Consumed() const { return static_cast<size_t>(m_P - m_Begin); }

private:
    const uint8_t* m_Begin;
    const uint8_t* m_P;
    const uint8_t* m_End;
    System::Runtime::Serialization::SerializationBinder* m_Binder;
    Class* m_Expected;
    size_t m_ElementBudget;
    // Every object made so far, in a script list so the collector sees them.
    System::Collections::Generic::List<Object*>* m_Objects;
    // Holds objects that were really made. Values stored in place have an id as well, but are
    // found in m_Layouts alone.
    std::unordered_map<int32_t, int32_t> m_Index; // object id -> index in m_Objects
    std::unordered_map<int32_t, std::string> m_Libraries;
    std::unordered_map<int32_t, std::shared_ptr<const Layout>> m_Layouts;
    // Keeps the binder from being asked again for the same name and purpose.
    std::unordered_map<std::string, Class*> m_Bound;
    std::vector<Fixup> m_Fixups;
    std::vector<Object**> m_ItemSlots;
    MemberCache m_Members;
    int32_t m_RootId = 0;
    // True from the header until the first object begins.
    bool m_CheckingRoot = false;
    int m_Depth = 0;

    [[noreturn]] void Fail(const std::string& what)
    {
        sr::Raise<SerializationException>(("Stored data is not valid at byte " + std::to_string(m_P - m_Begin) + ": " + what).c_str());
    }

    size_t Left() const { return static_cast<size_t>(m_End - m_P); }
    void Need(size_t n)
    {
        // Compares sizes rather than moving the pointer first, so a huge n cannot carry it past
        // the end.
        if (Left() < n)
            Fail("end of data before the graph was complete");
    }
    uint8_t Byte()
    {
        Need(1);
        return *m_P++;
    }
    int32_t Int32()
    {
        Need(4);
        int32_t v;
        std::memcpy(&v, m_P, 4);
        m_P += 4;
        return v;
    }
    int32_t Count(const char* what)
    {
        int32_t n = Int32();
        if (n < 0)
            Fail(std::string("negative ") + what);
        return n;
    }
    std::string Text()
    {
        uint32_t length = 0;
        for (int shift = 0;; shift += 7)
        {
            // Five bytes at most are read for a length. The fifth starts at bit 28 and may add
            // three bits, which the mask 78 enforces, so the length stays below 2^31.
            if (shift == 35)
                Fail("string length too long");
            uint8_t b = Byte();
            if (shift == 28 && (b & 0x78) != 0)
                Fail("string length too long");
            length |= static_cast<uint32_t>(b & 0x7f) << shift;
            if ((b & 0x80) == 0)
                break;
        }
        // Checked before the string is made, so a false length does not cause a large allocation.
        Need(length);
        std::string s(reinterpret_cast<const char*>(m_P), length);
        m_P += length;
        return s;
    }
    char16_t Char()
    {
        uint8_t b0 = Byte();
        if (b0 < 0x80)
            return b0;
        // The first byte tells how many follow. Four-byte sequences are refused, as their
        // characters do not fit into one 16-bit unit.
        int extra = (b0 & 0xE0) == 0xC0 ? 1 : (b0 & 0xF0) == 0xE0 ? 2 : -1;
        if (extra < 0)
            Fail("bad character encoding");
        uint32_t c = b0 & (extra == 1 ? 0x1F : 0x0F);
        for (int i = 0; i < extra; ++i)
        {
            uint8_t b = Byte();
            if ((b & 0xC0) != 0x80)
                Fail("bad character encoding");
            // For E2 82 AC the value goes from 2 to 82 to 20AC, all in hex.
            c = (c << 6) | (b & 0x3F);
        }
        return static_cast<char16_t>(c);
    }
    // The destination needs room for PrimSize(p) bytes, and p must already be known as a valid
    // code.
    void Primitive(uint8_t p, uint8_t* destination)
    {
        if (p == kChar)
        {
            char16_t c = Char();
            std::memcpy(destination, &c, 2);
        }
        else if (p == kBoolean)
            *destination = Byte() != 0 ? 1 : 0; // a bool holds 0 or 1, whatever the byte
        else
        {
            size_t n = PrimSize(p);
            Need(n);
            std::memcpy(destination, m_P, n);
            m_P += n;
        }
    }

    void Library()
    {
        int32_t id = Int32();
        std::string name = Text();
        if (!m_Libraries.emplace(id, name).second)
            Fail("library id " + std::to_string(id) + " given twice");
    }
    const std::string& LibraryName(int32_t id)
    {
        auto it = m_Libraries.find(id);
        if (it == m_Libraries.end())
            Fail("unknown library id " + std::to_string(id));
        return it->second;
    }
    // The next record type, after any library records in front of it.
    uint8_t NextRecord()
    {
        uint8_t record = Byte();
        while (record == kBinaryLibrary)
        {
            Library();
            record = Byte();
        }
        return record;
    }

    // When the id is not required, null means that the object has not been read yet, and the
    // caller notes a fixup.
    Object* Find(int32_t id, bool required)
    {
        auto it = m_Index.find(id);
        if (it == m_Index.end())
        {
            if (required)
                Fail("reference to object " + std::to_string(id) + ", which the data does not hold");
            return nullptr;
        }
        return (*m_Objects)[it->second];
    }

    // A new object's id: unique, and the first one must be the root's.
    void BeginObject(int32_t id)
    {
        if (m_CheckingRoot)
        {
            if (id != m_RootId)
                Fail("the first object is not the root");
            m_CheckingRoot = false;
        }
        // Both tables are asked because a value stored in place has a layout but no entry in the
        // index.
        if (m_Index.count(id) != 0 || m_Layouts.count(id) != 0)
            Fail("object id " + std::to_string(id) + " given twice");
    }
    void Register(int32_t id, Object* obj)
    {
        // The index is taken before Add, while the count still equals the new object's position.
        m_Index.emplace(id, m_Objects->get_Count());
        m_Objects->Add(obj);
    }

    void CheckFits(Class* actual, Class* declared)
    {
        // A null declared class means that the place accepts anything.
        if (declared != nullptr && !sr::IsAssignableFrom(declared, actual))
            Fail("a " + sr::SerializedTypeName(actual) + " where a " + sr::SerializedTypeName(declared) + " belongs");
    }
    void Store(Object** slot, Object* obj, Class* declared)
    {
        if (obj != nullptr)
            CheckFits(obj->m_Class, declared);
        *slot = obj;
    }

    // The class a record names; `forRecord`: an object of it is to be made.
    Class* Bind(const std::string& assembly, const std::string& typeName, bool forRecord = true)
    {
        // The two uses of a name are cached separately, because they have different rules: an
        // interface will do as the element type of an array, but no object can be made of it. One
        // shared entry would let the looser answer pass for the stricter one.
        std::string key = assembly + (forRecord ? "\n" : "\t") + typeName;
        auto it = m_Bound.find(key);
        if (it != m_Bound.end())
            return it->second;
        Class* klass = nullptr;
        // Without a binder the class stays null and the name is refused, so graphs with class
        // records need one. Strings and arrays of primitives, strings or Object do not come
        // through here.
        if (m_Binder != nullptr)
        {
            System::Type* type = m_Binder->BindToType(sr::Str(assembly.c_str()), sr::Str(typeName.c_str()));
            klass = type != nullptr ? sr::ClassFromTypeObject(type) : nullptr;
        }
        if (klass == nullptr)
            Fail("type '" + typeName + "' from '" + assembly + "' is not allowed here");
        // Arrays, strings and primitives have their own record types and may not be named as a
        // class. To make an object, the class must also be concrete and have a construct function;
        // value types need none.
        if (klass->rank != 0 || klass == sr::ClassOf<System::String>() || PrimOf(klass) != kPrimNone ||
            (forRecord && (klass->IsInterface() || (!klass->valueType && (klass->construct == nullptr || klass->IsAbstract())))))
            Fail("type '" + typeName + "' cannot be made from stored data");
        m_Bound.emplace(key, klass);
        return klass;
    }

    MemberType ReadMemberTypeInfo(Kind kind)
    {
        MemberType t;
        t.kind = kind;
        switch (kind)
        {
        case Kind::Primitive:
        case Kind::PrimitiveArray:
            t.prim = Byte();
            // Stops unknown codes here, so that PrimSize and Primitive get valid ones later.
            if (ClassOfPrim(t.prim) == nullptr)
                Fail("unknown primitive type " + std::to_string(t.prim));
            break;
        case Kind::SystemClass:
            t.typeName = Text();
            break;
        case Kind::Class:
            t.typeName = Text();
            // The library record has to come earlier in the data than the class that uses it.
            t.assembly = LibraryName(Int32());
            break;
        case Kind::String:
        case Kind::Object:
        case Kind::ObjectArray:
        case Kind::StringArray:
            break;
        default:
            Fail("unknown member type " + std::to_string(static_cast<int>(kind)));
        }
        return t;
    }

    // Class records: resolves the class (binder first), checks it against what
    // the place expects, then reads the members into `value` (a value-type
    // place) or into a new object.
    Object* ClassRecord(uint8_t record, Class* expected, uint8_t* value)
    {
        int32_t id = Int32();
        BeginObject(id);
        std::shared_ptr<const Layout> layout;
        if (record == kClassWithId)
        {
            // The id may belong to any earlier class record, short ones included, since each of
            // them is stored with its layout.
            auto it = m_Layouts.find(Int32());
            if (it == m_Layouts.end())
                Fail("class record refers to an unknown class id");
            layout = it->second;
            CheckPlace(layout->klass, expected, value);
        }
        else
        {
            std::string typeName = Text();
            int32_t count = Count("member count");
            // Each member needs at least one byte for its name, so a larger count must be wrong.
            // Testing it here keeps the vectors from growing to a made-up size.
            if (static_cast<size_t>(count) > Left())
                Fail("member count larger than the data");
            std::vector<std::string> names(static_cast<size_t>(count));
            for (std::string& name : names)
                name = Text();
            std::vector<Kind> kinds(names.size());
            for (Kind& kind : kinds)
                kind = static_cast<Kind>(Byte());
            std::vector<MemberType> types;
            types.reserve(names.size());
            for (Kind kind : kinds)
                types.push_back(ReadMemberTypeInfo(kind));
            // System class records carry no library id and belong to the core image.
            std::string assembly = record == kClassWithMembersAndTypes ? LibraryName(Int32()) : sr::SerializedAssemblyName(sr::CoreImage());
            Class* klass = Bind(assembly, typeName);
            // The class is checked against its place before any object of it is made.
            CheckPlace(klass, expected, value);
            layout = MatchMembers(klass, names, types);
        }
        // Stored before the members are read, because a record nested in them may already refer to
        // this id.
        m_Layouts.emplace(id, layout);
        Class* klass = layout->klass;
        Object* obj = nullptr;
        uint8_t* base;
        if (value != nullptr)
            base = value - 16;
        else
        {
            if (klass->valueType)
            {
                // Boxes a zeroed value first; the members are then read straight into the box.
                std::vector<uint8_t> zero(klass->instanceSize - 16);
                obj = sr::BoxValue(klass, zero.data());
            }
            else
                obj = sr::NewObject(klass);
            if (obj == nullptr)
                Fail("could not make a " + sr::SerializedTypeName(klass));
            // Registered before its members are read, so that a member pointing back to this
            // object finds it. The script list also keeps it visible to the collector meanwhile.
            Register(id, obj);
            base = reinterpret_cast<uint8_t*>(obj);
        }
        // The slots follow the order of the data, which may differ from the order of the fields.
        for (const Slot& slot : layout->slots)
            Member(slot, base);
        return obj;
    }

    void CheckPlace(Class* klass, Class* expected, uint8_t* value)
    {
        if (value != nullptr)
        {
            // A value stored in place must have exactly the declared class, since its size is
            // fixed by the field or array. An object may be of a derived class.
            if (klass != expected)
                Fail("a " + sr::SerializedTypeName(klass) + " where a " + sr::SerializedTypeName(expected) + " value belongs");
        }
        else
            CheckFits(klass, expected);
    }

    std::shared_ptr<const Layout> MatchMembers(Class* klass, const std::vector<std::string>& names, const std::vector<MemberType>& types)
    {
        const std::vector<StoredMember>& members = m_Members.Get(klass);
        // The counts are equal and each name below uses up one member, so together they ensure
        // that every member is given exactly once, in whatever order.
        if (names.size() != members.size())
            Fail(sr::SerializedTypeName(klass) + " has " + std::to_string(members.size()) + " stored members, the data " +
                 std::to_string(names.size()));
        auto layout = std::make_shared<Layout>();
        layout->klass = klass;
        std::vector<bool> used(members.size(), false);
        for (size_t i = 0; i < names.size(); ++i)
        {
            size_t j = 0;
            while (j < members.size() && (used[j] || members[j].name != names[i]))
                ++j;
            if (j == members.size())
                Fail(sr::SerializedTypeName(klass) + " has no member '" + names[i] + "' (or it is given twice)");
            used[j] = true;
            // Compares the stored type with what the writer would store for this field today. An
            // int field that has since become a long is refused rather than read with the wrong
            // size.
            if (!SameMemberType(types[i], MemberTypeOf(members[j].declared)))
                Fail("member '" + names[i] + "' of " + sr::SerializedTypeName(klass) + " is stored with another type");
            layout->slots.push_back(Slot{members[j].offset, members[j].declared, types[i], names[i] == "_items"});
        }
        return layout;
    }

    void Member(const Slot& slot, uint8_t* base)
    {
        uint8_t* address = base + slot.offset;
        if (slot.type.kind == Kind::Primitive)
            Primitive(slot.type.prim, address);
        else if (slot.declared->valueType)
            InlineValue(slot.declared, address);
        else
        {
            Reference(NextRecord(), reinterpret_cast<Object**>(address), slot.declared);
            // Remembers the place and not its content, as the array may still be missing and be
            // filled in by a fixup.
            if (slot.ownsItems)
                m_ItemSlots.push_back(reinterpret_cast<Object**>(address));
        }
    }

    void InlineValue(Class* klass, uint8_t* address)
    {
        uint8_t record = NextRecord();
        if (record != kClassWithId && record != kClassWithMembersAndTypes && record != kSystemClassWithMembersAndTypes)
            Fail("a value of " + sr::SerializedTypeName(klass) + " must be stored in place");
        // Pairs with the decrement after the record. Value types inside value types recurse
        // through here.
        Enter();
        ClassRecord(record, klass, address);
        --m_Depth;
    }

    void Enter()
    {
        if (++m_Depth > kMaxDepth)
            Fail("objects nested too deeply");
    }

    // A reference member or element: null, a reference to an object that is or
    // will be read, or an object stored in place.
    void Reference(uint8_t record, Object** slot, Class* declared)
    {
        switch (record)
        {
        case kObjectNull:
            *slot = nullptr;
            return;
        case kMemberReference:
        {
            int32_t id = Int32();
            // The object found may still be in the middle of being read, as in a cycle. That is
            // enough, since just its class is looked at here.
            if (Object* obj = Find(id, false))
                Store(slot, obj, declared);
            else
                m_Fixups.push_back(Fixup{slot, id, declared});
            return;
        }
        // A boxed primitive has no id and cannot be referred to again.
        case kMemberPrimitiveTyped:
        {
            uint8_t p = Byte();
            Class* klass = ClassOfPrim(p);
            if (klass == nullptr)
                Fail("unknown primitive type " + std::to_string(p));
            CheckFits(klass, declared);
            // Eight bytes hold the largest primitive.
            uint8_t value[8] = {};
            Primitive(p, value);
            *slot = sr::BoxValue(klass, value);
            return;
        }
        default:
            // ObjectRecord checks the class against the declared one itself, so the result goes
            // into the slot without another test.
            Enter();
            Object* obj = ObjectRecord(record, declared);
            --m_Depth;
            *slot = obj;
        }
    }

    // Makes one object from a record that has just begun. Runs of nulls are valid among array
    // elements alone and fall to the error at the end, like any unknown record.
    Object* ObjectRecord(uint8_t record, Class* expected)
    {
        switch (record)
        {
        case kClassWithId:
        case kClassWithMembersAndTypes:
        case kSystemClassWithMembersAndTypes:
            return ClassRecord(record, expected, nullptr);
        case kBinaryObjectString:
        {
            int32_t id = Int32();
            BeginObject(id);
            CheckFits(sr::ClassOf<System::String>(), expected);
            std::string text = Text();
            Object* s = sr::NewStringFromUtf8(text.data(), text.size());
            Register(id, s);
            return s;
        }
        case kArraySinglePrimitive:
        case kArraySingleObject:
        case kArraySingleString:
        case kBinaryArray:
            return ArrayRecord(record, expected);
        case kSystemClassWithMembers:
        case kClassWithMembers:
            Fail("class records without member types are not supported");
        default:
            Fail("unexpected record type " + std::to_string(record));
        }
    }

    // The element class a member type names (for arrays of arrays: refused).
    Class* ElementClass(const MemberType& t)
    {
        switch (t.kind)
        {
        case Kind::Primitive:
            return ClassOfPrim(t.prim);
        case Kind::String:
            return sr::ClassOf<System::String>();
        case Kind::Object:
            return sr::ClassOf<Object>();
        case Kind::SystemClass:
            // Passing false allows abstract classes and interfaces, because naming an element type
            // makes no instance of it.
            return Bind(sr::SerializedAssemblyName(sr::CoreImage()), t.typeName, false);
        case Kind::Class:
            return Bind(t.assembly, t.typeName, false);
        default:
            Fail("arrays of arrays are not supported");
        }
    }

    // A short run record can stand for a great many null elements, so the size of the data does
    // not limit such arrays by itself. This allowance is shared by all arrays of the graph: 100
    // bytes of input permit 65536 + 6400 = 71936 elements together.
    void TakeElements(uint64_t count)
    {
        if (count > m_ElementBudget)
            Fail("array of " + std::to_string(count) + " elements is larger than the data allows");
        m_ElementBudget -= count;
    }

    Object* ArrayRecord(uint8_t record, Class* expected)
    {
        int32_t id = Int32();
        BeginObject(id);
        int rank = 1;
        int32_t lengths[2] = {0, 0};
        Class* element;
        if (record == kBinaryArray)
        {
            uint8_t shape = Byte();
            rank = Int32();
            if (shape == kShapeJagged)
                Fail("arrays of arrays are not supported");
            // Must come before the lengths are read, since there is room for two of them.
            if (!((shape == kShapeSingle && rank == 1) || (shape == kShapeRectangular && rank == 2)))
                Fail("unsupported array shape");
            for (int d = 0; d < rank; ++d)
                lengths[d] = Count("array length");
            Kind kind = static_cast<Kind>(Byte());
            element = ElementClass(ReadMemberTypeInfo(kind));
        }
        else
        {
            lengths[0] = Count("array length");
            if (record == kArraySinglePrimitive)
            {
                uint8_t p = Byte();
                element = ClassOfPrim(p);
                if (element == nullptr)
                    Fail("unknown primitive type " + std::to_string(p));
            }
            else
                element = record == kArraySingleObject ? sr::ClassOf<Object>() : sr::ClassOf<System::String>();
        }
        Class* arrayClass = sr::ArrayClassOf(element, rank);
        if (arrayClass == nullptr)
            Fail("unsupported array type");
        // Checked before the array is made, so one of the wrong type costs no memory.
        CheckFits(arrayClass, expected);
        // Multiplied in 64 bits, where two lengths below 2^31 cannot overflow.
        uint64_t count = rank == 1 ? static_cast<uint64_t>(lengths[0]) : static_cast<uint64_t>(lengths[0]) * static_cast<uint64_t>(lengths[1]);
        uint8_t prim = PrimOf(element);
        // Primitive elements must be present in the data one by one. Dividing what is left avoids
        // an overflow in count times size, and a char may take as little as one byte.
        if (prim != kPrimNone && count > Left() / (prim == kChar ? 1 : PrimSize(prim)))
            Fail("array of " + std::to_string(count) + " elements is longer than the data");
        TakeElements(count);
        System::Array* array = rank == 1 ? sr::NewArrayOfClass(element, count) : sr::NewArray2DOfClass(element, lengths[0], lengths[1]);
        // Registered before the elements are read, because an element may refer back to the array.
        Register(id, array);
        auto* data = static_cast<uint8_t*>(array->Data());
        if (prim != kPrimNone)
        {
            for (uint64_t i = 0; i < count; ++i)
                Primitive(prim, data + i * PrimSize(prim));
        }
        else if (element->valueType)
        {
            for (uint64_t i = 0; i < count; ++i)
                InlineValue(element, data + i * element->ArrayElementSize());
        }
        else
        {
            auto** slots = reinterpret_cast<Object**>(data);
            for (uint64_t i = 0; i < count;)
            {
                uint8_t r = NextRecord();
                uint64_t nulls = r == kObjectNullMultiple256 ? Byte() : r == kObjectNullMultiple ? static_cast<uint32_t>(Int32()) : 0;
                if (r == kObjectNullMultiple256 || r == kObjectNullMultiple)
                {
                    // A run has to cover at least one element and end within the array: at index 7
                    // of 10 a run of 3 is accepted and one of 4 is not. Refusing zero also means
                    // that each record moves the loop forward.
                    if (nulls == 0 || nulls > count - i)
                        Fail("run of nulls past the end of the array");
                    i += nulls; // new arrays hold nulls already
                    continue;
                }
                Reference(r, &slots[i], element);
                ++i;
            }
        }
        return array;
    }

    // Calls OnDeserialization on the registered objects in the order they were made, which need
    // not put an object's parts before the object itself. Values stored inside other objects are
    // not registered and get no call.
    void RunCallbacks()
    {
        std::unordered_map<const Class*, const sr::Method*> methods;
        // Objects made by the callbacks themselves are not called back.
        int32_t count = m_Objects->get_Count();
        for (int32_t i = 0; i < count; ++i)
        {
            Object* obj = (*m_Objects)[i];
            Class* klass = obj->m_Class;
            auto it = methods.find(klass);
            if (it == methods.end())
            {
                // Arrays are skipped. A class without the method is cached as null, so the search
                // runs once per class.
                const sr::Method* m = klass->rank == 0 ? sr::FindMethod(klass, "OnDeserialization", 1, sr::kFindInstanceOnly) : nullptr;
                it = methods.emplace(klass, m).first;
            }
            if (it->second != nullptr)
            {
                // The method's one parameter is passed as null.
                void* args[1] = {nullptr};
                it->second->invoker(it->second, obj, args);
            }
        }
    }
};

std::string AssemblyOf(const Class* klass)
{
    return sr::SerializedAssemblyName(klass->image);
}
}

namespace sr
{
std::string SerializedAssemblyName(const Image* image)
{
    if (image == nullptr)
        return std::string();
    // The core image has a fixed full name, while other images differ just in their own name.
    // Stored data contains these strings and binders compare them, so changing one makes existing
    // data fail to bind.
    if (image == CoreImage())
        return "mscorlib, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089";
    return image->assemblyName + ", Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";
}

// Builds the name from the outside in: a nested class as Outer+Inner, an array with its brackets
// at the end, and generic arguments as [[Type, Assembly],[Type, Assembly]].
// ConsumeSerializedTypeName reads the same spelling piece by piece, so the two must be changed
// together.
std::string SerializedTypeName(const Class* klass)
{
    if (klass->rank != 0)
        return SerializedTypeName(klass->elementClass) + (klass->rank == 1 ? "[]" : "[,]");
    std::string name = klass->declaringType != nullptr ? SerializedTypeName(klass->declaringType) + "+" + klass->name
                       : klass->nameSpace.empty()       ? klass->name
                                                        : klass->nameSpace + "." + klass->name;
    if (klass->isInflated && !klass->genericArguments.empty())
    {
        name += '[';
        for (size_t i = 0; i < klass->genericArguments.size(); ++i)
        {
            const Class* argument = klass->genericArguments[i];
            name += (i == 0 ? "[" : ",[") + SerializedTypeName(argument) + ", " + AssemblyOf(argument) + "]";
        }
        name += ']';
    }
    return name;
}
}

namespace System::Runtime::Serialization
{
Type* SerializationBinder::BindToType(String*, String*)
{
    // Null means "not allowed", so a binder that does not override this refuses every name.
    return nullptr;
}

void AllowListBinder::Allow(Type* type)
{
    if (type == nullptr)
        sr::Raise(sr::NewArgumentNullException("type"));
    if (!_allowed->Contains(type))
        _allowed->Add(type);
}

namespace
{
bool Consume(std::string_view& text, std::string_view part)
{
    // Removes the part when the text starts with it and leaves the text alone otherwise. A text
    // shorter than the part simply does not match.
    if (text.substr(0, part.size()) != part)
        return false;
    text.remove_prefix(part.size());
    return true;
}

// Whether text starts with the class's serialized type name (as SerializedTypeName
// spells it), and the rest after it: every class record of a stored graph is
// bound by name, and spelling out each allowed type's name for each took most
// of the binding.
bool ConsumeSerializedTypeName(const sr::Class* klass, std::string_view& text)
{
    // The brackets stand behind the element's name, so the element is matched first.
    if (klass->rank != 0)
        return ConsumeSerializedTypeName(klass->elementClass, text) && Consume(text, klass->rank == 1 ? "[]" : "[,]");
    // A nested class takes its namespace from the outermost class, so its own is looked at just
    // when nothing encloses it. After a failed match the text may be partly used up, and callers
    // must drop it.
    if (klass->declaringType != nullptr)
    {
        if (!ConsumeSerializedTypeName(klass->declaringType, text) || !Consume(text, "+"))
            return false;
    }
    else if (!klass->nameSpace.empty() && (!Consume(text, klass->nameSpace) || !Consume(text, ".")))
        return false;
    if (!Consume(text, klass->name))
        return false;
    if (klass->isInflated && !klass->genericArguments.empty())
    {
        if (!Consume(text, "["))
            return false;
        for (size_t i = 0; i < klass->genericArguments.size(); ++i)
        {
            const sr::Class* argument = klass->genericArguments[i];
            if (!Consume(text, i == 0 ? "[" : ",[") || !ConsumeSerializedTypeName(argument, text) || !Consume(text, ", ") ||
                !Consume(text, AssemblyOf(argument)) || !Consume(text, "]"))
                return false;
        }
        if (!Consume(text, "]"))
            return false;
    }
    return true;
}
}

Type* AllowListBinder::BindToType(String* assemblyName, String* typeName)
{
    std::string assembly = sr::ToUtf8(assemblyName);
    std::string name = sr::ToUtf8(typeName);
    for (Type* type : *_allowed)
    {
        Class* klass = sr::ClassFromTypeObject(type);
        // A fresh view for each type, because a failed match may have consumed some of it.
        std::string_view rest = name;
        // Nothing may be left over, or an allowed Item would also admit ItemList and Item[]. The
        // assembly name is built last, for the types whose name matches.
        if (ConsumeSerializedTypeName(klass, rest) && rest.empty() && sr::SerializedAssemblyName(klass->image) == assembly)
            return type;
    }
    return nullptr;
}
}

namespace System::Runtime::Serialization::Formatters::Binary
{
void BinaryFormatter::Serialize(IO::Stream* stream, Object* graph)
{
    if (stream == nullptr)
        sr::Raise(sr::NewArgumentNullException("serializationStream"));
    if (graph == nullptr)
        sr::Raise(sr::NewArgumentNullException("graph"));
    // The graph is written to memory first, so an object that cannot be stored raises before
    // anything reaches the stream.
    Writer writer;
    writer.WriteGraph(graph);
    if (writer.out.size() > INT32_MAX)
        sr::Raise<SerializationException>("graph too large to store");
    stream->WriteBytes(writer.out.data(), static_cast<int32_t>(writer.out.size()));
}

Object* BinaryFormatter::Deserialize(IO::Stream* stream)
{
    return Deserialize(stream, nullptr);
}

Object* BinaryFormatter::Deserialize(IO::Stream* stream, Type* expectedRoot)
{
    if (stream == nullptr)
        sr::Raise(sr::NewArgumentNullException("serializationStream"));
    // The graph is parsed from the stream's bytes in memory; a seekable stream
    // is read to its end and left right after the graph.
    std::vector<uint8_t> bytes;
    int64_t start = 0;
    bool seekable = stream->get_CanSeek();
    if (seekable)
    {
        start = stream->get_Position();
        int64_t left = stream->get_Length() - start;
        if (left > INT32_MAX)
            sr::Raise<SerializationException>("stored graph too large");
        // A position behind the end gives a negative rest, which counts as empty and raises below.
        bytes.resize(static_cast<size_t>(left > 0 ? left : 0));
        int32_t got = 0;
        // A stream may return fewer bytes than asked for, so reading goes on until the buffer is
        // full or the stream ends.
        while (got < static_cast<int32_t>(bytes.size()))
        {
            int32_t n = stream->ReadBytes(bytes.data() + got, static_cast<int32_t>(bytes.size()) - got);
            if (n <= 0)
                break;
            got += n;
        }
        bytes.resize(static_cast<size_t>(got));
    }
    else
    {
        // Without seeking, the stream is read until it gives no more, and its position cannot be
        // set back to the end of the graph.
        uint8_t chunk[4096];
        for (int32_t n; (n = stream->ReadBytes(chunk, sizeof(chunk))) > 0;)
        {
            if (bytes.size() + static_cast<size_t>(n) > INT32_MAX)
                sr::Raise<SerializationException>("stored graph too large");
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
    }
    if (bytes.empty())
        sr::Raise<SerializationException>("Attempting to deserialize an empty stream.");
    Reader reader(bytes.data(), bytes.size(), _binder, expectedRoot != nullptr ? sr::ClassFromTypeObject(expectedRoot) : nullptr);
    Object* root = reader.ReadGraph();
    // Reached after success alone; when the graph is refused, the position stays where reading
    // stopped.
    if (seekable)
        stream->set_Position(start + static_cast<int64_t>(reader.Consumed()));
    return root;
}
}

namespace sr
{
// Makes the classes known to the script runtime under the names that scripts use. A base class is
// defined before the classes derived from it.
void RegisterSerializationLibrary()
{
    using namespace System::Runtime::Serialization;
    using namespace System::Runtime::Serialization::Formatters::Binary;
    Image* core = CoreImage();
    DefineClass<SerializationException, System::SystemException>(core, "System.Runtime.Serialization", "SerializationException");
    DefineClass<SerializationBinder, Object>(core, "System.Runtime.Serialization", "SerializationBinder")
        .Flags(kClassAbstract)
        .VirtualMethod<&SerializationBinder::BindToType>("BindToType", {"assemblyName", "typeName"});
    DefineClass<AllowListBinder, SerializationBinder>(core, "System.Runtime.Serialization", "AllowListBinder")
        .Field("_allowed", &AllowListBinder::_allowed, kFieldPrivate)
        .Method<static_cast<void (AllowListBinder::*)(System::Type*)>(&AllowListBinder::Allow)>("Allow", {"type"});
    // Scripts get the Deserialize that takes a stream. The overload with an expected root class is
    // not registered and serves native callers.
    DefineClass<BinaryFormatter, Object>(core, "System.Runtime.Serialization.Formatters.Binary", "BinaryFormatter")
        .Field("_binder", &BinaryFormatter::_binder, kFieldPrivate)
        .Method<&BinaryFormatter::get_Binder>("get_Binder")
        .Method<&BinaryFormatter::set_Binder>("set_Binder", {"value"})
        .Method<&BinaryFormatter::Serialize>("Serialize", {"serializationStream", "graph"})
        .Method<static_cast<Object* (BinaryFormatter::*)(System::IO::Stream*)>(&BinaryFormatter::Deserialize)>("Deserialize",
                                                                                                                {"serializationStream"});
}
}
