#pragma once

#include <bitset>
#include <cstdint>
#include <mutex>

namespace orle
{

// The instance's one 16-bit identifier sequence, shared by outputs, counters and channels. Identifiers are handed
// out in ascending order from 0 and wrap around, but never one that is still in use and never 0xFFFF (the failure
// value of the C interface): a program that adds and removes counters for a long time must not get an identifier
// that a live counter or channel already has, or its values would land on the wrong row in the viewer. When all
// 65,535 identifiers are in use, Acquire reports kInvalid.
//
// An identifier stays in use from Acquire until Release; the instance releases a counter's or channel's identifier
// only when the object dies (after the last event that still holds it), and an output's when it is destroyed.
//
// Owns its bit set (8 KiB). Any thread; its mutex is taken alone or innermost, inside the instance's locks.
class IdentifierSequence
{
public:
    static constexpr uint16_t kInvalid = 0xFFFF;
    // Every value but kInvalid.
    static constexpr uint32_t kCapacity = 0xFFFF;

    IdentifierSequence() = default;
    IdentifierSequence(const IdentifierSequence&) = delete;
    IdentifierSequence& operator=(const IdentifierSequence&) = delete;

    // The next free identifier after the one handed out last, or kInvalid when all are in use.
    [[nodiscard]] uint16_t Acquire();
    // Makes an identifier free again; releasing kInvalid or a free identifier does nothing.
    void Release(uint16_t id);

    [[nodiscard]] bool IsInUse(uint16_t id) const;
    [[nodiscard]] uint32_t GetInUseCount() const;

private:
    mutable std::mutex m_mutex;
    uint16_t m_next = 0;
    uint32_t m_inUseCount = 0;
    std::bitset<0x10000> m_inUse;
};

} // namespace orle
