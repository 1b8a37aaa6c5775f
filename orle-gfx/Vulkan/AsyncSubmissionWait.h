#pragma once

#include "Vulkan/AsyncSubmitQueue.h"

#include <memory>

namespace orle
{

// The two ways the transfer commands wait for a submission they posted to a queue family's submit thread. A slot
// holds the event of the submission posted last, or nothing. Any thread may wait; the submit thread completes the
// event once vkQueueSubmit has returned.
//
// Both return false when the awaited submission did not reach the driver: its fence will then never be signalled,
// so the caller must not wait on it. A slot that holds nothing has nothing to wait for and gives true.

// Waits for the slot's event, then deletes it and leaves the slot empty.
[[nodiscard]] bool WaitForAsyncSubmission(std::unique_ptr<AsyncSubmissionEvent>& slot);

// Waits for the slot's event, then puts the new event (which may be none) in its place and deletes the old one.
[[nodiscard]] bool WaitAndReplaceAsyncSubmission(std::unique_ptr<AsyncSubmissionEvent>& slot,
                                                 std::unique_ptr<AsyncSubmissionEvent> newEvent);

} // namespace orle
