// The rooms layer's values as a peer sends them: a type-coded value (with the
// layer's vectors, rotations and players registered), read as a stream of
// observed state, as a sample queue's samples and as a player property table.
// Bad input ends in one of the layer's errors, never past a buffer.
#include "Fuzz/FuzzTarget.h"
#include "Network/RoomLayer/RoomPlayer.h"
#include "Network/RoomLayer/RoomValueTypes.h"
#include "Network/RoomLayer/SerializationStream.h"
#include "Network/Realtime/Protocol/TypeCodedSerializer.h"

#include <stdexcept>

using namespace RoomLayer;
using Realtime::Value;

namespace
{
// Asks for a different type at each step, starting at kinds modulo 8. With kinds 2 the order is
// float, string, vector, rotation, player, raw value, bool, int. A value that does not fit the
// type asked for is part of the test; the caller catches the stream's errors.
void ReadAsStream(uint8_t kinds, const std::shared_ptr<Realtime::ArrayValue>& array)
{
    SerializationStream stream(false, array);
    // Stops at the end of the array or after 16 reads, so long arrays cost no more than that.
    for (int i = 0; i < 16 && stream.ReadPosition() < stream.Count(); ++i)
    {
        switch ((kinds + i) % 8)
        {
            case 0: { bool v = false; stream.Transfer(v); break; }
            case 1: { int32_t v = 0; stream.Transfer(v); break; }
            case 2: { float v = 0; stream.Transfer(v); break; }
            case 3: { std::optional<std::string> v; stream.Transfer(v); break; }
            case 4: { NetVector3 v; stream.Transfer(v); break; }
            case 5: { NetRotation v; stream.Transfer(v); break; }
            case 6: { PlayerRef v; stream.Transfer(v); break; }
            // Kind 7 takes the next value as it is, with no type asked for.
            default: stream.NextValue(); break;
        }
    }
}

// Fills a queue from the array, then drains it. The limit of 32 ends the loop even if the queue
// still reports values.
void ReadAsSamples(const std::shared_ptr<Realtime::ArrayValue>& array)
{
    SerializationStream stream(false, array);
    StreamSampleQueue queue(10);
    queue.ReadFrom(stream);
    for (int i = 0; i < 32 && queue.HasValues(); ++i)
        queue.NextValue();
}
}

SEDGE_FUZZ_TARGET(RoomStreams)
{
    if (size < 1)
        return 0;
    RegisterRoomValueTypes();
    auto known = std::make_shared<RoomPlayer>(true, 1, std::string());
    // Just actor 1 resolves; other numbers give null, so both outcomes can be reached. The lambda
    // refers to the local variable known, so it must not stay installed after this function
    // returns.
    SetPlayerResolver([&](int32_t actor) { return actor == 1 ? known : nullptr; });
    Realtime::TypeCodedSerializer serializer;
    Realtime::ByteStream in(data + 1, static_cast<int32_t>(size - 1));
    try
    {
        // The byte after the selector is the value's type code, and what follows is read as that
        // type.
        const Value value = serializer.ReadValue(in, serializer.ReadUInt8(in));
        if (const auto* array = value.TryGet<std::shared_ptr<Realtime::ArrayValue>>())
        {
            // An even selector also sets the starting kind, so ReadAsStream is entered with even
            // kinds only.
            if (data[0] & 1)
                ReadAsSamples(*array);
            else
                ReadAsStream(data[0], *array);
        }
        else if (const auto* table = value.TryGet<std::shared_ptr<Realtime::KeyValueTable>>())
        {
            // A table ignores the selector. The value keeps owning the table while the player
            // reads it through the raw pointer.
            RoomPlayer player(false, 2, std::string());
            player.CacheProperties(table->get());
        }
    }
    catch (const Realtime::SerializerError&)
    {
    }
    catch (const StreamTypeError&)
    {
    }
    catch (const StreamNullError&)
    {
    }
    catch (const PropertyTypeError&)
    {
    }
    catch (const std::out_of_range&)
    {
    }
    // Reached after the caught errors too, so the resolver is removed before known goes out of
    // scope.
    SetPlayerResolver(nullptr);
    return 0;
}

SEDGE_FUZZ_SEEDS(RoomStreams)
{
    RegisterRoomValueTypes();
    Realtime::TypeCodedSerializer serializer;
    auto known = std::make_shared<RoomPlayer>(true, 1, std::string());
    // Writes the selector, then the value with its type code in front, as the target expects.
    auto put = [&](const char* name, uint8_t selector, const Value& value) {
        Realtime::ByteStream out(0);
        out.WriteByte(selector);
        serializer.WriteValue(out, value, true);
        const std::vector<uint8_t> bytes = out.CopyBytes();
        write(name, bytes.data(), bytes.size());
    };
    // The entries follow the order ReadAsStream asks for from selector 0: bool, int, float,
    // string, vector, rotation, player, raw value. The player is actor 1, the one the target's
    // resolver knows.
    put("stream", 0,
        Value(Realtime::ArrayValue::Of(0, {Value(true), Value(int32_t(3)), Value(1.5f), Value("t"), BoxVector3({1, 2, 3}),
                                              BoxRotation({0, 0, 0, 1}), BoxPlayer(known), Value()})));
    // Selector 1 leads to ReadAsSamples; ints and two-part vectors alternate after the first int.
    put("samples", 1,
        Value(Realtime::ArrayValue::Of(0, {Value(int32_t(2)), Value(int32_t(2)), BoxVector2({1, 2}), Value(int32_t(1)),
                                              BoxVector2({3, 4}), Value(int32_t(2))})));
    // Mixes the layer's own PlayerKey entries with a custom text key.
    auto table = std::make_shared<Realtime::KeyValueTable>();
    table->SetItem(Value(PlayerKey::NickName), Value("Ann"));
    table->SetItem(Value(PlayerKey::IsInactive), Value(false));
    table->SetItem(Value("score"), Value(int32_t(5)));
    put("player-properties", 0, Value(table));
}
