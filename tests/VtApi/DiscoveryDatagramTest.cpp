// The discovery datagrams as bytes: hello and goodbye against golden bytes, the name caps and the probe test.

#include "DiscoveryDatagram.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orle
{
namespace
{

using Bytes = std::vector<uint8_t>;

// Builds a hello into the fixed-size buffer and keeps only the first length bytes that BuildHello
// reports, so the tests compare the datagram and not the buffer's unused tail.
Bytes Hello(std::string_view hostName, std::string_view applicationName, uint16_t port, uint64_t processId)
{
    DiscoveryDatagram::HelloBuffer buffer{};
    const size_t length = DiscoveryDatagram::BuildHello(buffer, hostName, applicationName, port, processId);
    return Bytes(buffer.begin(), buffer.begin() + std::ptrdiff_t(length));
}

TEST(DiscoveryDatagramTest, AHelloMatchesItsGoldenBytes)
{
    // Traced from the call below: the five-byte prefix, then "build-pc" and "Game" each ended by a
    // zero byte, then port 12345 = 0x3039 written low byte first as 0x39 0x30, then the six low
    // bytes of the process id, lowest first.
    const Bytes expected = {0x02, 0x00, 0x00, 0x00, 0x02, 'b',  'u',  'i',  'l',  'd',  '-',  'p',  'c', 0x00,
                            'G',  'a',  'm',  'e',  0x00, 0x39, 0x30, 0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A};
    EXPECT_EQ(Hello("build-pc", "Game", 12345, 0x9ABC12345678ull), expected);
    // 5 + 9 + 5 + 2 + 6 = 27 bytes.
    EXPECT_EQ(expected.size(), 27u);
}

TEST(DiscoveryDatagramTest, AHelloKeepsOnlyTheLow48BitsOfTheProcessId)
{
    const Bytes hello = Hello("", "", 1, 0xFFFF000000000001ull);
    // Empty names leave just their two zero terminators and port 1 gives 01 00. Of
    // 0xFFFF000000000001 only the six low bytes 01 00 00 00 00 00 remain, 15 bytes in all.
    EXPECT_EQ(hello, (Bytes{0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00, 1, 0, 0, 0, 0, 0}));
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
    // In the third case, 63 bytes of 'h' leave room for one more byte under the cap, but the
    // two-byte character needs two. It is dropped whole rather than split, leaving 63 bytes.
    const std::vector<Case> cases = {
        {"100-byte host name", std::string(100, 'h'), "App", std::string(64, 'h'), "App"},
        {"100-byte application name", "pc", std::string(100, 'a'), "pc", std::string(64, 'a')},
        {"two-byte character across the cap", std::string(63, 'h') + "\xC3\xA9", "App", std::string(63, 'h'), "App"},
    };
    for(const Case& testCase : cases)
    {
        const Bytes hello = Hello(testCase.hostName, testCase.applicationName, 9, 1);
        Bytes expected = {0x02, 0x00, 0x00, 0x00, 0x02};
        expected.insert(expected.end(), testCase.expectedHost.begin(), testCase.expectedHost.end());
        expected.push_back(0);
        expected.insert(expected.end(), testCase.expectedApplication.begin(), testCase.expectedApplication.end());
        expected.push_back(0);
        expected.insert(expected.end(), {9, 0, 1, 0, 0, 0, 0, 0});
        EXPECT_EQ(hello, expected) << testCase.name;
        EXPECT_LE(hello.size(), DiscoveryDatagram::kMaxHelloBytes) << testCase.name;
    }
    // Both names at the cap: 5 + 64 + 1 + 64 + 1 + 2 + 6 = 143 bytes.
    EXPECT_EQ(Hello(std::string(100, 'h'), std::string(100, 'a'), 1, 1).size(), 143u);
}

TEST(DiscoveryDatagramTest, AGoodbyeMatchesItsGoldenBytes)
{
    const DiscoveryDatagram::GoodbyeBuffer goodbye = DiscoveryDatagram::BuildGoodbye(0xABCD);
    // The whole buffer is compared, so a goodbye is exactly these seven bytes, with 0xABCD written
    // low byte first.
    EXPECT_EQ(Bytes(goodbye.begin(), goodbye.end()), (Bytes{0x0B, 0x00, 0x00, 0x00, 0x02, 0xCD, 0xAB}));
}

TEST(DiscoveryDatagramTest, OnlyASingleByteOfValueOneIsAProbe)
{
    struct Case
    {
        Bytes datagram;
        bool probe;
    };
    const std::vector<Case> cases = {
        {{0x01}, true},
        {{0x02}, false},
        {{0x01, 0x01}, false},
        {{}, false},
    };
    for(const Case& testCase : cases)
    {
        EXPECT_EQ(DiscoveryDatagram::IsProbe(testCase.datagram.data(), testCase.datagram.size()), testCase.probe)
            << testCase.datagram.size() << " bytes";
    }
}

} // namespace
} // namespace orle
