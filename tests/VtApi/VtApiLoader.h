/*
 * Resolves the instrumentation library's exported vt functions into one table of typed function
 * pointers, which tests call through Api(). Api() builds the table once in a function-local
 * static: it opens the library and hands each member to Resolve with its export name, and every
 * later call returns that same table. A failed dlopen stops the process, while a missing export
 * only records a nonfatal test failure and leaves that member null.
 */
#pragma once

// The instrumentation library as a host program reaches it: loaded with dlopen from VTAPI_LIBRARY_PATH and called
// only through the exported vt functions. Shared by the test programs that drive the shared object from outside.

#include "VtApi.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>

namespace orle::test
{

// Each member takes its exact type from the VtApi.h declaration through decltype, so a changed
// signature in the header also changes the pointer type here; the nullptr default is what stays
// for an export that is not found.
struct VtApiFunctions
{
    decltype(&vtInitialize) initialize = nullptr;
    decltype(&vtRelease) release = nullptr;
    decltype(&vtSetupTCPOutput) setupTCPOutput = nullptr;
    decltype(&vtSetupGoogleTraceOutput) setupGoogleTraceOutput = nullptr;
    decltype(&vtStartOutput) startOutput = nullptr;
    decltype(&vtStopOutput) stopOutput = nullptr;
    decltype(&vtStartAllOutputs) startAllOutputs = nullptr;
    decltype(&vtStopAllOutputs) stopAllOutputs = nullptr;
    decltype(&vtRemoveOutput) removeOutput = nullptr;
    decltype(&vtAddCounter) addCounter = nullptr;
    decltype(&vtRemoveCounter) removeCounter = nullptr;
    decltype(&vtSetCounterValue) setCounterValue = nullptr;
    decltype(&vtAddActivityChannel) addActivityChannel = nullptr;
    decltype(&vtAddActivityChannelForCurrentThread) addActivityChannelForCurrentThread = nullptr;
    decltype(&vtRemoveActivityChannel) removeActivityChannel = nullptr;
    decltype(&vtGetChannelIDForCurrentThread) getChannelIDForCurrentThread = nullptr;
    decltype(&vtStartActivity) startActivity = nullptr;
    decltype(&vtStopActivity) stopActivity = nullptr;
    decltype(&vtAddRecurringActivity) addRecurringActivity = nullptr;
    decltype(&vtStartRecurringActivity) startRecurringActivity = nullptr;
    decltype(&vtStartFlow) startFlow = nullptr;
    decltype(&vtStopFlow) stopFlow = nullptr;
    decltype(&vtAddMarker) addMarker = nullptr;
};

// Writes the found address into the caller's member by reference. dlsym returns null for an absent
// name, which is reported as a nonfatal failure, so the remaining exports are still resolved and
// every missing one is listed.
template <typename Function>
inline void Resolve(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    if(function == nullptr)
    {
        ADD_FAILURE() << "missing export " << name;
    }
}

// Loads the library once, like a host program at start-up, and keeps it loaded.
inline const VtApiFunctions& Api()
{
    // The language runs this lambda only once, even with concurrent first calls, and the handle is
    // never closed, so the pointers stay valid for the whole process.
    static const VtApiFunctions functions = []
    {
        VtApiFunctions loaded;
        // RTLD_NOW resolves all of the library's undefined symbols during dlopen, so a load
        // problem shows up here and not at the first call; RTLD_LOCAL keeps its symbols out of the
        // global namespace of objects loaded later.
        void* library = dlopen(VTAPI_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if(library == nullptr)
        {
            // No member can be resolved without a handle, so the process stops here instead of
            // running tests against an all-null table.
            ADD_FAILURE() << "dlopen failed: " << dlerror();
            std::abort();
        }
        // Names are looked up unmangled, so each string must match the exported symbol exactly.
        Resolve(library, "vtInitialize", loaded.initialize);
        Resolve(library, "vtRelease", loaded.release);
        Resolve(library, "vtSetupTCPOutput", loaded.setupTCPOutput);
        Resolve(library, "vtSetupGoogleTraceOutput", loaded.setupGoogleTraceOutput);
        Resolve(library, "vtStartOutput", loaded.startOutput);
        Resolve(library, "vtStopOutput", loaded.stopOutput);
        Resolve(library, "vtStartAllOutputs", loaded.startAllOutputs);
        Resolve(library, "vtStopAllOutputs", loaded.stopAllOutputs);
        Resolve(library, "vtRemoveOutput", loaded.removeOutput);
        Resolve(library, "vtAddCounter", loaded.addCounter);
        Resolve(library, "vtRemoveCounter", loaded.removeCounter);
        Resolve(library, "vtSetCounterValue", loaded.setCounterValue);
        Resolve(library, "vtAddActivityChannel", loaded.addActivityChannel);
        Resolve(library, "vtAddActivityChannelForCurrentThread", loaded.addActivityChannelForCurrentThread);
        Resolve(library, "vtRemoveActivityChannel", loaded.removeActivityChannel);
        Resolve(library, "vtGetChannelIDForCurrentThread", loaded.getChannelIDForCurrentThread);
        Resolve(library, "vtStartActivity", loaded.startActivity);
        Resolve(library, "vtStopActivity", loaded.stopActivity);
        Resolve(library, "vtAddRecurringActivity", loaded.addRecurringActivity);
        Resolve(library, "vtStartRecurringActivity", loaded.startRecurringActivity);
        Resolve(library, "vtStartFlow", loaded.startFlow);
        Resolve(library, "vtStopFlow", loaded.stopFlow);
        Resolve(library, "vtAddMarker", loaded.addMarker);
        return loaded;
    }();
    return functions;
}

} // namespace orle::test
