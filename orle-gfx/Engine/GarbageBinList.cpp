/*
 * Keeps the engine's garbage bins, newest first and each listed once, and calls Collect or Reclaim
 * on every bin in list order.
 */
#include "Engine/GarbageBinList.h"

#include <algorithm>

namespace orle
{

bool GarbageBinList::Register(GarbageBin& bin)
{
    if(std::find(m_bins.begin(), m_bins.end(), &bin) != m_bins.end())
    {
        return false;
    }
    // Front insertion makes the newest bin the first one visited in both passes.
    m_bins.insert(m_bins.begin(), &bin);
    return true;
}

void GarbageBinList::Unregister(const GarbageBin& bin)
{
    const auto found = std::find(m_bins.begin(), m_bins.end(), &bin);
    if(found != m_bins.end())
    {
        m_bins.erase(found);
    }
}

void GarbageBinList::CollectAll() const
{
    for(GarbageBin* bin : m_bins)
    {
        bin->Collect();
    }
}

void GarbageBinList::ReclaimAll() const
{
    for(GarbageBin* bin : m_bins)
    {
        bin->Reclaim();
    }
}

} // namespace orle
