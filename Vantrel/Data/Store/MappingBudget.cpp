/*
 * Counts the process's store mappings against a limit read once from the kernel's max_map_count
 * when Get first builds the singleton. TryAcquire raises the count only while it is below the
 * limit, and ScopedLimit swaps the limit in for its own lifetime and puts the old one back
 * afterwards.
 */
#include "Data/Store/MappingBudget.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

namespace orle
{

MappingBudget::MappingBudget()
{
    std::ifstream file("/proc/sys/vm/max_map_count");
    std::string text;
    std::getline(file, text);
    m_limit.store(LimitFromKernelText(text.c_str()));
}

MappingBudget& MappingBudget::Get()
{
    static MappingBudget budget;
    return budget;
}

size_t MappingBudget::LimitFromKernelText(const char* text)
{
    char* end = nullptr;
    const unsigned long long kernelLimit = std::strtoull(text, &end, 10);
    if(end == text || kernelLimit == 0)
    {
        return kMaximumLimit / 4;
    }
    // For example, text "65530" gives 16382. An empty or non-numeric text leaves end at text and
    // gives 4096.
    return size_t(std::min<unsigned long long>(kernelLimit / 4, kMaximumLimit));
}

bool MappingBudget::TryAcquire()
{
    size_t count = m_count.load(std::memory_order_relaxed);
    while(count < m_limit.load(std::memory_order_relaxed))
    {
        // On failure compare_exchange_weak reloads count, so the loop tests the newest count
        // against the limit again; a spurious failure only retries.
        if(m_count.compare_exchange_weak(count, count + 1, std::memory_order_relaxed))
        {
            return true;
        }
    }
    return false;
}

MappingBudget::ScopedLimit::ScopedLimit(size_t limit)
    : m_previous(Get().m_limit.exchange(limit))
{
}

MappingBudget::ScopedLimit::~ScopedLimit()
{
    Get().m_limit.store(m_previous);
}

} // namespace orle
