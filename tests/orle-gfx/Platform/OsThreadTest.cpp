#include "Platform/OsThread.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace orle
{
namespace
{

struct CutCase
{
    const char* text;
    size_t maxBytes;
    const char* expected;
};

TEST(OsThreadTest, CutUtf8NeverSplitsACharacter)
{
    const CutCase cases[] = {
        {"short", 15, "short"},
        {"exactly15bytes!", 15, "exactly15bytes!"},
        {"sixteen bytes!!!", 15, "sixteen bytes!!"},
        // 14 ASCII bytes then a two-byte e-acute: the character would end at byte 16, so it is dropped whole.
        {"abcdefghijklmn\xC3\xA9", 15, "abcdefghijklmn"},
        // Three-byte characters (U+20AC) five times is exactly 15 bytes; a sixth does not fit.
        {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", 15,
         "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"},
        // A four-byte character that straddles the limit.
        {"abcdefghijklm\xF0\x9F\x98\x80", 15, "abcdefghijklm"},
        {"", 15, ""},
    };
    for(const CutCase& c : cases)
    {
        EXPECT_EQ(std::string(CutUtf8(c.text, c.maxBytes)), c.expected) << "text: " << c.text;
    }
}

TEST(OsThreadTest, KernelThreadNameIsCutOnACharacterBoundary)
{
    std::string seen;
    bool accepted = false;
    std::thread worker(
        [&]
        {
            accepted = SetCurrentOsThreadName("Task Thread #\xC3\xA9\xC3\xA9");
            char buffer[kMaxOsThreadNameBytes + 1];
            seen = std::string(GetCurrentOsThreadName(buffer));
        });
    worker.join();
    EXPECT_TRUE(accepted);
    EXPECT_EQ(seen, "Task Thread #\xC3\xA9");
}

TEST(OsThreadTest, ThreadIdsDifferBetweenLiveThreadsAndStayFixedWithinOne)
{
    const uint32_t mainId = GetCurrentOsThreadId();
    EXPECT_EQ(mainId, GetCurrentOsThreadId());
    uint32_t otherId = 0;
    std::thread worker([&] { otherId = GetCurrentOsThreadId(); });
    worker.join();
    EXPECT_NE(otherId, 0u);
    EXPECT_NE(otherId, mainId);
}

} // namespace
} // namespace orle
