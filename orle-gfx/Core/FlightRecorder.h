#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orle
{

// The last progress messages of the render thread and the views ("Building FrameGraph", "Rendering Timeline", ...),
// kept so that a crash report can say what the program was doing when it died. Nothing reads it while the program
// runs; recording must therefore cost next to nothing: no allocation, no lock, one bounded copy and one clock read.
//
// Owns a fixed ring of kCapacity entries in its own storage (the process-wide recorder lives in static storage and
// is ready before any constructor runs); points to nothing. Record and the readers may be called from any thread at
// the same time.
//
//   m_nextSequence: 64-bit count of records ever claimed (fetch_add; never wraps in practice)
//   record number s goes to entry s mod kCapacity:
//   +------+----------+----------+------+----------------------------+
//   | busy | sequence | threadId | time | text[kTextSize], NUL-ended |   one entry, 64-byte aligned
//   +------+----------+----------+------+----------------------------+
//   sequence = s + 1 of the record the entry holds (0: never written)
//
// The busy flag makes each entry a tiny spin lock: a writer holds it while it fills the entry and a reader while it
// copies it out, so neither ever sees half a message. Two writers meet at one entry only when kCapacity records are
// claimed while one of them copies its text; a reader gives up on an entry that stays busy (the crash handler may
// have stopped its owner) instead of waiting for it.
class FlightRecorder
{
public:
    static constexpr size_t kCapacity = 128;
    // Bytes of one message with its terminating NUL: longer texts are cut to kTextSize - 1 bytes, byte-wise, so a
    // multi-byte character at the cut may lose its tail.
    static constexpr size_t kTextSize = 128;

    // A copy of one recorded message.
    struct Message
    {
        char text[kTextSize] = {};
        uint64_t threadId = 0; // kernel id of the writing thread (gettid)
        int64_t time = 0;      // nanoseconds since the process time base (ProcessTimeBase)
    };

    constexpr FlightRecorder() = default;
    FlightRecorder(const FlightRecorder&) = delete;
    FlightRecorder& operator=(const FlightRecorder&) = delete;

    // The recorder of the whole process.
    [[nodiscard]] static FlightRecorder& GetProcessRecorder();

    // Appends text (at most its first kTextSize - 1 bytes; an embedded NUL ends it early for readers), stamped with
    // the calling thread's id and the time; the oldest message gives way once kCapacity are kept.
    void Record(std::string_view text);

    // The number of messages kept: the records made so far, at most kCapacity.
    [[nodiscard]] uint64_t GetNumMessages() const;

    // The index-th kept message in recording order, oldest first. No value when index >= GetNumMessages(), or when
    // writers overtake the reader: the message was replaced meanwhile, its writer has claimed but not yet filled the
    // entry, or the entry stayed busy.
    [[nodiscard]] std::optional<Message> GetMessage(uint64_t index) const;

private:
    struct alignas(64) Entry
    {
        mutable std::atomic<bool> busy{false};
        uint64_t sequence = 0;
        uint64_t threadId = 0;
        int64_t time = 0;
        char text[kTextSize] = {};
    };

    std::atomic<uint64_t> m_nextSequence{0};
    Entry m_entries[kCapacity];
};

} // namespace orle
