/*
 * Tests the record that describes one source the program can take data from: a saved session, a
 * remote application or a sampling endpoint. Each constructor sets the kind and the fields of that
 * kind and leaves the rest empty or zero. Equality compares every field, in either operand order.
 */
#include "App/AvailableDataSource.h"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

namespace orle::events_test
{
namespace
{

TEST(AvailableDataSourceTest, ConstructorsFillOnlyTheFieldsOfTheirKind)
{
    const AvailableDataSource saved(AvailableDataSource::Kind::SavedSession, "/traces/a.vtr");
    EXPECT_EQ(saved.kind, AvailableDataSource::Kind::SavedSession);
    EXPECT_EQ(saved.path, "/traces/a.vtr");
    EXPECT_EQ(saved.processId, 0u);
    EXPECT_EQ(saved.endpoint.address.text, "0.0.0.0");
    EXPECT_EQ(saved.endpoint.port, 0);

    const AvailableDataSource remote("Game", "build-pc", 42);
    EXPECT_EQ(remote.kind, AvailableDataSource::Kind::RemoteApplication);
    EXPECT_EQ(remote.applicationName, "Game");
    EXPECT_EQ(remote.hostName, "build-pc");
    EXPECT_EQ(remote.processId, 42u);
    EXPECT_TRUE(remote.path.empty());

    // The endpoint's key is its address and port as text joined by ':'.
    const AvailableDataSource sampling(HostAddress(IPv4Address::FromText("127.0.0.1"), 9000), "Sampled");
    EXPECT_EQ(sampling.kind, AvailableDataSource::Kind::SamplingSession);
    EXPECT_EQ(sampling.applicationName, "Sampled");
    EXPECT_EQ(sampling.endpoint.key, "127.0.0.1:9000");
    EXPECT_TRUE(sampling.hostName.empty());
}

// Each case changes one field of a copy, and both operand orders must see the difference, so
// neither side of == leaves a field out.
TEST(AvailableDataSourceTest, RecordsAreEqualExactlyWhenEveryFieldIs)
{
    const AvailableDataSource base(HostAddress(IPv4Address::FromText("10.0.0.5"), 9960), "App");
    EXPECT_EQ(base, AvailableDataSource(base));

    struct Case
    {
        std::string_view name;
        std::function<void(AvailableDataSource&)> change;
    };
    const Case cases[] = {
        {"kind",
         [](AvailableDataSource& s)
         {
             s.kind = AvailableDataSource::Kind::LocalApplication;
         }},
        {"path",
         [](AvailableDataSource& s)
         {
             s.path = "a.vtr";
         }},
        {"application name",
         [](AvailableDataSource& s)
         {
             s.applicationName = "app";
         }},
        {"host name",
         [](AvailableDataSource& s)
         {
             s.hostName = "pc";
         }},
        {"process id",
         [](AvailableDataSource& s)
         {
             s.processId = 7;
         }},
        {"endpoint port",
         [](AvailableDataSource& s)
         {
             // Only the port changes; the address is kept from the record.
             s.endpoint = HostAddress(s.endpoint.address, 9961);
         }},
        {"endpoint address",
         [](AvailableDataSource& s)
         {
             s.endpoint = HostAddress(IPv4Address::FromText("10.0.0.6"), 9960);
         }},
    };
    for(const Case& entry : cases)
    {
        AvailableDataSource changed = base;
        entry.change(changed);
        EXPECT_FALSE(changed == base) << entry.name;
        EXPECT_FALSE(base == changed) << entry.name;
    }
}

} // namespace
} // namespace orle::events_test
