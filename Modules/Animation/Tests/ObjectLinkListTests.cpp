// Object link lists: links stay paired in both lists whatever order lists
// are cleared, connected again or destroyed in.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Modules/Animation/ObjectLinkList.h"

namespace
{
// Runs scripted sequences of connecting, clearing, destroying and remaking over five lists, and
// keeps beside them a matrix of how many links each pair should have. After each step ExpectLinks
// compares that matrix with what the lists report, so a link left behind in a partner fails at the
// step that caused it. A separate test drives one ObjectLink through connecting, changing target,
// disconnecting and leaving scope.
constexpr int kLists = 5;

// Links between every pair, counted from both sides.
void ExpectLinks(std::unique_ptr<ObjectLinkList> (&lists)[kLists], const int (&expected)[kLists][kLists], const char* what)
{
    for (int a = 0; a < kLists; ++a)
    {
        if (!lists[a])
            continue;
        int total = 0;
        for (int b = 0; b < kLists; ++b)
        {
            // IsLinkedTo only answers yes or no, so a pair linked twice shows only in this sum.
            // After the first three steps of that case list 0 must count 2 links and list 1 must
            // count 3.
            total += expected[a][b];
            if (lists[b])
            {
                EXPECT_EQ(expected[a][b] != 0, lists[a]->IsLinkedTo(*lists[b])) << what << ": " << a << "-" << b;
            }
        }
        EXPECT_EQ(size_t(total), lists[a]->GetLinkCount()) << what << ": list " << a;
    }
}

TEST(ObjectLinkList, LinksStayPairedWhateverOrderListsGoIn)
{
    struct Step
    {
        char op; // 'c' connect a and b, 'x' clear a, 'd' destroy a, 'n' make a anew
        int a, b;
    };
    const struct
    {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"a star cleared at its centre", {{'c', 0, 1}, {'c', 0, 2}, {'c', 0, 3}, {'c', 0, 4}, {'x', 0, 0}}},
        {"a star cleared at its rim", {{'c', 0, 1}, {'c', 0, 2}, {'c', 0, 3}, {'c', 0, 4}, {'x', 2, 0}, {'x', 4, 0}}},
        {"a chain cleared in the middle", {{'c', 0, 1}, {'c', 1, 2}, {'c', 2, 3}, {'c', 3, 4}, {'x', 2, 0}, {'x', 1, 0}}},
        {"a pair linked twice", {{'c', 0, 1}, {'c', 1, 2}, {'c', 0, 1}, {'x', 2, 0}, {'c', 2, 0}}},
        {"a list destroyed and made anew", {{'c', 0, 1}, {'c', 2, 1}, {'c', 3, 1}, {'d', 1, 0}, {'n', 1, 0}, {'c', 1, 4}, {'c', 1, 0}}},
        {"every pair, cleared one by one",
            {{'c', 0, 1}, {'c', 0, 2}, {'c', 0, 3}, {'c', 0, 4}, {'c', 1, 2}, {'c', 1, 3}, {'c', 1, 4}, {'c', 2, 3}, {'c', 2, 4},
                {'c', 3, 4}, {'x', 3, 0}, {'d', 0, 0}, {'x', 4, 0}}},
    };
    for (const auto& c : cases)
    {
        std::unique_ptr<ObjectLinkList> lists[kLists];
        for (auto& list : lists)
            list = std::make_unique<ObjectLinkList>(nullptr);
        int expected[kLists][kLists] = {};
        for (const Step& step : c.steps)
        {
            switch (step.op)
            {
            case 'c':
                ObjectLinkList::Connect(*lists[step.a], *lists[step.b]);
                ++expected[step.a][step.b];
                ++expected[step.b][step.a];
                break;
            case 'x':
            case 'd':
                if (step.op == 'x')
                    lists[step.a]->Clear();
                else
                    lists[step.a].reset();
                // Clearing and destroying both end the links on the partners' side too, so the row
                // and the column go to zero. In the rim case the centre drops from 4 links to 3,
                // then to 2.
                for (int b = 0; b < kLists; ++b)
                    expected[step.a][b] = expected[b][step.a] = 0;
                break;
            // The matrix stays as it is, because the 'd' step has already zeroed this list's
            // entries and a new list starts without links.
            case 'n':
                lists[step.a] = std::make_unique<ObjectLinkList>(nullptr);
                break;
            }
            ExpectLinks(lists, expected, c.what);
        }
    }
}

TEST(ObjectLinkList, ASingleLinkReplacesItsTarget)
{
    ObjectLinkList first(nullptr), second(nullptr);
    {
        ObjectLink link(nullptr);
        EXPECT_FALSE(link.IsConnected());
        link.Connect(first);
        EXPECT_TRUE(link.IsConnectedTo(first));
        link.Connect(second);
        EXPECT_FALSE(link.IsConnectedTo(first));
        EXPECT_TRUE(link.IsConnectedTo(second));
        EXPECT_EQ(0u, first.GetLinkCount());
        EXPECT_EQ(1u, second.GetLinkCount());
        link.Disconnect();
        EXPECT_EQ(0u, second.GetLinkCount());
        // Connected once more so that the link still holds a target when the block ends; the count
        // checked after the block then depends on its destructor.
        link.Connect(first);
    }
    // The link went with its owner.
    EXPECT_EQ(0u, first.GetLinkCount());
}
}
