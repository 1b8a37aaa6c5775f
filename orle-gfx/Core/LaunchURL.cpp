#include "Core/LaunchURL.h"

#include "Core/DetachedProcess.h"
#include "Core/Logger.h"
#include "Core/SystemErrorMessage.h"
#include "Core/URI.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace orle
{

namespace
{

[[nodiscard]] bool IsControlCharacter(char character)
{
    const auto byte = static_cast<unsigned char>(character);
    return byte < 0x20 || byte == 0x7F;
}

// The address as the log shows it: escaped, so that a line break in it cannot start a log line of its own.
[[nodiscard]] String ForLog(std::string_view address)
{
    String text(address);
    Escape(text);
    return text;
}

} // namespace

bool LaunchURL(std::string_view address)
{
    // A NUL would cut the argument short of what was checked, and a line break has no place in an address.
    const bool hasControlCharacter = std::any_of(address.begin(), address.end(), IsControlCharacter);
    const URI uri = URI::Parse(address);
    const bool isWebScheme = uri.GetScheme() == "http" || uri.GetScheme() == "https";
    if(hasControlCharacter || !isWebScheme || uri.GetAuthority().empty())
    {
        Logger::GetInstance().Log(LogLevel::ERRR, FormatFunctionPrefix("orle::LaunchURL"), "Refusing to open '",
                                  ForLog(address), "': only http and https addresses are opened.");
        return false;
    }
    // Schemes are case-insensitive; the lower-case form is the one every handler behind xdg-open knows.
    std::string argument = uri.GetScheme();
    argument += address.substr(uri.GetScheme().size());
    const std::array<std::string, 2> arguments = {"xdg-open", std::move(argument)};
    const int error = StartDetachedProcess(arguments);
    if(error != 0)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, FormatFunctionPrefix("orle::LaunchURL"),
                                  "Failed starting xdg-open for '", ForLog(address),
                                  "': ", GetSystemErrorMessage(uint32_t(error)));
        return false;
    }
    return true;
}

} // namespace orle
