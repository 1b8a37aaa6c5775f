/*
 * Turns an errno value into one line of system text with the code appended in parentheses.
 */
#include "Core/SystemErrorMessage.h"

#include "Core/ToString.h"
#include "Platform/SystemError.h"

namespace orle
{

String GetSystemErrorMessage(uint32_t errorCode)
{
    // Larger codes would turn negative as an int, so they give the empty text.
    if(errorCode > uint32_t(INT32_MAX))
    {
        return String();
    }
    String text(DescribeSystemError(int(errorCode)));
    if(text.empty())
    {
        return text;
    }
    text = text.Replace("\r\n", "");
    text += "(";
    text += ToString(errorCode);
    text += ")";
    return text;
}

} // namespace orle
