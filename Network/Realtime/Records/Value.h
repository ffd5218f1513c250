#pragma once
// A dynamically typed value of the realtime protocol, as it lives on the socket
// threads: one of the kinds of the type-code table, with 8-, 16-, 32- and 64-bit
// integers kept apart. Scalars, texts and byte arrays are held by value; arrays,
// tables, dictionaries, records and custom values are shared references, so a
// key made of one of them is found only through the same object, while texts
// and byte arrays compare by content. Two values are equal only when their
// kinds are equal too: an 8-bit 1 and a 32-bit 1 are different keys.
#include "Network/Realtime/Support/BlockPool.h"

#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <typeindex>
#include <type_traits>
#include <variant>
#include <vector>

namespace Realtime
{
class KeyValueTable;
struct ArrayValue;
struct DictionaryValue;
struct OpRequest;
struct OpResponse;
struct EventRecord;
struct EncodedValue;

// An application type registered under a custom code (CustomTypeRegistry).
struct CustomValue
{
    std::any value;
    std::type_index Type() const { return std::type_index(value.type()); }
};

// A byte array value. One is read from the wire, handed on and dropped per message: its
// bytes come from the per-thread pools. It converts to and from a plain byte vector for
// the code (keys, ciphers, game events) that takes one.
class PooledBytes : public std::vector<uint8_t, SizeClassAllocator<uint8_t>>
{
public:
    using Base = std::vector<uint8_t, SizeClassAllocator<uint8_t>>;
    using Base::Base;
    PooledBytes() = default;
    PooledBytes(const std::vector<uint8_t>& bytes) : Base(bytes.begin(), bytes.end()) {}
    operator std::vector<uint8_t>() const { return std::vector<uint8_t>(begin(), end()); }
};

enum class ValueKind : uint8_t
{
    Null,
    Bool,
    Byte,
    Int16,
    Int32,
    Int64,
    Float,
    Double,
    Text,
    Bytes,
    Array,
    Table,
    Dictionary,
    OpRequest,
    OpResponse,
    Event,
    Custom,
    Encoded,
};

const char* ValueKindName(ValueKind kind);

class Value
{
public:
    using Bytes = PooledBytes;

    Value() noexcept {}
    Value(std::nullptr_t) noexcept {}
    Value(bool v) noexcept : m_Kind(ValueKind::Bool) { m_Bool = v; }
    Value(uint8_t v) noexcept : m_Kind(ValueKind::Byte) { m_Byte = v; }
    Value(int16_t v) noexcept : m_Kind(ValueKind::Int16) { m_Int16 = v; }
    Value(int32_t v) noexcept : m_Kind(ValueKind::Int32) { m_Int32 = v; }
    Value(int64_t v) noexcept : m_Kind(ValueKind::Int64) { m_Int64 = v; }
    Value(float v) noexcept : m_Kind(ValueKind::Float) { m_Float = v; }
    Value(double v) noexcept : m_Kind(ValueKind::Double) { m_Double = v; }
    Value(std::string v) : m_Kind(ValueKind::Text) { new (&m_Text) std::string(std::move(v)); }
    Value(const char* v) : m_Kind(ValueKind::Text) { new (&m_Text) std::string(v); }
    Value(Bytes v) : m_Kind(ValueKind::Bytes) { new (&m_Bytes) Bytes(std::move(v)); }
    Value(const std::vector<uint8_t>& v) : m_Kind(ValueKind::Bytes) { new (&m_Bytes) Bytes(v); }
    // A null pointer makes a null value.
    Value(std::shared_ptr<ArrayValue> v) noexcept { Share(ValueKind::Array, m_Array, std::move(v)); }
    Value(std::shared_ptr<KeyValueTable> v) noexcept { Share(ValueKind::Table, m_Table, std::move(v)); }
    Value(std::shared_ptr<DictionaryValue> v) noexcept { Share(ValueKind::Dictionary, m_Dictionary, std::move(v)); }
    Value(std::shared_ptr<OpRequest> v) noexcept { Share(ValueKind::OpRequest, m_Request, std::move(v)); }
    Value(std::shared_ptr<OpResponse> v) noexcept { Share(ValueKind::OpResponse, m_Response, std::move(v)); }
    Value(std::shared_ptr<EventRecord> v) noexcept { Share(ValueKind::Event, m_Event, std::move(v)); }
    Value(std::shared_ptr<CustomValue> v) noexcept { Share(ValueKind::Custom, m_Custom, std::move(v)); }
    Value(std::shared_ptr<EncodedValue> v) noexcept { Share(ValueKind::Encoded, m_Encoded, std::move(v)); }

    Value(const Value& other) { CopyFrom(other); }
    Value(Value&& other) noexcept { MoveFrom(other); }
    Value& operator=(const Value& other)
    {
        if (this != &other)
        {
            Value copy(other);
            Destroy();
            MoveFrom(copy);
        }
        return *this;
    }
    Value& operator=(Value&& other) noexcept
    {
        if (this != &other)
        {
            Destroy();
            MoveFrom(other);
        }
        return *this;
    }
    ~Value() { Destroy(); }

    template<class T>
    static Value Custom(T value)
    {
        auto custom = std::make_shared<CustomValue>();
        custom->value = std::move(value);
        return Value(std::move(custom));
    }

    // A text made straight from bytes (a reader): no temporary string is moved in.
    static Value FromText(const char* data, size_t size)
    {
        Value value;
        new (&value.m_Text) std::string(data, size);
        value.m_Kind = ValueKind::Text;
        return value;
    }

    ValueKind Kind() const { return m_Kind; }
    bool IsNull() const { return m_Kind == ValueKind::Null; }

    // The value as T; a std::bad_variant_access when the kind differs.
    template<class T>
    const T& Get() const
    {
        if (m_Kind != KindOf<T>())
            throw std::bad_variant_access();
        return *const_cast<Value*>(this)->Slot<T>();
    }
    template<class T>
    T& Get()
    {
        if (m_Kind != KindOf<T>())
            throw std::bad_variant_access();
        return *Slot<T>();
    }
    template<class T>
    const T* TryGet() const
    {
        return m_Kind == KindOf<T>() ? const_cast<Value*>(this)->Slot<T>() : nullptr;
    }

    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }
    size_t Hash() const;

    // The value's own text form (tables and records as their dumps).
    std::string ToText() const;

private:
    // Kinds up to Double hold no resources: they are copied and dropped as bits.
    static constexpr bool IsPlain(ValueKind kind) { return kind <= ValueKind::Double; }

    template<class T>
    static constexpr ValueKind KindOf()
    {
        if constexpr (std::is_same_v<T, bool>) return ValueKind::Bool;
        else if constexpr (std::is_same_v<T, uint8_t>) return ValueKind::Byte;
        else if constexpr (std::is_same_v<T, int16_t>) return ValueKind::Int16;
        else if constexpr (std::is_same_v<T, int32_t>) return ValueKind::Int32;
        else if constexpr (std::is_same_v<T, int64_t>) return ValueKind::Int64;
        else if constexpr (std::is_same_v<T, float>) return ValueKind::Float;
        else if constexpr (std::is_same_v<T, double>) return ValueKind::Double;
        else if constexpr (std::is_same_v<T, std::string>) return ValueKind::Text;
        else if constexpr (std::is_same_v<T, Bytes>) return ValueKind::Bytes;
        else if constexpr (std::is_same_v<T, std::shared_ptr<ArrayValue>>) return ValueKind::Array;
        else if constexpr (std::is_same_v<T, std::shared_ptr<KeyValueTable>>) return ValueKind::Table;
        else if constexpr (std::is_same_v<T, std::shared_ptr<DictionaryValue>>) return ValueKind::Dictionary;
        else if constexpr (std::is_same_v<T, std::shared_ptr<OpRequest>>) return ValueKind::OpRequest;
        else if constexpr (std::is_same_v<T, std::shared_ptr<OpResponse>>) return ValueKind::OpResponse;
        else if constexpr (std::is_same_v<T, std::shared_ptr<EventRecord>>) return ValueKind::Event;
        else if constexpr (std::is_same_v<T, std::shared_ptr<EncodedValue>>) return ValueKind::Encoded;
        else
        {
            static_assert(std::is_same_v<T, std::shared_ptr<CustomValue>>, "not a kind of value");
            return ValueKind::Custom;
        }
    }

    template<class T>
    T* Slot()
    {
        if constexpr (std::is_same_v<T, bool>) return &m_Bool;
        else if constexpr (std::is_same_v<T, uint8_t>) return &m_Byte;
        else if constexpr (std::is_same_v<T, int16_t>) return &m_Int16;
        else if constexpr (std::is_same_v<T, int32_t>) return &m_Int32;
        else if constexpr (std::is_same_v<T, int64_t>) return &m_Int64;
        else if constexpr (std::is_same_v<T, float>) return &m_Float;
        else if constexpr (std::is_same_v<T, double>) return &m_Double;
        else if constexpr (std::is_same_v<T, std::string>) return &m_Text;
        else if constexpr (std::is_same_v<T, Bytes>) return &m_Bytes;
        else if constexpr (std::is_same_v<T, std::shared_ptr<ArrayValue>>) return &m_Array;
        else if constexpr (std::is_same_v<T, std::shared_ptr<KeyValueTable>>) return &m_Table;
        else if constexpr (std::is_same_v<T, std::shared_ptr<DictionaryValue>>) return &m_Dictionary;
        else if constexpr (std::is_same_v<T, std::shared_ptr<OpRequest>>) return &m_Request;
        else if constexpr (std::is_same_v<T, std::shared_ptr<OpResponse>>) return &m_Response;
        else if constexpr (std::is_same_v<T, std::shared_ptr<EventRecord>>) return &m_Event;
        else if constexpr (std::is_same_v<T, std::shared_ptr<EncodedValue>>) return &m_Encoded;
        else return &m_Custom;
    }

    template<class T>
    void Share(ValueKind kind, std::shared_ptr<T>& slot, std::shared_ptr<T>&& pointer) noexcept
    {
        if (!pointer)
            return;
        new (&slot) std::shared_ptr<T>(std::move(pointer));
        m_Kind = kind;
    }

    void Destroy() noexcept
    {
        if (!IsPlain(m_Kind))
            DestroyHeld();
        m_Kind = ValueKind::Null;
    }
    void CopyFrom(const Value& other)
    {
        if (IsPlain(other.m_Kind))
        {
            m_Bits = other.m_Bits;
            m_Kind = other.m_Kind;
            return;
        }
        CopyHeld(other);
    }
    void MoveFrom(Value& other) noexcept
    {
        if (IsPlain(other.m_Kind))
        {
            m_Bits = other.m_Bits;
            m_Kind = other.m_Kind;
            return;
        }
        MoveHeld(other);
    }
    void DestroyHeld() noexcept;
    void CopyHeld(const Value& other);
    // Inline: a value read from the wire is moved on its way into a table.
    void MoveHeld(Value& other) noexcept
    {
        switch (other.m_Kind)
        {
            case ValueKind::Text: new (&m_Text) std::string(std::move(other.m_Text)); break;
            case ValueKind::Bytes: new (&m_Bytes) Bytes(std::move(other.m_Bytes)); break;
            case ValueKind::Array: new (&m_Array) std::shared_ptr<ArrayValue>(std::move(other.m_Array)); break;
            case ValueKind::Table: new (&m_Table) std::shared_ptr<KeyValueTable>(std::move(other.m_Table)); break;
            case ValueKind::Dictionary: new (&m_Dictionary) std::shared_ptr<DictionaryValue>(std::move(other.m_Dictionary)); break;
            case ValueKind::OpRequest: new (&m_Request) std::shared_ptr<OpRequest>(std::move(other.m_Request)); break;
            case ValueKind::OpResponse: new (&m_Response) std::shared_ptr<OpResponse>(std::move(other.m_Response)); break;
            case ValueKind::Event: new (&m_Event) std::shared_ptr<EventRecord>(std::move(other.m_Event)); break;
            case ValueKind::Custom: new (&m_Custom) std::shared_ptr<CustomValue>(std::move(other.m_Custom)); break;
            case ValueKind::Encoded: new (&m_Encoded) std::shared_ptr<EncodedValue>(std::move(other.m_Encoded)); break;
            default: break;
        }
        m_Kind = other.m_Kind;
        // What a move leaves behind owns nothing (an empty pointer, vector or text): the
        // source becomes null, so its end calls no destructor.
        other.m_Kind = ValueKind::Null;
    }

    ValueKind m_Kind = ValueKind::Null;
    union
    {
        uint64_t m_Bits = 0;
        bool m_Bool;
        uint8_t m_Byte;
        int16_t m_Int16;
        int32_t m_Int32;
        int64_t m_Int64;
        float m_Float;
        double m_Double;
        std::string m_Text;
        Bytes m_Bytes;
        std::shared_ptr<ArrayValue> m_Array;
        std::shared_ptr<KeyValueTable> m_Table;
        std::shared_ptr<DictionaryValue> m_Dictionary;
        std::shared_ptr<OpRequest> m_Request;
        std::shared_ptr<OpResponse> m_Response;
        std::shared_ptr<EventRecord> m_Event;
        std::shared_ptr<CustomValue> m_Custom;
        std::shared_ptr<EncodedValue> m_Encoded;
    };
};

// Converts to the value `make` answers, so that a container's emplace builds that value in
// its own slot (a reader's value is made in place instead of moved in).
template <class Make>
struct MadeValue
{
    Make& make;
    operator Value() const { return make(); }
};

// A value already in the type-coded format, its type code first: writers copy the
// bytes as they are (a sender that builds a large value straight in the format).
// Readers never make one.
struct EncodedValue
{
    std::vector<uint8_t> bytes;
};

struct ValueHash
{
    size_t operator()(const Value& value) const { return value.Hash(); }
};

// An array of one element kind (written 'y'), or of values of any kind (element
// code 0, written 'z'). The element code is a type code of the protocol; for
// dictionaries the key and value codes of the element type, for custom elements
// the custom code.
struct ArrayValue
{
    // Arrays read from the wire are made and dropped per message: their elements come
    // from the per-thread pools.
    using Items = std::vector<Value, SizeClassAllocator<Value>>;

    uint8_t elementCode = 0;
    uint8_t keyCode = 0;
    uint8_t valueCode = 0;
    uint8_t customCode = 0;
    Items items;

    static std::shared_ptr<ArrayValue> Of(uint8_t elementCode, Items items = {});
    static std::shared_ptr<ArrayValue> Of(uint8_t elementCode, const std::vector<Value>& items);
    static std::shared_ptr<ArrayValue> Of(uint8_t elementCode, std::initializer_list<Value> items)
    {
        return Of(elementCode, Items(items));
    }
};
}
