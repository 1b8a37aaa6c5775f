/*
 * Runs one main-thread pass in which each registered callable handles one pending call.
 */
#include "Core/AsyncManager.h"

namespace orle
{

void AsyncManager::ProcessPendingCalls()
{
    Notify(&ObserverAsyncManager::HandleAsyncCall);
}

} // namespace orle
