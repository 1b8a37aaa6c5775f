/*
 * Passes status text from one writer thread to one reader through an atomically swapped heap
 * string: Set replaces and frees any untaken text, Take moves it into the reader's copy.
 */
#include "Data/Import/StatusText.h"

namespace orle
{

StatusText::~StatusText()
{
    delete m_pending.exchange(nullptr);
}

void StatusText::Set(std::string_view text)
{
    // Acquire-release makes the new string's contents visible to the reader that swaps it out.
    std::string* replaced = m_pending.exchange(new std::string(text), std::memory_order_acq_rel);
    delete replaced;
}

bool StatusText::Take()
{
    std::unique_ptr<std::string> taken(m_pending.exchange(nullptr, std::memory_order_acq_rel));
    if(!taken)
    {
        return false;
    }
    m_current = std::move(*taken);
    return true;
}

std::string StatusText::TakeCurrent()
{
    Take();
    return m_current;
}

} // namespace orle
