#pragma once

namespace orle
{

// Asks the GUI thread to refresh its panels from the newest published snapshot. The application binds its
// asynchronous updater (one pending refresh however often it is triggered); the state controller triggers it after
// every publication.
//
// TriggerAsyncUpdate may be called from any thread and must not block.
class AsyncUpdateTrigger
{
public:
    virtual ~AsyncUpdateTrigger() = default;

    virtual void TriggerAsyncUpdate() = 0;
};

} // namespace orle
