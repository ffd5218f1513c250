#pragma once
// How networked objects turn script values into the network's values and back,
// and how a view writes and reads the components it observes.
#include "Network/Realtime/Records/Value.h"
#include "Network/Realtime/Support/ByteStream.h"
#include "Network/RoomLayer/SerializationStream.h"
#include "Network/RoomLayer/RoomValueTypes.h"
#include "Network/Views/NetworkedView.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformHierarchy.h"

#include <array>
#include <cstring>
#include <iterator>

namespace sr
{
struct Class;
}
namespace System
{
struct Object;
}
namespace SedgeEngine
{
struct Component;
}

namespace Rooms
{
struct NetworkedView;
struct ViewMessageInfo;

// The vector and rotation values one view's records carry, kept from pass to pass:
// a box that no record holds any more is written again in place, where a fresh one
// would cost two allocations (the shared value and its held copy) and two frees.
class ReusedBoxes
{
public:
    void Rewind() { m_Next = 0; }
    template<class T>
    Realtime::Value Box(const T& value)
    {
        if (m_Next == m_Boxes.size())
            m_Boxes.emplace_back();
        std::shared_ptr<Realtime::CustomValue>& box = m_Boxes[m_Next++];
        T* held = box && box.use_count() == 1 ? std::any_cast<T>(&box->value) : nullptr;
        if (held != nullptr)
            *held = value;
        else
        {
            box = std::make_shared<Realtime::CustomValue>();
            box->value = value;
        }
        return Realtime::Value(std::shared_ptr<Realtime::CustomValue>(box));
    }

private:
    std::vector<std::shared_ptr<Realtime::CustomValue>> m_Boxes;
    size_t m_Next = 0;
};

// While alive, the writes of observed components take their boxes from `boxes`.
class BoxesInUse
{
public:
    explicit BoxesInUse(ReusedBoxes& boxes);
    ~BoxesInUse();
    BoxesInUse(const BoxesInUse&) = delete;
    BoxesInUse& operator=(const BoxesInUse&) = delete;

private:
    ReusedBoxes* m_Previous;
};

// Script boxes of the kinds the network carries (bools, integers, floats, texts,
// vectors, rotations, players); anything else is null.
Realtime::Value ValueOfBoxed(System::Object* boxed);
System::Object* BoxedOfValue(const Realtime::Value& value);
// The script class a received value arrives as; null for null and for kinds scripts cannot take.
const sr::Class* ScriptClassOfValue(const Realtime::Value& value);
// A value's kind for messages.
std::string KindText(const Realtime::Value& value);

// A 3D or 2D rigid body's velocity and angular velocity, as the observed-component
// rules and the rigid-body views write and read them.
void WriteBody(SedgeEngine::Component* body, bool velocity, bool angular, RoomLayer::SerializationStream& stream);
void ReadBody(SedgeEngine::Component* body, bool velocity, bool angular, RoomLayer::SerializationStream& stream);

// The values one observed transform adds to a view's record, for the view's parts.
struct TransformRecordShape
{
    bool position, rotation, scale;
    int32_t values;
    int32_t bytes;
};
inline TransformRecordShape TransformShapeOf(const NetworkedView& view)
{
    // By TransformSyncParts; any other value sends nothing.
    static constexpr TransformRecordShape kShapes[] = {{true, false, false, 1, 16}, {false, true, false, 1, 20},
        {false, false, true, 1, 16}, {true, true, false, 2, 36}, {true, true, true, 3, 52}};
    const auto parts = static_cast<uint32_t>(view.transformParts);
    return parts < std::size(kShapes) ? kShapes[parts] : TransformRecordShape{false, false, false, 0, 0};
}
namespace ValueBytes
{
// Big-endian, as the serializer writes floats: one byte swap and one store.
inline void PutFloat(uint8_t* out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    bits = __builtin_bswap32(bits);
    std::memcpy(out, &bits, 4);
}

// A custom value as the serializer writes it: code 'c', the custom code, the payload's length, the
// floats. Answers where the next value goes.
template<size_t N>
inline uint8_t* PutCustomFloats(uint8_t* bytes, uint8_t customCode, const std::array<float, N>& floats)
{
    bytes[0] = 'c';
    bytes[1] = customCode;
    bytes[2] = 0;
    bytes[3] = uint8_t(4 * N);
    for (size_t i = 0; i < N; ++i)
        PutFloat(bytes + 4 + 4 * i, floats[i]);
    return bytes + 4 + 4 * N;
}

inline void PutTransformParts(const TransformRecordShape& parts, const TransformTRS& trs, uint8_t* bytes)
{
    using namespace RoomLayer;
    if (parts.position)
        bytes = PutCustomFloats<3>(bytes, CustomCode::Vector3, {trs.position.x, trs.position.y, trs.position.z});
    if (parts.rotation)
        bytes = PutCustomFloats<4>(bytes, CustomCode::Rotation, {trs.rotation.w, trs.rotation.x, trs.rotation.y, trs.rotation.z});
    if (parts.scale)
        PutCustomFloats<3>(bytes, CustomCode::Vector3, {trs.scale.x, trs.scale.y, trs.scale.z});
}
}

// One transform's values at `bytes` (the shape's bytes of room), in the wire format; answers
// where they were read (no hierarchy: the transform's own fields). Inline: the views pass
// writes one for each view.
inline TransformAccess PutTransformValues(const TransformRecordShape& parts, ::Transform& transform, uint8_t* bytes)
{
    // Read natively, one look-up of the transform's slot for all its parts: the script
    // getters go through the call table for each value.
    const TransformAccess access = transform.GetTransformAccess();
    if (access.hierarchy != nullptr)
        ValueBytes::PutTransformParts(parts, access.hierarchy->localTransforms[access.index], bytes);
    else
        ValueBytes::PutTransformParts(parts,
            TransformTRS{transform.GetLocalPosition(), 0.0f, transform.GetLocalRotation(), transform.GetLocalScale(), 0.0f}, bytes);
    return access;
}
// The engine transform behind an observed component that is a live transform, else null.
::Transform* ObservedTransformOf(SedgeEngine::Component* component);

// The values of a view that observes transforms only, written at the end of `out` in the
// wire format (as the serializer writes WriteComponent's values); the count written, or -1
// when the view observes anything else (nothing usable is written then).
int32_t WriteObservedTransforms(NetworkedView& view, Realtime::ByteStream& out);

void WriteComponent(NetworkedView& view, SedgeEngine::Component* component, RoomLayer::SerializationStream& stream,
    const ViewMessageInfo& info);
void ReadComponent(NetworkedView& view, SedgeEngine::Component* component, RoomLayer::SerializationStream& stream,
    const ViewMessageInfo& info);
}
