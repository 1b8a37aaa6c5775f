/*
 * Tests the appcast reader on RSS text. ReadAppcast turns the feed into items in document order.
 * EvaluateAppcast picks the highest well-formed version among the enclosures for Linux, or for
 * enclosures that name no system. It compares that version with kRunningVersion and reports
 * whether an update is offered, along with the offered version and release-notes address.
 */
#include "Update/Appcast.h"

#include "UpdateTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace orle
{
namespace
{

using update_test::kRunningVersion;
using update_test::MakeAppcast;

// An RSS feed around the given items.
std::string Feed(const std::string& items)
{
    // Declares the sparkle namespace prefix on the root, so the sparkle:version and sparkle:os
    // attributes inside the items resolve.
    return R"(<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>)" +
           items + "</channel></rss>";
}

// An item with one enclosure; an empty os leaves the attribute out.
std::string Item(const std::string& version, const std::string& os = "linux", const std::string& extra = {})
{
    // An empty os leaves the attribute out entirely, which the cases treat as an enclosure for
    // every system.
    const std::string osAttribute = os.empty() ? std::string() : " sparkle:os=\"" + os + "\"";
    return "<item>" + extra + "<enclosure url=\"https://example.org/x\" sparkle:version=\"" + version + "\"" +
           osAttribute + "/></item>";
}

// For outcomes other than NewerVersion, version and notes stay empty, so each case also checks
// that no offer leaks through.
struct Case
{
    const char* name;
    std::string appcast;
    UpdateCheckResult::Outcome outcome;
    // The offered release's version and release notes when the outcome is NewerVersion.
    std::string version;
    std::string notes;
};

TEST(AppcastTest, TheNewestReleaseForThisSystemIsComparedWithTheRunningVersion)
{
    using Outcome = UpdateCheckResult::Outcome;
    // Versions compare number by number, and a missing number counts as zero: "2.0" equals the
    // running 2.0.0, and "2.10.0" beats "2.9.0". A pre-release is newer only when its numbers are
    // higher. Malformed versions skip their item without failing the feed. Release notes are
    // trimmed, and any address that is not a web address leaves the notes empty while the update
    // is still offered.
    const Case cases[] = {
        {"newer", MakeAppcast("2.1.0"), Outcome::NewerVersion, "2.1.0", "https://example.org/notes/2.1.0.html"},
        {"equal", MakeAppcast("2.0.0"), Outcome::UpToDate},
        {"equal with fewer numbers", Feed(Item("2.0")), Outcome::UpToDate},
        {"older", MakeAppcast("1.9.9"), Outcome::UpToDate},
        {"newer in a later number", Feed(Item("2.0.0.1")), Outcome::NewerVersion, "2.0.0.1"},
        {"numbers, not text", Feed(Item("2.9.0") + Item("2.10.0") + Item("2.0.5")), Outcome::NewerVersion, "2.10.0"},
        {"pre-release of the running version", Feed(Item("2.0.0-beta")), Outcome::UpToDate},
        {"pre-release of a newer version", Feed(Item("2.0.1-beta")), Outcome::NewerVersion, "2.0.1-beta"},
        {"malformed XML", "<rss><channel><item>", Outcome::Failed},
        {"not a feed", "<feed><entry/></feed>", Outcome::Failed},
        {"a feed without a channel", "<rss version=\"2.0\"/>", Outcome::Failed},
        {"empty text", "", Outcome::Failed},
        {"other system only", Feed(Item("3.0.0", "windows") + Item("3.1.0", "macos")), Outcome::UpToDate},
        {"other system skipped", Feed(Item("3.0.0", "windows") + Item("2.2.0")), Outcome::NewerVersion, "2.2.0"},
        {"system named in capitals", Feed(Item("2.2.0", "Linux")), Outcome::NewerVersion, "2.2.0"},
        {"no system named counts for every system", Feed(Item("2.2.0", "")), Outcome::NewerVersion, "2.2.0"},
        {"the enclosure for this system within an item",
         Feed("<item><enclosure sparkle:version=\"3.0.0\" sparkle:os=\"windows\"/>"
              "<enclosure sparkle:version=\"2.3.0\" sparkle:os=\"linux\"/></item>"),
         Outcome::NewerVersion, "2.3.0"},
        {"no items", Feed(""), Outcome::UpToDate},
        {"an item without an enclosure", Feed("<item><title>Vantrel 9.0</title></item>"), Outcome::UpToDate},
        {"malformed versions skipped",
         Feed(Item("9.x") + Item("9..0") + Item("-1") + Item("9.0-") + Item(" 9.0") + Item("1234567890") +
              Item("2.0.2")),
         Outcome::NewerVersion, "2.0.2"},
        {"release notes from the link", Feed(Item("2.1.0", "linux", "<link> https://example.org/2.1 </link>")),
         Outcome::NewerVersion, "2.1.0", "https://example.org/2.1"},
        {"release notes that are not a web address",
         Feed(Item("2.1.0", "linux", "<sparkle:releaseNotesLink>file:///etc/passwd</sparkle:releaseNotesLink>")),
         Outcome::NewerVersion, "2.1.0", ""},
        {"release notes with script", Feed(Item("2.1.0", "linux", "<link>javascript:alert(1)</link>")),
         Outcome::NewerVersion, "2.1.0", ""},
    };
    // Each case checks the outcome, version and notes together, so a failed or up-to-date result
    // must also carry an empty offer.
    for(const Case& c : cases)
    {
        const UpdateCheckResult result = EvaluateAppcast(c.appcast, kRunningVersion);
        EXPECT_EQ(result.outcome, c.outcome) << c.name;
        EXPECT_EQ(result.offer.version, c.version) << c.name;
        EXPECT_EQ(result.offer.releaseNotesAddress, c.notes) << c.name;
    }
}

TEST(AppcastTest, MalformedInputIsLogged)
{
    update_test::LogRecorder log;
    // Text cut off before its closing tags fails the evaluation and logs the parse error.
    EXPECT_EQ(EvaluateAppcast("<rss><channel>", kRunningVersion).outcome, UpdateCheckResult::Outcome::Failed);
    EXPECT_TRUE(log.Contains("orle::ReadAppcast: The appcast is not well-formed XML."));
    // The result does not matter here; a skipped item must be logged with its version text quoted.
    static_cast<void>(EvaluateAppcast(Feed(Item("2.x")), kRunningVersion));
    EXPECT_TRUE(log.Contains("orle::ReadAppcast: Skipping an item with the version '2.x'."));
}

TEST(AppcastTest, ItemsKeepTheirTitleAndOrder)
{
    // ReadAppcast keeps every item in feed order, trims the title, and leaves an absent title
    // empty.
    const std::optional<std::vector<AppcastItem>> items =
        ReadAppcast(Feed(Item("2.1.0", "linux", "<title> Vantrel 2.1 </title>") + Item("2.0.1")));
    ASSERT_TRUE(items);
    const std::vector<AppcastItem> expected = {{"2.1.0", "Vantrel 2.1", ""}, {"2.0.1", "", ""}};
    EXPECT_EQ(*items, expected);
}

} // namespace
} // namespace orle
