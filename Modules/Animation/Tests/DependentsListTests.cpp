// Dependency links: change and destruction notifications and automatic unlinking.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Modules/Animation/DependentsList.h"

namespace
{
// Keeps the kinds it is told about and can, from inside the callback, remove a link or delete
// itself, so the tests can change a list while it is notifying.
struct Dependent
{
    DependencyLink link;
    std::vector<int> kinds;
    DependencyLink* removeOnNotify = nullptr;
    bool deleteSelf = false;
    static void OnNotify(void* userData, int kind)
    {
        Dependent* d = static_cast<Dependent*>(userData);
        d->kinds.push_back(kind);
        // The list is taken from the link at the moment of the call, so the link must still be
        // attached then.
        if (d->removeOnNotify != nullptr)
            d->removeOnNotify->GetList()->Remove(d->removeOnNotify);
        // This has to stay the last step: the record in kinds goes with the object, and d must not
        // be read afterwards.
        if (d->deleteSelf)
            delete d;
    }
    // The link carries this object's address as its user data, so a registered Dependent must not
    // be copied or moved.
    void Register(DependentsList& list) { link = DependencyLink(&list, this, OnNotify); }
};

TEST(DependentsList, CallbackRemovingItsLinkSkipsNobody)
{
    DependentsList list;
    Dependent a, b, c;
    a.Register(list);
    b.Register(list);
    c.Register(list);
    ASSERT_EQ(3u, list.size());
    a.removeOnNotify = &a.link;
    list.Notify(kDependencyChanged);
    EXPECT_EQ(std::vector<int>({ 0 }), a.kinds);
    // One entry exactly: a skipped neighbour would leave b empty, a repeated one would give two
    // zeros.
    EXPECT_EQ(std::vector<int>({ 0 }), b.kinds);
    EXPECT_EQ(std::vector<int>({ 0 }), c.kinds);
    EXPECT_EQ(2u, list.size());
}

TEST(DependentsList, SelfAndEqualAssignmentLeaveTheListAlone)
{
    DependentsList list;
    Dependent a;
    a.Register(list);
    a.link = a.link;
    // Same list, user data and callback as a.link, so the list still counts one entry while both
    // exist.
    DependencyLink same(&list, &a, Dependent::OnNotify);
    a.link = same;
    EXPECT_EQ(1u, list.size());
    {
        Dependent b;
        b.Register(list);
        EXPECT_EQ(2u, list.size());
    }
    EXPECT_EQ(1u, list.size()); // a destroyed dependent unlinks itself
}

TEST(DependentsList, DestructionNotifiesAndCutsEveryLink)
{
    auto list = std::make_unique<DependentsList>();
    Dependent a;
    Dependent* b = new Dependent;
    a.Register(*list);
    b->Register(*list);
    b->deleteSelf = true; // the callback may destroy its own dependent
    list->NotifyDestroyedAndClear();
    EXPECT_EQ(0u, list->size());
    EXPECT_EQ(std::vector<int>({ 1 }), a.kinds);
    EXPECT_EQ(nullptr, a.link.GetList());
    EXPECT_EQ(nullptr, a.link.GetUserData());
    EXPECT_EQ(nullptr, a.link.GetCallback());
    list.reset();
    // a's later destruction does not touch the freed list.
}
}
