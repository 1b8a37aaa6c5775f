/*
 * Forwards byte writes, flushes, seeks and Tell to m_target, which points either at the owned
 * stream or at a borrowed one.
 */
#include "Core/OutputStreamDecorator.h"

#include "Core/Assert.h"

#include <utility>

namespace orle
{

OutputStreamDecorator::OutputStreamDecorator(std::unique_ptr<OutputStream> target)
    : m_owned(std::move(target))
    , m_target(m_owned.get())
{
    Require(m_target != nullptr, "orle::OutputStreamDecorator: the decorated stream must not be null");
}

OutputStreamDecorator::OutputStreamDecorator(OutputStream& target)
    : m_target(&target)
{
}

size_t OutputStreamDecorator::Write(const void* data, size_t count)
{
    return m_target->Write(data, count);
}

void OutputStreamDecorator::Flush()
{
    m_target->Flush();
}

bool OutputStreamDecorator::Seek(uint64_t position)
{
    return m_target->Seek(position);
}

uint64_t OutputStreamDecorator::Tell() const
{
    return m_target->Tell();
}

} // namespace orle
