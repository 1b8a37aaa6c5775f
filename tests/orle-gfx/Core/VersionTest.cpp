/*
 * Checks that Version::ToString writes major.minor.patch and adds "-alpha" or "-beta" for
 * pre-releases, with no suffix for a release or an unnamed type such as 7. It also checks that
 * ApplicationInfo::Publish replaces the record that GetCurrent returns.
 */
#include "Core/Version.h"
#include "Core/ApplicationInfo.h"

#include <gtest/gtest.h>

namespace orle
{
namespace
{

TEST(VersionTest, TextFormNamesPreReleases)
{
    struct Case
    {
        Version version;
        const char* expected;
    };
    const Case cases[] = {
        {{2, 0, 0, Version::ALPHA}, "2.0.0-alpha"},    {{1, 12, 300, Version::BETA}, "1.12.300-beta"},
        {{1, 0, 7, Version::RELEASE}, "1.0.7"},        {{255, 255, 65535, Version::RELEASE}, "255.255.65535"},
        {{1, 2, 3, Version::ReleaseType(7)}, "1.2.3"},
    };
    for(const Case& c : cases)
    {
        EXPECT_EQ(c.version.ToString(), c.expected);
    }
}

TEST(ApplicationInfoTest, LaterRecordReplacesTheEarlierOne)
{
    ApplicationInfo::Publish(std::make_unique<ApplicationInfo>(
        ApplicationInfo{String("orlend"), String("Vantrel"), Version{2, 0, 0, Version::RELEASE}}));
    ASSERT_NE(ApplicationInfo::GetCurrent(), nullptr);
    EXPECT_EQ(ApplicationInfo::GetCurrent()->product, "Vantrel");
    // Publishing again replaces the current record, so both the product and the version text come
    // from the second one.
    ApplicationInfo::Publish(std::make_unique<ApplicationInfo>(
        ApplicationInfo{String("orlend"), String("Other"), Version{1, 0, 0, Version::BETA}}));
    EXPECT_EQ(ApplicationInfo::GetCurrent()->product, "Other");
    EXPECT_EQ(ApplicationInfo::GetCurrent()->version.ToString(), "1.0.0-beta");
}

} // namespace
} // namespace orle
