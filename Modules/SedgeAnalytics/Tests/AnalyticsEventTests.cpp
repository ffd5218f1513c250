// Event texts, the session header and data blocks, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Modules/SedgeAnalytics/AnalyticsEvent.h"
#include "Runtime/Utilities/SpookyHash.h"

namespace
{
using namespace SedgeEngine::Analytics;

// An event with one number and one string that needs escaping. The key passed in decides where
// both end up in the text: under that key, or merged among the event's own members when it is
// empty.
class TapEvent : public BaseAnalyticsEventWithParam
{
public:
    explicit TapEvent(std::string key) : BaseAnalyticsEventWithParam("tap", kEventFlush, std::move(key))
    {
        Params().AddMember("x", 3, Params().GetAllocator());
        Params().AddMember("who", "a\"b\n", Params().GetAllocator());
    }
};

EventTexts TextsOf(const std::vector<std::string>& texts)
{
    EventTexts events;
    for (const std::string& text : texts)
        events.push_back(text);
    return events;
}

// A version of 0 gives a flat object with the plain type. Any other version in the table adds ".v"
// and the number to the type and moves the content under "msg". The prefix goes in front with a
// dot only if there is one: core, bare and 2 give "core.bare.v2".
TEST(AnalyticsEventText, EnvelopeFormsByVersionPrefixAndParams)
{
    const struct
    {
        const char* what;
        // Null picks an event without parameters, "" a TapEvent whose parameters are merged, and
        // "p" one that keeps them under "p".
        const char* key;
        uint32_t version;
        const char* prefix;
        // A since of 0 leaves out t_since_start, but ts is written even as 0. The largest 64-bit
        // value in the last row shows that times are written unsigned.
        uint64_t ts, since;
        const char* type;
        const char* text;
    } cases[] = {
        {"bare, times 0", nullptr, 0, "", 0, 0, "bare", "{\"type\":\"bare\",\"ts\":0}"},
        {"bare, version 2 with prefix", nullptr, 2, "core", 5, 7, "core.bare.v2",
            "{\"type\":\"core.bare.v2\",\"msg\":{\"ts\":5,\"t_since_start\":7}}"},
        {"bare, version 1 without prefix", nullptr, 1, "", 5, 0, "bare.v1", "{\"type\":\"bare.v1\",\"msg\":{\"ts\":5}}"},
        {"params under a key", "p", 0, "", 1, 2, "tap",
            "{\"type\":\"tap\",\"p\":{\"x\":3,\"who\":\"a\\\"b\\n\"},\"ts\":1,\"t_since_start\":2}"},
        {"params merged, version 0 keeps type", "", 0, "", 1, 0, "tap", "{\"type\":\"tap\",\"x\":3,\"who\":\"a\\\"b\\n\",\"ts\":1}"},
        {"params merged, version 3", "", 3, "pre", 18446744073709551615ull, 0, "pre.tap.v3",
            "{\"type\":\"pre.tap.v3\",\"msg\":{\"x\":3,\"who\":\"a\\\"b\\n\",\"ts\":18446744073709551615}}"},
    };
    for (const auto& c : cases)
    {
        std::string text;
        std::string type;
        // Null has to be caught before the other branch, because TapEvent takes a std::string,
        // which cannot be made from a null pointer.
        if (c.key == nullptr)
        {
            BaseAnalyticsEvent event("bare", 0);
            event.SetTimes(c.ts, c.since);
            type = BaseAnalyticsEvent::Serialize(event, text, c.version, c.prefix);
        }
        else
        {
            TapEvent event(c.key);
            event.SetTimes(c.ts, c.since);
            type = BaseAnalyticsEvent::Serialize(event, text, c.version, c.prefix);
        }
        // Serialize returns the finished type, with prefix and version, exactly as it stands in
        // the text.
        EXPECT_EQ(type, c.type) << c.what;
        EXPECT_EQ(text, c.text) << c.what;
    }
}

// With a key, the parameters are moved into the document being written, so the event has none left
// afterwards. Code that needs the text twice must keep the first result, since a second call gives
// only type and ts.
TEST(AnalyticsEventText, KeyedParamsAreMovedOutByTheFirstSerialisation)
{
    TapEvent event("p");
    std::string first, second;
    BaseAnalyticsEvent::Serialize(event, first, 0, "");
    BaseAnalyticsEvent::Serialize(event, second, 0, "");
    EXPECT_NE(first.find("\"p\":{"), std::string::npos) << first;
    EXPECT_EQ(second, "{\"type\":\"tap\",\"ts\":0}");
}

// The first six fields are written even when empty or 0, as the small header at the end shows. The
// others appear only when set, and in a fixed order.
TEST(AnalyticsEventText, CommonHeaderWritesOptionalFieldsOnlyWhenSet)
{
    AnalyticsCommonHeader header;
    header.appid = "app";
    header.userid = "u1";
    header.sessionid = 12345678901234ull;
    header.platform = "LinuxPlayer";
    header.platformid = 13;
    header.sdk_ver = "1.0";
    std::string text;
    CommonHeaderToString(header, text);
    EXPECT_EQ(text, "{\"appid\":\"app\",\"userid\":\"u1\",\"sessionid\":12345678901234,\"platform\":\"LinuxPlayer\","
                    "\"platformid\":13,\"sdk_ver\":\"1.0\"}");

    header.session_count = 4;
    header.debug_device = true;
    header.clouduserid = "c";
    header.cloudprojectid = "cp";
    header.organizationid = "o";
    header.localprojectid = "l";
    header.build_guid = "b";
    header.machineid = "m";
    header.deviceid = "d";
    header.hub_session_guid = "h";
    header.service_disabled = true;
    // The tags come out sorted, alpha before zeta, and not in the order given here.
    header.session_tags = {"zeta", "alpha"};
    // The string still holds the shorter header; it is replaced, not extended.
    CommonHeaderToString(header, text);
    EXPECT_EQ(text, "{\"appid\":\"app\",\"userid\":\"u1\",\"sessionid\":12345678901234,\"platform\":\"LinuxPlayer\","
                    "\"platformid\":13,\"sdk_ver\":\"1.0\",\"session_count\":4,\"debug_device\":true,\"clouduserid\":\"c\","
                    "\"cloudprojectid\":\"cp\",\"organizationid\":\"o\",\"localprojectid\":\"l\",\"build_guid\":\"b\","
                    "\"machineid\":\"m\",\"deviceid\":\"d\",\"hub_session_guid\":\"h\",\"service_disabled\":true,"
                    "\"session_tags\":[\"alpha\",\"zeta\"]}");

    AnalyticsCommonHeader small;
    small.appid = "a";
    AnalyticsJSON writer;
    // Wraps the header in an object under the given name and adds the time since start, here 9, as
    // its last member.
    SessionHeaderToString(small, writer, "session", text, 9);
    EXPECT_EQ(text, "{\"session\":{\"appid\":\"a\",\"userid\":\"\",\"sessionid\":0,\"platform\":\"\",\"platformid\":0,"
                    "\"sdk_ver\":\"\",\"t_since_start\":9}}");
}

// The legacy form is one object with the events joined by commas, and it has no "events" member
// when nothing was packed. The line form puts the header on a first line of its own and ends each
// event with a line feed.
TEST(AnalyticsDataBlock, FormsWithAndWithoutHeader)
{
    const std::string header = "{\"appid\":\"a\"}";
    const std::vector<std::string> events = {"{\"e\":1}", "{\"e\":2}", "{\"e\":3}"};
    const struct
    {
        uint32_t format;
        std::string header;
        size_t count;
        const char* block;
    } cases[] = {
        {kFormatLegacy, header, 1, "{\"header\":{\"appid\":\"a\"},\"events\":{\"e\":1}}"},
        {kFormatLegacy, header, 3, "{\"header\":{\"appid\":\"a\"},\"events\":{\"e\":1},{\"e\":2},{\"e\":3}}"},
        {kFormatLegacy, "", 2, "{\"events\":{\"e\":1},{\"e\":2}}"},
        {kFormatLegacy, header, 0, "{\"header\":{\"appid\":\"a\"}}"},
        {kFormatLine, header, 2, "{\"common\":{\"appid\":\"a\"}}\n{\"e\":1}\n{\"e\":2}\n"},
        {kFormatLine, "", 3, "{\"e\":1}\n{\"e\":2}\n{\"e\":3}\n"},
        {kFormatNone, "", 1, "{\"e\":1}\n"},
    };
    for (const auto& c : cases)
    {
        std::string packed, block;
        AppendEventsToDataBlock(TextsOf(events), 0, c.count, c.format, 0, false, packed);
        // kFormatNone takes the line builder too; its row has no header, so the block is just the
        // packed events.
        if (c.format == kFormatLegacy)
            BuildLegacyDataBlock("header", c.header, "events", packed, block);
        else
            BuildLineDataBlock("common", c.header, packed, block);
        EXPECT_EQ(block, c.block) << c.format << " " << c.count;
    }
}

// Events are taken in order until the byte limit stops them. The separator belongs to the bytes
// reported: 600 bytes in line form count as 601, and a second such event would pass 1024.
TEST(AnalyticsDataBlock, PackingHonoursTheByteLimitAndSkipsNonObjects)
{
    // Six characters before and two after the 592 letters make the 600 bytes that the table relies
    // on.
    const std::string big = "{\"p\":\"" + std::string(592, 'x') + "\"}";
    ASSERT_EQ(big.size(), 600u);
    const struct
    {
        const char* what;
        std::vector<std::string> events;
        uint32_t format;
        uint64_t limit;
        // Tells that the block already holds events. The first event then needs a comma in legacy
        // form, so three "{}" take 3 * 3 = 9 bytes, and it may be refused. Without it the first
        // event is taken even over the limit, so an oversized one still gets a block of its own.
        bool hasEvents;
        // Skipped texts are counted apart and add no bytes: of the five in that row the empty one,
        // "[1]" and "{x" are passed over, and two "{}" with their line feeds make 6.
        uint32_t appended, skipped;
        uint64_t bytes;
    } cases[] = {
        {"600 bytes under 1024: one per block", {big, big, big}, kFormatLine, 1024, false, 1, 0, 601},
        {"a block with events refuses an event over the limit", {big}, kFormatLine, 500, true, 0, 0, 0},
        {"limit 0: all", {big, big, big}, kFormatLine, 0, false, 3, 0, 1803},
        {"a first event over the limit is taken alone", {big, big}, kFormatLegacy, 100, false, 1, 0, 600},
        {"legacy separators count", {"{}", "{}", "{}"}, kFormatLegacy, 0, true, 3, 0, 9},
        {"not objects are skipped", {"", "[1]", "{}", "{x", "{}"}, kFormatLine, 0, false, 2, 3, 6},
        {"limit reached exactly refuses", {"{}", "{}"}, kFormatLegacy, 4, false, 1, 0, 2},
        {"just below the limit takes it", {"{}", "{}"}, kFormatLegacy, 5, false, 2, 0, 5},
    };
    for (const auto& c : cases)
    {
        std::string packed;
        const PackResult r = AppendEventsToDataBlock(TextsOf(c.events), 0, c.events.size(), c.format, c.limit, c.hasEvents, packed);
        EXPECT_EQ(r.appended, c.appended) << c.what;
        EXPECT_EQ(r.skipped, c.skipped) << c.what;
        EXPECT_EQ(r.bytesAdded, c.bytes) << c.what;
        // The reported bytes must match what was really added, since callers can only keep count
        // of a block's size through them.
        EXPECT_EQ(packed.size(), c.bytes) << c.what;
    }
}

TEST(AnalyticsDataBlock, RequestHeadersInOrderWithTheBlockHash)
{
    const std::string body = "{\"e\":1}\n";
    DataBlockSend send;
    send.eventCount = 1;
    send.expiredSessionsDropped = 2;
    send.retryCount = 3;
    send.continuousRequest = 4;
    send.requestTs = 1798761600000ull;
    const HeaderList headers = DataBlockRequestHeaders({{"debug_device", "true"}, {"Accept", "x"}}, body, send);

    // SpookyHash reads its seeds from the same two variables that receive the hash, so both must
    // be set to 0 first.
    uint64_t h1 = 0, h2 = 0;
    SpookyHash128(body.data(), body.size(), &h1, &h2);
    unsigned char bytes[16];
    // The id follows the bytes as they lie in memory, first h1 and then h2, so printing the two
    // numbers as hex would give another text on a little-endian machine.
    std::memcpy(bytes, &h1, 8);
    std::memcpy(bytes + 8, &h2, 8);
    std::string id;
    // High half first, which makes 32 lower-case digits.
    for (const unsigned char b : bytes)
    {
        id += "0123456789abcdef"[b >> 4];
        id += "0123456789abcdef"[b & 15];
    }
    const HeaderList expected = {{"debug_device", "true"}, {"Accept", "*/*"}, {"Content-Type", "application/json"},
        {"event_count", "1"}, {"data_block_id", id}, {"expired_session_dropped", "2"}, {"data_retry_count", "3"},
        {"continuous_request", "4"}, {"request_ts", "1798761600000"}};
    // Compares the whole list, so the order of the headers counts as well as their values.
    EXPECT_EQ(headers, expected);
    // One more line feed changes the id, so it has to be computed from exactly the bytes that are
    // sent.
    EXPECT_NE(DataBlockId(body), DataBlockId(body + "\n"));
}
}
