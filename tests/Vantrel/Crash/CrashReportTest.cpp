/*
 * Tests crash report writing and the CrashTextOutput writer it writes through. Each report goes to
 * an in-memory file and is read back. A fixed environment and local time let the whole text be
 * compared exactly. Other tests cover the processor name lookups, parsing of cpuinfo text, the
 * UTC-to-local calendar conversion, and the writer's number formatting, long text and failed
 * writes.
 */
#include "Crash/CrashReport.h"

#include "Core/FlightRecorder.h"
#include "Crash/CrashTextOutput.h"
#include "CrashTestSupport.h"
#include "Platform/OsThread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace orle
{
namespace
{

using crash_test::SplitLines;

// What write gives a descriptor, read back from an in-memory file.
std::string WrittenText(const std::function<void(CrashTextOutput&)>& write)
{
    // An in-memory file gives a real descriptor without touching the disk.
    const int fd = memfd_create("crash-report-test", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    CrashTextOutput output(fd);
    write(output);
    // Output is buffered, so it must be flushed before the file is read back.
    EXPECT_TRUE(output.Flush());
    // lseek to the end gives the size, and pread reads from offset 0 regardless of where lseek
    // left the position.
    std::string text(size_t(lseek(fd, 0, SEEK_END)), '\0');
    EXPECT_EQ(pread(fd, text.data(), text.size(), 0), ssize_t(text.size()));
    close(fd);
    return text;
}

CrashReport::Environment MakeEnvironment()
{
    CrashReport::Environment environment;
    environment.cpuCount = 8;
    environment.processorType = 8664;
    environment.architecture = 9;
    environment.level = 25;
    environment.revision = 8450;
    std::strcpy(environment.os, "Linux 6.1.0-18-amd64");
    return environment;
}

// Printed in the report as "15-12-2026 07:01:02.45", with the last field after the dot.
constexpr CrashReport::LocalTime kTime{2026, 12, 15, 7, 1, 2, 45};
constexpr uint64_t kMiB = 1024 * 1024;

std::string WriteReport(const FlightRecorder& recorder, const MemoryStatus& memory = {})
{
    return WrittenText([&](CrashTextOutput& output)
                       { CrashReport::Write(output, MakeEnvironment(), kTime, memory, recorder); });
}

// The lines after the flight recorder's heading.
std::vector<std::string> MessageLines(const std::string& report)
{
    const std::vector<std::string> lines = SplitLines(report);
    const auto heading = std::find(lines.begin(), lines.end(), "FlightRecorder messages");
    EXPECT_NE(heading, lines.end());
    // Skips the heading and its underline line.
    return heading == lines.end() ? std::vector<std::string>() : std::vector<std::string>(heading + 2, lines.end());
}

std::string ThreadPrefix(uint64_t index)
{
    char prefix[64];
    // Messages are recorded on the test's own thread, so the current OS thread id is the one the
    // report prints.
    std::snprintf(prefix, sizeof(prefix), "%llu: Thread 0x%llX: ", static_cast<unsigned long long>(index),
                  static_cast<unsigned long long>(GetCurrentOsThreadId()));
    return prefix;
}

TEST(CrashReportTest, WritesEverySectionInItsFixedForm)
{
    FlightRecorder recorder;
    recorder.Record("Building FrameGraph");
    // The fields are reserved, committed, free and largest free. Division truncates, so 1.5 MiB
    // shows as 1536KB (1MB) and 1023 bytes as 0KB (0MB).
    const MemoryStatus memory{3 * kMiB, 5 * kMiB, kMiB + kMiB / 2, 1023};

    const std::string report = WriteReport(recorder, memory);

    EXPECT_EQ(report, "Crash report\n"
                      "============\n"
                      "Environment\n"
                      "===========\n"
                      "Date/time: 15-12-2026 07:01:02.45\n"
                      "Number of CPUs: 8\n"
                      "Processor type: Amd x86_64 (8664)\n"
                      "Processor architecture: x64 (9)\n"
                      "Processor level: 25\n"
                      "Processor revision: 8450\n"
                      "OS: Linux 6.1.0-18-amd64\n"
                      "\n"
                      "Memory status\n"
                      "=============\n"
                      "Total reserved: 3072KB (3MB)\n"
                      "Total committed: 5120KB (5MB)\n"
                      "Total free: 1536KB (1MB)\n"
                      "Largest free: 0KB (0MB)\n"
                      "\n"
                      "FlightRecorder messages\n"
                      "=================\n" +
                          ThreadPrefix(0) + "Building FrameGraph\n");
}

TEST(CrashReportTest, ListsTheKeptMessagesOldestFirst)
{
    struct Case
    {
        int recorded;
        int firstListed;
    };
    // With 130 recorded, the two oldest drop out and listing indices still start at 0.
    for(const Case c : {Case{3, 0}, Case{128, 0}, Case{130, 2}})
    {
        FlightRecorder recorder;
        for(int i = 0; i < c.recorded; ++i)
        {
            recorder.Record("Rendering Timeline " + std::to_string(i));
        }
        std::vector<std::string> expected;
        for(int i = c.firstListed; i < c.recorded; ++i)
        {
            expected.push_back(ThreadPrefix(uint64_t(i - c.firstListed)) + "Rendering Timeline " + std::to_string(i));
        }
        EXPECT_EQ(MessageLines(WriteReport(recorder)), expected) << c.recorded << " recorded";
    }
}

TEST(CrashReportTest, SaysNoMessagesWhenNothingWasRecorded)
{
    const FlightRecorder recorder;
    EXPECT_EQ(MessageLines(WriteReport(recorder)), std::vector<std::string>{"No Messages"});
}

TEST(CrashReportTest, NamesKnownProcessorNumbersAndCallsOthersUnknown)
{
    struct Case
    {
        int32_t number;
        const char* type;
        const char* architecture;
    };
    // 0, 5, 6, 9 and 12 are known only as architectures, and the hundreds and thousands only as
    // processor types. -1 is unknown to both lookups.
    const Case cases[] = {
        {0, "Unknown", "x86"},           {5, "Unknown", "ARM"},
        {6, "Unknown", "Intel Itanium"}, {9, "Unknown", "x64"},
        {12, "Unknown", "ARM64"},        {386, "Intel 386", "Unknown"},
        {486, "Intel 486", "Unknown"},   {586, "Intel Pentium", "Unknown"},
        {2200, "Intel IA64", "Unknown"}, {8664, "Amd x86_64", "Unknown"},
        {-1, "Unknown", "Unknown"},
    };
    for(const Case& c : cases)
    {
        EXPECT_STREQ(CrashReport::GetProcessorTypeName(c.number), c.type) << c.number;
        EXPECT_STREQ(CrashReport::GetArchitectureName(c.number), c.architecture) << c.number;
    }
}

TEST(CrashReportTest, ReadsFamilyModelAndSteppingOfTheFirstProcessor)
{
    const char* cpuInfo = "processor\t: 0\n"
                          "vendor_id\t: AuthenticAMD\n"
                          "cpu family\t: 25\n"
                          "model\t\t: 33\n"
                          "model name\t: AMD Ryzen 7 5800X 8-Core Processor\n"
                          "stepping\t: 2\n"
                          "\n"
                          "processor\t: 1\n"
                          "cpu family\t: 6\n"
                          "model\t\t: 1\n"
                          "stepping\t: 9\n";
    CrashReport::Environment environment;
    // Only the first processor block is read. The level is the cpu family (25), and the revision
    // is model * 256 + stepping: 33 * 256 + 2 = 8450.
    CrashReport::ReadX86Processor(cpuInfo, environment);
    EXPECT_EQ(environment.processorType, 8664);
    EXPECT_EQ(environment.architecture, 9);
    EXPECT_EQ(environment.level, 25);
    EXPECT_EQ(environment.revision, 33 * 256 + 2);

    CrashReport::Environment bare;
    // Text without family, model or stepping lines leaves level and revision at zero.
    CrashReport::ReadX86Processor("model name\t: Something\n", bare);
    EXPECT_EQ(bare.level, 0);
    EXPECT_EQ(bare.revision, 0);
}

TEST(CrashReportTest, DescribesTheRunningSystem)
{
    // Reads the live system, so only values that hold on any machine are checked.
    const CrashReport::Environment environment = CrashReport::DescribeSystem();
    EXPECT_GT(environment.cpuCount, 0);
    EXPECT_THAT(environment.os, testing::StartsWith("Linux "));
#if defined(__x86_64__)
    EXPECT_EQ(environment.processorType, 8664);
    EXPECT_GT(environment.level, 0);
#endif
}

TEST(CrashReportTest, ConvertsUtcMillisecondsToTheLocalCalendar)
{
    struct Case
    {
        int64_t milliseconds;
        int64_t offsetSeconds;
        CrashReport::LocalTime expected;
    };
    // The cases cover the epoch, the last millisecond of a leap day and a one-hour offset that
    // lands on kTime. They also cover -1 ms, which floors into the day before rather than
    // truncating, and a negative offset that crosses back before the epoch.
    const Case cases[] = {
        {0, 0, {1970, 1, 1, 0, 0, 0, 0}},
        {1'000'000'000'123, 0, {2001, 9, 9, 1, 46, 40, 123}},
        {1'709'251'199'999, 0, {2024, 2, 29, 23, 59, 59, 999}},
        {1'797'318'062'045 - 3'600'000, 3600, {2026, 12, 15, 7, 1, 2, 45}},
        {-1, 0, {1969, 12, 31, 23, 59, 59, 999}},
        {1000, -7200, {1969, 12, 31, 22, 0, 1, 0}},
    };
    for(const Case& c : cases)
    {
        EXPECT_EQ(CrashReport::ToLocalTime(c.milliseconds, c.offsetSeconds), c.expected) << c.milliseconds;
    }
}

TEST(CrashTextOutputTest, FormatsNumbersWithoutTheCLibrary)
{
    const std::string text = WrittenText(
        [](CrashTextOutput& output)
        {
            // Hex prints uppercase digits without prefix or padding. Decimal must print the
            // int64_t minimum, whose magnitude exceeds int64_t. PaddedUnsigned pads to the width
            // but never cuts wider numbers, and BoundedText stops at its length without needing a
            // terminator.
            output.Hex(0x1234);
            output.Text(" ");
            output.Hex(0xABCDEF);
            output.Text(" ");
            output.Hex(0);
            output.Text(" ");
            output.Hex(std::numeric_limits<uint64_t>::max());
            output.Text(" ");
            output.Decimal(std::numeric_limits<int64_t>::min());
            output.Text(" ");
            output.Decimal(-7);
            output.Text(" ");
            output.Unsigned(std::numeric_limits<uint64_t>::max());
            output.Text(" ");
            output.PaddedUnsigned(5, 2);
            output.Text(" ");
            output.PaddedUnsigned(123, 2);
            output.Text(" ");
            output.PaddedUnsigned(0, 3);
            output.Text(" ");
            const char unterminated[4] = {'a', 'b', 'c', 'd'};
            output.BoundedText(unterminated, sizeof(unterminated));
        });
    EXPECT_EQ(text, "1234 ABCDEF 0 FFFFFFFFFFFFFFFF -9223372036854775808 -7 18446744073709551615 05 123 000 abcd");
}

TEST(CrashTextOutputTest, PassesOnTextLongerThanItsBuffer)
{
    std::string longText;
    // Builds over 5000 characters so the text cannot pass through the buffer in one piece.
    for(int i = 0; longText.size() < 5000; ++i)
    {
        longText += std::to_string(i) + ",";
    }
    EXPECT_EQ(WrittenText([&](CrashTextOutput& output) { output.Text(longText); }), longText);
}

TEST(CrashTextOutputTest, ReportsAFailedWrite)
{
    // The descriptor is read-only, so writing fails and Flush must report it.
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    CrashTextOutput output(fd);
    output.Text("lost");
    EXPECT_FALSE(output.Flush());
    close(fd);
}

} // namespace
} // namespace orle
