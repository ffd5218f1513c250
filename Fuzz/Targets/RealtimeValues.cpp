// The realtime protocol's type-coded values as a peer sends them: the first byte
// picks the reader (a typed value, a parameter table, an operation request, an
// operation response, an event), the rest is its input. Bad input must end in a
// SerializerError of the reader; whatever reads must write (a refusal of the writer
// is a finding), and read back to the same bytes.
#include "Fuzz/FuzzTarget.h"
#include "Network/Realtime/Protocol/TypeCodedSerializer.h"

#include <cstdlib>

using namespace Realtime;

namespace
{
// What the reader makes of the input (false: refused, as bad input may be).
bool ReadOne(TypeCodedSerializer& serializer, int reader, ByteStream& in, Value& value, ParameterTable& table, OpRequest& request,
             OpResponse& response, EventRecord& event)
{
    try
    {
        switch (reader)
        {
            case 0: value = serializer.ReadValue(in, serializer.ReadUInt8(in)); break;
            case 1: table = serializer.ReadParameterTable(in); break;
            case 2: request = serializer.ReadOpRequest(in); break;
            case 3: response = serializer.ReadOpResponse(in); break;
            default: event = serializer.ReadEventRecord(in); break;
        }
        return true;
    }
    catch (const SerializerError&)
    {
        return false;
    }
}

// Reads and writes back; empty when the reader refused the input. A refusal of the
// writer is not caught: what reads must write.
bool Reencode(TypeCodedSerializer& serializer, int reader, ByteStream& in, std::vector<uint8_t>& written)
{
    Value value;
    ParameterTable table;
    OpRequest request;
    OpResponse response;
    EventRecord event;
    if (!ReadOne(serializer, reader, in, value, table, request, response, event))
        return false;
    ByteStream out(0);
    switch (reader)
    {
        case 0: serializer.WriteValue(out, value, true); break;
        case 1: serializer.WriteParameterTable(out, &table); break;
        case 2: serializer.WriteOpRequest(out, request, false); break;
        case 3: serializer.WriteOpResponse(out, response, false); break;
        default: serializer.WriteEventRecord(out, event, false); break;
    }
    written = out.CopyBytes();
    return true;
}
}

SEDGE_FUZZ_TARGET(RealtimeValues)
{
    if (size < 1)
        return 0;
    const int reader = data[0] % 5;
    TypeCodedSerializer serializer;
    ByteStream in(data + 1, static_cast<int32_t>(size - 1));
    std::vector<uint8_t> first;
    if (!Reencode(serializer, reader, in, first))
        return 0;
    // What we write from a value we read is ours: it reads back, and writes the same bytes again.
    ByteStream again(first);
    std::vector<uint8_t> second;
    if (!Reencode(serializer, reader, again, second) || second != first || again.Position() != again.Length())
        std::abort();
    return 0;
}

SEDGE_FUZZ_SEEDS(RealtimeValues)
{
    TypeCodedSerializer serializer;
    auto seed = [&](const char* name, uint8_t reader, auto writeBody) {
        ByteStream stream(0);
        stream.WriteByte(reader);
        writeBody(stream);
        write(name, stream.RawBuffer(), static_cast<size_t>(stream.Length()));
    };
    auto table = std::make_shared<KeyValueTable>();
    table->SetItem(Value("name"), Value("Sedge"));
    table->SetItem(Value(uint8_t(255)), Value(int32_t(2)));
    table->SetItem(Value(int64_t(7)), Value(ArrayValue::Of('s', {Value("a"), Value("b")})));
    auto dictionary = std::make_shared<DictionaryValue>();
    dictionary->keyCode = 'i';
    dictionary->valueCode = 0;
    dictionary->entries.Add(Value(int32_t(1)), Value(1.5));
    dictionary->entries.Add(Value(int32_t(2)), Value(Value::Bytes{1, 2, 3}));
    auto dictionaries = ArrayValue::Of('D', {Value(dictionary)});
    dictionaries->keyCode = 'i';
    const Value mixed(ArrayValue::Of(0, {Value(int16_t(-2)), Value(2.5f), Value(true), Value(), Value(table),
        Value(ArrayValue::Of('y', {Value(ArrayValue::Of('i', {Value(int32_t(1))}))})), Value(dictionaries)}));
    seed("value", 0, [&](ByteStream& s) { serializer.WriteValue(s, mixed, true); });
    seed("value-dictionary", 0, [&](ByteStream& s) { serializer.WriteValue(s, Value(dictionary), true); });
    ParameterTable params{{1, Value("room")}, {245, Value(table)}, {249, Value(int64_t(-9))}};
    seed("params", 1, [&](ByteStream& s) { serializer.WriteParameterTable(s, &params); });
    seed("request", 2, [&](ByteStream& s) { serializer.WriteOpRequest(s, 226, &params, false); });
    OpResponse response;
    response.OpCode = 230;
    response.AnswerCode = 32758;
    response.AnswerText = "Game does not exist";
    response.Params = params;
    seed("response", 3, [&](ByteStream& s) { serializer.WriteOpResponse(s, response, false); });
    EventRecord event;
    event.EventCode = 253;
    event.Params.Set(251, Value(table));
    event.Params.Set(254, Value(int32_t(1)));
    seed("event", 4, [&](ByteStream& s) { serializer.WriteEventRecord(s, event, false); });
}
