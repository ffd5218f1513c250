#pragma once
// The type-coded value format of the realtime protocol: one type-code byte, then
// the value's bytes in a layout fixed per code, all numbers big-endian. Writes
// and reads values, parameter tables and the bodies of requests, responses and
// events on a ByteStream. Every reader is bounded: a number, text, array or
// table that would reach past the end of the stream, a negative or oversized
// length or count, an unknown code or nesting deeper than kMaxNestingDepth fails
// with a SerializerError and never reads past the buffer. An instance belongs to
// one transport peer; reading on one instance is for one thread at a time.
#include "Network/Realtime/Records/Records.h"
#include "Network/Realtime/Support/ByteStream.h"

#include <array>
#include <functional>
#include <shared_mutex>
#include <stdexcept>
#include <string>

namespace Realtime
{
// The general error of the serializer (bad input, a kind it can't write).
struct SerializerError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};
// Values beyond the format's limits: a text over 32767 bytes, an array over
// 32767 elements, an element kind with neither a code nor a registered type.
struct NotSupportedError : SerializerError
{
    using SerializerError::SerializerError;
};

namespace ValueTypeCode
{
constexpr uint8_t Unknown = 0x00;
constexpr uint8_t Null = '*';
constexpr uint8_t Dictionary = 'D';
constexpr uint8_t TextArray = 'a';
constexpr uint8_t Byte = 'b';
constexpr uint8_t Custom = 'c';
constexpr uint8_t Double = 'd';
constexpr uint8_t Event = 'e';
constexpr uint8_t Float = 'f';
constexpr uint8_t Table = 'h';
constexpr uint8_t Int32 = 'i';
constexpr uint8_t Int16 = 'k';
constexpr uint8_t Int64 = 'l';
constexpr uint8_t Int32Array = 'n';
constexpr uint8_t Bool = 'o';
constexpr uint8_t OpResponse = 'p';
constexpr uint8_t OpRequest = 'q';
constexpr uint8_t Text = 's';
constexpr uint8_t ByteArray = 'x';
constexpr uint8_t Array = 'y';
constexpr uint8_t ObjectArray = 'z';
}

// The code a value is written under (0 for a custom value, whose code is the registry's).
uint8_t CodeForType(const Value& value);
enum class ContainerSlot
{
    ArrayElement,
    DictionaryKey,
    DictionaryValue,
};
// Whether a typed array or dictionary may declare the code for its elements, keys or values.
bool ContainerTakesCode(ContainerSlot slot, uint8_t code);
// Whether a value is written under a declared code as the reader reads that code
// (a typed array of texts or integers under 'a' or 'n', a custom value under 'c').
bool ValueFitsCode(const Value& value, uint8_t code);
// Whether a code stands for a kind the reader knows (0 and '*' included).
bool IsKnownTypeCode(uint8_t code);

// Writes a custom value's payload at the stream's position and answers its length.
using CustomStreamEncoder = std::function<int16_t(ByteStream& stream, const std::any& value)>;
// Reads a payload of the given length and answers the value.
using CustomStreamDecoder = std::function<std::any(ByteStream& stream, int16_t length)>;
using CustomBytesEncoder = std::function<std::vector<uint8_t>(const std::any& value)>;
using CustomBytesDecoder = std::function<std::any(const std::vector<uint8_t>& bytes)>;

struct CustomTypeEntry
{
    uint8_t code = 0;
    std::type_index type = typeid(void);
    CustomStreamEncoder streamEncoder;
    CustomStreamDecoder streamDecoder;
    // Used only when the stream form is absent.
    CustomBytesEncoder bytesEncoder;
    CustomBytesDecoder bytesDecoder;
};

// Application value types under one-byte custom codes, process-wide; no removal.
class CustomTypeRegistry
{
public:
    static CustomTypeRegistry& Shared();

    // False (nothing changed) when the code or the type is taken.
    bool Register(std::type_index type, uint8_t code, CustomStreamEncoder encoder, CustomStreamDecoder decoder);
    template<class T>
    bool Register(uint8_t code, CustomStreamEncoder encoder, CustomStreamDecoder decoder)
    {
        return Register(std::type_index(typeid(T)), code, std::move(encoder), std::move(decoder));
    }
    bool FindByCode(uint8_t code, CustomTypeEntry* entry) const;
    bool FindByType(std::type_index type, CustomTypeEntry* entry) const;

private:
    mutable std::shared_mutex m_Lock;
    std::unordered_map<uint8_t, CustomTypeEntry> m_ByCode;
    std::unordered_map<std::type_index, uint8_t> m_ByType;
};

class ValueProtocol
{
public:
    virtual ~ValueProtocol() = default;

    virtual std::string ProtocolName() const = 0;
    virtual std::array<uint8_t, 2> VersionBytes() const = 0;
    virtual void WriteValue(ByteStream& stream, const Value& value, bool withCode) = 0;
    virtual void WriteInt16(ByteStream& stream, int16_t value, bool withCode) = 0;
    virtual void WriteText(ByteStream& stream, const std::string& text, bool withCode) = 0;
    virtual void WriteEventRecord(ByteStream& stream, const EventRecord& event, bool withCode) = 0;
    virtual void WriteOpRequest(ByteStream& stream, uint8_t opCode, const ParameterTable* params, bool withCode) = 0;
    virtual void WriteOpResponse(ByteStream& stream, const OpResponse& response, bool withCode) = 0;
    virtual Value ReadValue(ByteStream& stream, uint8_t typeCode) = 0;
    virtual int16_t ReadInt16(ByteStream& stream) = 0;
    virtual uint8_t ReadUInt8(ByteStream& stream) = 0;
    virtual EventRecord ReadEventRecord(ByteStream& stream) = 0;
    virtual OpRequest ReadOpRequest(ByteStream& stream) = 0;
    virtual OpResponse ReadOpResponse(ByteStream& stream) = 0;
    // The same into a record the caller keeps, whose parameter storage is used again.
    virtual void ReadOpRequestInto(ByteStream& stream, OpRequest& request) { request = ReadOpRequest(stream); }
    virtual void ReadOpResponseInto(ByteStream& stream, OpResponse& response) { response = ReadOpResponse(stream); }

    void WriteOpRequest(ByteStream& stream, const OpRequest& request, bool withCode)
    {
        WriteOpRequest(stream, request.OpCode, &request.Params, withCode);
    }
    // The typed value's bytes (with its code).
    std::vector<uint8_t> EncodeToBytes(const Value& value);
};

class TypeCodedSerializer final : public ValueProtocol
{
public:
    static constexpr int kMaxNestingDepth = 64;

    std::string ProtocolName() const override { return "GpBinaryV16"; }
    std::array<uint8_t, 2> VersionBytes() const override { return {1, 6}; }
    void WriteValue(ByteStream& stream, const Value& value, bool withCode) override;
    void WriteInt16(ByteStream& stream, int16_t value, bool withCode) override;
    void WriteText(ByteStream& stream, const std::string& text, bool withCode) override;
    void WriteEventRecord(ByteStream& stream, const EventRecord& event, bool withCode) override;
    void WriteOpRequest(ByteStream& stream, uint8_t opCode, const ParameterTable* params, bool withCode) override;
    using ValueProtocol::WriteOpRequest;
    void WriteOpResponse(ByteStream& stream, const OpResponse& response, bool withCode) override;
    Value ReadValue(ByteStream& stream, uint8_t typeCode) override;
    int16_t ReadInt16(ByteStream& stream) override;
    uint8_t ReadUInt8(ByteStream& stream) override;
    EventRecord ReadEventRecord(ByteStream& stream) override;
    OpRequest ReadOpRequest(ByteStream& stream) override;
    OpResponse ReadOpResponse(ByteStream& stream) override;
    void ReadOpRequestInto(ByteStream& stream, OpRequest& request) override;
    void ReadOpResponseInto(ByteStream& stream, OpResponse& response) override;

    void WriteParameterTable(ByteStream& stream, const ParameterTable* params);
    ParameterTable ReadParameterTable(ByteStream& stream);
    void ReadParameterTableInto(ByteStream& stream, ParameterTable& table);
    // A byte array's length and bytes, into the given buffer.
    Value ReadByteArray(ByteStream& stream, Value::Bytes&& buffer);

private:
    void WriteNested(ByteStream& stream, const Value& value, bool withCode);
    void WriteArray(ByteStream& stream, const ArrayValue& array, bool withCode);
    void WriteTypedArray(ByteStream& stream, const ArrayValue& array);
    void WriteElement(ByteStream& stream, const Value& element, uint8_t elementCode);
    void WriteTable(ByteStream& stream, const KeyValueTable& table);
    void WriteDictionaryHeader(ByteStream& stream, uint8_t keyCode, uint8_t valueCode);
    void WriteDictionaryEntries(ByteStream& stream, const KeyValueTable& entries, uint8_t keyCode, uint8_t valueCode);
    void WriteCustomPayload(ByteStream& stream, const CustomTypeEntry& entry, const CustomValue& value);
    void WriteCustomValue(ByteStream& stream, const CustomValue& value, bool withCode);

    Value ReadNested(ByteStream& stream, uint8_t code);
    Value ReadTyped(ByteStream& stream);
    Value ReadTypedArray(ByteStream& stream);
    Value ReadCustomValue(ByteStream& stream, uint8_t customCode);
    // A key, value or element under its container's declared code.
    Value ReadElement(ByteStream& stream, uint8_t code);
    Value ReadText(ByteStream& stream);
    int32_t ReadInt32(ByteStream& stream);
    KeyValueTable ReadDictionaryEntries(ByteStream& stream, uint8_t keyCode, uint8_t valueCode, bool anyKind);

    int m_Depth = 0;
    friend struct NestingGuard;
};

// Big-endian helpers on a byte array; the offset moves on. std::out_of_range past the end.
void WriteInt16At(uint8_t* buffer, size_t size, int16_t value, size_t& offset);
void WriteInt32At(uint8_t* buffer, size_t size, int32_t value, size_t& offset);
void WriteFloatAt(uint8_t* buffer, size_t size, float value, size_t& offset);
int16_t ReadInt16At(const uint8_t* buffer, size_t size, size_t& offset);
int32_t ReadInt32At(const uint8_t* buffer, size_t size, size_t& offset);
float ReadFloatAt(const uint8_t* buffer, size_t size, size_t& offset);
}
