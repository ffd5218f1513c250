// The connect settings' stored form: the fields by name in their stored order,
// a round trip of every value, a big-endian file, an older file without m_TestInitMode, the
// manager's reset, and randomly damaged bytes read safely.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Bindings/SedgeConnectSettings.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TypeTree.h"

namespace
{
namespace A = SedgeEngine::Analytics;

// Gives the fields values a fresh record would not show by itself: a new record has m_TestInitMode
// 0 and m_LogBufferSize 10, so 2 and 33 can only come from stored bytes. ExpectFilled repeats
// several of these as literals, so a value changed here must be changed there too.
void Fill(A::ConnectSettingsRecords& r)
{
    r.m_Enabled = true;
    r.m_TestMode = true;
    r.m_EventOldUrl = "https://old.example/events";
    r.m_EventUrl = "https://new.example/events";
    r.m_ConfigUrl = "https://config.example/config";
    r.m_TestInitMode = 2;
    r.m_CrashReportingSettings.m_EventUrl = "https://crash.example";
    r.m_CrashReportingSettings.m_Enabled = true;
    r.m_CrashReportingSettings.m_LogBufferSize = 33;
    r.m_SedgePurchasingSettings.m_TestMode = true;
    r.m_SedgeAnalyticsSettings.m_Enabled = true;
    r.m_SedgeAnalyticsSettings.m_InitializeOnStartup = false;
    r.m_SedgeAdsSettings.m_GameId = "game-7";
    r.m_SedgeAdsSettings.m_InitializeOnStartup = false;
    r.m_PerformanceReportingSettings.m_Enabled = true;
}

// Runs the same form twice, once to produce the bytes and once to describe them. The tree fits the
// bytes only because both passes go through one Transfer with the same calls in the same order.
template<class Form>
void Store(Form& form, dynamic_array<uint8_t>& bytes, TypeTree& tree)
{
    SequentialBinaryWrite writer(bytes, 0);
    form.Transfer(writer);
    TypeTreeBuilder builder(tree, 0);
    builder.TransferRoot(form, "SedgeConnectSettings");
}

// The values Fill gives, stored.
void StoreFilled(dynamic_array<uint8_t>& bytes, TypeTree& tree)
{
    A::ConnectSettingsRecords stored;
    Fill(stored);
    ConnectSettingsStoredForm form {stored};
    Store(form, bytes, tree);
}

// Through the tolerant reader against the stored tree, or the sequential one.
void ReadBack(bool tolerant, const uint8_t* data, size_t size, const TypeTree& tree, A::ConnectSettingsRecords& records)
{
    // The form wraps the caller's records, so what the reader transfers into it lands in them
    // directly.
    ConnectSettingsStoredForm into {records};
    if (tolerant)
    {
        SafeBinaryRead reader;
        reader.Init(tree.Root(), data, size, 0);
        reader.TransferRoot(into, "SedgeConnectSettings");
    }
    else
    {
        // No tree is consulted here: the bytes must hold exactly the fields Transfer asks for, in
        // that order.
        SequentialBinaryRead reader(data, size, 0);
        into.Transfer(reader);
    }
}

// Walks depth first and lists a node before its children, with the parents' names joined by dots.
// The root itself is not listed, so top-level fields carry no prefix, while a nested one reads
// "CrashReportingSettings.m_EventUrl string".
void Names(TypeTreeCursor node, const std::string& prefix, std::vector<std::string>& out)
{
    for (TypeTreeCursor child = node.FirstChild(); child; child = child.NextSibling())
    {
        const std::string name = prefix + child.GetName();
        // Strings are "Array" nodes inside: their own name is enough.
        out.push_back(name + " " + child.GetTypeName());
        if (std::string(child.GetTypeName()) != "string")
            Names(child, name + ".", out);
    }
}

TEST(SedgeConnectSettingsStoredForm, FieldsInTheirStoredOrder)
{
    A::ConnectSettingsRecords records;
    ConnectSettingsStoredForm form {records};
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    TypeTree tree;
    Store(form, bytes, tree);
    std::vector<std::string> names;
    Names(tree.Root(), "", names);
    // The comparison is exact, order included: the analytics group has m_TestMode before
    // m_InitializeOnStartup, the ads group has them the other way round. Reordering them in
    // Transfer would make a sequential read of existing data put values in the wrong fields.
    const std::vector<std::string> expected = {"m_Enabled bool", "m_TestMode bool", "m_EventOldUrl string", "m_EventUrl string",
        "m_ConfigUrl string", "m_TestInitMode int", "CrashReportingSettings CrashReportingSettings",
        "CrashReportingSettings.m_EventUrl string", "CrashReportingSettings.m_Enabled bool",
        "CrashReportingSettings.m_LogBufferSize unsigned int", "SedgePurchasingSettings SedgePurchasingSettings",
        "SedgePurchasingSettings.m_Enabled bool", "SedgePurchasingSettings.m_TestMode bool",
        "SedgeAnalyticsSettings SedgeAnalyticsSettings", "SedgeAnalyticsSettings.m_Enabled bool",
        "SedgeAnalyticsSettings.m_TestMode bool", "SedgeAnalyticsSettings.m_InitializeOnStartup bool",
        "SedgeAdsSettings SedgeAdsSettings", "SedgeAdsSettings.m_Enabled bool", "SedgeAdsSettings.m_InitializeOnStartup bool",
        "SedgeAdsSettings.m_TestMode bool", "SedgeAdsSettings.m_GameId string",
        "PerformanceReportingSettings PerformanceReportingSettings", "PerformanceReportingSettings.m_Enabled bool"};
    EXPECT_EQ(names, expected);
}

// The values Fill gives, read back.
void ExpectFilled(const A::ConnectSettingsRecords& read, const char* what)
{
    A::ConnectSettingsRecords filled;
    Fill(filled);
    EXPECT_TRUE(read.m_Enabled && read.m_TestMode) << what;
    EXPECT_EQ(read.m_EventOldUrl, filled.m_EventOldUrl) << what;
    EXPECT_EQ(read.m_EventUrl, filled.m_EventUrl) << what;
    EXPECT_EQ(read.m_ConfigUrl, filled.m_ConfigUrl) << what;
    EXPECT_EQ(read.m_TestInitMode, 2) << what;
    EXPECT_EQ(read.m_CrashReportingSettings.m_EventUrl, "https://crash.example") << what;
    EXPECT_TRUE(read.m_CrashReportingSettings.m_Enabled) << what;
    EXPECT_EQ(read.m_CrashReportingSettings.m_LogBufferSize, 33u) << what;
    // Fill leaves m_Enabled alone here. Since it is stored right before m_TestMode, a read that is
    // one byte off shows up as a swapped pair.
    EXPECT_TRUE(read.m_SedgePurchasingSettings.m_TestMode && !read.m_SedgePurchasingSettings.m_Enabled) << what;
    EXPECT_TRUE(read.m_SedgeAnalyticsSettings.m_Enabled && !read.m_SedgeAnalyticsSettings.m_InitializeOnStartup) << what;
    EXPECT_EQ(read.m_SedgeAdsSettings.m_GameId, "game-7") << what;
    EXPECT_FALSE(read.m_SedgeAdsSettings.m_InitializeOnStartup) << what;
    EXPECT_TRUE(read.m_PerformanceReportingSettings.m_Enabled) << what;
}

TEST(SedgeConnectSettingsStoredForm, EveryValueRoundTripsThroughBothReaders)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    TypeTree tree;
    StoreFilled(bytes, tree);
    for (int tolerant = 0; tolerant < 2; ++tolerant)
    {
        // A new record for each reader, so values left by the first pass cannot hide a field the
        // second one fails to read.
        A::ConnectSettingsRecords read;
        ReadBack(tolerant != 0, bytes.data(), bytes.size(), tree, read);
        ExpectFilled(read, tolerant != 0 ? "tolerant" : "sequential");
    }
}

// The stored bytes as a big-endian file holds them: every value of more than one
// byte (array sizes too) reversed, along the tree.
size_t SwapStored(TypeTreeCursor node, const uint8_t* in, uint8_t* out, size_t at, size_t size)
{
    const TypeTreeNode& n = node.GetNode();
    // Writes one value's bytes in reverse and moves the shared position past it: 33 stored as 21
    // 00 00 00 (hex) becomes 00 00 00 21. A one-byte value comes out unchanged.
    const auto swap = [&](size_t bytes) {
        for (size_t i = 0; i < bytes && at + i < size; ++i)
            out[at + i] = in[at + bytes - 1 - i];
        at += bytes;
    };
    if (n.IsArray())
    {
        // An array node has two children: the size, then one node describing an element. That
        // second node is walked again for each element, with the position moving on through the
        // data.
        TypeTreeCursor count = node.FirstChild();
        int32_t elements = 0;
        // The count is taken from the unswapped input, as the output's copy of it is reversed by
        // the next step.
        std::memcpy(&elements, in + at, 4);
        swap(size_t(count.GetNode().m_ByteSize));
        for (int32_t i = 0; i < elements; ++i)
            at = SwapStored(count.NextSibling(), in, out, at, size);
    }
    else if (!node.FirstChild())
        swap(size_t(n.m_ByteSize));
    else
        for (TypeTreeCursor child = node.FirstChild(); child; child = child.NextSibling())
            at = SwapStored(child, in, out, at, size);
    // Padding follows the value and counts from the start of the data. The string "game-7" stored
    // at offset 0 takes 4 size bytes and 6 characters, so the position goes from 10 to 12.
    if ((n.m_MetaFlag & kAlignBytesFlag) != 0)
        at = (at + 3) & ~size_t(3);
    return at;
}

// A file of a big-endian player: the tolerant reader swaps every value back.
TEST(SedgeConnectSettingsStoredForm, BigEndianFilesReadTheSameValues)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    TypeTree tree;
    StoreFilled(bytes, tree);
    // Starts as a full copy because SwapStored steps over padding without writing it.
    std::vector<uint8_t> swapped(bytes.begin(), bytes.end());
    // The walk must end exactly at the last byte, which shows that tree and data agree. The check
    // after it makes sure the swap changed something, or the test would prove nothing.
    ASSERT_EQ(SwapStored(tree.Root(), bytes.data(), swapped.data(), 0, bytes.size()), bytes.size());
    ASSERT_NE(std::vector<uint8_t>(bytes.begin(), bytes.end()), swapped);
    A::ConnectSettingsRecords read;
    ConnectSettingsStoredForm into {read};
    SafeBinaryRead reader;
    reader.Init(tree.Root(), swapped.data(), swapped.size(), kSwapEndianess);
    reader.TransferRoot(into, "SedgeConnectSettings");
    ExpectFilled(read, "big-endian");
}

// A file written before m_TestInitMode existed.
struct WithoutTestInitMode
{
    A::ConnectSettingsRecords& records;
    static const char* GetTypeString() { return "SedgeConnectSettings"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(records.m_Enabled, "m_Enabled");
        transfer.Transfer(records.m_TestMode, "m_TestMode");
        // The two bools take two bytes. Padding to four puts the string's size at offset 4, and
        // the tree records the alignment as well.
        transfer.Align();
        // A local copy is transferred, so this form is fit for storing only: reading through it
        // would leave records.m_ConfigUrl as it was.
        core::string url(records.m_ConfigUrl.c_str());
        transfer.Transfer(url, "m_ConfigUrl");
    }
};

// Needs the reader that matches fields by name. A sequential read would take the string after the
// bools for m_EventOldUrl, the next field in the current order.
TEST(SedgeConnectSettingsStoredForm, AFieldTheFileLacksKeepsItsValue)
{
    A::ConnectSettingsRecords old;
    old.m_Enabled = true;
    old.m_ConfigUrl = "https://c.example";
    WithoutTestInitMode oldForm {old};
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    TypeTree tree;
    Store(oldForm, bytes, tree);
    A::ConnectSettingsRecords read;
    // A value no default would give, so finding it afterwards proves the reader left the missing
    // field untouched rather than resetting it.
    read.m_EventUrl = "kept";
    ConnectSettingsStoredForm into {read};
    SafeBinaryRead reader;
    reader.Init(tree.Root(), bytes.data(), bytes.size(), 0);
    reader.TransferRoot(into, "SedgeConnectSettings");
    EXPECT_TRUE(read.m_Enabled);
    EXPECT_EQ(read.m_ConfigUrl, "https://c.example");
    EXPECT_EQ(read.m_TestInitMode, 0);
    EXPECT_EQ(read.m_EventUrl, "kept");
    EXPECT_EQ(read.m_CrashReportingSettings.m_LogBufferSize, 10u);
}

TEST(SedgeConnectSettingsStoredForm, DamagedBytesAreReadWithoutHarm)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    TypeTree tree;
    StoreFilled(bytes, tree);
    // The fixed seed gives the same damage on every run, so a failing round can be repeated.
    std::mt19937 random(120);
    for (int round = 0; round < 2000; ++round)
    {
        std::vector<uint8_t> damaged(bytes.begin(), bytes.end());
        // One to eight bytes are overwritten. Positions may repeat and a byte may get its old
        // value, so a round can do less damage than its count says.
        const int flips = 1 + int(random() % 8);
        for (int i = 0; i < flips; ++i)
            damaged[random() % damaged.size()] = uint8_t(random());
        // Every third round also cuts the data to a random shorter length, possibly zero. As the
        // reader alternates by even and odd rounds, both get cut data: the tolerant one in round
        // 0, the sequential one in round 3.
        if (round % 3 == 0)
            damaged.resize(random() % damaged.size());
        A::ConnectSettingsRecords read;
        // The tree stays intact, only the data is damaged. The values read are not checked, as
        // damage may yield anything.
        ReadBack(round % 2 == 0, damaged.data(), damaged.size(), tree, read);
        // Whatever was read, the records stay usable.
        read.Reset();
        EXPECT_FALSE(read.m_Enabled);
    }
}
}
