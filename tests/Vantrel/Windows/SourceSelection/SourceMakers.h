/*
 * Builds AvailableDataSource values of each kind for the source selection tests: local
 * applications are filled in field by field, while saved sessions, trace files and remote
 * applications go through the type's own constructors, so tests compare against entries shaped
 * like the list's own.
 */
#pragma once

#include "App/AvailableDataSource.h"

#include <cstdint>
#include <string>

namespace orle::sources_test
{

using Kind = AvailableDataSource::Kind;

// Sources of each kind as the source list builds them.
inline AvailableDataSource Local(const std::string& name, uint64_t processId)
{
    AvailableDataSource source;
    source.kind = Kind::LocalApplication;
    source.applicationName = name;
    source.processId = processId;
    return source;
}

inline AvailableDataSource Saved(const std::string& path)
{
    return AvailableDataSource(Kind::SavedSession, path);
}

inline AvailableDataSource Trace(const std::string& path)
{
    return AvailableDataSource(Kind::TraceFile, path);
}

inline AvailableDataSource Remote(const std::string& name, const std::string& host, uint64_t processId)
{
    return AvailableDataSource(name, host, processId);
}

} // namespace orle::sources_test
