// The library's C interface: thin shells that find the process-wide instance, take the time stamp where the call
// records something in time, hand the work to the instance and turn the outcome into a result value. No exception
// crosses this boundary: each shell turns one into its failure value.
//
// Process-wide state of the shells, built when the library is loaded (after the time base and the recurring-activity
// table, which are built first and therefore destroyed last):
// - the instance slot: one shared reference to the current instance, guarded by its spin flag. Management shells
//   (outputs, removals) copy it under the flag and call the instance with their own reference, so an instance
//   released meanwhile stays alive until the call returns;
// - the event pointer: the same instance as a plain pointer, for the event shells. They read it inside an event
//   section (see EventGate), and vtRelease clears it and waits for the sections that may have read it before it
//   drops its reference, so an event never shares a cache line with another thread's event;
// - the reference stack: one reference per vtInitialize not yet matched by a vtRelease, touched only by those two
//   under the initialisation flag.
// At unload the stack is dropped first and then the slot, destroying an instance the host never released.

#include "Instance/EventGate.h"
#include "Instance/Instance.h"
#include "Instance/LibraryTimeBase.h"
#include "Instance/LogFacility.h"
#include "Instance/RecurringActivityTable.h"
#include "Instance/SpinFlag.h"
#include "VtApi.h"

#include "Platform/OsThread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>

namespace
{

using orle::Instance;
using orle::VtLogLevel;

constexpr uint32_t kLibraryMajor = 2;
constexpr uint32_t kLibraryMinor = 0;
constexpr uint32_t kLibraryPatch = 0;

// Serialises vtInitialize and vtRelease; taken by nothing else. The slot flag nests inside it.
orle::SpinFlag g_initializationFlag;
orle::SpinFlag g_slotFlag;
std::shared_ptr<Instance> g_instanceSlot;
std::atomic<Instance*> g_eventInstance{nullptr};
std::deque<std::shared_ptr<Instance>> g_references;

// The shells' first step: a reference of their own to the current instance, or none.
std::shared_ptr<Instance> AcquireInstance()
{
    std::lock_guard<orle::SpinFlag> slotLock(g_slotFlag);
    return g_instanceSlot;
}

// Replaces the slot's reference and hands the old one back, so that it is dropped (possibly destroying the
// instance) after the flag is released.
std::shared_ptr<Instance> ExchangeInstance(std::shared_ptr<Instance> instance)
{
    std::lock_guard<orle::SpinFlag> slotLock(g_slotFlag);
    g_eventInstance.store(instance.get(), std::memory_order_release);
    g_instanceSlot.swap(instance);
    return instance;
}

uint64_t Now()
{
    return uint64_t(orle::LibraryTimeBase::NowNanoseconds());
}

// A null text from the host counts as empty; it is never dereferenced.
std::string_view TextOrEmpty(const char* text)
{
    return text != nullptr ? std::string_view(text) : std::string_view();
}

// The refusal goes straight to the callback given to this call, which is not stored.
void ReportRefusedVersion(uint32_t version, VtLogCallback log)
{
    if(log == nullptr)
    {
        return;
    }
    std::ostringstream text;
    text << "VtApi: Initialization failed. "
         << "Version " << ((version >> 24) & 0xFFu) << "." << ((version >> 16) & 0xFFu) << "." << (version & 0xFFFFu)
         << " was requested, but not supported by "
         << "version " << kLibraryMajor << "." << kLibraryMinor << "." << kLibraryPatch << " which is installed.";
    log(int32_t(VtLogLevel::Error), text.str().c_str());
}

VtApiBackend* Initialize(int32_t version, VtLogCallback log)
{
    const uint32_t word = uint32_t(version);
    if(((word >> 24) & 0xFFu) != kLibraryMajor || ((word >> 16) & 0xFFu) != kLibraryMinor)
    {
        ReportRefusedVersion(word, log);
        return nullptr;
    }

    std::lock_guard<orle::SpinFlag> initializationLock(g_initializationFlag);
    if(g_references.empty())
    {
        orle::SetLogCallback(log);
        std::shared_ptr<Instance> created;
        try
        {
            created = std::make_shared<Instance>();
        }
        catch(...)
        {
            orle::SetLogCallback(nullptr);
            throw;
        }
        ExchangeInstance(std::move(created));
    }
    std::shared_ptr<Instance> instance = AcquireInstance();
    g_references.push_back(instance);
    return instance.get();
}

void Release()
{
    std::lock_guard<orle::SpinFlag> initializationLock(g_initializationFlag);
    if(!g_references.empty())
    {
        g_references.pop_back();
        if(!g_references.empty())
        {
            return;
        }
    }
    orle::LogToCallback(VtLogLevel::Information, "Final VtApi instance released.");
    std::shared_ptr<Instance> released = ExchangeInstance(nullptr);
    // No event that read the event pointer before it was cleared is still running after this.
    orle::EventGate::Synchronize();
    if(orle::EventGate::IsInsideEvent())
    {
        // Called from a log callback of this thread's own event, which still uses the instance: dropped when that
        // event ends.
        orle::EventGate::GetCurrentState().deferredRelease = std::move(released);
    }
    // Dropped here: unless a management export on another thread still holds it, the instance is destroyed now and
    // says so while the callback is still set.
    released.reset();
    orle::SetLogCallback(nullptr);
}

// The common shell of every export that needs the instance: a reference of the call's own to the current
// instance, then the operation; the failure value when there is no instance (nothing is logged then) or when the
// operation throws, so that no exception crosses into the host.
template <typename Result, typename Operation>
Result CallInstance(Result failure, Operation&& operation) noexcept
{
    try
    {
        const std::shared_ptr<Instance> instance = AcquireInstance();
        return instance != nullptr ? operation(*instance) : failure;
    }
    catch(...)
    {
        return failure;
    }
}

// The shell of the exports that report events: the instance through the event pointer, inside an event section.
template <typename Result, typename Operation>
Result CallInstanceForEvent(Result failure, Operation&& operation) noexcept
{
    try
    {
        orle::EventGate::Section section;
        Instance* instance = g_eventInstance.load(std::memory_order_acquire);
        return instance != nullptr ? operation(*instance) : failure;
    }
    catch(...)
    {
        return failure;
    }
}

// With start, a freshly set-up output is started and removed again when it cannot start.
uint16_t StartIfAsked(Instance& instance, uint16_t outputId, bool start)
{
    if(outputId == VTAPI_INVALID_ID || !start)
    {
        return outputId;
    }
    if(!instance.StartOutput(outputId))
    {
        (void)instance.RemoveOutput(outputId);
        return VTAPI_INVALID_ID;
    }
    return outputId;
}

} // namespace

extern "C"
{

VTAPI_EXPORT VtApiBackend* vtInitialize(int32_t version, VtLogCallback log)
{
    try
    {
        return Initialize(version, log);
    }
    catch(...)
    {
        return nullptr;
    }
}

VTAPI_EXPORT void vtRelease(void)
{
    try
    {
        Release();
    }
    catch(...)
    {
    }
}

VTAPI_EXPORT uint16_t vtSetupGoogleTraceOutput(const char* filePath, bool start)
{
    return CallInstance(VTAPI_INVALID_ID,
                        [&](Instance& instance)
                        {
                            if(filePath == nullptr)
                            {
                                orle::LogToCallback(VtLogLevel::Error,
                                                    "Failed setting up trace output, invalid file path provided.");
                                return VTAPI_INVALID_ID;
                            }
                            return StartIfAsked(instance, instance.SetupGoogleTraceOutput(filePath), start);
                        });
}

VTAPI_EXPORT uint16_t vtSetupTCPOutput(const char* appName, bool start)
{
    return CallInstance(VTAPI_INVALID_ID,
                        [&](Instance& instance)
                        {
                            if(appName == nullptr)
                            {
                                orle::LogToCallback(VtLogLevel::Error,
                                                    "Failed setting up TCP output, invalid appName provided.");
                                return VTAPI_INVALID_ID;
                            }
                            char nameBuffer[Instance::kMaxAppNameBytes + 1] = {};
                            const std::string_view name = orle::CutUtf8(appName, Instance::kMaxAppNameBytes);
                            name.copy(nameBuffer, name.size());
                            return StartIfAsked(instance, instance.SetupTCPOutput(nameBuffer), start);
                        });
}

VTAPI_EXPORT bool vtStartOutput(uint16_t outputID)
{
    return CallInstance(false, [&](Instance& instance) { return instance.StartOutput(outputID); });
}

VTAPI_EXPORT bool vtStopOutput(uint16_t outputID)
{
    return CallInstance(false, [&](Instance& instance) { return instance.StopOutput(outputID); });
}

VTAPI_EXPORT bool vtStartAllOutputs(void)
{
    return CallInstance(false, [](Instance& instance) { return instance.StartAllOutputs(); });
}

VTAPI_EXPORT bool vtStopAllOutputs(void)
{
    return CallInstance(false, [](Instance& instance) { return instance.StopAllOutputs(); });
}

VTAPI_EXPORT bool vtRemoveOutput(uint16_t outputID)
{
    return CallInstance(false, [&](Instance& instance) { return instance.RemoveOutput(outputID); });
}

VTAPI_EXPORT uint16_t vtAddCounter(const char* name, uint32_t color)
{
    return CallInstanceForEvent(VTAPI_INVALID_ID,
                                [&](Instance& instance) { return instance.AddCounter(TextOrEmpty(name), color); });
}

VTAPI_EXPORT bool vtRemoveCounter(uint16_t counterID)
{
    return CallInstance(false, [&](Instance& instance) { return instance.RemoveCounter(counterID); });
}

VTAPI_EXPORT bool vtSetCounterValue(uint16_t counterID, float value)
{
    return CallInstanceForEvent(false,
                                [&](Instance& instance) { return instance.SetCounterValue(counterID, value, Now()); });
}

VTAPI_EXPORT uint16_t vtAddActivityChannel(const char* name, int32_t color)
{
    return CallInstanceForEvent(VTAPI_INVALID_ID, [&](Instance& instance)
                                { return instance.AddActivityChannel(TextOrEmpty(name), color); });
}

VTAPI_EXPORT uint16_t vtAddActivityChannelForCurrentThread(const char* name, int32_t color)
{
    return CallInstanceForEvent(VTAPI_INVALID_ID, [&](Instance& instance)
                                { return instance.AddActivityChannelForCurrentThread(TextOrEmpty(name), color); });
}

VTAPI_EXPORT bool vtRemoveActivityChannel(uint16_t channelID)
{
    return CallInstance(false, [&](Instance& instance) { return instance.RemoveActivityChannel(channelID); });
}

VTAPI_EXPORT uint16_t vtGetChannelIDForCurrentThread(void)
{
    return CallInstanceForEvent(VTAPI_INVALID_ID,
                                [](Instance& instance) { return instance.GetChannelIDForCurrentThread(); });
}

VTAPI_EXPORT uint64_t vtStartActivity(uint16_t channelID, const char* name, int32_t color)
{
    return CallInstanceForEvent(VTAPI_INVALID_ACTIVITY_ID, [&](Instance& instance)
                                { return instance.StartActivity(channelID, TextOrEmpty(name), color, Now()); });
}

VTAPI_EXPORT bool vtStopActivity(uint64_t activityID)
{
    return CallInstanceForEvent(false,
                                [&](Instance& instance)
                                {
                                    if(activityID == VTAPI_INVALID_ACTIVITY_ID)
                                    {
                                        orle::LogToCallback(VtLogLevel::Information,
                                                            "Failed stopping activity, invalid activityID provided.");
                                        return false;
                                    }
                                    return instance.StopActivity(activityID, Now());
                                });
}

VTAPI_EXPORT uint32_t vtAddRecurringActivity(const char* name, int32_t color)
{
    try
    {
        // Needs no instance: the table belongs to this load of the library.
        return orle::RecurringActivityTable::GetInstance().Add(TextOrEmpty(name), color);
    }
    catch(...)
    {
        // Read back as -1, which vtStartRecurringActivity refuses.
        return UINT32_MAX;
    }
}

VTAPI_EXPORT uint64_t vtStartRecurringActivity(uint16_t channelID, int32_t recurringActivityID)
{
    return CallInstanceForEvent(
        VTAPI_INVALID_ACTIVITY_ID,
        [&](Instance& instance)
        {
            if(recurringActivityID == -1)
            {
                orle::LogToCallback(VtLogLevel::Information,
                                    "Failed starting recurring activity, invalid recurringActivityID provided.");
                return VTAPI_INVALID_ACTIVITY_ID;
            }
            return instance.StartRecurringActivity(channelID, recurringActivityID, Now());
        });
}

VTAPI_EXPORT uint64_t vtStartFlow(uint16_t sourceChannelID)
{
    return CallInstanceForEvent(VTAPI_INVALID_FLOW_ID,
                                [&](Instance& instance) { return instance.StartFlow(sourceChannelID); });
}

VTAPI_EXPORT bool vtStopFlow(uint64_t flowID, uint16_t targetChannelID)
{
    return CallInstanceForEvent(false,
                                [&](Instance& instance)
                                {
                                    if(flowID == VTAPI_INVALID_FLOW_ID)
                                    {
                                        orle::LogToCallback(VtLogLevel::Information,
                                                            "Failed stopping flow, invalid flowID provided.");
                                        return false;
                                    }
                                    return instance.StopFlow(flowID, targetChannelID);
                                });
}

VTAPI_EXPORT void vtAddMarker(const char* text)
{
    (void)CallInstanceForEvent(false,
                               [&](Instance& instance)
                               {
                                   instance.AddMarker(text != nullptr ? text : "", Now());
                                   return true;
                               });
}

} // extern "C"
