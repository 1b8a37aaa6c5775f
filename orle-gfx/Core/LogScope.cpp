/*
 * Ends a scope's indentation on the process-wide logger, at most once.
 */
#include "Core/LogScope.h"

namespace orle
{

void LogScope::Release()
{
    if(m_holdsIndentation)
    {
        Logger::GetInstance().Unindent();
        m_holdsIndentation = false;
    }
}

} // namespace orle
