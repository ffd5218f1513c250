#pragma once
// How networked objects turn script values into the network's values and back,
// and how a view writes and reads the components it observes.
#include "Network/Realtime/Records/Value.h"
#include "Network/RoomLayer/SerializationStream.h"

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

void WriteComponent(NetworkedView& view, SedgeEngine::Component* component, RoomLayer::SerializationStream& stream,
    const ViewMessageInfo& info);
void ReadComponent(NetworkedView& view, SedgeEngine::Component* component, RoomLayer::SerializationStream& stream,
    const ViewMessageInfo& info);
}
