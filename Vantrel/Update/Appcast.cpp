/*
 * Reads an appcast fetched from the network with tinyxml2 and turns it into release items for one
 * system, then picks the newest against the running version. ReadAppcast walks rss, channel and
 * item exactly by name. Inside each item, FindEnclosure and the helpers match child and attribute
 * names by local name, ignoring any prefix. EvaluateAppcast parses the running version first and
 * then compares each kept item's version. Every failure path returns a default UpdateCheckResult,
 * whose outcome is Failed.
 */
#include "Update/Appcast.h"

#include "Update/UpdateVersion.h"

#include "Core/Logger.h"
#include "Core/String.h"
#include "Core/URI.h"
#include "Core/XMLHelpers.h"

#include <tinyxml2.h>

#include <cstring>

namespace orle
{

namespace
{

// The name without its namespace prefix: "sparkle:version" and "version" are the same attribute here. The feed's
// namespace declarations are not resolved; a prefix only tells apart names, and the names read here are few.
[[nodiscard]] std::string_view LocalName(const char* name)
{
    const std::string_view text(name);
    const size_t colon = text.rfind(':');
    // rfind takes the last colon, so "a:b:c" gives "c". A name without a colon is returned whole.
    return colon == std::string_view::npos ? text : text.substr(colon + 1);
}

[[nodiscard]] const char* FindAttribute(const tinyxml2::XMLElement* element, std::string_view localName)
{
    // The first matching attribute in document order wins, so with both "version" and
    // "sparkle:version" present, the earlier one is read.
    for(const tinyxml2::XMLAttribute* attribute = element->FirstAttribute(); attribute != nullptr;
        attribute = attribute->Next())
    {
        if(LocalName(attribute->Name()) == localName)
        {
            return attribute->Value();
        }
    }
    return nullptr;
}

[[nodiscard]] const tinyxml2::XMLElement* FindChild(const tinyxml2::XMLElement* element, std::string_view localName)
{
    for(const tinyxml2::XMLElement* child = element->FirstChildElement(); child != nullptr;
        child = child->NextSiblingElement())
    {
        if(LocalName(child->Name()) == localName)
        {
            return child;
        }
    }
    return nullptr;
}

[[nodiscard]] String ChildText(const tinyxml2::XMLElement* element, std::string_view localName)
{
    const tinyxml2::XMLElement* child = FindChild(element, localName);
    const char* text = child != nullptr ? child->GetText() : nullptr;
    return String(text).Trim();
}

[[nodiscard]] String ForLog(std::string_view text)
{
    String escaped(text);
    Escape(escaped);
    return escaped;
}

[[nodiscard]] bool EqualsIgnoringCase(std::string_view text, std::string_view lowerCase)
{
    // Only text is lowered, so lowerCase must already be lower case: "Linux" matches "linux", but
    // "Linux" passed as lowerCase never matches.
    return String(text).ToLowerCase() == lowerCase;
}

// The enclosure that carries this system's release: the first with a version whose "os" is absent or the system.
[[nodiscard]] const tinyxml2::XMLElement* FindEnclosure(const tinyxml2::XMLElement* item, std::string_view system)
{
    for(const tinyxml2::XMLElement* child = item->FirstChildElement(); child != nullptr;
        child = child->NextSiblingElement())
    {
        // An enclosure without a version is skipped even when its "os" names this system.
        if(LocalName(child->Name()) != "enclosure" || FindAttribute(child, "version") == nullptr)
        {
            continue;
        }
        const char* os = FindAttribute(child, "os");
        // An enclosure without "os" counts for every system.
        if(os == nullptr || EqualsIgnoringCase(os, system))
        {
            return child;
        }
    }
    return nullptr;
}

// The release-notes page of the item: its "releaseNotesLink", else its "link". Only a web address is kept, because
// the dialog opens it in the browser.
[[nodiscard]] std::string ReleaseNotesAddress(const tinyxml2::XMLElement* item)
{
    String address = ChildText(item, "releaseNotesLink");
    if(address.empty())
    {
        address = ChildText(item, "link");
    }
    if(address.empty())
    {
        return {};
    }
    const URI uri = URI::Parse(address);
    if((uri.GetScheme() != "http" && uri.GetScheme() != "https") || uri.GetAuthority().empty())
    {
        Logger::GetInstance().Log(LogLevel::WARN, "orle::ReadAppcast: Ignoring the release notes address '",
                                  ForLog(address), "': only http and https addresses are opened.");
        return {};
    }
    return address;
}

} // namespace

std::optional<std::vector<AppcastItem>> ReadAppcast(std::string_view text, std::string_view system)
{
    // The XML reader needs a terminated text; a NUL inside the appcast ends it there and makes it malformed.
    const std::string terminated(text);
    // StringToXML gives null when tinyxml2 cannot parse the text.
    const std::unique_ptr<tinyxml2::XMLDocument> document = StringToXML(terminated.c_str());
    if(document == nullptr)
    {
        Logger::GetInstance().Log(LogLevel::WARN, "orle::ReadAppcast: The appcast is not well-formed XML.");
        return std::nullopt;
    }
    const tinyxml2::XMLElement* root = document->RootElement();
    const tinyxml2::XMLElement* channel =
        root != nullptr && std::strcmp(root->Name(), "rss") == 0 ? root->FirstChildElement("channel") : nullptr;
    if(channel == nullptr)
    {
        Logger::GetInstance().Log(LogLevel::WARN, "orle::ReadAppcast: The appcast is not an RSS feed with a channel.");
        return std::nullopt;
    }

    std::vector<AppcastItem> items;
    for(const tinyxml2::XMLElement* item = channel->FirstChildElement("item"); item != nullptr;
        item = item->NextSiblingElement("item"))
    {
        const tinyxml2::XMLElement* enclosure = FindEnclosure(item, system);
        if(enclosure == nullptr)
        {
            continue;
        }
        const char* version = FindAttribute(enclosure, "version");
        // FindEnclosure only returns enclosures that have a version attribute, so version is not
        // null here.
        if(!UpdateVersion::Parse(version))
        {
            Logger::GetInstance().Log(LogLevel::WARN, "orle::ReadAppcast: Skipping an item with the version '",
                                      ForLog(version), "'.");
            continue;
        }
        // The version is stored as written, so EvaluateAppcast parses it again.
        items.push_back({version, ChildText(item, "title"), ReleaseNotesAddress(item)});
    }
    return items;
}

UpdateCheckResult EvaluateAppcast(std::string_view text, std::string_view runningVersion, std::string_view system)
{
    const std::optional<UpdateVersion> running = UpdateVersion::Parse(runningVersion);
    if(!running)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "orle::EvaluateAppcast: The running version '",
                                  ForLog(runningVersion), "' is not a version.");
        // The default result has the outcome Failed.
        return {};
    }
    const std::optional<std::vector<AppcastItem>> items = ReadAppcast(text, system);
    if(!items)
    {
        return {};
    }
    // Starting from UpToDate means that an appcast with no item for this system counts as up to
    // date, not as failed.
    UpdateCheckResult result{UpdateCheckResult::Outcome::UpToDate, {}};
    UpdateVersion newest = *running;
    for(const AppcastItem& item : *items)
    {
        // ReadAppcast kept only items whose version parsed, so the dereference relies on that
        // filter.
        const UpdateVersion version = *UpdateVersion::Parse(item.version);
        // The comparison is strict, so a release equal to the running one stays UpToDate, and
        // among equal newest versions the first in document order is offered. Example: running
        // 2.0.0 with items 2.1.0, 2.0.5 and 2.1.0 offers the first 2.1.0.
        if(version > newest)
        {
            newest = version;
            result = {UpdateCheckResult::Outcome::NewerVersion, item};
        }
    }
    return result;
}

} // namespace orle
