// The discovery datagrams as bytes, checked once for both ends: hello and goodbye written by the library's writer
// against golden bytes and read back by the viewer's reader, the name caps at the longest hello, what the reader
// refuses, and the probe test.

#include "Data/Live/DiscoveryDatagramReader.h"
#include "Live/DiscoveryDatagramWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orle
{
namespace
{

using Bytes = std::vector<uint8_t>;

Bytes Hello(std::string_view hostName, std::string_view applicationName, uint16_t port, uint64_t processId)
{
    DiscoveryDatagramWriter::HelloBuffer buffer{};
    const size_t length = DiscoveryDatagramWriter::BuildHello(buffer, hostName, applicationName, port, processId);
    return Bytes(buffer.begin(), buffer.begin() + std::ptrdiff_t(length));
}

// The viewer's reading of a hello, as one comparable line.
std::string Read(const Bytes& datagram)
{
    const std::optional<DiscoveryDatagramReader::Hello> hello =
        DiscoveryDatagramReader::ReadHello(datagram.data(), datagram.size());
    if(!hello.has_value())
    {
        return "refused";
    }
    return std::to_string(hello->version) + " " + hello->hostName + " " + hello->applicationName + " " +
           std::to_string(hello->tcpPort) + " " + std::to_string(hello->processId);
}

// Byte layout: type 0x02, four version bytes, "build-pc" and "Game" each followed by a NUL, the
// port 12345 as 0x39 0x30, and the process id as six little-endian bytes from 0x78 up to 0x9A.
TEST(DiscoveryDatagramTest, AHelloMatchesItsGoldenBytesAndReadsBackWhole)
{
    const Bytes expected = {0x02, 0x00, 0x00, 0x00, 0x02, 'b',  'u',  'i',  'l',  'd',  '-',  'p',  'c', 0x00,
                            'G',  'a',  'm',  'e',  0x00, 0x39, 0x30, 0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A};
    const Bytes hello = Hello("build-pc", "Game", 12345, 0x9ABC12345678ull);
    EXPECT_EQ(hello, expected);
    // 1 type byte + 4 version bytes + 9 for "build-pc\0" + 5 for "Game\0" + 2 port bytes + 6
    // process id bytes = 27.
    EXPECT_EQ(expected.size(), 27u);
    // The four bytes after the type, 00 00 00 02, read little-endian as 0x02000000, which is
    // 33554432.
    EXPECT_EQ(Read(hello), "33554432 build-pc Game 12345 " + std::to_string(0x9ABC12345678ull));
}

TEST(DiscoveryDatagramTest, AHelloKeepsOnlyTheLow48BitsOfTheProcessId)
{
    // The high 16 bits are set and the low bit is 1, so only the value 1 survives in the six
    // process id bytes.
    const Bytes hello = Hello("", "", 1, 0xFFFF000000000001ull);
    // Empty names leave just their two NULs, port 1 is written as 0x01 0x00, and the process id's
    // six bytes hold 1.
    EXPECT_EQ(hello, (Bytes{0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00, 1, 0, 0, 0, 0, 0}));
    // Both names are empty, so the reading shows three spaces in a row between the version and the
    // port.
    EXPECT_EQ(Read(hello), "33554432   1 1");
}

TEST(DiscoveryDatagramTest, NamesAreCutTo64BytesOnACharacterBoundary)
{
    struct Case
    {
        const char* name;
        std::string hostName;
        std::string applicationName;
        std::string expectedHost;
        std::string expectedApplication;
    };
    // In the third case, 63 'h' plus the two-byte "é" is 65 bytes. A cut at 64 would split the
    // character, so only the 63 'h' remain.
    const std::vector<Case> cases = {
        {"100-byte host name", std::string(100, 'h'), "App", std::string(64, 'h'), "App"},
        {"100-byte application name", "pc", std::string(100, 'a'), "pc", std::string(64, 'a')},
        {"two-byte character across the cap", std::string(63, 'h') + "\xC3\xA9", "App", std::string(63, 'h'), "App"},
    };
    for(const Case& testCase : cases)
    {
        const Bytes hello = Hello(testCase.hostName, testCase.applicationName, 9, 1);
        // The expected datagram is rebuilt from the layout: type and version, then each expected
        // name with its NUL, then port 9 and process id 1.
        Bytes expected = {0x02, 0x00, 0x00, 0x00, 0x02};
        expected.insert(expected.end(), testCase.expectedHost.begin(), testCase.expectedHost.end());
        expected.push_back(0);
        expected.insert(expected.end(), testCase.expectedApplication.begin(), testCase.expectedApplication.end());
        expected.push_back(0);
        expected.insert(expected.end(), {9, 0, 1, 0, 0, 0, 0, 0});
        EXPECT_EQ(hello, expected) << testCase.name;
        EXPECT_LE(hello.size(), DiscoveryDatagram::kMaxHelloBytes) << testCase.name;
        EXPECT_EQ(Read(hello), "33554432 " + testCase.expectedHost + " " + testCase.expectedApplication + " 9 1")
            << testCase.name;
    }
    // Both names at their cap give the longest hello: 5 + (64 + 1) * 2 + 8 = 143 bytes.
    const Bytes longest = Hello(std::string(100, 'h'), std::string(100, 'a'), 1, 1);
    EXPECT_EQ(longest.size(), 143u);
    EXPECT_EQ(Read(longest), "33554432 " + std::string(64, 'h') + " " + std::string(64, 'a') + " 1 1");
}

TEST(DiscoveryDatagramTest, AGoodbyeMatchesItsGoldenBytesAndReadsBack)
{
    // A goodbye carries only type 0x0B, the version and the port, and 0xABCD is written low byte
    // first.
    const DiscoveryDatagramWriter::GoodbyeBuffer goodbye = DiscoveryDatagramWriter::BuildGoodbye(0xABCD);
    EXPECT_EQ(Bytes(goodbye.begin(), goodbye.end()), (Bytes{0x0B, 0x00, 0x00, 0x00, 0x02, 0xCD, 0xAB}));
    const std::optional<DiscoveryDatagramReader::Goodbye> read =
        DiscoveryDatagramReader::ReadGoodbye(goodbye.data(), goodbye.size());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->version, DiscoveryDatagram::kProtocolVersion);
    EXPECT_EQ(read->tcpPort, 0xABCD);
}

TEST(DiscoveryDatagramTest, TheReaderRefusesDatagramsCutShortOrOfAnotherType)
{
    // "pc" and "App" make a 20-byte hello: 5 header bytes, 3 for "pc\0", 4 for "App\0" and 8 for
    // port and process id. The first 10 bytes end after "Ap", and the first 5 hold only type and
    // version.
    const Bytes hello = Hello("pc", "App", 7, 1);
    const DiscoveryDatagramWriter::GoodbyeBuffer goodbye = DiscoveryDatagramWriter::BuildGoodbye(7);
    struct Case
    {
        const char* name;
        Bytes datagram;
        bool helloRead;
        bool goodbyeRead;
    };
    const std::vector<Case> cases = {
        {"empty", {}, false, false},
        {"a probe", {0x01}, false, false},
        {"a hello without its port and process id", Bytes(hello.begin(), hello.end() - 8), false, false},
        {"a hello one byte short", Bytes(hello.begin(), hello.end() - 1), false, false},
        {"a hello whose application name has no NUL", Bytes(hello.begin(), hello.begin() + 10), false, false},
        {"a hello of only its type and version", Bytes(hello.begin(), hello.begin() + 5), false, false},
        {"a whole hello", hello, true, false},
        {"a goodbye one byte short", Bytes(goodbye.begin(), goodbye.end() - 1), false, false},
        {"a whole goodbye", Bytes(goodbye.begin(), goodbye.end()), false, true},
    };
    for(const Case& testCase : cases)
    {
        const uint8_t* data = testCase.datagram.data();
        const size_t size = testCase.datagram.size();
        // Each datagram goes through both readers, so a hello is never read as a goodbye and a
        // goodbye never as a hello.
        EXPECT_EQ(DiscoveryDatagramReader::ReadHello(data, size).has_value(), testCase.helloRead) << testCase.name;
        EXPECT_EQ(DiscoveryDatagramReader::ReadGoodbye(data, size).has_value(), testCase.goodbyeRead) << testCase.name;
    }
}

TEST(DiscoveryDatagramTest, OnlyASingleByteOfValueOneIsAProbe)
{
    struct Case
    {
        Bytes datagram;
        bool probe;
    };
    // A single 0x01 byte is the only probe here. Another single byte, a longer datagram starting
    // with 0x01, and an empty one are all refused.
    const std::vector<Case> cases = {
        {{0x01}, true},
        {{0x02}, false},
        {{0x01, 0x01}, false},
        {{}, false},
    };
    for(const Case& testCase : cases)
    {
        // The cases have no names, so the size identifies a failing case.
        EXPECT_EQ(DiscoveryDatagram::IsProbe(testCase.datagram.data(), testCase.datagram.size()), testCase.probe)
            << testCase.datagram.size() << " bytes";
    }
}

} // namespace
} // namespace orle
