/*
 * Builds the dotted decimal text of a Version and appends a suffix only for alpha and beta, so
 * 1.2.3 with BETA gives "1.2.3-beta".
 */
#include "Core/Version.h"

#include "Core/ToString.h"

namespace orle
{

String Version::ToString() const
{
    String text = orle::ToString(major);
    text += ".";
    text += orle::ToString(minor);
    text += ".";
    text += orle::ToString(micro);
    if(releaseType == ALPHA)
    {
        text += "-alpha";
    }
    else if(releaseType == BETA)
    {
        text += "-beta";
    }
    return text;
}

} // namespace orle
