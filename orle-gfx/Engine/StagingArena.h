#pragma once

#include "Engine/StagingHandle.h"

#include <cstdint>

namespace orle
{

class TransferManager;

// The staging memory of one snapshot build: hands out ranges of one shared staging buffer of kCapacity bytes (plus
// kSlack bytes that are never handed out), made on first need, and refuses instead of growing once it is full. The
// refusal is how a build learns to leave the rest of its uploads to its next pass, which bounds the staging memory
// of one build to the shared buffer plus any single request above kCapacity (which gets a buffer of its own).
//
// Owns a handle to the shared buffer (ranges handed out share its use count, so the buffer stays in use while any
// of them or the arena exists); points to the transfer manager, whose buffer manager creates the buffers and which
// outlives the arena. Used by one thread, the builder's; short-lived (one per build).
class StagingArena
{
public:
    static constexpr uint64_t kCapacity = 16777216; // 16 MiB
    static constexpr uint64_t kSlack = 12;

    explicit StagingArena(TransferManager& transfers);

    StagingArena(const StagingArena&) = delete;
    StagingArena& operator=(const StagingArena&) = delete;

    // A range of `size` bytes to fill through its address: empty for 0 bytes; a buffer of its own above kCapacity
    // (not counted against the arena); otherwise [handed out, handed out + size) of the shared buffer. Empty, with
    // the exhausted flag set, when the shared buffer has fewer bytes left; empty too when it cannot be created.
    [[nodiscard]] StagingHandle Allocate(uint64_t size);

    [[nodiscard]] bool IsExhausted() const { return m_exhausted; }
    [[nodiscard]] uint64_t GetBytesHandedOut() const { return m_handedOut; }
    [[nodiscard]] TransferManager& GetTransferManager() const { return *m_transfers; }

private:
    TransferManager* m_transfers; // not owned
    StagingHandle m_shared;
    uint64_t m_handedOut = 0;
    bool m_exhausted = false;
};

} // namespace orle
