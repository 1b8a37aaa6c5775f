#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace orle
{

class ProfilerData;

// The store operations an imported trace is written through: the same writers the live client uses, gathered behind
// an interface so that the import pipeline can be checked call by call without a session folder.
//
// An interface; ForStore's writer only points to its store, which must outlive it. Called by the importing thread
// only, like the store's own writers.
class TraceStoreWriter
{
public:
    virtual ~TraceStoreWriter() = default;

    virtual void AddCounter(uint16_t counterId, std::string_view name, int32_t colour) = 0;
    virtual void SetCounterValue(uint16_t counterId, int64_t time, float value) = 0;
    virtual void AddActivityChannel(uint16_t channelId, std::string_view name, int32_t colour) = 0;
    virtual void StartActivity(uint16_t channelId, uint64_t activityId, int64_t time, std::string_view name,
                               int32_t colour) = 0;
    virtual void StopActivity(uint16_t channelId, uint64_t activityId, int64_t time) = 0;
    virtual void AddFlow(uint16_t sourceChannel, int64_t start, uint8_t sourceDepth, uint16_t targetChannel,
                         int64_t end, uint8_t targetDepth) = 0;
    virtual void AddMarker(int64_t time, std::string_view text) = 0;

    // True once the store behind the writer has failed (a file it could not create, map or grow) and drops what it
    // is given: what is imported from then on is lost, so the import must not report success.
    [[nodiscard]] virtual bool IsFailed() const { return false; }

    // A writer that passes every call on to store.
    [[nodiscard]] static std::unique_ptr<TraceStoreWriter> ForStore(ProfilerData& store);
};

} // namespace orle
