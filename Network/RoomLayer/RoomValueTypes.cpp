#include "Network/RoomLayer/RoomValueTypes.h"

#include "Network/RoomLayer/RoomPlayer.h"
#include "Network/Realtime/Protocol/TypeCodedSerializer.h"

#include <array>
#include <mutex>

namespace RoomLayer
{
using Realtime::ByteStream;
using Realtime::Value;

namespace
{
// One scratch buffer per type; its mutex lets the socket thread and the main
// thread use the same type at once.
template<size_t N>
struct Scratch
{
    std::mutex lock;
    std::array<uint8_t, N> bytes{};
};

Scratch<8> g_Vector2Scratch;
Scratch<12> g_Vector3Scratch;
Scratch<16> g_RotationScratch;
Scratch<4> g_PlayerScratch;

std::mutex g_ResolverLock;
PlayerResolver g_Resolver;

// Written through a buffer of the caller's own: no lock on the send path.
template<size_t N>
int16_t WriteFloats(ByteStream& stream, std::initializer_list<float> values)
{
    std::array<uint8_t, N> bytes{};
    size_t offset = 0;
    for (float v : values)
        Realtime::WriteFloatAt(bytes.data(), N, v, offset);
    stream.Write(bytes.data(), static_cast<int32_t>(N));
    return static_cast<int16_t>(N);
}

// Reads the fixed payload. A payload announced shorter or longer is refused:
// reading the fixed length anyway would take the next value's bytes.
template<size_t N>
std::array<float, N / 4> ReadFloats(ByteStream& stream, int16_t length, Scratch<N>& scratch)
{
    if (length != static_cast<int16_t>(N))
        throw Realtime::SerializerError("custom value of length " + std::to_string(length) + ", expected " + std::to_string(N));
    std::lock_guard<std::mutex> lock(scratch.lock);
    if (stream.Read(scratch.bytes.data(), 0, static_cast<int32_t>(N)) != static_cast<int32_t>(N))
        throw Realtime::SerializerError("custom value shorter than its payload");
    std::array<float, N / 4> out{};
    size_t offset = 0;
    for (float& v : out)
        v = Realtime::ReadFloatAt(scratch.bytes.data(), N, offset);
    return out;
}
}

void SetPlayerResolver(PlayerResolver resolver)
{
    std::lock_guard<std::mutex> lock(g_ResolverLock);
    g_Resolver = std::move(resolver);
}

PlayerRef ResolvePlayer(int32_t actorNumber)
{
    PlayerResolver resolver;
    {
        std::lock_guard<std::mutex> lock(g_ResolverLock);
        resolver = g_Resolver;
    }
    return resolver ? resolver(actorNumber) : nullptr;
}

Value BoxVector2(NetVector2 v) { return Value::Custom(v); }
Value BoxVector3(NetVector3 v) { return Value::Custom(v); }
Value BoxRotation(NetRotation v) { return Value::Custom(v); }
Value BoxPlayer(const PlayerRef& player) { return player ? Value::Custom(player) : Value(); }

template<class T>
static const T* AsCustom(const Value& value)
{
    const auto* custom = value.TryGet<std::shared_ptr<Realtime::CustomValue>>();
    if (!custom || !*custom)
        return nullptr;
    return std::any_cast<T>(&(*custom)->value);
}

const NetVector2* AsVector2(const Value& value) { return AsCustom<NetVector2>(value); }
const NetVector3* AsVector3(const Value& value) { return AsCustom<NetVector3>(value); }
const NetRotation* AsRotation(const Value& value) { return AsCustom<NetRotation>(value); }

bool AsPlayer(const Value& value, PlayerRef* player)
{
    if (value.IsNull())
    {
        *player = nullptr;
        return true;
    }
    const PlayerRef* found = AsCustom<PlayerRef>(value);
    if (!found)
        return false;
    *player = *found;
    return true;
}

bool RegisterRoomValueTypes()
{
    auto& registry = Realtime::CustomTypeRegistry::Shared();
    registry.Register<NetVector2>(CustomCode::Vector2,
        [](ByteStream& s, const std::any& v) {
            const auto& p = std::any_cast<const NetVector2&>(v);
            return WriteFloats<8>(s, {p.x, p.y});
        },
        [](ByteStream& s, int16_t length) -> std::any {
            const auto f = ReadFloats(s, length, g_Vector2Scratch);
            return NetVector2{f[0], f[1]};
        });
    registry.Register<NetVector3>(CustomCode::Vector3,
        [](ByteStream& s, const std::any& v) {
            const auto& p = std::any_cast<const NetVector3&>(v);
            return WriteFloats<12>(s, {p.x, p.y, p.z});
        },
        [](ByteStream& s, int16_t length) -> std::any {
            const auto f = ReadFloats(s, length, g_Vector3Scratch);
            return NetVector3{f[0], f[1], f[2]};
        });
    registry.Register<NetRotation>(CustomCode::Rotation,
        [](ByteStream& s, const std::any& v) {
            const auto& q = std::any_cast<const NetRotation&>(v);
            return WriteFloats<16>(s, {q.w, q.x, q.y, q.z});
        },
        [](ByteStream& s, int16_t length) -> std::any {
            const auto f = ReadFloats(s, length, g_RotationScratch);
            return NetRotation{f[1], f[2], f[3], f[0]};
        });
    registry.Register<PlayerRef>(CustomCode::Player,
        [](ByteStream& s, const std::any& v) -> int16_t {
            const auto& player = std::any_cast<const PlayerRef&>(v);
            std::lock_guard<std::mutex> lock(g_PlayerScratch.lock);
            size_t offset = 0;
            Realtime::WriteInt32At(g_PlayerScratch.bytes.data(), 4, player ? player->ActorId() : -1, offset);
            s.Write(g_PlayerScratch.bytes.data(), 4);
            return 4;
        },
        [](ByteStream& s, int16_t length) -> std::any {
            // The serializer has bounded the length by the stream; anything but 4 is refused.
            if (length != 4)
                throw Realtime::SerializerError("player value of length " + std::to_string(length));
            int32_t actor = 0;
            {
                std::lock_guard<std::mutex> lock(g_PlayerScratch.lock);
                if (s.Read(g_PlayerScratch.bytes.data(), 0, 4) != 4)
                    throw Realtime::SerializerError("player value shorter than 4 bytes");
                size_t offset = 0;
                actor = Realtime::ReadInt32At(g_PlayerScratch.bytes.data(), 4, offset);
            }
            return ResolvePlayer(actor);
        });
    Realtime::CustomTypeEntry entry;
    return registry.FindByCode(CustomCode::Vector2, &entry) && registry.FindByCode(CustomCode::Vector3, &entry) &&
        registry.FindByCode(CustomCode::Rotation, &entry) && registry.FindByCode(CustomCode::Player, &entry);
}
}
