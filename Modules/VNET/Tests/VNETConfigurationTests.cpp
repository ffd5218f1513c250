/*
 * Checks how settings are accepted, corrected and turned into the form a host works with. The
 * setters of ConnectionConfig refuse a bad value, and GlobalConfig::Check replaces it;
 * TestLogCapture shows which message was logged. ConfigurationChecksum must change with the fields
 * two peers have to agree on and with no local one. The Prepare calls come last in the path: they
 * refuse a record that breaks a rule, fill in defaults and add up the sizes for a whole topology.
 */
#include <gtest/gtest.h>

#include <string>

#include "Modules/VNET/VNETConfiguration.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Utilities/CRC32.h"

using namespace VNET;

namespace
{
TEST(VNETConfiguration, PacketSizeKeepsItsMinimum)
{
    struct Case
    {
        uint16_t size;
        bool accepted;
        uint16_t after;
    };
    // 38 is the smallest size taken. A refused size leaves the 1500 the record started with, so a
    // failed call needs no undoing.
    for (const Case& c : {Case{37, false, 1500}, Case{38, true, 38}, Case{0, false, 1500}, Case{2000, true, 2000}})
    {
        ConnectionConfig config;
        // A new capture per case, so a message from an earlier size cannot satisfy the check on
        // this one.
        TestLogCapture log;
        EXPECT_EQ(config.SetPacketSize(c.size), c.accepted) << c.size;
        EXPECT_EQ(config.PacketSize, c.after);
        EXPECT_EQ(log.Contains("Packet size {" + std::to_string(c.size) + "} is too small, min MTU {38}"), !c.accepted);
    }
}

TEST(VNETConfiguration, ChannelsRaiseAcknowledgementsAndUnknownTypesActUnreliable)
{
    struct Case
    {
        uint8_t qos;
        uint8_t acksAfter;
        bool wrongType;
    };
    // Adding a reliable kind lifts AcksType from 0 to 1, while unreliable and state kinds leave it
    // at 0. The unknown type 11 is logged and needs no acknowledgements, but stays recorded as 11.
    // A width already set, such as 3 below, is not lowered.
    for (const Case& c : {Case{Unreliable, 0, false}, Case{Reliable, 1, false}, Case{AllCost, 1, false},
             Case{StateUpdate, 0, false}, Case{ReliableFragmentedSequenced, 1, false}, Case{11, 0, true}})
    {
        ConnectionConfig config;
        TestLogCapture log;
        EXPECT_EQ(config.AddChannel(c.qos), 0);
        EXPECT_EQ(config.AcksType, c.acksAfter) << int(c.qos);
        EXPECT_EQ(config.channels[0].qos, c.qos);
        EXPECT_EQ(log.Contains("Error: wrong qos type: {11} Unreliable will use instead"), c.wrongType);
    }
    ConnectionConfig wide;
    wide.AcksType = 3;
    wide.AddChannel(Reliable);
    EXPECT_EQ(wide.AcksType, 3);
}

TEST(VNETConfiguration, ChannelLimit)
{
    ConnectionConfig config;
    for (int i = 0; i < 254; ++i)
        ASSERT_EQ(config.AddChannel(Unreliable), i);
    TestLogCapture log;
    // The 255th channel is refused with 0, which is also the first channel's index, so the log and
    // the unchanged size are what show the refusal.
    EXPECT_EQ(config.AddChannel(Unreliable), 0);
    EXPECT_TRUE(log.Contains("exceeded channel limit, maximum allowed channels is 255"));
    EXPECT_EQ(config.channels.size(), 254u);
}

TEST(VNETConfiguration, ReliableChannelsRefuseNoAcknowledgements)
{
    ConnectionConfig config;
    config.AddChannel(ReliableSequenced);
    TestLogCapture log;
    // 0 is refused because AddChannel found a reliable channel, 5 because the widths end at 4.
    // Neither changes the 1 that AddChannel set.
    EXPECT_FALSE(config.SetAcksType(0));
    EXPECT_FALSE(config.SetAcksType(5));
    EXPECT_EQ(config.AcksType, 1);
    EXPECT_TRUE(config.SetAcksType(4));
    EXPECT_EQ(config.AcksType, 4);

    ConnectionConfig unreliable;
    unreliable.AddChannel(Unreliable);
    EXPECT_TRUE(unreliable.SetAcksType(0));

    // A record changed behind the setter is still refused when a host prepares it.
    config.AcksType = 0;
    PreparedConnectionConfig prepared;
    EXPECT_FALSE(prepared.Prepare(config));
    EXPECT_TRUE(log.Contains("cannot serve reliable channels"));
}

TEST(VNETConfiguration, SharedOrderGroups)
{
    struct Case
    {
        std::vector<uint8_t> numbers;
        const char* error;
    };
    // The numbers index the four channels added below: Reliable, Unreliable, ReliableSequenced,
    // Unreliable. So 4 is one past the last index 3, and 2 names a sequenced channel, whose kind
    // may not share order. {0, 0} fails on its own repeat, before any group exists.
    const Case cases[] = {
        {{}, "Empty channels list for order sharing channel"},
        {{0, 4}, "Channel num out of range max channel {3} requested channel {4}"},
        {{0, 2}, "Only reliable and unreliable channels are allowed to share order; but for channel {2} qos is {5}"},
        {{0, 0}, "Channel {0} has been already added"},
        {{0, 1}, nullptr},
    };
    for (const Case& c : cases)
    {
        ConnectionConfig config;
        for (uint8_t qos : {Reliable, Unreliable, ReliableSequenced, Unreliable})
            config.AddChannel(qos);
        TestLogCapture log;
        EXPECT_EQ(config.MakeChannelsSharedOrder(c.numbers.data(), int(c.numbers.size())), c.error == nullptr);
        if (c.error)
        {
            EXPECT_TRUE(log.Contains(c.error)) << c.error;
            EXPECT_TRUE(config.sharedOrderGroups.empty());
            // Grouping is all or nothing: channel 0 was valid in the failed lists, yet it must not
            // stay marked.
            EXPECT_EQ(config.channels[0].sharedOrder, 0);
        }
        else
        {
            EXPECT_EQ(config.channels[0].sharedOrder, 1);
            EXPECT_EQ(config.channels[1].sharedOrder, 1);
            EXPECT_EQ(config.channels[3].sharedOrder, 0);
            // Channel 3 is free but channel 1 is already in group 1, so the call fails and 3 keeps
            // its 0, which means no group.
            const uint8_t again[] = {3, 1};
            EXPECT_FALSE(config.MakeChannelsSharedOrder(again, 2));
            EXPECT_TRUE(log.Contains("Channel {1} has been already added"));
            EXPECT_EQ(config.channels[3].sharedOrder, 0);
        }
    }
}

TEST(VNETConfiguration, PathsFitWithTheirTerminator)
{
    ConnectionConfig config;
    const std::string fits(1023, 'a');
    const std::string tooLong(1024, 'b');
    // 1023 characters plus the terminator fit. 1024 do not, and the call returns 1024 instead of
    // 0. An empty path returns 0 but, like the refused one, leaves the stored path alone.
    EXPECT_EQ(ConnectionConfig::SetPath(config.SSLCertFilePath, fits.c_str()), 0);
    EXPECT_EQ(std::string(config.SSLCertFilePath), fits);
    EXPECT_EQ(ConnectionConfig::SetPath(config.SSLCertFilePath, tooLong.c_str()), 1024);
    EXPECT_EQ(ConnectionConfig::SetPath(config.SSLCertFilePath, ""), 0);
    EXPECT_EQ(std::string(config.SSLCertFilePath), fits);
}

TEST(VNETConfiguration, GlobalCorrections)
{
    struct Case
    {
        uint16_t maxHosts;
        uint8_t pool;
        uint32_t minTimer, maxTimer;
        uint16_t hostsAfter;
        uint32_t minAfter, maxAfter;
        const char* message;
    };
    // Each of the first four rows breaks one rule: 300 hosts are cut to 255, a pool of 4 becomes
    // 1, a resolution of 0 becomes 1, and a span of 2 is raised to its resolution of 5. The last
    // row sits on the limit of 255 and logs nothing.
    const Case cases[] = {
        {300, 1, 1, 12000, 255, 1, 12000, "maximum hosts should be <= 255"},
        {16, 4, 1, 12000, 16, 1, 12000, "Worker thread pool size can be > 1 only for server platforms: Win, OSX or Linux"},
        {16, 1, 0, 12000, 16, 1, 12000, "Timer resolution {0} is out of range"},
        {16, 1, 5, 2, 16, 5, 5, "Timer span {2} is shorter than its resolution"},
        {255, 1, 1, 12000, 255, 1, 12000, nullptr},
    };
    for (const Case& c : cases)
    {
        GlobalConfig config;
        config.MaxHosts = c.maxHosts;
        config.ThreadPoolSize = c.pool;
        config.MinTimerTimeout = c.minTimer;
        config.MaxTimerTimeout = c.maxTimer;
        TestLogCapture log;
        config.Check();
        EXPECT_EQ(config.MaxHosts, c.hostsAfter);
        EXPECT_EQ(config.ThreadPoolSize, 1);
        EXPECT_EQ(config.MinTimerTimeout, c.minAfter);
        EXPECT_EQ(config.MaxTimerTimeout, c.maxAfter);
        if (c.message)
            EXPECT_TRUE(log.Contains(c.message)) << c.message;
        else
            EXPECT_TRUE(log.messages.empty());
        // No callbacks were set above, so after Check both must be callable without doing harm to
        // a caller that has none.
        ASSERT_NE(config.networkEvent, nullptr);
        config.networkEvent(0);
        config.readyForSend(0, 1);
    }
}

TEST(VNETConfiguration, ChecksumCoversTheWireFieldsOnly)
{
    ConnectionConfig base;
    base.AddChannel(Reliable);
    base.AddChannel(Unreliable);
    const uint32_t reference = ConfigurationChecksum(base);

    struct Case
    {
        const char* change;
        void (*apply)(ConnectionConfig&);
        bool same;
    };
    // The first three fields may differ between two peers; the others must match. Swapping the
    // channels shows a change because their kinds differ, Reliable and Unreliable.
    const Case cases[] = {
        {"AckDelay", [](ConnectionConfig& c) { c.AckDelay = 99; }, true},
        {"SendDelay", [](ConnectionConfig& c) { c.SendDelay = 1; }, true},
        {"InitialBandwidth", [](ConnectionConfig& c) { c.InitialBandwidth = 1; }, true},
        {"channel order", [](ConnectionConfig& c) { std::swap(c.channels[0], c.channels[1]); }, false},
        {"PacketSize", [](ConnectionConfig& c) { c.PacketSize = 1400; }, false},
        {"FragmentSize", [](ConnectionConfig& c) { c.FragmentSize = 400; }, false},
        {"AllCostTimeout", [](ConnectionConfig& c) { c.AllCostTimeout = 21; }, false},
        {"RelayKeepAliveInterval", [](ConnectionConfig& c) { c.RelayKeepAliveInterval = 1; }, false},
        {"AcksType", [](ConnectionConfig& c) { c.AcksType = 2; }, false},
        {"platform protocols", [](ConnectionConfig& c) { c.UsePlatformSpecificProtocols = 1; }, false},
    };
    for (const Case& c : cases)
    {
        ConnectionConfig changed = base;
        c.apply(changed);
        EXPECT_EQ(ConfigurationChecksum(changed) == reference, c.same) << c.change;
    }

    // Without a reliable channel the width does not reach the checksum's first byte.
    ConnectionConfig a, b;
    a.AddChannel(Unreliable);
    b.AddChannel(Unreliable);
    b.AcksType = 3;
    EXPECT_EQ(ConfigurationChecksum(a), ConfigurationChecksum(b));

    // The checksum of a known layout: one Unreliable channel and the defaults.
    const uint8_t bytes[] = {0x00, 0x05, 0xDC, 0x01, 0xF4, 0, 0, 0x04, 0xB0, 0, 0, 0x07, 0xD0, 0, 0, 0x07, 0xD0,
        0, 0, 0x01, 0xF4, 0, 0, 0, 0x64, 0, 0, 0x13, 0x88, 0, 0, 0x13, 0x88, 0, 0, 0, 0x14, 0, 0, 0};
    EXPECT_EQ(ConfigurationChecksum(a), Crc32Compute(bytes, sizeof(bytes)));
    PreparedConnectionConfig prepared;
    ASSERT_TRUE(prepared.Prepare(a));
    // The prepared checksum is the same CRC with its four bytes reversed, so the two forms cannot
    // be compared without a swap.
    EXPECT_EQ(prepared.checksum, __builtin_bswap32(Crc32Compute(bytes, sizeof(bytes))));
}

TEST(VNETConfiguration, PreparedTopology)
{
    ConnectionConfig config;
    config.InitialBandwidth = 0;
    config.AddChannel(Reliable);
    config.AddChannel(StateUpdate);
    HostTopology topology(config, 4);
    ConnectionConfig special;
    special.PacketSize = 1800;
    special.MinUpdateTimeout = 4;
    special.RelayRetryInterval = 9000;
    special.AddChannel(Unreliable);
    // Numbers start at 1, and adding an equal configuration again still makes a new entry.
    EXPECT_EQ(topology.AddSpecialConnectionConfig(special), 1);
    EXPECT_EQ(topology.AddSpecialConnectionConfig(special), 2);

    PreparedHostTopology prepared;
    ASSERT_TRUE(prepared.Prepare(topology));
    // A bandwidth of 0 asks for a default, which Prepare fills in; with MinUpdateTimeout at 0 as
    // well, as in the last case, it stays 0.
    EXPECT_EQ(prepared.defaultConfig.config.InitialBandwidth, 150000u);
    EXPECT_EQ(prepared.defaultConfig.config.AcksType, 1);
    EXPECT_EQ(prepared.specialConfigs[0].config.AcksType, 0);
    // Four default connections, two special ones and one more make 7 slots. Channels are counted
    // per slot: five times the default's two, plus one for each special, 12 in all. The longest
    // timer is the special's 9000 plus its MinUpdateTimeout of 4.
    EXPECT_EQ(prepared.connectionSlotCount, 4u + 2u + 1u);
    EXPECT_EQ(prepared.totalChannelCount, 5u * 2u + 1u + 1u);
    EXPECT_EQ(prepared.longestTimer, 9004u);
    EXPECT_EQ(prepared.largestPacketSize, 1800);
    EXPECT_EQ(prepared.smallestMinUpdateTimeout, 4u);

    ConnectionConfig noUpdates;
    noUpdates.InitialBandwidth = 0;
    noUpdates.MinUpdateTimeout = 0;
    PreparedConnectionConfig zero;
    ASSERT_TRUE(zero.Prepare(noUpdates));
    EXPECT_EQ(zero.config.InitialBandwidth, 0u);
}

TEST(VNETConfiguration, WindowSizeFollowsAcknowledgementWidth)
{
    // Widths 1 to 4 give 32 ids per step plus 2, so 2 gives 66. Width 0 and the out-of-range 5
    // both give 128.
    const int expected[] = {128, 34, 66, 98, 130, 128};
    for (int acks = 0; acks <= 5; ++acks)
        EXPECT_EQ(WindowSize(uint8_t(acks)), expected[acks]) << acks;
}
}
