/*
 * Declares the test script classes to the script runtime, starts that runtime and gives the tests
 * class lookup and JSON output. StartScriptSerializationTests passes a callback that registers the
 * core module, the JSON module and the test classes, then names the assemblies the tests count as
 * loaded. TestClass searches the image filled there, so it needs that start first. A global test
 * environment collects the script objects once the last test is done.
 */
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Tests/ScriptSerializationTestSupport.h"

#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SerializationCache.h"

namespace SerializeScriptTest
{
namespace
{
const char kNamespace[] = "SerializeScriptTest";

// The compiler's marker of fixed-size buffers, which the core library of this
// runtime does not declare.
struct FixedBufferAttribute : System::Attribute
{
};
}

void RegisterTestClasses(sr::Image* image)
{
    using SedgeEngine::SerializeReference;
    const uint32_t serializable = sr::kClassSerializable;
    // Goes into the core image rather than the test image, and ahead of Packet, whose data field
    // carries it.
    sr::DefineClass<FixedBufferAttribute, System::Attribute>(sr::CoreImage(), "System.Runtime.CompilerServices", "FixedBufferAttribute");

    sr::DefineValueType<Inner>(image, kNamespace, "Inner").Flags(serializable).Field("a", &Inner::a).Field("b", &Inner::b).Field("v", &Inner::v);
    sr::DefineClass<Item, System::Object>(image, kNamespace, "Item")
        .Flags(serializable)
        .Field("count", &Item::count)
        .Field("name", &Item::name)
        .Field("inner", &Item::inner);
    // An attribute call belongs to the field named just before it, so SerializeReference marks
    // next and leaves value plain. Moving a Field line between the two would move the mark.
    sr::DefineClass<Node, System::Object>(image, kNamespace, "Node")
        .Flags(serializable)
        .Field("value", &Node::value)
        .Field("next", &Node::next)
        .Attribute<SerializeReference>();
    sr::DefineInterface<IShape>(image, kNamespace, "IShape");
    sr::DefineClass<Square, System::Object>(image, kNamespace, "Square").Flags(serializable).Interface<IShape>().Field("side", &Square::side);
    sr::DefineClass<Plain, System::Object>(image, kNamespace, "Plain").Field("x", &Plain::x);
    // Only the first element is declared to the runtime. The C++ member rest has no field entry
    // and just brings the struct to four int32_t, 16 bytes.
    sr::DefineValueType<Buffer>(image, kNamespace, "<data>e__FixedBuffer").Field("FixedElementField", &Buffer::FixedElementField);
    sr::DefineValueType<Packet>(image, kNamespace, "Packet")
        .Flags(serializable)
        .Field("data", &Packet::data)
        .Attribute<FixedBufferAttribute>()
        .Field("weight", &Packet::weight);
    // Keeps the receiver's counters public while marking them as not serialized. They record what
    // the callbacks did, so a stored value must not overwrite them.
    const uint32_t notSerialized = sr::kFieldPublic | sr::kFieldNotSerialized;
    sr::DefineClass<Receiver, System::Object>(image, kNamespace, "Receiver")
        .Flags(serializable)
        .Interface<SedgeEngine::ISerializationCallbackReceiver>()
        .Field("value", &Receiver::value)
        .Field("before", &Receiver::before, notSerialized)
        .Field("after", &Receiver::after, notSerialized)
        .Field("valueSeenAfter", &Receiver::valueSeenAfter, notSerialized)
        .VirtualMethod<&Receiver::OnBeforeSerialize>("OnBeforeSerialize")
        .VirtualMethod<&Receiver::OnAfterDeserialize>("OnAfterDeserialize");

    typedef Everything E;
    sr::DefineClass<E, System::Object>(image, kNamespace, "Everything")
        .Flags(serializable)
        .Field("i", &E::i).Field("flag", &E::flag).Field("f", &E::f).Field("s", &E::s).Field("v3", &E::v3).Field("v2", &E::v2)
        .Field("q", &E::q).Field("c", &E::c).Field("bounds", &E::bounds).Field("b8", &E::b8).Field("i16", &E::i16)
        .Field("i64", &E::i64).Field("ch", &E::ch).Field("v4", &E::v4).Field("rect", &E::rect).Field("m", &E::m)
        .Field("c32", &E::c32).Field("mask", &E::mask).Field("curve", &E::curve).Field("gradient", &E::gradient)
        .Field("offset", &E::offset).Field("sb", &E::sb).Field("u16", &E::u16).Field("u32", &E::u32).Field("u64", &E::u64)
        .Field("d", &E::d).Field("ints", &E::ints).Field("strings", &E::strings).Field("items", &E::items)
        .Field("inners", &E::inners).Field("intList", &E::intList).Field("item", &E::item).Field("inner", &E::inner)
        .Field("packet", &E::packet).Field("points", &E::points).Field("curves", &E::curves).Field("target", &E::target)
        .Field("targets", &E::targets)
        .Field("first", &E::first).Attribute<SerializeReference>()
        .Field("second", &E::second).Attribute<SerializeReference>()
        .Field("shape", &E::shape).Attribute<SerializeReference>()
        .Field("nodes", &E::nodes).Attribute<SerializeReference>()
        .Field("receiver", &E::receiver);

    sr::DefineClass<SaveV1, SedgeEngine::MonoBehaviour>(image, kNamespace, "SaveV1")
        .Field("health", &SaveV1::health).Field("speed", &SaveV1::speed).Field("kept", &SaveV1::kept)
        .Field("item", &SaveV1::item).Field("items", &SaveV1::items).Field("inners", &SaveV1::inners)
        .Field("target", &SaveV1::target)
        .Field("first", &SaveV1::first).Attribute<SerializeReference>()
        .Field("second", &SaveV1::second).Attribute<SerializeReference>();
    sr::DefineClass<Counter, SedgeEngine::MonoBehaviour>(image, kNamespace, "Counter").Field("count", &Counter::count);
    sr::DefineClass<Watcher, SedgeEngine::MonoBehaviour>(image, kNamespace, "Watcher")
        .Field("seen", &Watcher::seen)
        .Method<&Watcher::OnWillRenderObject>("OnWillRenderObject");
    // The attribute argument is the name SaveV1 stores, which ties hitPoints to old "health" data.
    // Renaming SaveV1::health in its declaration means changing this string too.
    sr::DefineClass<SaveV2, SedgeEngine::MonoBehaviour>(image, kNamespace, "SaveV2")
        .Field("hitPoints", &SaveV2::hitPoints).Attribute<SedgeEngine::Serialization::FormerlySerializedAsAttribute>("health")
        .Field("speed", &SaveV2::speed).Field("kept", &SaveV2::kept).Field("added", &SaveV2::added)
        .Field("item", &SaveV2::item).Field("items", &SaveV2::items).Field("inners", &SaveV2::inners)
        .Field("target", &SaveV2::target)
        .Field("first", &SaveV2::first).Attribute<SerializeReference>()
        .Field("second", &SaveV2::second).Attribute<SerializeReference>();
}

// Script objects holding native data (curves, gradients, offsets) free it in
// their finalizers: collect once every test has run, so the leak checker sees
// only real leaks.
struct CollectScriptObjectsAtExit : ::testing::Environment
{
    void TearDown() override
    {
        // No test image means no test here started the runtime, for example under a test filter,
        // so there is nothing to collect.
        if (sr::FindImage(kAssembly) == nullptr)
            return;
        // Finalizers run after each collection, and what they let go of can only be found by a
        // later one. The number of passes is fixed, so a longer chain of such objects would need
        // more.
        for (int pass = 0; pass < 3; ++pass)
        {
            sr::CollectGarbage();
            sr::RunPendingFinalizers();
        }
    }
};
::testing::Environment* const s_CollectAtExit = ::testing::AddGlobalTestEnvironment(new CollectScriptObjectsAtExit);

void StartScriptSerializationTests()
{
    // The image callback registers the core module first because the test classes derive from its
    // MonoBehaviour and use its attributes. On failure the assertion leaves only this function:
    // the assemblies are not set, yet the caller goes on.
    ASSERT_TRUE(StartScriptRuntimeForTests([] {
        SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
        SedgeEngine::RegisterJSONSerializeModule(sr::GetOrCreateImage(SedgeEngine::kJSONSerializeModuleAssembly));
        RegisterTestClasses(sr::GetOrCreateImage(kAssembly));
    }));
    SetTestAssemblies({{SedgeEngine::kCoreModuleAssembly, 0}, {kAssembly, 2}});
}

sr::Class* TestClass(const char* name)
{
    // Takes the registered name, not the C++ one: Buffer is found as "<data>e__FixedBuffer".
    return sr::FindClass(sr::FindImage(kAssembly), kNamespace, name);
}

std::string WriteJSON(System::Object* object)
{
    JSONWrite writer(0);
    // Reads the class from the object itself, so the object must not be null, and a caller holding
    // a base pointer still gets the fields of the actual class.
    WriteScriptObjectToJSON(writer, object, object->GetClass());
    core::string out;
    writer.OutputToString(out);
    // Copies the text out before the local buffer goes away. The copy ends at the first null
    // character.
    return std::string(out.c_str());
}
}
