// The reflection strategies: models to member maps and parsed trees back to
// typed objects, through the runtime's field descriptions.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Backend/Client/BackendHelpers.h"
#include "Backend/Client/BackendJson.h"
#include "Backend/Client/BackendUtil.h"
#include "Platform/ScriptRuntime/System/BaseTypes.h"

namespace Backend::Client
{
namespace
{
// Describes one field as the writer sees it. The attribute is a bare pointer into the collector's
// heap, which stays valid because MemberCache takes a strong handle for it.
struct MemberInfo
{
    const sr::Field* field;
    std::string writeName;            // the last attribute's name, else the field's
    const BackendJsonMember* attribute; // the last attribute, or null
};

// The two lists treat a shared JSON name differently. The getters keep both fields, so that
// TryObjectToJson can raise on the clash, while the setters are already settled to one field per
// name.
struct ClassMembers
{
    // In the order the members are written: base class fields come before those of the derived
    // class. Read-only fields are here too, though they have no setter.
    std::vector<MemberInfo> getters;
    // JSON name to field; a later field with the same name replaces the earlier.
    std::vector<std::pair<std::string, const sr::Field*>> setters;
};

std::string Utf8(String* text) { return text != nullptr ? sr::ToUtf8(text) : std::string(); }

}

// Member discovery of the strategies: getters (every public instance field,
// bases first) and setters (the writable ones, by JSON name), once per class.
struct BackendReflection
{
    static std::shared_ptr<const ClassMembers> MakeMembers(sr::Class* const& klass);
};

// Builds the description from the class chain and the field attributes. With several named
// attributes on one field the last name is used for writing and the first for reading: names "a"
// then "b" write "b" and read "a". With one attribute or none the two names are the same.
std::shared_ptr<const ClassMembers> BackendReflection::MakeMembers(sr::Class* const& klass)
{
    auto members = std::make_shared<ClassMembers>();
    std::vector<sr::Class*> chain;
    // Inserting at the front turns the walk from class to base around: for C deriving from B
    // deriving from A the chain ends up as A, B, C.
    for (sr::Class* at = klass; at != nullptr; at = at->parent)
        chain.insert(chain.begin(), at);
    for (sr::Class* at : chain)
        for (const sr::Field* field : at->fields)
        {
            // The low three bits hold the access level as one number, so they are compared as a
            // whole and not tested as separate flags. Static fields and constants have no storage
            // in the instance and would give ReadField nothing to read.
            if ((field->flags & 0x7) != sr::kFieldPublic || field->IsStatic() || (field->flags & sr::kFieldLiteral) != 0)
                continue;
            MemberInfo info{field, field->name, nullptr};
            std::string readName;
            for (const sr::AttributeEntry& entry : field->attributes)
            {
                if (entry.GetClass() != sr::ClassOf<BackendJsonMember>())
                    continue;
                auto* attribute = static_cast<BackendJsonMember*>(entry.Instantiate());
                // Overwritten on each pass, so NullHandling comes from the last attribute even
                // when that one has no name and an earlier one supplied writeName.
                info.attribute = attribute;
                if (attribute->Name != nullptr && attribute->Name->get_Length() > 0)
                {
                    info.writeName = Utf8(attribute->Name);
                    if (readName.empty())
                        readName = info.writeName;
                }
            }
            if (readName.empty())
                readName = field->name;
            members->getters.push_back(info);
            // A read-only field is written to JSON but gets no setter, so a member of that name in
            // the text leaves it as the constructor set it.
            if ((field->flags & sr::kFieldInitOnly) != 0)
                continue;
            bool replaced = false;
            // A derived field takes over the base field's entry in place. If A and B both have
            // "id", reading fills B's field and leaves A's untouched.
            for (auto& setter : members->setters)
                if (setter.first == readName)
                {
                    setter.second = field;
                    replaced = true;
                }
            if (!replaced)
                members->setters.emplace_back(readName, field);
        }
    return members;
}

namespace
{
// The attribute objects live in the collector's heap: the cache keeps them
// reachable through a strong handle per described class.
CopyOnWriteMap<sr::Class*, std::shared_ptr<const ClassMembers>>& MemberCache()
{
    // Built on the first call. The function passed in makes the description of a class, and
    // callers share the result through a pointer to const, so a description must not change once
    // it is here.
    static CopyOnWriteMap<sr::Class*, std::shared_ptr<const ClassMembers>> cache(
        [](sr::Class* const& klass)
        {
            auto members = BackendReflection::MakeMembers(klass);
            for (const MemberInfo& info : members->getters)
                if (info.attribute != nullptr)
                    sr::NewStrongHandle(const_cast<BackendJsonMember*>(info.attribute));
            return members;
        });
    return cache;
}

// Callers take genericArguments[0] straight after this test, which is why the number of arguments
// is part of it.
bool IsNullable(const sr::Class* klass)
{
    return klass->valueType && klass->genericDefinition != nullptr && klass->genericDefinition->name == "Nullable`1" &&
           klass->genericArguments.size() == 1;
}

// An absent nullable reads as null, a present one as its boxed value.
Object* ReadField(Object* instance, const sr::Field* field)
{
    void* at = field->Address(instance);
    sr::Class* type = field->type.GetClass();
    if (IsNullable(type))
    {
        sr::Class* wrapped = type->genericArguments[0];
        // instanceSize counts the 16-byte header of a boxed object, so the rest is the size of the
        // data. A nullable holds the wrapped data first and its "has a value" flag right behind:
        // with an instanceSize of 20 the data takes 4 bytes and the flag is the byte at offset 4.
        const uint32_t size = wrapped->instanceSize - 16;
        if (!*(static_cast<const bool*>(at) + size))
            return nullptr;
        return sr::BoxValue(wrapped, at);
    }
    return type->valueType ? sr::BoxValue(type, at) : *static_cast<Object**>(at);
}

// Stores a value that FromJson has already converted. Nothing is converted here: a value member
// takes a box of exactly its own class, a reference member takes any instance of its type, and
// anything else raises ArgumentException.
void WriteField(Object* instance, const sr::Field* field, Object* value)
{
    void* at = field->Address(instance);
    sr::Class* type = field->type.GetClass();
    if (!type->valueType)
    {
        // Null passes and is stored, so an explicit null in the text clears a reference member
        // that the constructor had filled. A value member behaves differently, see below.
        if (value != nullptr && !sr::IsInstanceOf(value, type))
            sr::Raise<System::ArgumentException>("The value does not fit the member's type.");
        *static_cast<Object**>(at) = value;
        return;
    }
    if (IsNullable(type))
    {
        sr::Class* wrapped = type->genericArguments[0];
        const uint32_t size = wrapped->instanceSize - 16;
        // Clears the data and the flag first, so a null leaves the member absent even if the
        // constructor gave it a value.
        std::memset(at, 0, type->instanceSize - 16);
        if (value == nullptr)
            return;
        // The class must match exactly because the copy below takes the wrapped type's size from
        // the box. A box of a narrower type would be read past its end.
        if (value->GetClass() != wrapped)
            sr::Raise<System::ArgumentException>("The value does not fit the member's type.");
        std::memcpy(at, reinterpret_cast<char*>(value) + 16, size);
        *(static_cast<bool*>(at) + size) = true;
        return;
    }
    if (value == nullptr)
        return; // a null leaves a value member at what the constructor gave it
    if (value->GetClass() != type)
        sr::Raise<System::ArgumentException>("The value does not fit the member's type.");
    // Copies the data behind the box's 16-byte header; the member itself has no header.
    std::memcpy(at, reinterpret_cast<char*>(value) + 16, type->instanceSize - 16);
}

// Relies on the type codes running without a gap from Boolean to R8. Char lies in that range but
// is not a number here.
bool IsScalar(sr::TypeCode code)
{
    return code >= sr::TypeCode::Boolean && code <= sr::TypeCode::R8 && code != sr::TypeCode::Char;
}

// A parsed number as the given scalar type; OverflowException out of range.
Object* ConvertNumber(Object* value, sr::Class* type)
{
    // Expects a non-null box of uint64, int64 or double; whatever is not one of the first two is
    // unboxed as a double. Integers keep their own 64-bit form beside the double, since a double
    // cannot hold them all: 9007199254740993 would become 9007199254740992.
    sr::Class* klass = value->GetClass();
    double asDouble;
    bool integral = true;
    int64_t asSigned = 0;
    uint64_t asUnsigned = 0;
    bool negative = false;
    if (klass == sr::ClassOf<uint64_t>())
    {
        asUnsigned = sr::Unbox<uint64_t>(value);
        asDouble = static_cast<double>(asUnsigned);
    }
    else if (klass == sr::ClassOf<int64_t>())
    {
        asSigned = sr::Unbox<int64_t>(value);
        // The sign picks the path below, not the type of the box: an int64 of zero or more goes
        // through the unsigned comparison like a uint64.
        negative = asSigned < 0;
        asUnsigned = static_cast<uint64_t>(asSigned);
        asDouble = static_cast<double>(asSigned);
    }
    else
    {
        asDouble = sr::Unbox<double>(value);
        integral = false;
    }
    auto overflow = []() -> Object* { sr::Raise<System::OverflowException>("The number is out of the member's range."); };
    auto integer = [&](auto sample) -> Object*
    {
        using T = decltype(sample);
        if (!integral)
        {
            // Rounds before the range check, in the default mode with halves to the even
            // neighbour: 2.5 gives 2 and 3.5 gives 4. For a byte 255.4 becomes 255 and fits, while
            // 255.5 becomes 256, which is 2^8, and raises. The negated condition also catches NaN,
            // for which both comparisons are false.
            const double rounded = std::nearbyint(asDouble);
            // Past the largest value is 2^digits, exact in a double; the largest itself
            // is not (for 64 bits it rounds up to that power).
            if (!(rounded >= static_cast<double>(std::numeric_limits<T>::min()) &&
                  rounded < std::ldexp(1.0, std::numeric_limits<T>::digits)))
                return overflow();
            return sr::Box(static_cast<T>(rounded));
        }
        if (negative)
        {
            // A number below zero fits no unsigned type. For a signed type the lower bound is
            // enough, as the value is known to be negative: for int8, -128 passes and -129 raises.
            if constexpr (std::is_unsigned_v<T>)
                return overflow();
            else if (asSigned < static_cast<int64_t>(std::numeric_limits<T>::min()))
                return overflow();
            return sr::Box(static_cast<T>(asSigned));
        }
        // Compared as unsigned, so a number above the int64 range is seen as large and does not
        // wrap to a negative one.
        if (asUnsigned > static_cast<uint64_t>(std::numeric_limits<T>::max()))
            return overflow();
        return sr::Box(static_cast<T>(asUnsigned));
    };
    switch (type->typeCode)
    {
    // Any number other than zero is true, fractions such as 0.2 included.
    case sr::TypeCode::Boolean: return sr::Box(asDouble != 0);
    case sr::TypeCode::I1: return integer(int8_t());
    case sr::TypeCode::U1: return integer(uint8_t());
    case sr::TypeCode::I2: return integer(int16_t());
    case sr::TypeCode::U2: return integer(uint16_t());
    case sr::TypeCode::I4: return integer(int32_t());
    case sr::TypeCode::U4: return integer(uint32_t());
    case sr::TypeCode::I8: return integer(int64_t());
    case sr::TypeCode::U8: return integer(uint64_t());
    case sr::TypeCode::R4: return sr::Box(static_cast<float>(asDouble));
    case sr::TypeCode::R8: return sr::Box(asDouble);
    default: return nullptr;
    }
}

// Compares the bare name of the generic definition, without its namespace. The name carries the
// number of type parameters, as in "List`1".
bool IsGeneric(const sr::Class* klass, const char* definition)
{
    return klass->genericDefinition != nullptr && klass->genericDefinition->name == definition;
}

// Calls a one-argument instance method such as List.Add on a generic collection.
void InvokeOne(Object* target, const char* name, int32_t argCount, void** args)
{
    // The collection's element type is known only at run time, so the method is looked up by name
    // and argument count. FromJson also uses this for the two-argument set_Item; args must hold
    // argCount entries in the form ArgumentOf gives.
    const sr::Method* method = sr::FindMethod(target->GetClass(), name, argCount);
    if (method == nullptr)
        sr::Raise<System::MissingMethodException>(name);
    System::Exception* exception = nullptr;
    sr::Invoke(method, target, args, &exception);
    // An exception from the called method comes back through the pointer and is raised again here,
    // so the caller of FromJson sees it.
    if (exception != nullptr)
        sr::Raise(exception);
}

// Gives an argument in the form Invoke takes: a value type as a pointer to the data inside its
// box, a reference as the object pointer itself. For a value type the caller must first replace
// null by a box.
void* ArgumentOf(Object*& value, sr::Class* type)
{
    if (type->valueType)
        return reinterpret_cast<char*>(value) + 16;
    return value;
}

// Creates an object through its parameterless constructor, so members missing from the JSON keep
// the defaults set there. Types that cannot be created raise MissingMethodException, and an
// exception from the constructor is passed on.
Object* NewInstance(sr::Class* type)
{
    if (type->construct == nullptr || type->IsAbstract() || type->IsInterface())
        sr::Raise<System::MissingMethodException>(("No parameterless public constructor for " + type->FullName()).c_str());
    System::Exception* exception = nullptr;
    Object* instance = sr::NewObjectConstructed(type, &exception);
    if (exception != nullptr)
        sr::Raise(exception);
    return instance;
}

// The plain strategy's date patterns; it writes the first, in universal time.
const char* const kBaseDatePatterns[3] = {
    "yyyy-MM-dd'T'HH:mm:ss.FFFFFFZ",
    "yyyy-MM-dd'T'HH:mm:ssZ",
    "yyyy-MM-dd'T'HH:mmZ",
};

// The patterns are tried in order and the first match wins. Only the last one does without
// seconds, as in 2024-01-31T10:15Z.
bool ParseBaseDate(String* text, System::DateTime& date)
{
    for (const char* pattern : kBaseDatePatterns)
        if (BackendUtil::TryParseExact(text, pattern, date))
            return true;
    return false;
}

// A number in the C locale, the whole text.
bool ParseDouble(String* text, double& value)
{
    std::string s = Utf8(text);
    // Spaces and tabs at both ends are allowed. Empty or blank text has no other character, so the
    // search finds nothing and the parse fails.
    size_t start = s.find_first_not_of(" \t");
    size_t end = s.find_last_not_of(" \t");
    if (start == std::string::npos)
        return false;
    s = s.substr(start, end - start + 1);
    // from_chars does not accept a leading plus sign, so it is removed first.
    if (!s.empty() && s[0] == '+')
        s.erase(0, 1);
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The end check refuses trailing text such as "12px". The finite check is needed because
    // from_chars also reads "inf" and "nan".
    return ec == std::errc() && ptr == s.data() + s.size() && std::isfinite(value);
}

Object* TimeSpanOfSeconds(double seconds)
{
    // Rounds to whole milliseconds, halves away from zero: 0.0625 seconds is 62.5 ms and becomes
    // 63 ms, or 630000 ticks.
    const double ms = std::round(seconds * 1000.0);
    // At 10000 ticks per millisecond this limit is 9.2e18 ticks, just under the int64 maximum of
    // about 9.22e18, so the multiplication below cannot overflow. NaN fails the comparison and
    // raises as well.
    if (!(std::fabs(ms) < 9.2e14))
        sr::Raise<System::OverflowException>("The time span is too long.");
    return sr::Box(System::TimeSpan::FromTicks(static_cast<int64_t>(ms) * System::TimeSpan::TicksPerMillisecond));
}

// Finds an enumeration member by name without regard to case; when two names differ only in case,
// the first in field order wins. The members are the literal fields, so the instance field that
// holds the number is passed over.
const sr::Field* FindEnumName(sr::Class* type, const std::string& name)
{
    for (const sr::Field* field : type->fields)
    {
        if ((field->flags & sr::kFieldLiteral) == 0 || field->name.size() != name.size())
            continue;
        bool same = true;
        // The casts to unsigned char are needed because tolower is undefined for negative values,
        // which bytes of non-ASCII names can be.
        for (size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(field->name[i])) == std::tolower(static_cast<unsigned char>(name[i]));
        if (same)
            return field;
    }
    return nullptr;
}

// The enumeration's number as an int64, whatever its width.
int64_t EnumNumber(Object* value)
{
    sr::Class* underlying = value->GetClass()->elementClass;
    const char* data = reinterpret_cast<const char*>(value) + 16;
    // The read uses the underlying type's own width and sign, as the bytes behind a narrower
    // number are not part of it. Without a known underlying type it counts as int32.
    switch (underlying != nullptr ? underlying->typeCode : sr::TypeCode::I4)
    {
    case sr::TypeCode::I1: return *reinterpret_cast<const int8_t*>(data);
    case sr::TypeCode::U1: return *reinterpret_cast<const uint8_t*>(data);
    case sr::TypeCode::I2: return *reinterpret_cast<const int16_t*>(data);
    case sr::TypeCode::U2: return *reinterpret_cast<const uint16_t*>(data);
    case sr::TypeCode::U4: return *reinterpret_cast<const uint32_t*>(data);
    case sr::TypeCode::I8:
    case sr::TypeCode::U8: return *reinterpret_cast<const int64_t*>(data);
    default: return *reinterpret_cast<const int32_t*>(data);
    }
}

// Converts to the underlying type first, so that the box data has exactly the width BoxValue
// copies. 300 for an enumeration over a byte raises OverflowException, but a number in range is
// accepted even if no member has it.
Object* EnumOfNumber(sr::Class* type, Object* number)
{
    sr::Class* underlying = type->elementClass != nullptr ? type->elementClass : sr::ClassOf<int32_t>();
    Object* converted = ConvertNumber(number, underlying);
    return sr::BoxValue(type, reinterpret_cast<char*>(converted) + 16);
}
}

// ---- Reflection strategy ----

bool BackendReflectionStrategy::TryToJson(Object* value, sr::Out<Object*> jsonValue)
{
    // The known kinds go first because dates, Guids and enumerations are value types, which
    // TryObjectToJson turns down. The call is virtual, so a derived strategy adds its kinds there
    // and keeps this order.
    if (TryKnownToJson(value, jsonValue))
        return true;
    return TryObjectToJson(value, jsonValue);
}

bool BackendReflectionStrategy::TryKnownToJson(Object* value, sr::Out<Object*> jsonValue)
{
    jsonValue = nullptr;
    if (value == nullptr)
        return false;
    sr::Class* klass = value->GetClass();
    if (klass == sr::ClassOf<System::DateTime>())
    {
        System::DateTime date = sr::Unbox<System::DateTime>(value);
        // Only a local date is shifted. Any other kind keeps its clock reading and is marked
        // universal: an unspecified 10:00 is written as 10:00Z.
        date = date.get_Kind() == System::DateTimeKind::Local ? date.ToUniversalTime()
                                                              : System::DateTime::FromTicks(date.get_Ticks(), System::DateTimeKind::Utc);
        jsonValue = BackendUtil::FormatDate(date, kBaseDatePatterns[0]);
        return true;
    }
    if (klass == sr::ClassOf<System::Guid>())
    {
        jsonValue = sr::Unbox<System::Guid>(value).ToString();
        return true;
    }
    if (klass->isEnum)
    {
        // Virtual, so a derived strategy can change how enumerations are written without repeating
        // the other cases.
        jsonValue = EnumToJson(value);
        return true;
    }
    return false;
}

// The plain strategy writes the number, not the name. BackendModelStrategy handles enumerations
// before the base is asked, so this is not used for it.
Object* BackendReflectionStrategy::EnumToJson(Object* value) { return sr::Box(static_cast<double>(EnumNumber(value))); }

// Turns one level of an object into a member map. The member values go in as they are, nested
// models included; the writer brings those to the strategy in turn.
bool BackendReflectionStrategy::TryObjectToJson(Object* value, sr::Out<Object*> jsonValue)
{
    jsonValue = nullptr;
    if (value == nullptr)
        sr::Raise(sr::NewArgumentNullException("value"));
    sr::Class* klass = value->GetClass();
    // Returning false makes the writer fail, so a value type must be one of the known kinds or one
    // the writer takes directly.
    if (klass->name.empty() || klass->valueType)
        return false;
    auto members = MemberCache().Get(klass);
    auto* object = sr::New<BackendJsonObject>();
    for (const MemberInfo& info : members->getters)
    {
        String* key = sr::Str(info.writeName.c_str());
        // Checked before the null rule below, so a second member with a name already in the map
        // raises even when it is null. A first member left out as null does not count, since its
        // key was not added.
        if (object->ContainsKey(key))
            sr::Raise<System::InvalidOperationException>(
                ("Two members share one JSON name: " + klass->name + "." + info.writeName).c_str());
        Object* member = ReadField(value, info.field);
        // A nullable without a value counts as null too, as ReadField returns null for it. Without
        // the attribute, or with NullHandling 0, the null is written.
        if (info.attribute != nullptr && member == nullptr && info.attribute->NullHandling != 0)
            continue;
        object->Add(key, member);
    }
    jsonValue = object;
    return true;
}

// Converts a parsed value to the type, one case after another, so their order matters. Null stands
// for both a JSON null and a kind that does not convert, such as an array for a plain class; text
// that does not fit raises instead. Nested values come back through this virtual method, so a
// derived strategy's rules hold at any depth.
Object* BackendReflectionStrategy::FromJson(Object* value, sr::Class* type)
{
    if (type == nullptr)
        sr::Raise(sr::NewArgumentNullException("type"));
    // A value that already fits is returned itself, not copied: text for a String member, or the
    // tree itself when the type is Object. Changes to that tree then show in the result.
    if (value != nullptr && sr::IsInstanceOf(value, type))
        return value;
    // A nullable member reads as its wrapped type, null staying null.
    if (IsNullable(type))
        return value == nullptr ? nullptr : FromJson(value, type->genericArguments[0]);
    const bool isGuid = type == sr::ClassOf<System::Guid>();
    auto* text = sr::As<String>(value);
    // Must come before the null test below: null, empty text and anything else that is not text
    // give the empty Guid, not null.
    if (isGuid && (text == nullptr || text->get_Length() == 0))
        return sr::Box(System::Guid::get_Empty());
    // Also for value types: WriteField and the collection cases below decide what a null means for
    // them.
    if (value == nullptr)
        return nullptr;
    if (text != nullptr && text->get_Length() > 0)
    {
        if (type == sr::ClassOf<System::DateTime>())
        {
            System::DateTime date;
            if (!ParseBaseDate(text, date))
                sr::Raise<System::FormatException>("The text is not a date.");
            return sr::Box(date);
        }
        if (isGuid)
            return sr::Box(System::Guid::Parse(text));
        // Text for an enumeration is kept out of the number conversion and ends in the cast
        // exception below. The model strategy resolves such text before it calls this method.
        if (IsScalar(type->typeCode) && !type->isEnum)
        {
            if (type->typeCode == sr::TypeCode::Boolean)
            {
                const std::string s = Utf8(text);
                // Just these spellings count; "TRUE" or "1" raises FormatException.
                if (s == "true" || s == "True")
                    return sr::Box(true);
                if (s == "false" || s == "False")
                    return sr::Box(false);
                sr::Raise<System::FormatException>("The text is not a boolean.");
            }
            double number;
            if (!ParseDouble(text, number))
                sr::Raise<System::FormatException>("The text is not a number.");
            // The number follows the same rounding and range rules as an unquoted one: "2.5" for
            // an int32 gives 2.
            return ConvertNumber(sr::Box(number), type);
        }
        sr::Raise<System::InvalidCastException>(("Text does not convert to " + type->FullName()).c_str());
    }
    if (text != nullptr)
        return value; // empty text stays empty text
    sr::Class* klass = value->GetClass();
    if (klass == sr::ClassOf<bool>())
        return value;
    // The three boxes a parsed number can come in, and the ones ConvertNumber expects.
    if (klass == sr::ClassOf<uint64_t>() || klass == sr::ClassOf<int64_t>() || klass == sr::ClassOf<double>())
    {
        // Tested before the scalar case because WriteField wants a box of the enumeration's class,
        // not of the number type beneath it.
        if (type->isEnum)
            return EnumOfNumber(type, value);
        if (IsScalar(type->typeCode))
            return ConvertNumber(value, type);
        return nullptr;
    }
    if (auto* object = sr::As<BackendJsonObject>(value))
    {
        if (IsGeneric(type, "Dictionary`2"))
        {
            if (type->genericArguments.size() < 2)
                sr::Raise(sr::New<System::IndexOutOfRangeException>(sr::Str("The map type needs a key and a value type.")));
            if (type->genericArguments[0] != sr::ClassOf<String>())
                sr::Raise<System::ArgumentException>("Map keys read from JSON are text.");
            sr::Class* valueType = type->genericArguments[1];
            Object* map = NewInstance(type);
            object->ForEachMember([&](String* key, Object* member) {
                Object* item = FromJson(member, valueType);
                // ArgumentOf points into a box, so a null for a value type is replaced by a fresh
                // one. The key stays in the map.
                if (valueType->valueType && item == nullptr)
                    item = sr::NewObject(valueType);
                void* args[2] = {key, ArgumentOf(item, valueType)};
                InvokeOne(map, "set_Item", 2, args);
            });
            return map;
        }
        if (type->valueType || type->typeCode == sr::TypeCode::String)
            return nullptr;
        Object* instance = NewInstance(type);
        auto members = MemberCache().Get(type);
        // Goes through the fields, not the JSON members: names without a field are ignored, and
        // fields without a JSON member keep what the constructor gave them.
        for (const auto& [name, field] : members->setters)
        {
            Object* member = nullptr;
            if (object->TryGetValue(sr::Str(name.c_str()), member))
                WriteField(instance, field, FromJson(member, field->type.GetClass()));
        }
        return instance;
    }
    if (auto* array = sr::As<BackendJsonArray>(value))
    {
        if (type->rank == 1 && type->elementClass != nullptr)
        {
            sr::Class* element = type->elementClass;
            const int32_t count = array->get_Count();
            System::Array* result = sr::NewArrayOfClass(element, static_cast<uintptr_t>(count));
            const uint32_t size = element->ArrayElementSize();
            // The elements start 32 bytes into the array object, behind its header.
            char* data = reinterpret_cast<char*>(result) + 32;
            for (int32_t i = 0; i < count; ++i)
            {
                Object* item = FromJson(array->get_Item(i), element);
                void* at = data + size_t(i) * size;
                if (element->valueType)
                {
                    // An element that gives null or another type is skipped and stays zero: [1,
                    // null, 3] as an int32 array gives 1, 0, 3.
                    if (item != nullptr && item->GetClass() == element)
                        std::memcpy(at, reinterpret_cast<char*>(item) + 16, size);
                }
                else
                {
                    if (item != nullptr && !sr::IsInstanceOf(item, element))
                        sr::Raise<System::ArgumentException>("The value does not fit the array's element type.");
                    *static_cast<Object**>(at) = item;
                }
            }
            return result;
        }
        if (IsGeneric(type, "List`1") && type->genericArguments.size() == 1)
        {
            sr::Class* element = type->genericArguments[0];
            Object* list = NewInstance(type);
            for (int32_t i = 0; i < array->get_Count(); ++i)
            {
                Object* item = FromJson(array->get_Item(i), element);
                // Adding a fresh box where the element did not convert keeps the positions equal
                // to those in the JSON array.
                if (element->valueType && (item == nullptr || item->GetClass() != element))
                    item = sr::NewObject(element);
                void* args[1] = {ArgumentOf(item, element)};
                InvokeOne(list, "Add", 1, args);
            }
            return list;
        }
        return nullptr;
    }
    return nullptr;
}

// ---- Model strategy ----

Object* BackendModelStrategy::FromJson(Object* value, sr::Class* type)
{
    if (type == nullptr)
        sr::Raise(sr::NewArgumentNullException("type"));
    // Text for enumerations, dates and time spans is tried here first, because the base raises on
    // enumeration names and knows fewer kinds.
    if (auto* text = sr::As<String>(value))
    {
        if (type->isEnum)
        {
            const std::string name = Utf8(text);
            // A name wins over a number. The literal field's static address holds the member's
            // value, which is boxed under the enumeration's class. Text such as "7" matches no
            // name and is then read as a number.
            if (const sr::Field* field = FindEnumName(type, name))
                return sr::BoxValue(type, field->staticAddress);
            double number;
            if (ParseDouble(text, number))
                return EnumOfNumber(type, sr::Box(number));
            sr::Raise<System::ArgumentException>(("No member " + name + " in " + type->FullName()).c_str());
        }
        if (type == sr::ClassOf<System::DateTime>())
        {
            System::DateTime date;
            // On failure control falls through to the base, which tries its own three patterns and
            // raises FormatException for non-empty text that matches none.
            if (BackendUtil::TryParseAny(text, date))
                return sr::Box(date);
        }
        if (type == sr::ClassOf<System::TimeSpan>())
        {
            double seconds;
            if (ParseDouble(text, seconds))
                return TimeSpanOfSeconds(seconds);
        }
    }
    // The writer gives a time span as a number of seconds: it reads back.
    if (type == sr::ClassOf<System::TimeSpan>() && value != nullptr &&
        (value->GetClass() == sr::ClassOf<double>() || value->GetClass() == sr::ClassOf<uint64_t>() ||
         value->GetClass() == sr::ClassOf<int64_t>()))
        return TimeSpanOfSeconds(sr::Unbox<double>(ConvertNumber(value, sr::ClassOf<double>())));
    // Everything else takes the base's rules. The base calls FromJson virtually for nested values,
    // so members and elements pass through this method again.
    return BackendReflectionStrategy::FromJson(value, type);
}

// Adds the model's forms ahead of the base, which would write enumerations as numbers and dates in
// its own pattern. Guids and null are left to the base.
bool BackendModelStrategy::TryKnownToJson(Object* value, sr::Out<Object*> jsonValue)
{
    if (value != nullptr)
    {
        sr::Class* klass = value->GetClass();
        if (klass->isEnum)
        {
            jsonValue = value->ToString();
            return true;
        }
        if (klass == sr::ClassOf<System::DateTime>())
        {
            // The date goes to FormatDate as it is, without the change to universal time that the
            // base makes first.
            jsonValue = BackendUtil::FormatDate(sr::Unbox<System::DateTime>(value), BackendUtil::DateFormat(2));
            return true;
        }
        if (klass == sr::ClassOf<System::TimeSpan>())
        {
            // A tick is 100 nanoseconds, so 15000000 ticks give 1.5 seconds. Reading back rounds
            // to whole milliseconds, so a finer part does not survive the round trip.
            jsonValue = sr::Box(static_cast<double>(sr::Unbox<System::TimeSpan>(value).get_Ticks()) * 1e-7);
            return true;
        }
    }
    return BackendReflectionStrategy::TryKnownToJson(value, jsonValue);
}
}
