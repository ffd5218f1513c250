/*
 * Registers a small class hierarchy with the script runtime and checks which methods a marker
 * search returns, and in what order. A class's own methods come first, then those its bases pass
 * on; an override hides the base method, and private base methods and static ones are left out.
 * The fixture registers the classes before a test body looks them up.
 */
#include "Network/Realtime/Support/MarkedMethods.h"

#include "Platform/ScriptRuntime/Declare.h"
#include "Platform/ScriptRuntime/Tests/TestSupport.h"

namespace RealtimeMarked
{
struct Callable : System::Attribute
{
};

struct Unit : System::Object
{
    virtual void Hit() {}
    void Secret() {}
    void Helper() {}
    void Plain() {}
    static void Spawn() {}
};

struct Archer : Unit
{
    void Hit() override {}
    void Hidden() {}
    void Shoot(int32_t) {}
};

sr::Image* Image()
{
    // The static local registers the classes on the first call only. Later calls return the same
    // image, so setting up the fixture again does not define them twice.
    static sr::Image* image = [] {
        sr::Image* im = sr::GetOrCreateImage("RealtimeMarked.dll");
        sr::DefineClass<Callable, System::Attribute>(im, "Marked", "Callable");
        // Each Attribute call marks the method named just before it, so moving one changes which
        // method carries the marker. Plain has none.
        sr::DefineClass<Unit, System::Object>(im, "Marked", "Unit")
            .VirtualMethod<&Unit::Hit>("Hit")
            .Attribute<Callable>()
            .Method<&Unit::Secret>("Secret", {}, sr::kMethodPrivate)
            .Attribute<Callable>()
            .Method<&Unit::Helper>("Helper", {}, 0x4)
            .Attribute<Callable>()
            .Method<&Unit::Plain>("Plain")
            .Method<&Unit::Spawn>("Spawn")
            .Attribute<Callable>();
        sr::DefineClass<Archer, Unit>(im, "Marked", "Archer")
            .VirtualMethod<&Archer::Hit>("Hit")
            .Method<&Archer::Hidden>("Hidden", {}, sr::kMethodPrivate)
            .Attribute<Callable>()
            .Method<&Archer::Shoot>("Shoot", {"power"})
            .Attribute<Callable>();
        return im;
    }();
    return image;
}

std::vector<std::string> Names(const std::vector<const sr::Method*>& methods)
{
    std::vector<std::string> names;
    for (const sr::Method* method : methods)
        names.push_back(method->name);
    return names;
}
}

using namespace RealtimeMarked;

class RealtimeMarkedMethods : public ScriptRuntimeTest
{
protected:
    void SetUp() override { Image(); }
};

TEST_F(RealtimeMarkedMethods, OwnMethodsThenWhatTheBasesPassOnCarryingTheMarkerThemselves)
{
    const sr::Class* callable = sr::ClassOf<Callable>();
    // The override stands for the base's Hit and carries no marker of its own; the base's
    // private Secret is not passed on; its protected Helper is; the static Spawn never counts.
    EXPECT_EQ(Names(Realtime::FindMarkedMethods(sr::ClassOf<Archer>(), callable)), (std::vector<std::string>{"Hidden", "Shoot", "Helper"}));
    EXPECT_EQ(Names(Realtime::FindMarkedMethods(sr::ClassOf<Unit>(), callable)), (std::vector<std::string>{"Hit", "Secret", "Helper"}));

    // Without a marker: every instance method in the same order, Object's own last.
    const std::vector<const sr::Method*> all = Realtime::FindMarkedMethods(sr::ClassOf<Archer>());
    // Only the first five entries are pinned, because Object's own methods may follow them.
    ASSERT_GE(all.size(), 5u);
    EXPECT_EQ(Names({all.begin(), all.begin() + 5}), (std::vector<std::string>{"Hit", "Hidden", "Shoot", "Helper", "Plain"}));
    // The single Hit entry is the override, not the method of Unit.
    EXPECT_EQ(all[0]->declaringClass, sr::ClassOf<Archer>());
    for (const sr::Method* method : all)
    {
        EXPECT_FALSE(method->IsStatic()) << method->name;
        EXPECT_NE(method->name, "Secret");
    }
    // A null class gives an empty list.
    EXPECT_TRUE(Realtime::FindMarkedMethods(nullptr, callable).empty());
}
