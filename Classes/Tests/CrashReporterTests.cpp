/*
 * Tests the crash reporter on hand-made and damaged report bytes and on real crashes. A crash ends
 * its process, so those tests fork: the child arms the reporter and dies, and the parent waits for
 * it and inspects what it left. To read a report back, the parent calls SavePendingCrashReport
 * with the child's paths and then ReadPendingCrashReport, which uses the report up. Log lines and
 * metadata belong to the process and are copied by fork, so tests that check them clear them
 * first.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <cstdlib>
#include <iterator>
#include <thread>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "Classes/CrashReporter/CrashReporter.h"

namespace
{
// Gives an empty folder, whatever an earlier run left there. Call it before fork: the process id
// is part of the name, so a child calling it would get a different folder from its parent.
std::string TempFolder(const char* name)
{
    const char* base = std::getenv("SEDGE_TEST_TMP");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/crash-" + name + "-" + std::to_string(getpid());
    std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
    return folder;
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Protocol Buffers bytes for hand-made reports.
struct Proto
{
    std::vector<uint8_t> bytes;
    // Writes seven bits at a time, lowest first, with the top bit set while more follow: 300
    // becomes 0xac 0x02. The loop runs once even for 0, which still needs its one byte.
    Proto& Varint(uint64_t v)
    {
        do
        {
            bytes.push_back(uint8_t((v & 0x7f) | (v > 0x7f ? 0x80 : 0)));
            v >>= 7;
        } while (v);
        return *this;
    }
    // The key is the field number shifted by three, with wire type 0 in the low bits, so field 3
    // with 0x40 is 0x18 0x40.
    Proto& Number(uint32_t field, uint64_t v) { return Varint(uint64_t(field) << 3).Varint(v); }
    Proto& Text(uint32_t field, const std::string& t)
    {
        // Wire type 2 means a length and then that many bytes. Field 15 gives the key 15 * 8 + 2 =
        // 0x7a.
        Varint((uint64_t(field) << 3) | 2).Varint(t.size());
        bytes.insert(bytes.end(), t.begin(), t.end());
        return *this;
    }
    // The inner message must be complete before it is passed, since its length is written ahead of
    // its bytes.
    Proto& Nested(uint32_t field, const Proto& m)
    {
        Varint((uint64_t(field) << 3) | 2).Varint(m.bytes.size());
        bytes.insert(bytes.end(), m.bytes.begin(), m.bytes.end());
        return *this;
    }
};

// One thread with two frames, and two images that cover 0x1000-0x1fff and 0x2000-0x2fff. The
// second frame, 0x50, lies in neither. The format text comes first, and the damage test relies on
// that to find its length in byte 1.
Proto SmallReport(uint64_t ip)
{
    Proto report;
    report.Text(15, "sedge-crash-1");
    report.Nested(1, Proto().Text(1, "SIGBUS").Text(2, "BUS_ADRERR").Number(3, 0x40));
    report.Nested(2, Proto().Number(1, 0).Number(2, 1).Number(3, ip).Number(3, 0x50));
    report.Nested(3, Proto().Number(1, 0x1000).Number(2, 0x1000).Text(3, "/bin/main").Text(4, "abcd"));
    report.Nested(3, Proto().Number(1, 0x2000).Number(2, 0x1000).Text(3, "/lib/other.so"));
    return report;
}

TEST(CrashReporter, FramesFindTheirImageEvenWithBitsAboveBit35)
{
    // The high bits must not hide the image: the lookup works with 0x2010, which is 0x10 into the
    // image at 0x2000, while the frame keeps the full pointer.
    const Proto report = SmallReport(0xF000000000002010ull);
    CrashReportRecord record;
    ASSERT_TRUE(ParseCrashReport(report.bytes.data(), report.bytes.size(), record));
    EXPECT_EQ("SIGBUS", record.signalName);
    EXPECT_EQ("BUS_ADRERR", record.signalCode);
    EXPECT_EQ(0x40u, record.faultAddress);
    ASSERT_EQ(1u, record.threads.size());
    ASSERT_EQ(2u, record.threads[0].frames.size());
    const CrashReportFrame& first = record.threads[0].frames[0];
    EXPECT_EQ("/lib/other.so", first.imageName);
    EXPECT_FALSE(first.isMainImage);
    EXPECT_EQ(0x10u, first.offset);
    EXPECT_EQ(0xF000000000002010ull, first.instructionPointer);
    // An address outside the images is kept as a frame with a placeholder name and base 0, not
    // dropped.
    EXPECT_EQ("Unknown", record.threads[0].frames[1].imageName);
    EXPECT_EQ(0u, record.threads[0].frames[1].imageBase);
    EXPECT_FALSE(record.hasManagedException);
}

TEST(CrashReporter, DamagedReportsAreRefusedAndNeverCrashTheReader)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const std::vector<uint8_t> good = SmallReport(0x2010).bytes;
    // The report is 98 bytes, so the cut leaves 49, one byte short of the end of the thread
    // message, whose length then runs past the data.
    std::vector<uint8_t> cut(good.begin(), good.begin() + long(good.size() / 2));
    std::vector<uint8_t> longer = good;
    longer[1] = 0x7f; // the format text claims more bytes than follow
    const Case cases[] = {
        {"empty", {}},
        {"no format", Proto().Nested(1, Proto().Text(1, "SIGSEGV")).bytes},
        {"cut", cut},
        {"length past the end", longer},
        {"endless varint", std::vector<uint8_t>(16, 0xff)},
        {"field zero", {0x02, 0x00}},
        {"wire type 3", {0x0b}},
    };
    for (const Case& c : cases)
    {
        CrashReportRecord record;
        std::string error;
        EXPECT_FALSE(ParseCrashReport(c.bytes.data(), c.bytes.size(), record, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    // The seed is fixed so that a failing round comes back on the next run. Whether a damaged
    // report parses is not checked here; the reader and the describer just have to survive it.
    std::mt19937 random(1234);
    for (int round = 0; round < 3000; ++round)
    {
        std::vector<uint8_t> damaged = good;
        const int flips = 1 + int(random() % 4);
        for (int i = 0; i < flips; ++i)
            damaged[random() % damaged.size()] = uint8_t(random());
        // About a third of the rounds also lose their tail, down to an empty report at the
        // extreme.
        if (random() % 3 == 0)
            damaged.resize(random() % damaged.size());
        CrashReportRecord record;
        if (ParseCrashReport(damaged.data(), damaged.size(), record))
            (void)DescribeCrashReport(record);
    }
}

TEST(CrashReporter, CrashInAChildIsSavedReadAndCarriesTheEnginesSections)
{
    const std::string folder = TempFolder("roundtrip");
    const CrashReporterPaths paths {folder, "com.sedge/test"};
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ClearCrashReportData();
        StartCrashReporter(paths);
        StartCrashReporter(paths); // a second start arms nothing more
        // Registered before the line that holds it, because masking happens as a line enters the
        // ring.
        RegisterCrashReportSecret("hunter2secret");
        AddCrashLogLine("token=hunter2secret ok", 3, 7);
        for (int i = 0; i < 70; ++i) // the ring keeps the latest 64
            AddCrashLogLine(("line " + std::to_string(i)).c_str(), 3, i);
        SetCrashReportMetadata("b", "2");
        SetCrashReportMetadata("a", "1");
        // Setting a key again replaces its value, so the report must hold b once, as 3.
        SetCrashReportMetadata("b", "3");
        RecordManagedExceptionAndCrash("System.InvalidOperationException", "boom", "at Game.Move()");
        *static_cast<volatile int*>(nullptr) = 1; // not the main thread: crash anyway
        // _exit skips the exit handlers and stream flushing that the child inherited from the test
        // program. Arriving here also fails the parent's check that a signal ended the child.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status));
    // The slash in the identifier has become an underscore, so the identifier stays a single
    // folder name.
    const std::string live = folder + "/SedgeCrashReporter/com.sedge_test/live_report" + kCrashReportExtension;
    ASSERT_TRUE(Exists(live));

    SavePendingCrashReport(paths);
    EXPECT_FALSE(Exists(live)); // purged once saved
    const std::string pending = folder + "/CrashReports/crash-pending" + kCrashReportExtension;
    ASSERT_TRUE(Exists(pending));
    CrashReportRecord record;
    ASSERT_TRUE(ReadPendingCrashReport(record));
    EXPECT_FALSE(Exists(pending));
    EXPECT_TRUE(record.signalName == "SIGTRAP" || record.signalName == "SIGILL" || record.signalName == "SIGSEGV")
        << record.signalName;
    ASSERT_EQ(1u, record.threads.size());
    EXPECT_TRUE(record.threads[0].crashed);
    ASSERT_FALSE(record.threads[0].frames.empty());
    bool ownFrame = false;
    for (const CrashReportFrame& frame : record.threads[0].frames)
        ownFrame |= frame.imageName.find("SedgeShellTests") != std::string::npos && frame.isMainImage;
    EXPECT_TRUE(ownFrame) << DescribeCrashReport(record);
    // SIGSEGV means the recording call returned and the null write ended the child, so the
    // exception fields are required only for the other two signals.
    if (record.signalName != "SIGSEGV")
    {
        EXPECT_TRUE(record.hasManagedException);
        EXPECT_EQ("System.InvalidOperationException", record.exceptionType);
        EXPECT_EQ("boom", record.exceptionMessage);
        EXPECT_EQ("at Game.Move()", record.exceptionStackTrace);
    }
    ASSERT_EQ(64u, record.logs.size());
    EXPECT_EQ("line 6", record.logs.front().text);
    EXPECT_EQ("line 69", record.logs.back().text);
    EXPECT_EQ(69, record.logs.back().frame);
    for (const CrashReportLogEntry& log : record.logs)
        EXPECT_EQ(std::string::npos, log.text.find("hunter2")) << log.text;
    EXPECT_EQ((std::map<std::string, std::string> {{"a", "1"}, {"b", "3"}}), record.metadata);
    // The first read removed the pending file, so the same crash is not delivered twice.
    CrashReportRecord none;
    EXPECT_FALSE(ReadPendingCrashReport(none));
}

TEST(CrashReporter, SecretsAreMaskedAsLinesEnterTheRing)
{
    const std::string folder = TempFolder("secrets");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ClearCrashReportData();
        StartCrashReporter(CrashReporterPaths {folder, "secrets"});
        RegisterCrashReportSecret("s3cr3t");
        AddCrashLogLine("a s3cr3t and s3cr3t again", 0, 1);
        // The secret begins at offset 510, so the cut can fall inside it, and a piece of a secret
        // no longer matches the whole one.
        AddCrashLogLine(std::string(510, 'x').append("s3cr3t").c_str(), 0, 2); // cut at the line's end
        raise(SIGSEGV);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status));
    // The reporter must let the child die of the signal it was sent, so that a waiting parent
    // still sees the true cause.
    EXPECT_EQ(SIGSEGV, WTERMSIG(status));
    SavePendingCrashReport(CrashReporterPaths {folder, "secrets"});
    CrashReportRecord record;
    ASSERT_TRUE(ReadPendingCrashReport(record));
    // raise sends the signal to the calling thread, which Linux reports as SI_TKILL; no memory
    // access was involved, so the fault address is 0.
    EXPECT_EQ("SI_TKILL", record.signalCode);
    EXPECT_EQ(0u, record.faultAddress);
    ASSERT_EQ(2u, record.logs.size());
    EXPECT_EQ("a ****** and ****** again", record.logs[0].text);
    // Searching for the first letters finds a partly kept secret that a search for the full text
    // would miss.
    EXPECT_EQ(std::string::npos, record.logs[1].text.find("s3c"));
}

TEST(CrashReporter, CppExceptionsStillWorkWithTheReporterArmed)
{
    const std::string folder = TempFolder("exceptions");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        StartCrashReporter(CrashReporterPaths {folder, "exceptions"});
        // Each exit code names one outcome: 2 is not armed, 3 a wrong message, 4 no exception
        // caught, and 42 success.
        if (!IsCrashReporterArmed())
            _exit(2);
        try
        {
            throw std::runtime_error("script exception");
        }
        catch (const std::runtime_error& e)
        {
            _exit(std::string(e.what()) == "script exception" ? 42 : 3);
        }
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(42, WEXITSTATUS(status));
}

TEST(CrashReporter, AnUncaughtExceptionIsLoggedAndEndsInAReport)
{
    const std::string folder = TempFolder("uncaught");
    const std::string output = folder + "/output.txt";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // Both output streams go to a file, because the parent has no other way to see what the
        // child printed as it died.
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        StartCrashReporter(CrashReporterPaths {folder, "uncaught"});
        // An exception that leaves a thread's function calls std::terminate, whose abort gives the
        // SIGABRT expected below; join never returns.
        std::thread([] { throw std::runtime_error("nobody catches this"); }).join();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(SIGABRT, WTERMSIG(status));
    std::ifstream in(output);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, text.find("Uncaught exception: std::runtime_error: nobody catches this\n")) << text;
    EXPECT_TRUE(Exists(folder + "/SedgeCrashReporter/uncaught/live_report" + kCrashReportExtension));
}

TEST(CrashReporter, NoPendingReportReadsNothing)
{
    const std::string folder = TempFolder("none");
    // Saving without a live report must not create a pending one.
    SavePendingCrashReport(CrashReporterPaths {folder, "none"});
    CrashReportRecord record;
    EXPECT_FALSE(ReadPendingCrashReport(record));
}
}

namespace
{
// Two threads write log lines and metadata without pause while this one writes out the sections
// 300 times, as the crash handler would. The values are built so that a mixture of two writes
// shows.
TEST(CrashReporter, TheHandlersSectionsStayWholeWhileOtherThreadsWrite)
{
    ClearCrashReportData();
    std::atomic<bool> stop {false};
    // Each line is one letter repeated; the frame says which letter.
    std::thread logger([&stop] {
        for (uint32_t n = 0; !stop.load(); ++n)
        {
            const std::string line(400, char('a' + n % 26));
            AddCrashLogLine(line.c_str(), 3, int32_t(n));
        }
    });
    std::thread tagger([&stop] {
        // There are 20 keys but 26 letters, so a key changes its letter each time it returns: k0
        // is A at 0 and U at 20. A half-replaced value would hold two letters.
        for (uint32_t n = 0; !stop.load(); ++n)
        {
            const std::string key = "k" + std::to_string(n % 20);
            const std::string value(200, char('A' + n % 26));
            SetCrashReportMetadata(key.c_str(), value.c_str());
        }
    });
    const std::string path = TempFolder("sections") + "/sections";
    int torn = 0, unreadable = 0;
    for (int round = 0; round < 300; ++round)
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        AppendCrashEngineSections(fd);
        ::close(fd);
        std::ifstream in(path, std::ios::binary);
        // The report's format field, then the sections as the callback appends them.
        const std::string bytes = std::string("\x7a\x0dsedge-crash-1") +
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        CrashReportRecord record;
        if (!ParseCrashReport(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), record, nullptr))
        {
            ++unreadable;
            continue;
        }
        // Frame 27 must come with 400 times the letter b, since 27 % 26 is 1; a line paired with
        // another line's frame fails as well.
        for (const CrashReportLogEntry& log : record.logs)
            if (log.text != std::string(400, char('a' + uint32_t(log.frame) % 26)))
                ++torn;
        for (const auto& [key, value] : record.metadata)
            if (value.size() != 200 || value.find_first_not_of(value[0]) != std::string::npos)
                ++torn;
    }
    stop.store(true);
    logger.join();
    tagger.join();
    EXPECT_EQ(0, unreadable);
    EXPECT_EQ(0, torn);
    // Leaves no lines or tags behind for later tests, or for the children they fork.
    ClearCrashReportData();
}
}
