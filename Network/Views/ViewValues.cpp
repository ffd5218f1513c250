/*
 * Converts between script objects and the network's values, and writes or reads the components a
 * view observes through those conversions. WriteComponent and ReadComponent mirror each other: a
 * script component runs its own serialisation method, while a transform or rigid body goes through
 * the parts the view has chosen. Values are appended without names, so both sides must handle the
 * same parts in the same order. WriteObservedTransforms is a shorter path that puts transforms
 * straight into wire bytes, with no value objects. Boxes for 3D vectors and rotations come from
 * the pool that the innermost living BoxesInUse has set, or are made fresh when there is none.
 */
#include "Network/Views/ViewValues.h"

#include "Modules/Physics/Public/Rigidbody.h"
#include "Network/Realtime/Support/MarkedMethods.h"
#include "Network/RoomLayer/RoomLog.h"
#include "Network/RoomLayer/RoomPlayer.h"
#include "Network/Views/NetworkedObjects.h"
#include "Network/Views/NetworkedView.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformHierarchy.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Quaternion.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/CoreModule/Vector.h"
#include "ScriptAPI/PhysicsModule/Physics.h"
#include "ScriptAPI/PhysicsModule/Physics2D.h"
#include "Platform/ScriptRuntime/Runtime.h"

#include <array>
#include <cstring>

namespace Rooms
{
namespace S = SedgeEngine;
using namespace RoomLayer;
using Realtime::Value;
using Realtime::ValueKind;

namespace
{
// Main thread only, as every view write is.
ReusedBoxes* g_Boxes = nullptr;

// With no BoxesInUse alive the pointer is null and a new box is made for the value, so the writers
// below need not know whether a pool is in use.
Value Boxed(NetVector3 v) { return g_Boxes ? g_Boxes->Box(v) : BoxVector3(v); }
Value Boxed(NetRotation r) { return g_Boxes ? g_Boxes->Box(r) : BoxRotation(r); }
}

BoxesInUse::BoxesInUse(ReusedBoxes& boxes) : m_Previous(g_Boxes)
{
    // Each pass starts again at the first slot. A view sending position and rotation uses slots 0
    // and 1 every time, so each slot finds a box of its own type to overwrite. If the parts change
    // and slot 1 gets a vector where it held a rotation, or a record still shares the box,
    // ReusedBoxes makes a new one instead.
    boxes.Rewind();
    g_Boxes = &boxes;
}

// Putting the earlier pool back lets scopes nest. They must end in the reverse order of their
// start, as locals do, or the pointer would be left on the wrong pool.
BoxesInUse::~BoxesInUse() { g_Boxes = m_Previous; }

namespace
{
NetVector3 Net(S::Vector3 v) { return {v.x, v.y, v.z}; }
NetVector2 Net(S::Vector2 v) { return {v.x, v.y}; }
// Fields are matched by position, x, y, z, w on both sides. The w-first order belongs only to the
// bytes that PutTransformParts writes.
NetRotation Net(S::Quaternion q) { return {q.x, q.y, q.z, q.w}; }
S::Vector3 Engine(NetVector3 v) { return S::Vector3{v.x, v.y, v.z}; }

// The script classes of float[] and int[] (read off an empty array once).
const sr::Class* FloatArrayClass()
{
    static const sr::Class* klass = sr::Array<float>::New(0)->GetClass();
    return klass;
}
const sr::Class* IntArrayClass()
{
    static const sr::Class* klass = sr::Array<int32_t>::New(0)->GetClass();
    return klass;
}

// A float or int array of the network as its script array; null when an item is of another kind.
template<class T>
System::Object* ScriptArrayOf(const Realtime::ArrayValue& array)
{
    auto* result = sr::Array<T>::New(static_cast<intptr_t>(array.items.size()));
    for (size_t i = 0; i < array.items.size(); ++i)
    {
        const T* item = array.items[i].TryGet<T>();
        if (!item)
            return nullptr;
        (*result)[static_cast<int32_t>(i)] = *item;
    }
    return result;
}

// The cast is unchecked, so the caller must have compared the class first and must pass the code
// that goes with T: 'f' for float, 'i' for int32_t. An empty array still carries its code, which
// is how ScriptClassOfValue can name its class without looking at the items.
template<class T>
Value NetworkArrayOf(System::Object* boxed, uint8_t code)
{
    auto* array = static_cast<sr::Array<T>*>(boxed);
    std::vector<Value> items;
    items.reserve(size_t(array->get_Length()));
    for (int32_t i = 0; i < array->get_Length(); ++i)
        items.emplace_back((*array)[i]);
    return Value(Realtime::ArrayValue::Of(code, std::move(items)));
}
S::Vector2 Engine(NetVector2 v) { return S::Vector2{v.x, v.y}; }
S::Quaternion Engine(NetRotation q) { return S::Quaternion{q.x, q.y, q.z, q.w}; }

// Returns a copy, because callers pass the temporary that NextValue gives and the pointer into it
// would not outlive the call. The throw leaves the reading method at once; parts already applied
// to the component stay applied.
NetVector3 Expect3(const Value& value)
{
    const NetVector3* v = AsVector3(value);
    if (!v)
        throw StreamTypeError("a 3D vector was expected, not " + KindText(value));
    return *v;
}

NetRotation ExpectRotation(const Value& value)
{
    const NetRotation* v = AsRotation(value);
    if (!v)
        throw StreamTypeError("a rotation was expected, not " + KindText(value));
    return *v;
}

::Rigidbody* NativeBody(S::Component* component)
{
    return static_cast<::Rigidbody*>(component->GetCachedPtr());
}

// The stream object handed to script serialisation methods; one, reused.
ViewStream* ScriptStream()
{
    // Made on first use. The strong handle is never released here, so the object stays alive
    // between calls for as long as the static pointer refers to it.
    static ViewStream* stream = [] {
        auto* made = sr::New<ViewStream>();
        sr::NewStrongHandle(made);
        return made;
    }();
    return stream;
}

// Serves both directions: WriteComponent and ReadComponent pass their stream here unchanged. A
// component that implements ViewObserver natively is called directly; otherwise the marked script
// method is looked up by name and invoked. An exception from the script method is logged and goes
// no further, while one thrown by a native observer passes through to the caller.
void RunObserver(NetworkedView& view, S::Component* component, RoomLayer::SerializationStream& stream, const ViewMessageInfo& info)
{
    if (auto* observer = dynamic_cast<ViewObserver*>(static_cast<System::Object*>(component)))
    {
        observer->OnViewSerialize(stream, info);
        return;
    }
    ViewState& state = view.layer->StateOf(&view);
    auto cached = state.observerMethods.find(component);
    if (cached == state.observerMethods.end())
    {
        const sr::Method* found = nullptr;
        const std::string name = NetworkCallbackName(NetworkCallback::OnViewSerialize);
        // The first match wins. The parameter count is part of the match because the call below
        // passes exactly two arguments, the stream and the message info.
        for (const sr::Method* method : Realtime::FindMarkedMethods(component->GetClass()))
            if (method->name == name && method->ParameterCount() == 2)
            {
                found = method;
                break;
            }
        if (found == nullptr)
            LogError("no " + name + " method on a component observed by " + view.ToText());
        // A failed search is stored as null too, so the missing method is logged once for the
        // component and later passes return quietly without searching again.
        cached = state.observerMethods.emplace(component, found).first;
    }
    if (cached->second == nullptr)
        return;
    ViewStream* scriptStream = ScriptStream();
    // All script observers share one stream object, so a serialisation started from inside a
    // script method would replace the target of the outer one. Saving and restoring the pointer
    // lets the outer method go on with its own stream. A script exception comes back through the
    // out parameter, so the restore runs in that case as well.
    RoomLayer::SerializationStream* previous = scriptStream->stream;
    scriptStream->stream = &stream;
    System::Object* arguments[2] = {scriptStream, PelionMessageInfo::Of(info)};
    System::Exception* exception = nullptr;
    sr::InvokeConverted(cached->second, component, arguments, 2, &exception);
    scriptStream->stream = previous;
    if (exception != nullptr)
        LogError("the serialisation method of " + view.ToText() + " failed: " + sr::ExceptionMessage(exception));
}
}

// Classes are compared exactly, so an object of a derived class or an enum matches none of the
// tests. A null object becomes a null value silently; an unsupported class also becomes null, but
// with an error in the log.
Value ValueOfBoxed(System::Object* boxed)
{
    if (boxed == nullptr)
        return Value();
    const sr::Class* klass = boxed->GetClass();
    if (klass == sr::ClassOf<bool>())
        return Value(sr::Unbox<bool>(boxed));
    if (klass == sr::ClassOf<uint8_t>())
        return Value(sr::Unbox<uint8_t>(boxed));
    if (klass == sr::ClassOf<int16_t>())
        return Value(sr::Unbox<int16_t>(boxed));
    if (klass == sr::ClassOf<int32_t>())
        return Value(sr::Unbox<int32_t>(boxed));
    if (klass == sr::ClassOf<int64_t>())
        return Value(sr::Unbox<int64_t>(boxed));
    if (klass == sr::ClassOf<float>())
        return Value(sr::Unbox<float>(boxed));
    if (klass == sr::ClassOf<double>())
        return Value(sr::Unbox<double>(boxed));
    if (klass == sr::ClassOf<System::String>())
        return Value(sr::ToUtf8(static_cast<System::String*>(boxed)));
    if (klass == sr::ClassOf<S::Vector3>())
        return BoxVector3(Net(sr::Unbox<S::Vector3>(boxed)));
    if (klass == sr::ClassOf<S::Vector2>())
        return BoxVector2(Net(sr::Unbox<S::Vector2>(boxed)));
    if (klass == sr::ClassOf<S::Quaternion>())
        return BoxRotation(Net(sr::Unbox<S::Quaternion>(boxed)));
    if (klass == sr::ClassOf<RoomPlayer>())
        return BoxPlayer(static_cast<RoomPlayer*>(boxed)->Layer());
    if (klass == FloatArrayClass())
        return NetworkArrayOf<float>(boxed, 'f');
    if (klass == IntArrayClass())
        return NetworkArrayOf<int32_t>(boxed, 'i');
    LogError("a value of the script class " + klass->name + " cannot travel over the network; sent as null");
    return Value();
}

// Must be kept in step with BoxedOfValue: a kind added to one needs its case in the other, or the
// class reported for a value would not fit the object made from it.
const sr::Class* ScriptClassOfValue(const Value& value)
{
    switch (value.Kind())
    {
        case ValueKind::Bool: return sr::ClassOf<bool>();
        case ValueKind::Byte: return sr::ClassOf<uint8_t>();
        case ValueKind::Int16: return sr::ClassOf<int16_t>();
        case ValueKind::Int32: return sr::ClassOf<int32_t>();
        case ValueKind::Int64: return sr::ClassOf<int64_t>();
        case ValueKind::Float: return sr::ClassOf<float>();
        case ValueKind::Double: return sr::ClassOf<double>();
        case ValueKind::Text: return sr::ClassOf<System::String>();
        case ValueKind::Custom:
            if (AsVector3(value))
                return sr::ClassOf<S::Vector3>();
            if (AsVector2(value))
                return sr::ClassOf<S::Vector2>();
            if (AsRotation(value))
                return sr::ClassOf<S::Quaternion>();
            if (PlayerRef player; AsPlayer(value, &player))
                return sr::ClassOf<RoomPlayer>();
            return nullptr;
        case ValueKind::Array:
        {
            const auto& array = value.Get<std::shared_ptr<Realtime::ArrayValue>>();
            // The element code decides, not the items, so an empty float array is still a float
            // array. Arrays with other codes have no script class here.
            if (array && array->elementCode == 'f')
                return FloatArrayClass();
            if (array && array->elementCode == 'i')
                return IntArrayClass();
            return nullptr;
        }
        default: return nullptr;
    }
}

// The reverse of ValueOfBoxed. Unsupported kinds give null without a log line, so the result alone
// does not tell them from a null value.
System::Object* BoxedOfValue(const Value& value)
{
    switch (value.Kind())
    {
        case ValueKind::Bool: return sr::Box(value.Get<bool>());
        case ValueKind::Byte: return sr::Box(value.Get<uint8_t>());
        case ValueKind::Int16: return sr::Box(value.Get<int16_t>());
        case ValueKind::Int32: return sr::Box(value.Get<int32_t>());
        case ValueKind::Int64: return sr::Box(value.Get<int64_t>());
        case ValueKind::Float: return sr::Box(value.Get<float>());
        case ValueKind::Double: return sr::Box(value.Get<double>());
        case ValueKind::Text: return sr::Str(value.Get<std::string>().c_str());
        case ValueKind::Custom:
            if (const NetVector3* v = AsVector3(value))
                return sr::Box(Engine(*v));
            if (const NetVector2* v = AsVector2(value))
                return sr::Box(Engine(*v));
            if (const NetRotation* v = AsRotation(value))
                return sr::Box(Engine(*v));
            if (PlayerRef player; AsPlayer(value, &player))
                return RoomPlayer::Of(player);
            return nullptr;
        case ValueKind::Array:
        {
            const auto& array = value.Get<std::shared_ptr<Realtime::ArrayValue>>();
            if (array && array->elementCode == 'f')
                return ScriptArrayOf<float>(*array);
            if (array && array->elementCode == 'i')
                return ScriptArrayOf<int32_t>(*array);
            return nullptr;
        }
        default: return nullptr;
    }
}

std::string KindText(const Value& value)
{
    // Prefers the script class name, with its namespace if it has one. Null and kinds without a
    // script class fall back to the network's own name for the kind, so a message has text in
    // those cases too.
    if (const sr::Class* klass = ScriptClassOfValue(value))
        return klass->nameSpace.empty() ? klass->name : klass->nameSpace + "." + klass->name;
    return Realtime::ValueKindName(value.Kind());
}

namespace
{
struct TransformParts
{
    bool position, rotation, scale;
};

// Takes the parts from the same table as WriteObservedTransforms, so the value path and the byte
// path agree on what a view sends.
TransformParts PartsOf(const NetworkedView& view)
{
    const TransformRecordShape shape = TransformShapeOf(view);
    return {shape.position, shape.rotation, shape.scale};
}

// Script components run their serialisation method; anything else is left to the caller.
bool ExecuteObserver(NetworkedView& view, S::Component* component, RoomLayer::SerializationStream& stream, const ViewMessageInfo& info)
{
    // True means the component was handled, even if it has no serialisation method. RunObserver
    // has then logged that itself, and the caller must not go on to its own error.
    if (!sr::Is<S::MonoBehaviour>(component))
        return false;
    RunObserver(view, component, stream, info);
    return true;
}
}

// The body must be a 3D or a 2D rigid body: whatever is not 3D is cast to Rigidbody2D unchecked.
// Velocity comes before angular velocity, and ReadBody relies on that order.
void WriteBody(S::Component* body, bool velocity, bool angular, RoomLayer::SerializationStream& stream)
{
    if (sr::Is<S::Rigidbody>(body))
    {
        ::Rigidbody* native = NativeBody(body);
        if (native == nullptr)
            return;
        if (velocity)
        {
            const Vector3f v = native->GetVelocity();
            stream.AppendValue(Boxed(NetVector3{v.x, v.y, v.z}));
        }
        if (angular)
        {
            const Vector3f v = native->GetAngularVelocity();
            stream.AppendValue(Boxed(NetVector3{v.x, v.y, v.z}));
        }
        return;
    }
    auto* body2D = static_cast<S::Rigidbody2D*>(body);
    if (velocity)
        stream.AppendValue(BoxVector2(Net(body2D->get_velocity())));
    // In 2D the spin is a single number, so it travels as a plain float and not as a vector.
    // ReadBody accepts nothing but a float for it.
    if (angular)
        stream.AppendValue(Value(body2D->get_angularVelocity()));
}

void ReadBody(S::Component* body, bool velocity, bool angular, RoomLayer::SerializationStream& stream)
{
    if (sr::Is<S::Rigidbody>(body))
    {
        ::Rigidbody* native = NativeBody(body);
        if (native == nullptr)
            return;
        if (velocity)
        {
            const NetVector3 v = Expect3(stream.NextValue());
            native->SetVelocity(Vector3f(v.x, v.y, v.z));
        }
        if (angular)
        {
            const NetVector3 v = Expect3(stream.NextValue());
            native->SetAngularVelocity(Vector3f(v.x, v.y, v.z));
        }
        return;
    }
    auto* body2D = static_cast<S::Rigidbody2D*>(body);
    if (velocity)
    {
        // The value is kept in a local because the pointer taken from it on the next line refers
        // to its contents.
        const Value value = stream.NextValue();
        const NetVector2* v = AsVector2(value);
        if (!v)
            throw StreamTypeError("a 2D vector was expected");
        body2D->set_velocity(Engine(*v));
    }
    if (angular)
    {
        const Value spin = stream.NextValue();
        const float* f = spin.TryGet<float>();
        if (!f)
            throw StreamTypeError("a float was expected");
        body2D->set_angularVelocity(*f);
    }
}

namespace
{
bool IsBody(S::Component* component) { return sr::Is<S::Rigidbody>(component) || component->GetClass() == sr::ClassOf<S::Rigidbody2D>(); }

// The pair is velocity, then angular velocity. Velocity gives true and false, Both gives true
// twice, and a setting outside the three named here gives false twice, so nothing is written or
// read.
std::pair<bool, bool> BodyPartsOf(const NetworkedView& view)
{
    const auto parts = static_cast<RigidbodySyncParts>(view.rigidbodyParts);
    return {parts == RigidbodySyncParts::Velocity || parts == RigidbodySyncParts::Both,
        parts == RigidbodySyncParts::AngularVelocity || parts == RigidbodySyncParts::Both};
}
}

::Transform* ObservedTransformOf(S::Component* component)
{
    // The class must be Transform itself. An observed component of a derived class gives null,
    // which makes WriteObservedTransforms give up on the whole view.
    if (component == nullptr || component->GetCachedPtr() == nullptr || component->GetClass() != sr::ClassOf<S::Transform>())
        return nullptr;
    return NativeOrNull<::Transform>(component);
}

// The count is of values, not bytes or transforms. For a view sending position and rotation the
// shape is 2 values in 36 bytes (16 + 20), so three live transforms add 108 bytes and the answer
// is 6. Zero means there was nothing to send, which callers must keep apart from -1.
int32_t WriteObservedTransforms(NetworkedView& view, Realtime::ByteStream& out)
{
    if (view.syncedComponents == nullptr)
        return 0;
    // The parts are the view's: the bytes of each transform are known before it is read.
    const TransformRecordShape shape = TransformShapeOf(view);
    int32_t written = 0;
    const int32_t count = view.syncedComponents->get_Count();
    for (int32_t i = 0; i < count; ++i)
    {
        S::Component* component = view.syncedComponents->get_Item(i);
        if (component == nullptr || component->GetCachedPtr() == nullptr)
            continue;
        ::Transform* transform = ObservedTransformOf(component);
        if (transform == nullptr)
            return -1;
        // Tested after the type check, so a view with no parts to send still answers -1 when it
        // observes something other than a transform.
        if (shape.bytes == 0)
            continue;
        int32_t at = 0;
        PutTransformValues(shape, *transform, out.ReserveAndAdvance(shape.bytes, &at) + at);
        written += shape.values;
    }
    return written;
}

void WriteComponent(NetworkedView& view, S::Component* component, RoomLayer::SerializationStream& stream, const ViewMessageInfo& info)
{
    // The order matters: a component that converts to false is skipped before ExecuteObserver can
    // touch it. ExecuteObserver does the actual work for script components inside this condition.
    if (!S::Object::op_Implicit(component) || ExecuteObserver(view, component, stream, info))
        return;
    if (sr::Is<S::Transform>(component))
    {
        auto* transform = static_cast<S::Transform*>(component);
        const TransformParts parts = PartsOf(view);
        // Position, rotation, scale is also the order of ReadComponent and PutTransformParts;
        // changing it in one place would make the others misread the record. The values are local,
        // so they are relative to the transform's parent.
        if (parts.position)
            stream.AppendValue(Boxed(Net(transform->get_localPosition())));
        if (parts.rotation)
            stream.AppendValue(Boxed(Net(transform->get_localRotation())));
        if (parts.scale)
            stream.AppendValue(Boxed(Net(transform->get_localScale())));
        return;
    }
    if (IsBody(component))
    {
        const auto [velocity, angular] = BodyPartsOf(view);
        WriteBody(component, velocity, angular, stream);
        return;
    }
    LogError("a component of the type " + component->GetClass()->name + " observed by " + view.ToText() + " cannot be synchronised");
}

// Consumes exactly the parts this view is set to, so the sending view must have the same setting.
// With position and rotation set here but only position sent, the second read would take whatever
// comes next in the stream, or find nothing there.
void ReadComponent(NetworkedView& view, S::Component* component, RoomLayer::SerializationStream& stream, const ViewMessageInfo& info)
{
    if (!S::Object::op_Implicit(component) || ExecuteObserver(view, component, stream, info))
        return;
    if (sr::Is<S::Transform>(component))
    {
        auto* transform = static_cast<S::Transform*>(component);
        const TransformParts parts = PartsOf(view);
        if (parts.position)
            transform->set_localPosition(Engine(Expect3(stream.NextValue())));
        // A value of the wrong type throws here before the rotation is touched, but the position
        // above has already been set.
        if (parts.rotation)
            transform->set_localRotation(Engine(ExpectRotation(stream.NextValue())));
        if (parts.scale)
            transform->set_localScale(Engine(Expect3(stream.NextValue())));
        return;
    }
    if (IsBody(component))
    {
        const auto [velocity, angular] = BodyPartsOf(view);
        ReadBody(component, velocity, angular, stream);
        return;
    }
    LogError("a component observed by " + view.ToText() + " cannot be synchronised");
}
}
