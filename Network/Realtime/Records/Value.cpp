/*
 * Carries out the operations of Value that depend on its kind: ending and copying what the union
 * holds, equality, hashing and the text form. m_Kind tells which union member is live, so the
 * methods switch on it before touching one. Destroying, copying and comparing are generated from
 * the held-kinds macro; a new held kind belongs there as well as in Hash, ToText and the header's
 * MoveHeld. Equality and Hash serve KeyValueTable's index together and have to agree: equal values
 * must hash alike.
 */
#include "Network/Realtime/Records/Value.h"

#include "Network/Realtime/Records/Records.h"
#include "Network/Realtime/Support/BlockPool.h"
#include "Network/Realtime/Support/SupportRoutines.h"

#include <cstring>
#include <functional>
#include <sstream>

namespace Realtime
{
// The kinds that hold a text, bytes or a shared object: one case each.
#define SEDGE_VALUE_HELD_KINDS(X) \
    X(Text, m_Text, std::string) \
    X(Bytes, m_Bytes, Bytes) \
    X(Array, m_Array, std::shared_ptr<ArrayValue>) \
    X(Table, m_Table, std::shared_ptr<KeyValueTable>) \
    X(Dictionary, m_Dictionary, std::shared_ptr<DictionaryValue>) \
    X(OpRequest, m_Request, std::shared_ptr<OpRequest>) \
    X(OpResponse, m_Response, std::shared_ptr<OpResponse>) \
    X(Event, m_Event, std::shared_ptr<EventRecord>) \
    X(Custom, m_Custom, std::shared_ptr<CustomValue>) \
    X(Encoded, m_Encoded, std::shared_ptr<EncodedValue>)

// A union runs no destructor by itself, so the live member is ended by hand. m_Kind is left as it
// was; Destroy sets it to Null afterwards, which keeps the member from being ended twice.
void Value::DestroyHeld() noexcept
{
    using std::string;
    switch (m_Kind)
    {
// The alias gives the explicit destructor call one plain name, whatever type the row lists.
#define SEDGE_DESTROY(kind, member, type) \
    case ValueKind::kind: \
    { \
        using Held = type; \
        member.~Held(); \
        break; \
    }
        SEDGE_VALUE_HELD_KINDS(SEDGE_DESTROY)
#undef SEDGE_DESTROY
        default: break;
    }
}

// Expects no live member in this value, since placement new builds over the storage without ending
// what was there. Texts and byte arrays are duplicated; shared kinds only gain a reference.
void Value::CopyHeld(const Value& other)
{
    switch (other.m_Kind)
    {
#define SEDGE_COPY(kind, member, type) \
    case ValueKind::kind: new (&member) type(other.member); break;
        SEDGE_VALUE_HELD_KINDS(SEDGE_COPY)
#undef SEDGE_COPY
        default: break;
    }
    // Set last: if a copy throws for lack of memory, the kind doesn't yet claim a member that was
    // never built.
    m_Kind = other.m_Kind;
}

const char* ValueKindName(ValueKind kind)
{
    switch (kind)
    {
        case ValueKind::Null: return "null";
        case ValueKind::Bool: return "bool";
        case ValueKind::Byte: return "byte";
        case ValueKind::Int16: return "int16";
        case ValueKind::Int32: return "int32";
        case ValueKind::Int64: return "int64";
        case ValueKind::Float: return "float";
        case ValueKind::Double: return "double";
        case ValueKind::Text: return "text";
        case ValueKind::Bytes: return "bytes";
        case ValueKind::Array: return "array";
        case ValueKind::Table: return "table";
        case ValueKind::Dictionary: return "dictionary";
        case ValueKind::OpRequest: return "request";
        case ValueKind::OpResponse: return "response";
        case ValueKind::Event: return "event";
        case ValueKind::Custom: return "custom";
        case ValueKind::Encoded: return "encoded";
    }
    // Reached only by a number outside the enum, as the switch covers its named kinds.
    return "?";
}

bool Value::operator==(const Value& other) const
{
    // Same kind and equal contents; shared kinds compare by identity.
    if (m_Kind != other.m_Kind)
        return false;
    switch (m_Kind)
    {
        case ValueKind::Null: return true;
        case ValueKind::Bool: return m_Bool == other.m_Bool;
        case ValueKind::Byte: return m_Byte == other.m_Byte;
        case ValueKind::Int16: return m_Int16 == other.m_Int16;
        case ValueKind::Int32: return m_Int32 == other.m_Int32;
        case ValueKind::Int64: return m_Int64 == other.m_Int64;
        // A NaN equals a NaN of the same bits: as a key it is one key, not one per entry.
        case ValueKind::Float: return m_Float == other.m_Float || std::memcmp(&m_Float, &other.m_Float, sizeof(float)) == 0;
        // The first test makes 0.0 and -0.0 equal although their bits differ; the second lets a
        // NaN match only the same bits, so two NaNs with different payloads are two keys.
        case ValueKind::Double: return m_Double == other.m_Double || std::memcmp(&m_Double, &other.m_Double, sizeof(double)) == 0;
#define SEDGE_EQUAL(kind, member, type) \
    case ValueKind::kind: return member == other.member;
        SEDGE_VALUE_HELD_KINDS(SEDGE_EQUAL)
#undef SEDGE_EQUAL
    }
    return false;
}

// The kind sits in the top byte, so equal numbers of different kinds feed the hash differently:
// byte 1 gives 0x0200000000000001 and int32 1 gives 0x0400000000000001.
size_t Value::Hash() const
{
    // Keyed: the keys of a table come from peers, who must not be able to aim them at one bucket.
    const uint64_t kind = static_cast<uint64_t>(Kind()) << 56;
    switch (m_Kind)
    {
        case ValueKind::Null: return KeyedHash64(kind);
        case ValueKind::Bool: return KeyedHash64(kind ^ uint64_t(m_Bool));
        case ValueKind::Byte: return KeyedHash64(kind ^ uint64_t(m_Byte));
        // Made unsigned before widening: -1 becomes 0xFFFF, while sign extension would fill all 64
        // bits and flip the kind byte.
        case ValueKind::Int16: return KeyedHash64(kind ^ uint64_t(uint16_t(m_Int16)));
        case ValueKind::Int32: return KeyedHash64(kind ^ uint64_t(uint32_t(m_Int32)));
        // A 64-bit number reaches into the kind byte, so it is hashed once on its own before the
        // kind is mixed in.
        case ValueKind::Int64: return KeyedHash64(kind ^ KeyedHash64(uint64_t(m_Int64)));
        case ValueKind::Float:
        {
            // 0 and -0 are equal, so they hash alike; a NaN by its bits.
            const float value = m_Float == 0.0f ? 0.0f : m_Float;
            uint32_t bits = 0;
            std::memcpy(&bits, &value, sizeof(bits));
            return KeyedHash64(kind ^ bits);
        }
        case ValueKind::Double:
        {
            const double value = m_Double == 0.0 ? 0.0 : m_Double;
            uint64_t bits = 0;
            std::memcpy(&bits, &value, sizeof(bits));
            return KeyedHash64(kind ^ KeyedHash64(bits));
        }
        case ValueKind::Text: return KeyedHash64(kind ^ KeyedHash(m_Text.data(), m_Text.size()));
        case ValueKind::Bytes: return KeyedHash64(kind ^ KeyedHash(m_Bytes.data(), m_Bytes.size()));
        // Shared kinds hash the pointer, to match their equality by identity. Changing the
        // object's contents therefore doesn't lose an entry it is the key of.
        case ValueKind::Array: return kind ^ std::hash<std::shared_ptr<ArrayValue>>()(m_Array);
        case ValueKind::Table: return kind ^ std::hash<std::shared_ptr<KeyValueTable>>()(m_Table);
        case ValueKind::Dictionary: return kind ^ std::hash<std::shared_ptr<DictionaryValue>>()(m_Dictionary);
        case ValueKind::OpRequest: return kind ^ std::hash<std::shared_ptr<OpRequest>>()(m_Request);
        case ValueKind::OpResponse: return kind ^ std::hash<std::shared_ptr<OpResponse>>()(m_Response);
        case ValueKind::Event: return kind ^ std::hash<std::shared_ptr<EventRecord>>()(m_Event);
        case ValueKind::Custom: return kind ^ std::hash<std::shared_ptr<CustomValue>>()(m_Custom);
        case ValueKind::Encoded: return kind ^ std::hash<std::shared_ptr<EncodedValue>>()(m_Encoded);
    }
    return kind;
}

std::string Value::ToText() const
{
    std::ostringstream out;
    switch (Kind())
    {
        case ValueKind::Null: return "null";
        case ValueKind::Bool: return Get<bool>() ? "True" : "False";
        case ValueKind::Byte: return std::to_string(Get<uint8_t>());
        case ValueKind::Int16: return std::to_string(Get<int16_t>());
        case ValueKind::Int32: return std::to_string(Get<int32_t>());
        case ValueKind::Int64: return std::to_string(Get<int64_t>());
        // A stream prints six significant digits by default, so the text may lose precision:
        // 1234567.0f comes out as 1.23457e+06.
        case ValueKind::Float: out << Get<float>(); return out.str();
        case ValueKind::Double: out << Get<double>(); return out.str();
        case ValueKind::Text: return Get<std::string>();
        case ValueKind::Bytes: return "byte[" + std::to_string(Get<Bytes>().size()) + "]";
        case ValueKind::Array:
        {
            // Dereferenced without a test because constructing a Value from a null pointer makes a
            // null value, not one of kind Array.
            const ArrayValue& array = *Get<std::shared_ptr<ArrayValue>>();
            // Only an array declared with the text code lists its items, as in "{a, b}"; another
            // array of three items prints as "array[3]".
            if (array.elementCode == 's')
            {
                out << "{";
                for (size_t i = 0; i < array.items.size(); ++i)
                    out << (i ? ", " : "") << array.items[i].ToText();
                out << "}";
                return out.str();
            }
            out << ValueKindName(Kind()) << "[" << array.items.size() << "]";
            return out.str();
        }
        case ValueKind::Table: return FormatTable(Get<std::shared_ptr<KeyValueTable>>().get(), true);
        case ValueKind::Dictionary: return FormatTable(&Get<std::shared_ptr<DictionaryValue>>()->entries, true);
        case ValueKind::OpRequest: return "OperationRequest " + std::to_string(Get<std::shared_ptr<OpRequest>>()->OpCode);
        case ValueKind::OpResponse: return Get<std::shared_ptr<OpResponse>>()->ToText();
        case ValueKind::Event: return Get<std::shared_ptr<EventRecord>>()->ToText();
        // The name comes from std::type_info and differs between compilers, so it is fit for
        // reading, not for comparing.
        case ValueKind::Custom: return std::string("custom ") + Get<std::shared_ptr<CustomValue>>()->value.type().name();
        case ValueKind::Encoded: return "encoded[" + std::to_string(Get<std::shared_ptr<EncodedValue>>()->bytes.size()) + "]";
    }
    return {};
}

// Sets the element code alone: keyCode, valueCode and customCode stay 0, and a caller making an
// array of dictionaries or custom values fills them in. Items aren't checked against the code.
std::shared_ptr<ArrayValue> ArrayValue::Of(uint8_t elementCode, Items items)
{
    auto array = MakePooledShared<ArrayValue>();
    array->elementCode = elementCode;
    array->items = std::move(items);
    return array;
}

std::shared_ptr<ArrayValue> ArrayValue::Of(uint8_t elementCode, const std::vector<Value>& items)
{
    // The two vector types differ in allocator, so the storage can't be handed over and the
    // elements are copied one by one.
    return Of(elementCode, Items(items.begin(), items.end()));
}
}
