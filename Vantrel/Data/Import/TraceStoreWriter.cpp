/*
 * Implements TraceStoreWriter::ForStore with a writer that passes each call on to a ProfilerData,
 * so an import writes the store through the same writers as the live client. The writer holds only
 * a reference to the store, plus one string that it reuses for marker texts.
 */
#include "Data/Import/TraceStoreWriter.h"

#include "Data/Store/ProfilerData.h"

#include <string>

namespace orle
{

namespace
{

class StoreWriter final : public TraceStoreWriter
{
public:
    explicit StoreWriter(ProfilerData& store)
        : m_store(store)
    {
    }

    void AddCounter(uint16_t counterId, std::string_view name, int32_t colour) override
    {
        m_store.AddCounter(counterId, name, colour);
    }
    void SetCounterValue(uint16_t counterId, int64_t time, float value) override
    {
        m_store.SetCounterValue(counterId, time, value);
    }
    void AddActivityChannel(uint16_t channelId, std::string_view name, int32_t colour) override
    {
        m_store.AddActivityChannel(channelId, name, colour);
    }
    void StartActivity(uint16_t channelId, uint64_t activityId, int64_t time, std::string_view name,
                       int32_t colour) override
    {
        m_store.StartActivity(channelId, activityId, time, name, colour);
    }
    void StopActivity(uint16_t channelId, uint64_t activityId, int64_t time) override
    {
        m_store.StopActivity(channelId, activityId, time);
    }
    void AddFlow(uint16_t sourceChannel, int64_t start, uint8_t sourceDepth, uint16_t targetChannel, int64_t end,
                 uint8_t targetDepth) override
    {
        m_store.AddFlow(sourceChannel, start, sourceDepth, targetChannel, end, targetDepth);
    }
    void AddMarker(int64_t time, std::string_view text) override
    {
        // The store takes a NUL-terminated text.
        m_text.assign(text);
        m_store.AddMarker(time, m_text.c_str());
    }
    // Forwarding the store's own flag means the import sees a failure as soon as the store has
    // one, with no extra state here.
    [[nodiscard]] bool IsFailed() const override { return m_store.IsFailed(); }

private:
    ProfilerData& m_store; // not owned
    std::string m_text;
};

} // namespace

std::unique_ptr<TraceStoreWriter> TraceStoreWriter::ForStore(ProfilerData& store)
{
    return std::make_unique<StoreWriter>(store);
}

} // namespace orle
