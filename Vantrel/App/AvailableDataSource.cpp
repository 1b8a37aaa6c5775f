/*
 * Builds source records, each constructor setting the kind and only that kind's fields, and
 * compares two records field by field.
 */
#include "App/AvailableDataSource.h"

#include <utility>

namespace orle
{

AvailableDataSource::AvailableDataSource(Kind sourceKind, std::string sourcePath)
    : kind(sourceKind)
    , path(std::move(sourcePath))
{
}

AvailableDataSource::AvailableDataSource(std::string sourceApplicationName, std::string sourceHostName,
                                         uint64_t sourceProcessId)
    : kind(Kind::RemoteApplication)
    , applicationName(std::move(sourceApplicationName))
    , hostName(std::move(sourceHostName))
    , processId(sourceProcessId)
{
}

// path, hostName and processId keep their defaults here, so two sampling sessions differ only by
// endpoint or applicationName.
AvailableDataSource::AvailableDataSource(const HostAddress& sourceEndpoint, std::string sourceApplicationName)
    : kind(Kind::SamplingSession)
    , applicationName(std::move(sourceApplicationName))
    , endpoint(sourceEndpoint)
{
}

bool AvailableDataSource::operator==(const AvailableDataSource& other) const
{
    // Endpoints match by their "address:port" key alone.
    return kind == other.kind && path == other.path && applicationName == other.applicationName &&
           hostName == other.hostName && processId == other.processId && endpoint.key == other.endpoint.key;
}

} // namespace orle
