/*
 * Reports a failed required condition on standard error, then aborts the process.
 */
#include "Core/Assert.h"

#include <cstdio>
#include <cstdlib>

namespace orle
{

void Require(bool condition, const char* what)
{
    if(condition)
    {
        return;
    }
    std::fprintf(stderr, "Programming error: %s\n", what != nullptr ? what : "(no description)");
    // Flushed explicitly, because abort does not flush output streams.
    std::fflush(stderr);
    std::abort();
}

} // namespace orle
