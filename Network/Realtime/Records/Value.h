#pragma once
// A dynamically typed value of the realtime protocol, as it lives on the socket
// threads: one of the kinds of the type-code table, with 8-, 16-, 32- and 64-bit
// integers kept apart. Scalars, texts and byte arrays are held by value; arrays,
// tables, dictionaries, records and custom values are shared references, so a
// key made of one of them is found only through the same object, while texts
// and byte arrays compare by content. Two values are equal only when their
// kinds are equal too: an 8-bit 1 and a 32-bit 1 are different keys.
#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <typeindex>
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

// An application type registered under a custom code (CustomTypeRegistry).
struct CustomValue
{
    std::any value;
    std::type_index Type() const { return std::type_index(value.type()); }
};

// The order matches the alternatives of Value::Storage.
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
};

const char* ValueKindName(ValueKind kind);

class Value
{
public:
    using Bytes = std::vector<uint8_t>;
    using Storage = std::variant<std::monostate, bool, uint8_t, int16_t, int32_t, int64_t, float, double, std::string, Bytes,
        std::shared_ptr<ArrayValue>, std::shared_ptr<KeyValueTable>, std::shared_ptr<DictionaryValue>,
        std::shared_ptr<OpRequest>, std::shared_ptr<OpResponse>, std::shared_ptr<EventRecord>, std::shared_ptr<CustomValue>>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool v) : m_Storage(v) {}
    Value(uint8_t v) : m_Storage(v) {}
    Value(int16_t v) : m_Storage(v) {}
    Value(int32_t v) : m_Storage(v) {}
    Value(int64_t v) : m_Storage(v) {}
    Value(float v) : m_Storage(v) {}
    Value(double v) : m_Storage(v) {}
    Value(std::string v) : m_Storage(std::move(v)) {}
    Value(const char* v) : m_Storage(std::string(v)) {}
    Value(Bytes v) : m_Storage(std::move(v)) {}
    Value(std::shared_ptr<ArrayValue> v);
    Value(std::shared_ptr<KeyValueTable> v);
    Value(std::shared_ptr<DictionaryValue> v);
    Value(std::shared_ptr<OpRequest> v);
    Value(std::shared_ptr<OpResponse> v);
    Value(std::shared_ptr<EventRecord> v);
    Value(std::shared_ptr<CustomValue> v);

    template<class T>
    static Value Custom(T value)
    {
        auto custom = std::make_shared<CustomValue>();
        custom->value = std::move(value);
        return Value(std::move(custom));
    }

    ValueKind Kind() const { return static_cast<ValueKind>(m_Storage.index()); }
    bool IsNull() const { return Kind() == ValueKind::Null; }

    // The value as T; a std::bad_variant_access when the kind differs.
    template<class T>
    const T& Get() const { return std::get<T>(m_Storage); }
    template<class T>
    T& Get() { return std::get<T>(m_Storage); }
    template<class T>
    const T* TryGet() const { return std::get_if<T>(&m_Storage); }

    const Storage& GetStorage() const { return m_Storage; }

    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }
    size_t Hash() const;

    // The value's own text form (tables and records as their dumps).
    std::string ToText() const;

private:
    Storage m_Storage;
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
    uint8_t elementCode = 0;
    uint8_t keyCode = 0;
    uint8_t valueCode = 0;
    uint8_t customCode = 0;
    std::vector<Value> items;

    static std::shared_ptr<ArrayValue> Of(uint8_t elementCode, std::vector<Value> items = {});
};
}
