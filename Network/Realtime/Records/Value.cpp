#include "Network/Realtime/Records/Value.h"

#include "Network/Realtime/Records/Records.h"
#include "Network/Realtime/Support/SupportRoutines.h"

#include <cstring>
#include <functional>
#include <sstream>

namespace Realtime
{
Value::Value(std::shared_ptr<ArrayValue> v) : m_Storage(std::move(v)) { if (!Get<std::shared_ptr<ArrayValue>>()) m_Storage = std::monostate{}; }
Value::Value(std::shared_ptr<KeyValueTable> v) : m_Storage(std::move(v)) { if (!Get<std::shared_ptr<KeyValueTable>>()) m_Storage = std::monostate{}; }
Value::Value(std::shared_ptr<DictionaryValue> v) : m_Storage(std::move(v)) { if (!Get<std::shared_ptr<DictionaryValue>>()) m_Storage = std::monostate{}; }
Value::Value(std::shared_ptr<OpRequest> v) : m_Storage(std::move(v)) { if (!Get<std::shared_ptr<OpRequest>>()) m_Storage = std::monostate{}; }
Value::Value(std::shared_ptr<OpResponse> v) : m_Storage(std::move(v)) { if (!Get<std::shared_ptr<OpResponse>>()) m_Storage = std::monostate{}; }
Value::Value(std::shared_ptr<EventRecord> v) : m_Storage(std::move(v)) { if (!Get<std::shared_ptr<EventRecord>>()) m_Storage = std::monostate{}; }
Value::Value(std::shared_ptr<CustomValue> v) : m_Storage(std::move(v)) { if (!Get<std::shared_ptr<CustomValue>>()) m_Storage = std::monostate{}; }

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
    }
    return "?";
}

bool Value::operator==(const Value& other) const
{
    // Same alternative and equal contents; shared kinds compare by identity.
    return m_Storage == other.m_Storage;
}

size_t Value::Hash() const
{
    const size_t kind = static_cast<size_t>(Kind()) * 0x9E3779B97F4A7C15ull;
    return std::visit(
        [kind](const auto& v) -> size_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return kind;
            else if constexpr (std::is_same_v<T, Value::Bytes>)
                return kind ^ std::hash<std::string_view>()(
                    std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
            else
                return kind ^ std::hash<T>()(v);
        },
        m_Storage);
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
        case ValueKind::Float: out << Get<float>(); return out.str();
        case ValueKind::Double: out << Get<double>(); return out.str();
        case ValueKind::Text: return Get<std::string>();
        case ValueKind::Bytes: return "byte[" + std::to_string(Get<Bytes>().size()) + "]";
        case ValueKind::Array:
        {
            const ArrayValue& array = *Get<std::shared_ptr<ArrayValue>>();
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
        case ValueKind::Custom: return std::string("custom ") + Get<std::shared_ptr<CustomValue>>()->value.type().name();
    }
    return {};
}

std::shared_ptr<ArrayValue> ArrayValue::Of(uint8_t elementCode, std::vector<Value> items)
{
    auto array = std::make_shared<ArrayValue>();
    array->elementCode = elementCode;
    array->items = std::move(items);
    return array;
}
}
