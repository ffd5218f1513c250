// The connect settings' stored form: the fields by name in their stored order,
// a round trip of every value, an older file without m_TestInitMode, the
// manager's reset, and randomly damaged bytes read safely.
#include <gtest/gtest.h>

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

template<class Form>
void Store(Form& form, dynamic_array<uint8_t>& bytes, TypeTree& tree)
{
    SequentialBinaryWrite writer(bytes, 0);
    form.Transfer(writer);
    TypeTreeBuilder builder(tree, 0);
    builder.TransferRoot(form, "SedgeConnectSettings");
}

// Through the tolerant reader against the stored tree, or the sequential one.
void ReadBack(bool tolerant, const uint8_t* data, size_t size, const TypeTree& tree, A::ConnectSettingsRecords& records)
{
    ConnectSettingsStoredForm into {records};
    if (tolerant)
    {
        SafeBinaryRead reader;
        reader.Init(tree.Root(), data, size, 0);
        reader.TransferRoot(into, "SedgeConnectSettings");
    }
    else
    {
        SequentialBinaryRead reader(data, size, 0);
        into.Transfer(reader);
    }
}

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

TEST(SedgeConnectSettingsStoredForm, EveryValueRoundTripsThroughBothReaders)
{
    A::ConnectSettingsRecords stored;
    Fill(stored);
    ConnectSettingsStoredForm form {stored};
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    TypeTree tree;
    Store(form, bytes, tree);
    for (int tolerant = 0; tolerant < 2; ++tolerant)
    {
        A::ConnectSettingsRecords read;
        ReadBack(tolerant != 0, bytes.data(), bytes.size(), tree, read);
        EXPECT_TRUE(read.m_Enabled && read.m_TestMode) << tolerant;
        EXPECT_EQ(read.m_EventOldUrl, stored.m_EventOldUrl) << tolerant;
        EXPECT_EQ(read.m_EventUrl, stored.m_EventUrl) << tolerant;
        EXPECT_EQ(read.m_ConfigUrl, stored.m_ConfigUrl) << tolerant;
        EXPECT_EQ(read.m_TestInitMode, 2) << tolerant;
        EXPECT_EQ(read.m_CrashReportingSettings.m_EventUrl, "https://crash.example") << tolerant;
        EXPECT_TRUE(read.m_CrashReportingSettings.m_Enabled) << tolerant;
        EXPECT_EQ(read.m_CrashReportingSettings.m_LogBufferSize, 33u) << tolerant;
        EXPECT_TRUE(read.m_SedgePurchasingSettings.m_TestMode && !read.m_SedgePurchasingSettings.m_Enabled) << tolerant;
        EXPECT_TRUE(read.m_SedgeAnalyticsSettings.m_Enabled && !read.m_SedgeAnalyticsSettings.m_InitializeOnStartup) << tolerant;
        EXPECT_EQ(read.m_SedgeAdsSettings.m_GameId, "game-7") << tolerant;
        EXPECT_FALSE(read.m_SedgeAdsSettings.m_InitializeOnStartup) << tolerant;
        EXPECT_TRUE(read.m_PerformanceReportingSettings.m_Enabled) << tolerant;
    }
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
        transfer.Align();
        core::string url(records.m_ConfigUrl.c_str());
        transfer.Transfer(url, "m_ConfigUrl");
    }
};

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
    A::ConnectSettingsRecords stored;
    Fill(stored);
    ConnectSettingsStoredForm form {stored};
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    TypeTree tree;
    Store(form, bytes, tree);
    std::mt19937 random(120);
    for (int round = 0; round < 2000; ++round)
    {
        std::vector<uint8_t> damaged(bytes.begin(), bytes.end());
        const int flips = 1 + int(random() % 8);
        for (int i = 0; i < flips; ++i)
            damaged[random() % damaged.size()] = uint8_t(random());
        if (round % 3 == 0)
            damaged.resize(random() % damaged.size());
        A::ConnectSettingsRecords read;
        ReadBack(round % 2 == 0, damaged.data(), damaged.size(), tree, read);
        // Whatever was read, the records stay usable.
        read.Reset();
        EXPECT_FALSE(read.m_Enabled);
    }
}
}
