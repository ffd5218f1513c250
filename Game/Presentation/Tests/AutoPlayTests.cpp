// The autoplay switch's list: the items it names, and the lists it refuses
// with a reason (a stage ends on the stage map, which has no way to the menu).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Game/Presentation/AutoPlay.h"

namespace
{
using Presentation::AutoPlay;
using Presentation::AutoPlayItem;

// Joins the items' own Name() texts, so one string comparison checks their number, order and kind
// together. The separator is left out while the result is still empty, so {0, 1} gives "level
// 0,level 1" and an empty list gives "".
std::string Names(const std::vector<AutoPlayItem>& items)
{
    std::string out;
    for (const AutoPlayItem& item : items)
        out += (out.empty() ? "" : ",") + item.Name();
    return out;
}

TEST(AutoPlayList, NamesEachItemInOrder)
{
    // What follows a colon or an equals sign does not show in a name: "stage2:best" reads as
    // "stage 2" and "wrong-password=ann_1" as "wrong password". These cases prove that such items
    // are accepted, not that the extra part is kept.
    const struct
    {
        const char* list;
        const char* names;
    } cases[] = {
        {"0,1,2", "level 0,level 1,level 2"},
        {"duel", "duel"},
        {"2,duel,guided,stage1", "level 2,duel,guided,stage 1"},
        {"stage14,stage3,guided,0", "stage 14,stage 3,guided,level 0"},
        {"guided,stage2:best,stage3", "guided,stage 2,stage 3"},
        {"1,account", "level 1,account"},
        {"0,wrong-password=ann_1", "level 0,wrong password"},
    };
    for (const auto& c : cases)
    {
        std::vector<AutoPlayItem> items;
        std::string error;
        ASSERT_TRUE(AutoPlay::Parse(c.list, items, error)) << c.list << ": " << error;
        EXPECT_EQ(Names(items), c.names) << c.list;
    }
}

TEST(AutoPlayList, RefusesWhatItCannotPlay)
{
    // The reason names the first item that breaks a rule, not the whole list. In
    // "stage2,stage3,duel" a stage may follow a stage, so "duel" is the one reported. A trailing
    // comma counts as one more, empty item.
    const struct
    {
        const char* list;
        const char* reason;
    } cases[] = {
        {"", "\"\" is not an item"},
        {"3", "\"3\" is not an item"},
        {"0,", "\"\" is not an item"},
        {"stage0", "\"stage0\" is not an item"},
        {"stage15", "\"stage15\" is not an item"},
        {"stage", "\"stage\" is not an item"},
        {"stage1x", "\"stage1x\" is not an item"},
        {"stage1:", "\"stage1:\" is not an item"},
        {"stage1:good", "\"stage1:good\" is not an item"},
        {"stage15:best", "\"stage15:best\" is not an item"},
        {"stage99999999999", "\"stage99999999999\" is not an item"},
        {"Duel", "\"Duel\" is not an item"},
        {"stage2,1", "\"1\" cannot follow a stage: a stage ends on the stage map"},
        {"stage2,stage3,duel", "\"duel\" cannot follow a stage: a stage ends on the stage map"},
        {"stage2,account", "\"account\" cannot follow a stage: a stage ends on the stage map"},
        {"account,0", "\"0\" cannot follow account: it ends in the lobby"},
        {"wrong-password=", "\"wrong-password=\" is not an item"},
        {"wrong-password=ann_1,duel", "\"duel\" cannot follow wrong password: it ends in the lobby"},
    };
    for (const auto& c : cases)
    {
        // Both outputs are made anew for each case, so a reason left by the case before cannot
        // satisfy this one.
        std::vector<AutoPlayItem> items;
        std::string error;
        EXPECT_FALSE(AutoPlay::Parse(c.list, items, error)) << c.list;
        // The text is compared exactly, so rewording a reason in Parse means changing this table
        // too.
        EXPECT_EQ(error, c.reason) << c.list;
    }
}
}
