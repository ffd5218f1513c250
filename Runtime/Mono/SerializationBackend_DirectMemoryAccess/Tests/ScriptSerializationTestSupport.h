#pragma once
// Script classes of the serialization tests, in their own script assembly
// "SerializeScriptTest.dll", and the start of the runtime with the engine's
// script API and the JSON utility.
#include <gtest/gtest.h>

#include <string>

#include "Modules/JSONSerialize/Public/JSONScriptObject.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "ScriptAPI/CoreModule/AnimationCurve.h"
#include "ScriptAPI/CoreModule/Attributes.h"
#include "ScriptAPI/CoreModule/Color.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/EngineTypes.h"
#include "ScriptAPI/CoreModule/Events.h"
#include "ScriptAPI/CoreModule/Geometry.h"
#include "ScriptAPI/CoreModule/LowLevel.h"
#include "ScriptAPI/CoreModule/Matrix4x4.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/Object.h"
#include "ScriptAPI/CoreModule/Quaternion.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Vector.h"
#include "ScriptAPI/JSONSerializeModule/JsonUtility.h"

namespace SerializeScriptTest
{
inline constexpr char kAssembly[] = "SerializeScriptTest.dll";
template<class T>
using List = System::Collections::Generic::List<T>;
using SedgeEngine::Vector2;
using SedgeEngine::Vector3;

struct Inner
{
    int32_t a;
    float b;
    Vector3 v;
};

struct Item : System::Object
{
    int32_t count;
    System::String* name;
    Inner inner;
};

// Held by managed reference: shares and cycles survive.
struct Node : System::Object
{
    int32_t value;
    Node* next;
};

struct IShape
{
    virtual ~IShape() = default;
    virtual int32_t Corners() = 0;
};
struct Square : System::Object, IShape
{
    int32_t side;
    int32_t Corners() override { return 4; }
};
// Not marked serializable: never held by managed reference.
struct Plain : System::Object
{
    int32_t x;
};

struct Buffer // the compiler's struct behind a fixed-size buffer
{
    int32_t FixedElementField;
    int32_t rest[3];
};
struct Packet
{
    Buffer data;
    float weight;
};

struct Receiver : System::Object, SedgeEngine::ISerializationCallbackReceiver
{
    int32_t value;
    int32_t before; // not serialized
    int32_t after;  // not serialized
    int32_t valueSeenAfter;
    void OnBeforeSerialize() override { ++before; }
    void OnAfterDeserialize() override
    {
        ++after;
        valueSeenAfter = value;
    }
};

// Every field kind the script API has, in one serializable class.
struct Everything : System::Object
{
    int32_t i;
    bool flag;
    float f;
    System::String* s;
    Vector3 v3;
    Vector2 v2;
    SedgeEngine::Quaternion q;
    SedgeEngine::Color c;
    SedgeEngine::Bounds bounds;
    uint8_t b8;
    int16_t i16;
    int64_t i64;
    char16_t ch;
    SedgeEngine::Vector4 v4;
    SedgeEngine::Rect rect;
    SedgeEngine::Matrix4x4 m;
    SedgeEngine::Color32 c32;
    SedgeEngine::LayerMask mask;
    SedgeEngine::AnimationCurve* curve;
    SedgeEngine::Gradient* gradient;
    SedgeEngine::RectOffset* offset;
    int8_t sb;
    uint16_t u16;
    uint32_t u32;
    uint64_t u64;
    double d;
    sr::Array<int32_t>* ints;
    sr::Array<System::String*>* strings;
    List<Item*>* items;
    sr::Array<Inner>* inners;
    List<int32_t>* intList;
    Item* item;
    Inner inner;
    Packet packet;
    sr::Array<Vector3>* points;
    sr::Array<SedgeEngine::AnimationCurve*>* curves;
    SedgeEngine::Object* target;
    sr::Array<SedgeEngine::Object*>* targets;
    Node* first;
    Node* second;
    IShape* shape;
    sr::Array<Node*>* nodes;
    Receiver* receiver;
};

// A script component as two versions of a project store it.
struct SaveV1 : SedgeEngine::MonoBehaviour
{
    int32_t health;
    float speed;
    int32_t kept;
    Item* item;
    List<Item*>* items;
    sr::Array<Inner>* inners;
    SedgeEngine::Object* target;
    Node* first;
    Node* second;
};
struct SaveV2 : SedgeEngine::MonoBehaviour
{
    int32_t hitPoints; // was "health"
    double speed;      // was a float
    int32_t kept;
    int32_t added;     // new: keeps its constructor value
    Item* item;
    List<Item*>* items;
    sr::Array<Inner>* inners;
    SedgeEngine::Object* target;
    Node* first;
    Node* second;
    SaveV2() { added = 42; }
};

// A script component without managed references.
struct Counter : SedgeEngine::MonoBehaviour
{
    int32_t count;
};

// A script component that handles a message renderers are told about.
struct Watcher : SedgeEngine::MonoBehaviour
{
    int32_t seen;
    void OnWillRenderObject() { ++seen; }
};

void RegisterTestClasses(sr::Image* image);

// The engine, the script runtime, the script API and the test assembly, once.
void StartScriptSerializationTests();

sr::Class* TestClass(const char* name);
template<class T>
T* NewConstructed()
{
    return sr::New<T>();
}

// The object's fields as compact JSON, references included.
std::string WriteJSON(System::Object* object);
}
