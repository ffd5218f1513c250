// The shared utilities: change-only setters, the object and list pools (with a
// second release of one element refused), and the indexed list's swap-with-last
// removal, its refusals and its map kept in step.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Packages/UI/EventSystem/EventSystem.h"
#include "Packages/UI/UIModule.h"
#include "Packages/UI/Utility/FindOrAttach.h"
#include "Packages/UI/Utility/IndexedList.h"
#include "Packages/UI/Utility/PropertySetters.h"
#include "Packages/UI/Utility/RecyclePool.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"

namespace SE = SedgeEngine;
namespace SUI = SedgeEngine::UI;

namespace UIUtilityTest
{
struct Thing : System::Object
{
    int32_t id;
};

// Carries no state; it is a component that a plain new game object does not have, so the first
// FindOrAttach must add one.
struct Marker : SE::EventSystems::UIComponentBase
{
};

// Passed to StartScriptingWithTestAssembly as the registration callback. The UI module goes first
// because Marker derives from one of its component classes.
void Register(sr::Image* image)
{
    SUI::RegisterUIModule(sr::GetOrCreateImage(SUI::kUIAssembly));
    sr::DefineClass<Thing, System::Object>(image, "UIUtilityTest", "Thing").Field("id", &Thing::id);
    sr::DefineClass<Marker, SE::EventSystems::UIComponentBase>(image, "UIUtilityTest", "Marker");
}
}  // namespace UIUtilityTest

namespace
{
using UIUtilityTest::Thing;
using Things = SUI::IndexedList<Thing*>;

class UIUtilityTestFixture : public ScriptComponentTest
{
protected:
    // Scripting starts once for the whole suite, so the tests share one scripting domain and must
    // not rely on a fresh one.
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("UIUtilityTest.dll", &UIUtilityTest::Register)); }

    static Thing* NewThing(int32_t id)
    {
        Thing* t = sr::New<Thing>();
        t->id = id;
        return t;
    }
    // The ids in list order, after checking every position the map holds.
    static std::vector<int32_t> Ids(Things* list)
    {
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < list->get_Count(); ++i)
        {
            EXPECT_EQ(list->PositionOf(list->get_Item(i)), i) << "map out of step at " << i;
            ids.push_back(list->get_Item(i)->id);
        }
        // The loop only proves that listed items are mapped. An entry left behind for a removed
        // item would show up here alone, as a map larger than the list.
        EXPECT_EQ(list->m_Positions->get_Count(), list->get_Count());
        return ids;
    }
    // A list of things 1..n, returned with the things themselves.
    static Things* Filled(int32_t n, std::vector<Thing*>* things)
    {
        auto* list = sr::New<Things>();
        for (int32_t i = 1; i <= n; ++i)
        {
            // The thing at index k has id k + 1, so t[1] in the tests below is the one with id 2.
            things->push_back(NewThing(i));
            list->Append(things->back());
        }
        return list;
    }
};
}  // namespace

TEST_F(UIUtilityTestFixture, SettersReportOnlyRealChanges)
{
    // NaN is unequal to itself, so a setter built on a plain != would report a change on every
    // call with NaN.
    const float nan = std::nanf("");
    struct Case
    {
        float from, to;
        bool changes;
    };
    // Zero and negative zero compare equal and count as no change. 1.0000001f is the next float
    // above 1, so that row shows no tolerance is applied.
    for (const Case& c : {Case{nan, nan, false}, Case{1.0f, 1.0f, false}, Case{0.0f, -0.0f, false}, Case{1.0f, nan, true},
             Case{nan, 2.0f, true}, Case{1.0f, 1.0000001f, true}})
    {
        float field = c.from;
        EXPECT_EQ(SUI::PropertySetters::ChangeValue(field, c.to), c.changes) << c.from << " -> " << c.to;
        if (c.changes)
        {
            // Compares NaN-ness instead of values, because EXPECT_EQ on two NaNs would fail even
            // after a correct write.
            EXPECT_EQ(std::isnan(field), std::isnan(c.to));
        }
    }

    SE::Color color{1, 1, 1, 1};
    EXPECT_FALSE(SUI::PropertySetters::ChangeColor(color, SE::Color{1, 1, 1, 1}));
    // Only alpha differs, so a comparison that stopped at red, green and blue would fail here.
    EXPECT_TRUE(SUI::PropertySetters::ChangeColor(color, SE::Color{1, 1, 1, 0.5f}));
    EXPECT_EQ(color.a, 0.5f);

    Thing* a = NewThing(1);
    Thing* field = nullptr;
    EXPECT_FALSE(SUI::PropertySetters::ChangeReference(field, static_cast<Thing*>(nullptr)));
    EXPECT_TRUE(SUI::PropertySetters::ChangeReference(field, a));
    EXPECT_FALSE(SUI::PropertySetters::ChangeReference(field, a));
    EXPECT_TRUE(SUI::PropertySetters::ChangeReference(field, static_cast<Thing*>(nullptr))) << "object to none is a change";
    EXPECT_EQ(field, nullptr);
}

TEST_F(UIUtilityTestFixture, ADestroyedEngineObjectEqualsNoneAndFindOrAttachAddsOnlyWhenMissing)
{
    GameObject* go = NewGameObject("holder");
    auto* wrapper = static_cast<SE::GameObject*>(ScriptingWrapperFor(go));
    auto* first = SUI::FindOrAttach<UIUtilityTest::Marker>(wrapper);
    ASSERT_TRUE(SE::Object::op_Implicit(first));
    EXPECT_EQ(SUI::FindOrAttach<UIUtilityTest::Marker>(wrapper), first) << "the present component is found, not added again";

    SE::GameObject* field = wrapper;
    DestroyObjectHighLevel(go);
    // The wrapper pointer itself is still non-null after the native object is gone. Expecting no
    // change shows the setter uses the engine's notion of equality, not the raw pointer.
    EXPECT_FALSE(SUI::PropertySetters::ChangeReference(field, static_cast<SE::GameObject*>(nullptr)))
        << "a destroyed object already counts as none";
}

TEST_F(UIUtilityTestFixture, PoolsReuseElementsAndRefuseASecondRelease)
{
    auto* taken = sr::New<System::Collections::Generic::List<Thing*>>();
    auto* pool = sr::New<SUI::RecyclePool<Thing>>(
        System::Action<Thing*>::FromLambda([taken](Thing* t) { taken->Add(t); }),
        System::Action<Thing*>::FromLambda([](Thing* t) { t->id = -1; }));
    Thing* a = pool->Take();
    EXPECT_EQ(pool->get_total(), 1);
    EXPECT_EQ(pool->get_freeCount(), 0);
    EXPECT_EQ(pool->get_inUseCount(), 1);
    // Any value but -1 would do; it makes the -1 read after GiveBack proof that the action ran.
    a->id = 7;
    pool->GiveBack(a);
    EXPECT_EQ(a->id, -1) << "the give-back action ran";
    EXPECT_EQ(pool->Take(), a);
    EXPECT_EQ(pool->get_total(), 1) << "reused, not constructed";
    EXPECT_EQ(taken->get_Count(), 2) << "the take action runs on every take";

    // Released twice, directly or under another free element: refused and logged.
    Thing* b = pool->Take();
    for (bool buried : {false, true})
    {
        // In the second round b is released on top of a, so a check that looked only at the latest
        // free element would miss that a is free.
        pool->GiveBack(a);
        if (buried)
            pool->GiveBack(b);
        // Created after the valid releases, so the capture covers just the refused one.
        LogEntryCapture log;
        pool->GiveBack(a);
        EXPECT_TRUE(log.Has("already free")) << buried;
        EXPECT_EQ(pool->get_freeCount(), buried ? 2 : 1) << "the second release is not pushed";
        if (buried)
        {
            // The element released last comes out first: b, then a. Both rounds thus end with
            // nothing free and the same two elements in use.
            EXPECT_EQ(pool->Take(), b);
        }
        EXPECT_EQ(pool->Take(), a);
        EXPECT_EQ(pool->get_freeCount(), 0);
        EXPECT_EQ(pool->get_total(), 2);
    }

    // Lists come back empty.
    auto* list = SUI::ListRecycler<Thing*>::Take();
    list->Add(a);
    list->Add(b);
    SUI::ListRecycler<Thing*>::GiveBack(list);
    auto* again = SUI::ListRecycler<Thing*>::Take();
    // Getting the same list back shows it was recycled, which gives the zero count below its
    // meaning: the two items added earlier were cleared.
    EXPECT_EQ(again, list);
    EXPECT_EQ(again->get_Count(), 0);
    SUI::ListRecycler<Thing*>::GiveBack(again);
}

TEST_F(UIUtilityTestFixture, DiscardMovesTheLastItemIntoTheFreedSlot)
{
    std::vector<Thing*> t;
    Things* list = Filled(4, &t);  // a b c d
    EXPECT_TRUE(list->Discard(t[1]));
    // Removing id 2 at index 1 moves the last item, id 4, into its place, so 1 2 3 4 becomes 1 4
    // 3. Order is not kept.
    EXPECT_EQ(Ids(list), (std::vector<int32_t>{1, 4, 3}));
    EXPECT_EQ(list->PositionOf(t[3]), 1);
    // Id 4 now sits at index 1. This works only if the map was updated when the item moved; a
    // stale position 3 would be past the end.
    EXPECT_TRUE(list->Discard(t[3]));
    EXPECT_EQ(Ids(list), (std::vector<int32_t>{1, 3}));
    EXPECT_FALSE(list->Discard(t[3]));
    EXPECT_FALSE(list->Has(t[3]));
    EXPECT_EQ(list->PositionOf(t[3]), -1);
    list->DiscardAt(1);
    EXPECT_EQ(Ids(list), (std::vector<int32_t>{1})) << "the last slot is simply removed";
    // A duplicate is answered with false here, whereas Append raises for it.
    EXPECT_FALSE(list->AppendIfAbsent(t[0]));
    EXPECT_TRUE(list->AppendIfAbsent(t[1]));
    EXPECT_EQ(Ids(list), (std::vector<int32_t>{1, 2}));
}

TEST_F(UIUtilityTestFixture, DiscardWhereTestsTheMovedInItemAndReorderRewritesPositions)
{
    std::vector<Thing*> t;
    Things* list = Filled(6, &t);
    // 2 is removed, 6 moves in and must be tested again; so must 4 after it.
    list->DiscardWhere([](Thing* x) { return x->id % 2 == 0; });
    // From the front: 6 replaces 2, giving 1 6 3 4 5; 5 replaces 6, giving 1 5 3 4; then 4 is last
    // and just drops off.
    EXPECT_EQ(Ids(list), (std::vector<int32_t>{1, 5, 3}));
    // Subtraction works as a comparison because the ids are tiny; large values of opposite sign
    // would overflow.
    list->Reorder(System::Comparison<Thing*>::FromLambda([](Thing* a, Thing* b) { return a->id - b->id; }));
    EXPECT_EQ(Ids(list), (std::vector<int32_t>{1, 3, 5}));
    list->DiscardWhere(System::Predicate<Thing*>::FromLambda([](Thing*) { return true; }));
    EXPECT_EQ(list->get_Count(), 0);
    // Both counts matter: a map that kept entries would make later appends of the same items look
    // like duplicates.
    EXPECT_EQ(list->m_Positions->get_Count(), 0);
}

TEST_F(UIUtilityTestFixture, RefusalsLeaveTheListAsItWas)
{
    std::vector<Thing*> t;
    Things* list = Filled(3, &t);
    Thing* outsider = NewThing(9);
    struct Case
    {
        const char* what;
        std::function<void()> call;
        const char* exception;
    };
    // All cases run on the same list, so each must leave it untouched for the next one. The short
    // array has two slots from index 1 for three items.
    const Case cases[] = {
        {"duplicate append", [&] { list->Append(t[1]); }, "System.ArgumentException"},
        {"null append", [&] { list->Append(nullptr); }, "System.ArgumentNullException"},
        {"set to an item held elsewhere", [&] { list->set_Item(0, t[2]); }, "System.ArgumentException"},
        {"get past the end", [&] { list->get_Item(3); }, "System.ArgumentOutOfRangeException"},
        {"set past the end", [&] { list->set_Item(-1, outsider); }, "System.ArgumentOutOfRangeException"},
        {"discard past the end", [&] { list->DiscardAt(3); }, "System.ArgumentOutOfRangeException"},
        {"insert", [&] { list->Insert(0, outsider); }, "System.NotSupportedException"},
        {"enumerate", [&] { list->GetEnumerator(); }, "System.NotImplementedException"},
        {"copy into a short array", [&] { list->CopyInto(sr::Array<Thing*>::New(3), 1); }, "System.ArgumentException"},
    };
    for (const Case& c : cases)
    {
        try
        {
            c.call();
            ADD_FAILURE() << c.what << " was accepted";
        }
        catch (const sr::ScriptException& e)
        {
            // Compares the full class name, so raising a base or derived exception type fails too.
            EXPECT_EQ(e.Object()->GetClass()->FullName(), c.exception) << c.what;
        }
        EXPECT_EQ(Ids(list), (std::vector<int32_t>{1, 2, 3})) << c.what;
    }

    // Replacing an item must also drop the old one from the map, which the Has check below
    // confirms.
    list->set_Item(1, outsider);
    EXPECT_EQ(Ids(list), (std::vector<int32_t>{1, 9, 3}));
    EXPECT_FALSE(list->Has(t[1]));
    auto* copy = sr::Array<Thing*>::New(4);
    list->CopyInto(copy, 1);
    EXPECT_EQ((*copy)[0], nullptr);
    // Copying starts at slot 1, so the item at list index 1 lands in slot 2 and slot 0 stays null.
    EXPECT_EQ((*copy)[2], outsider);
    list->Empty();
    EXPECT_EQ(list->get_Count(), 0);
    EXPECT_FALSE(list->Has(t[0]));
}
