/*
 * Keeps each handle's share of one atomic use count: constructors start a fresh count of 1, copies
 * join the source's count and add one, moves take the source's identifier and count and leave it
 * empty on a fresh count, and every leave subtracts one from the count left behind.
 */
#include "Engine/Handle.h"

#include <utility>

namespace orle
{

std::shared_ptr<Handle::Counter> Handle::MakeFreshCounter()
{
    return std::make_shared<Counter>(1);
}

Handle::Handle()
    : m_useCount(MakeFreshCounter())
{
}

Handle::Handle(uint64_t resourceId)
    : HandleID{resourceId}
    , m_useCount(MakeFreshCounter())
{
}

Handle::Handle(const Handle& other)
    : HandleID{other.id}
    , m_useCount(other.m_useCount)
{
    m_useCount->fetch_add(1);
}

// The source's fresh count absorbs its own destructor's decrement, so the shared count is
// unchanged by the transfer.
Handle::Handle(Handle&& other)
    : HandleID{std::exchange(other.id, 0)}
    , m_useCount(std::exchange(other.m_useCount, MakeFreshCounter()))
{
}

Handle& Handle::operator=(const Handle& other)
{
    if(this == &other || m_useCount == other.m_useCount)
    {
        // Sharing the count already: the count stays as it is, only the identifier is taken.
        id = other.id;
        return *this;
    }
    m_useCount->fetch_sub(1);
    id = other.id;
    m_useCount = other.m_useCount;
    m_useCount->fetch_add(1);
    return *this;
}

Handle& Handle::operator=(Handle&& other)
{
    if(this == &other)
    {
        return *this;
    }
    m_useCount->fetch_sub(1);
    id = std::exchange(other.id, 0);
    m_useCount = std::exchange(other.m_useCount, MakeFreshCounter());
    return *this;
}

Handle::~Handle()
{
    m_useCount->fetch_sub(1);
}

void Handle::Reset()
{
    if(id != 0)
    {
        LeaveCount();
    }
}

void Handle::LeaveCount()
{
    m_useCount->fetch_sub(1);
    id = 0;
    m_useCount = MakeFreshCounter();
}

} // namespace orle
