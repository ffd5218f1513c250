// Crash reports: the log ring and its resizing, one upload per new exception
// with repeats counted until a flush, the cut-off after too many, the masked
// secrets, and the report's JSON.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include "Modules/SedgeAnalytics/ConnectSettings.h"
#include "Modules/SedgeAnalytics/CrashReporting.h"
#include "Modules/SedgeAnalytics/Tests/TestAnalyticsPlatform.h"

namespace
{
using namespace SedgeEngine::Analytics;

// Reduces entries to their texts, so the ring's content and order can be compared as one vector.
std::vector<std::string> Messages(const std::vector<CrashReportLogEntry>& entries)
{
    std::vector<std::string> out;
    for (const auto& entry : entries)
        out.push_back(entry.message);
    return out;
}

TEST(CrashReportLogBuffer, ResizingKeepsTheNewestLinesInOrder)
{
    const struct
    {
        int lines;
        uint32_t size;
        std::vector<std::string> kept;
        int32_t position;
        bool wrapped;
    } cases[] = {
        {3, 5, {"0", "1", "2"}, 3, false},
        {12, 5, {"7", "8", "9", "10", "11"}, 0, true},
        {12, 10, {"2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}, 2, true},
        {4, 0, {}, 0, true},
    };
    for (const auto& c : cases)
    {
        CrashReportLogBuffer ring;
        for (int i = 0; i < c.lines; ++i)
            ring.Append(CrashReportLogEntry(std::to_string(i), 0, 0, 3));
        ring.Resize(c.size);
        EXPECT_EQ(Messages(ring.Ordered()), c.kept) << c.lines << " to " << c.size;
        EXPECT_EQ(ring.Position(), c.position) << c.lines << " to " << c.size;
        EXPECT_EQ(ring.Wrapped(), c.wrapped) << c.lines << " to " << c.size;
    }
    // The entry cuts its text when it is built, before any ring holds it.
    EXPECT_EQ(CrashReportLogEntry(std::string(2000, 'x'), 0, 0, 3).message.size(), kCrashMessageChars);
}

class CrashReporterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings.m_CrashReportingSettings.m_Enabled = true;
        settings.m_CrashReportingSettings.m_EventUrl = "https://collector.example";
    }
    // Builds a reporter whose two callbacks capture the fixture: one records each upload as a pair
    // of address and body, the other offers a native crash. The reporter must therefore not
    // outlive the test object.
    CrashReporter Make()
    {
        return CrashReporter(platform, nullptr, [this](const std::string& url, const std::string& body) { uploads.push_back({url, body}); },
            [this](CrashReport& report) {
                // The native crash is handed over once. Clearing pending makes a second call
                // return false, as it would be with no crash stored.
                if (!pending)
                    return false;
                report.hasNativeCrash = true;
                report.nativeCrash.signalName = "SIGSEGV";
                pending = false;
                return true;
            });
    }
    // Parses the body of upload i. The at() call throws when there are fewer uploads, so a missing
    // report fails the test instead of reading past the end.
    rapidjson::Document Upload(size_t i)
    {
        rapidjson::Document document;
        document.Parse(uploads.at(i).second.c_str());
        EXPECT_TRUE(document.IsObject()) << uploads.at(i).second;
        return document;
    }
    TestAnalyticsPlatform platform;
    ConnectSettingsRecords settings;
    std::vector<std::pair<std::string, std::string>> uploads;
    bool pending = false;
};

// Entries of level 4 take the exception path here and entries of level 3 only go into the log
// ring. Reports are keyed by type and stack, or by message and stack when the type is empty.
TEST_F(CrashReporterTest, ARepeatedExceptionIsSentOnceThenCountedUntilTheFlush)
{
    CrashReporter reporter = Make();
    // Neither entry may leave a trace: the exception is not uploaded later, and the first report's
    // log must hold only what was logged after Configure.
    reporter.OnLogEntry("before start", "", "", 3, 1);
    reporter.OnLogEntry("boom", "NullReferenceException", "at A()", 4, 1);
    EXPECT_TRUE(uploads.empty());
    reporter.Configure(&settings);
    EXPECT_EQ(reporter.UploadUrl(), "https://collector.example/api/v2/projects/project-1/reports");
    reporter.OnLogEntry("line one", "", "", 3, 7);
    reporter.OnLogEntry("boom", "NullReferenceException", "at A()", 4, 8);
    // Same type and stack, another message: a repeat.
    reporter.OnLogEntry("boom again", "NullReferenceException", "at A()", 4, 9);
    // Keyed by the message when there is no type.
    reporter.OnLogEntry("untyped", "", "at B()", 4, 9);
    // Three exceptions give two uploads: "boom" and "untyped" are new keys, while "boom again"
    // only raises the count kept for the first key.
    ASSERT_EQ(uploads.size(), 2u);
    rapidjson::Document first = Upload(0);
    EXPECT_EQ(first["counter"].GetUint(), 1u);
    EXPECT_STREQ(first["managed_exception"]["type"].GetString(), "NullReferenceException");
    EXPECT_FALSE(first.HasMember("native_crash"));
    // The log in a report is what the ring held before the exception, so the exception's own text
    // is not among the lines.
    ASSERT_EQ(first["log_messages"].Size(), 1u);
    EXPECT_STREQ(first["log_messages"][0]["message"].GetString(), "line one");
    EXPECT_EQ(first["log_messages"][0]["frame"].GetUint(), 7u);

    // One key has repeats, so one report goes out, and its counter of 1 is the single repeat,
    // without the exception already sent. The flush resets the count, which is why the next one
    // finds nothing.
    EXPECT_EQ(reporter.FlushRepeats(), 1u);
    ASSERT_EQ(uploads.size(), 3u);
    EXPECT_EQ(Upload(2)["counter"].GetUint(), 1u);
    EXPECT_EQ(reporter.FlushRepeats(), 0u);
}

TEST_F(CrashReporterTest, ThePendingNativeReportGoesAtTheFirstConfiguration)
{
    pending = true;
    CrashReporter reporter = Make();
    // 51 is one above the largest size allowed. Configure passes over it and the ring stays at ten
    // lines, whereas SetLogBufferSize below returns false with a message.
    settings.m_CrashReportingSettings.m_LogBufferSize = 51;
    reporter.Configure(&settings);
    EXPECT_EQ(reporter.GetLogBufferSize(), 10u);
    reporter.Configure(&settings);
    ASSERT_EQ(uploads.size(), 1u);
    rapidjson::Document report = Upload(0);
    EXPECT_STREQ(report["native_crash"]["signal_name"].GetString(), "SIGSEGV");
    // A report carries either a native crash or a managed exception. The log array is written in
    // both cases, even when it has no lines.
    EXPECT_FALSE(report.HasMember("managed_exception"));
    EXPECT_TRUE(report["log_messages"].IsArray());
    std::string error;
    EXPECT_FALSE(reporter.SetLogBufferSize(51, &error));
    EXPECT_EQ(error, "logBufferSize must be less than or equal to 50");
}

TEST_F(CrashReporterTest, SwitchedOffOrEmptyRingOrTooManyReports)
{
    {
        // The settings belong to the fixture, so this block must switch reporting on again before
        // the second reporter is made.
        settings.m_CrashReportingSettings.m_Enabled = false;
        CrashReporter reporter = Make();
        reporter.Configure(&settings);
        reporter.OnLogEntry("boom", "E", "", 4, 0);
        EXPECT_TRUE(uploads.empty());
        settings.m_CrashReportingSettings.m_Enabled = true;
    }
    settings.m_CrashReportingSettings.m_LogBufferSize = 0;
    CrashReporter reporter = Make();
    reporter.Configure(&settings);
    reporter.OnLogEntry("kept nowhere", "", "", 3, 0);
    // Each round uses a new type, "E0" to "E100", so none counts as a repeat and all 101 are
    // uploaded. The limit is checked in such a way that the 101st report still goes out before
    // reporting stops.
    for (int i = 0; i < 101; ++i)
        reporter.OnLogEntry("boom", "E" + std::to_string(i), "", 4, 0);
    EXPECT_EQ(Upload(0)["log_messages"].Size(), 0u);
    // 101 reports, then no repeat to flush; reporting is off after the 101st.
    EXPECT_EQ(uploads.size(), 101u);
    EXPECT_FALSE(reporter.IsStarted());
    reporter.OnLogEntry("boom", "E-late", "", 4, 0);
    // Configuring again after the cut-off sends nothing, even though the settings still say
    // enabled.
    reporter.Configure(&settings);
    EXPECT_EQ(uploads.size(), 101u);
}

TEST_F(CrashReporterTest, SecretsNeverReachAReport)
{
    CrashReporter reporter = Make();
    // The secret is registered before anything is logged. The mask has one asterisk for each of
    // its ten characters, and each occurrence in a line is replaced.
    reporter.AddSecret("tok-123456");
    reporter.Configure(&settings);
    reporter.OnLogEntry("signed in with tok-123456 twice tok-123456", "", "", 3, 0);
    reporter.OnLogEntry("failed for tok-123456", "AuthException", "at Sign(tok-123456)", 4, 0);
    ASSERT_EQ(uploads.size(), 1u);
    // Searching the raw body covers the log line, the exception's message and its stack at once.
    EXPECT_EQ(uploads[0].second.find("tok-123456"), std::string::npos) << uploads[0].second;
    EXPECT_NE(uploads[0].second.find("signed in with ********** twice"), std::string::npos) << uploads[0].second;
}

TEST(CrashReportLimits, ThreadsFramesAndTextsAreCutWhereStored)
{
    CrashReport report;
    report.SetException("T", std::string(2000, 'm'), std::string(70000, 's'));
    EXPECT_EQ(report.exception.message.size(), kCrashMessageChars);
    EXPECT_EQ(report.exception.stackTrace.size(), kCrashStackChars);
    CrashReportThread thread;
    // Exactly the limit is accepted and the next frame is refused with false, so a caller can stop
    // adding. Threads in a report follow the same rule.
    for (size_t i = 0; i < kCrashMaxFrames; ++i)
        ASSERT_TRUE(AddFrame(thread, {}));
    EXPECT_FALSE(AddFrame(thread, {}));
    for (size_t i = 0; i < kCrashMaxThreads; ++i)
        ASSERT_TRUE(report.AddThread({}));
    EXPECT_FALSE(report.AddThread({}));
    // With a type, the message does not enter the key, so "a" and "b" are the same exception.
    // Without one, the message takes its place and tells them apart.
    EXPECT_NE(CrashReportKey("T", "a", "s"), CrashReportKey("T2", "a", "s"));
    EXPECT_EQ(CrashReportKey("T", "a", "s"), CrashReportKey("T", "b", "s"));
    EXPECT_EQ(CrashReportKey("", "a", "s"), CrashReportKey("", "a", "s"));
    EXPECT_NE(CrashReportKey("", "a", "s"), CrashReportKey("", "b", "s"));
}
}
