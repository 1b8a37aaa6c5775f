/*
 * Builds the text of "crash.txt" and the pieces it needs. DescribeSystem runs at set-up and may
 * allocate: it asks sysconf for the CPU count, reads the whole of "/proc/cpuinfo" into a string
 * for the x86-64 processor fields and calls uname for the kernel release, then copies the OS text
 * into a fixed array. ToLocalTime and Write use only arithmetic and CrashTextOutput calls, so the
 * signal handler can run them on the Environment and UTC offset prepared earlier. Write emits the
 * environment, memory and flight-recorder sections in that order.
 */
#include "Crash/CrashReport.h"

#include "Core/FlightRecorder.h"
#include "Crash/CrashTextOutput.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/utsname.h>
#include <unistd.h>

namespace orle
{

namespace
{

// The number after "<key>\t: " on the first line that begins with key.
std::optional<int32_t> FindCpuInfoNumber(std::string_view cpuInfo, std::string_view key)
{
    // Walks the text one line at a time; a last line without a trailing newline is still examined
    // because lineEnd then falls back to the text's end.
    size_t lineStart = 0;
    while(lineStart < cpuInfo.size())
    {
        size_t lineEnd = cpuInfo.find('\n', lineStart);
        if(lineEnd == std::string_view::npos)
        {
            lineEnd = cpuInfo.size();
        }
        const std::string_view line = cpuInfo.substr(lineStart, lineEnd - lineStart);
        const size_t colon = line.find(':');
        // The key is matched as a prefix here, and the check below then requires that only spaces
        // and tabs stand between the key and the colon.
        if(colon != std::string_view::npos && line.substr(0, key.size()) == key)
        {
            const std::string_view name = line.substr(0, colon);
            // With key "model", the line "model name\t: ..." is skipped because 'n' follows the
            // key, while "model\t\t: 49" matches; "cpu family\t: 25" matches "cpu family".
            if(name.find_first_not_of(" \t", key.size()) == std::string_view::npos)
            {
                int64_t value = 0;
                // When nothing follows the colon, pos is npos, the loop below does not run, and
                // pos equals digitsStart, so no value is returned.
                size_t pos = line.find_first_not_of(" \t", colon + 1);
                const size_t digitsStart = pos;
                // Reading stops at the first non-digit, so "25 (x)" gives 25; a number above
                // 2147483647 makes the check below return no value.
                for(; pos < line.size() && line[pos] >= '0' && line[pos] <= '9' && value < 0x7FFFFFFF; ++pos)
                {
                    value = value * 10 + (line[pos] - '0');
                }
                if(pos == digitsStart || value > 0x7FFFFFFF)
                {
                    return std::nullopt;
                }
                return int32_t(value);
            }
        }
        // Past the last line this moves beyond the text's size, which ends the loop.
        lineStart = lineEnd + 1;
    }
    return std::nullopt;
}

// Both figures are truncated, not rounded: 1572864 bytes prints "1536KB (1MB)".
void WriteMemoryLine(CrashTextOutput& output, std::string_view label, uint64_t bytes, std::string_view end)
{
    output.Text(label);
    output.Unsigned(bytes / 1024);
    output.Text("KB (");
    output.Unsigned(bytes / 1048576);
    output.Text("MB)");
    output.Text(end);
}

} // namespace

CrashReport::Environment CrashReport::DescribeSystem()
{
    Environment environment;
    // sysconf returns -1 on failure; that, and a count of 0, are reported as 0 CPUs.
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    environment.cpuCount = cpus > 0 ? int32_t(cpus) : 0;
#if defined(__x86_64__)
    // A missing or unreadable file gives an empty text, so only the fixed type and architecture
    // are set and level and revision stay 0.
    std::ifstream stream("/proc/cpuinfo", std::ios::binary);
    const std::string cpuInfo((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    ReadX86Processor(cpuInfo, environment);
#elif defined(__aarch64__)
    // On aarch64 only the architecture is set; processorType stays 0 and is printed as "Unknown".
    environment.architecture = 12;
#endif
    std::string os = "Linux";
    utsname name{};
    // When uname fails the text stays plain "Linux".
    if(uname(&name) == 0)
    {
        os += ' ';
        os += name.release;
    }
    // The text is cut to kOsTextSize - 1 bytes so that the terminating NUL always fits in the
    // array.
    const size_t length = std::min(os.size(), kOsTextSize - 1);
    std::memcpy(environment.os, os.data(), length);
    environment.os[length] = '\0';
    return environment;
}

void CrashReport::ReadX86Processor(std::string_view cpuInfo, Environment& environment)
{
    // Set for every x86-64 machine, whatever its vendor; GetProcessorTypeName and
    // GetArchitectureName name these values "Amd x86_64" and "x64".
    environment.processorType = 8664;
    environment.architecture = 9;
    const std::optional<int32_t> family = FindCpuInfoNumber(cpuInfo, "cpu family");
    const std::optional<int32_t> model = FindCpuInfoNumber(cpuInfo, "model");
    const std::optional<int32_t> stepping = FindCpuInfoNumber(cpuInfo, "stepping");
    environment.level = family.value_or(0);
    // Model and stepping are masked to 8 bits each: model 33 and stepping 2 give 33 * 256 + 2 =
    // 8450.
    environment.revision = (model.value_or(0) & 0xFF) * 256 + (stepping.value_or(0) & 0xFF);
}

CrashReport::LocalTime CrashReport::ToLocalTime(int64_t unixMilliseconds, int64_t utcOffsetSeconds)
{
    const int64_t local = unixMilliseconds + utcOffsetSeconds * 1000;
    // Division truncates toward zero, so for times before 1970 the remainder is negative and is
    // moved into the previous day below.
    int64_t days = local / 86'400'000;
    int64_t rest = local % 86'400'000;
    // For local = -1 ms, days is 0 and rest is -1, which becomes rest 86399999 and days -1:
    // 31-12-1969 23:59:59.999.
    if(rest < 0)
    {
        rest += 86'400'000;
        --days;
    }
    // Days since 1970-01-01 to the proleptic Gregorian calendar, counted in 400-year eras that begin on 1 March so
    // that the leap day falls at the end of a year.
    days += 719'468;
    // Floor division by 146097, the number of days in 400 Gregorian years, so negative day counts
    // fall into the earlier era.
    const int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    const int64_t dayOfEra = days - era * 146'097;
    // For 1970-01-01, days is 719468, era 4 and dayOfEra 135080; yearOfEra is (135080 - 92 + 3 -
    // 0) / 365 = 369, dayOfYear 306, monthFromMarch 10, giving day 1, month 1 and year 369 + 1600
    // + 1 = 1970.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    LocalTime time;
    time.day = int32_t(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    time.month = int32_t(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    // The era's year begins in March, so January and February belong to the following calendar
    // year.
    time.year = int32_t(yearOfEra + era * 400 + (time.month <= 2 ? 1 : 0));
    // rest was made non-negative above, so hour runs from 0 to 23 and the other fields from 0 to
    // their usual maximum.
    time.hour = int32_t(rest / 3'600'000);
    time.minute = int32_t(rest / 60'000 % 60);
    time.second = int32_t(rest / 1000 % 60);
    time.millisecond = int32_t(rest % 1000);
    return time;
}

const char* CrashReport::GetProcessorTypeName(int32_t type)
{
    // The numbers match the values ReadX86Processor sets; any other number, 0 included, prints
    // "Unknown".
    switch(type)
    {
        case 386:
            return "Intel 386";
        case 486:
            return "Intel 486";
        case 586:
            return "Intel Pentium";
        case 2200:
            return "Intel IA64";
        case 8664:
            return "Amd x86_64";
        default:
            return "Unknown";
    }
}

const char* CrashReport::GetArchitectureName(int32_t architecture)
{
    switch(architecture)
    {
        case 0:
            return "x86";
        case 5:
            return "ARM";
        case 6:
            return "Intel Itanium";
        case 9:
            return "x64";
        case 12:
            return "ARM64";
        default:
            return "Unknown";
    }
}

// Write only formats values prepared by the caller. The day, month and milliseconds are printed
// without padding and hour, minute and second with two digits, so 45 ms shows as ".45".
void CrashReport::Write(CrashTextOutput& output, const Environment& environment, const LocalTime& time,
                        const MemoryStatus& memory, const FlightRecorder& recorder)
{
    output.Text("Crash report\n============\n");

    output.Text("Environment\n===========\n");
    output.Text("Date/time: ");
    output.Decimal(time.day);
    output.Text("-");
    output.Decimal(time.month);
    output.Text("-");
    output.Decimal(time.year);
    output.Text(" ");
    output.PaddedUnsigned(uint64_t(time.hour), 2);
    output.Text(":");
    output.PaddedUnsigned(uint64_t(time.minute), 2);
    output.Text(":");
    output.PaddedUnsigned(uint64_t(time.second), 2);
    output.Text(".");
    output.Decimal(time.millisecond);
    output.Text("\nNumber of CPUs: ");
    output.Decimal(environment.cpuCount);
    output.Text("\nProcessor type: ");
    output.Text(GetProcessorTypeName(environment.processorType));
    output.Text(" (");
    output.Decimal(environment.processorType);
    output.Text(")\nProcessor architecture: ");
    output.Text(GetArchitectureName(environment.architecture));
    output.Text(" (");
    output.Decimal(environment.architecture);
    output.Text(")\nProcessor level: ");
    output.Decimal(environment.level);
    output.Text("\nProcessor revision: ");
    output.Decimal(environment.revision);
    output.Text("\nOS: ");
    // The array may be filled to its end, so at most kOsTextSize bytes are read.
    output.BoundedText(environment.os, kOsTextSize);
    output.Text("\n\n");

    output.Text("Memory status\n=============\n");
    WriteMemoryLine(output, "Total reserved: ", memory.reserved, "\n");
    WriteMemoryLine(output, "Total committed: ", memory.committed, "\n");
    WriteMemoryLine(output, "Total free: ", memory.free, "\n");
    WriteMemoryLine(output, "Largest free: ", memory.largestFree, "\n\n");

    output.Text("FlightRecorder messages\n=================\n");
    // The count is read once; messages added while the report is written are not listed.
    const uint64_t count = recorder.GetNumMessages();
    if(count == 0)
    {
        output.Text("No Messages\n");
        return;
    }
    for(uint64_t i = 0; i < count; ++i)
    {
        // A message that a writer holds or has replaced meanwhile is left out rather than shown half written.
        const std::optional<FlightRecorder::Message> message = recorder.GetMessage(i);
        if(!message)
        {
            continue;
        }
        // The index is printed even when earlier messages were left out, so gaps in the numbering
        // show the skipped ones.
        output.Unsigned(i);
        output.Text(": Thread 0x");
        output.Hex(message->threadId);
        output.Text(": ");
        output.BoundedText(message->text, FlightRecorder::kTextSize);
        output.Text("\n");
    }
}

} // namespace orle
