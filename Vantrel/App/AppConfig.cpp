/*
 * Loads, writes and saves the viewer's user settings as XML. Load parses the file and hands its
 * first element to Read, which fills each setting from an attribute or child element and otherwise
 * takes it from the given defaults. Write emits the same settings in the shape Read expects, and
 * ToXMLString wraps them in a document. Save writes that text to a temporary file beside the
 * target, flushes it and renames it over the target. Each setter changes one setting and then
 * calls Save, so its result is whether the file was written.
 */
#include "App/AppConfig.h"

#include "App/CacheFolder.h"
#include "Core/ApplicationInfo.h"
#include "Core/Logger.h"
#include "Core/SystemErrorMessage.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace orle
{

namespace
{

// Indexed by UpdateChannel.
constexpr std::array<std::string_view, 4> kChannelNames = {"NIGHTLY", "ALPHA", "BETA", "RELEASE"};

// The window 10% in from each side of the user area; the fraction is taken in single precision and truncated, as
// the window's first placement has always been computed.
WindowBounds MakeDefaultWindowBounds(const WindowBounds& userArea)
{
    // Worked: a user area 1920 wide gives dx = int32_t(192.0f) = 192, so x moves 192 to the right
    // and the width becomes 1920 - 384 = 1536. A width of 7 gives 0.7f, which truncates to 0 and
    // leaves the width whole.
    const int32_t dx = int32_t(float(userArea.width) * 0.1f);
    const int32_t dy = int32_t(float(userArea.height) * 0.1f);
    WindowBounds bounds;
    bounds.x = userArea.x + dx;
    bounds.y = userArea.y + dy;
    // A negative area width truncates toward zero, so -5 gives dx 0 and a width of -5, which
    // std::max turns into 0.
    bounds.width = std::max(userArea.width - 2 * dx, 0);
    bounds.height = std::max(userArea.height - 2 * dy, 0);
    return bounds;
}

// tinyxml2's boolean reading: a number (nonzero is true) or "true"/"True"/"TRUE", "false"/"False"/"FALSE";
// fallback for anything else and a missing attribute.
bool ReadBool(const tinyxml2::XMLElement* element, const char* name, bool fallback)
{
    bool value = fallback;
    // Any result other than success, from a missing attribute or unparsable text, returns the
    // fallback directly instead of relying on whatever the query left in value.
    if(element->QueryBoolAttribute(name, &value) != tinyxml2::XML_SUCCESS)
    {
        return fallback;
    }
    return value;
}

// Pushes the file's data to the disk, so that the rename that follows cannot leave an empty file after a power
// failure. Only a hint: failing it does not fail the save.
void FlushToDisk(const String& path)
{
    // Opened read-only only to get a descriptor for fsync. When the open fails, nothing is flushed
    // and nothing is logged.
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if(descriptor >= 0)
    {
        // The fsync result is discarded, and an opened descriptor is always closed.
        static_cast<void>(fsync(descriptor));
        close(descriptor);
    }
}

} // namespace

// windowBounds is the only public setting taken from the arguments; the others keep their in-class
// defaults. The cache folder starts as the application's temp folder, which start-up's Load passes
// back to Read as the fallback for a refused folder.
AppConfig::AppConfig(File path, const ApplicationInfo& application, const WindowBounds& userArea)
    : windowBounds(MakeDefaultWindowBounds(userArea))
    , m_path(std::move(path))
    , m_applicationVersion(application.version)
    , m_cacheFolder(application.GetTempFolder())
{
}

bool AppConfig::Load(const AppConfig& defaults)
{
    const std::unique_ptr<tinyxml2::XMLDocument> document = FileToXML(m_path);
    // Both early returns come before any field is written, so a failed Load leaves every setting
    // as it was.
    if(document == nullptr)
    {
        return false;
    }
    const tinyxml2::XMLElement* root = document->FirstChildElement();
    if(root == nullptr)
    {
        return false;
    }
    // Start-up passes the record itself as its defaults: read from a copy, so that no setting is read from a
    // default that was already overwritten.
    const AppConfig defaultsCopy = defaults;
    Read(root, defaultsCopy);
    return true;
}

// Every public setting and the cache folder is overwritten, from root or from defaults, so none of
// the record's earlier values survives except through defaults. m_path and m_applicationVersion
// are not touched.
void AppConfig::Read(const tinyxml2::XMLElement* root, const AppConfig& defaults)
{
    if(const tinyxml2::XMLElement* element = root->FirstChildElement("Version"))
    {
        // The element holds what Write stored, which is the version of the program that last saved
        // the file.
        ReadXMLVersion(element, version, defaults.version);
    }
    else
    {
        version = defaults.version;
    }

    // Assigned first because the block below runs only when the element exists. Without this line,
    // a file lacking WindowBounds would keep the record's old bounds.
    windowBounds = defaults.windowBounds;
    if(const tinyxml2::XMLElement* element = root->FirstChildElement("WindowBounds"))
    {
        // Each coordinate falls back on its own, so an element holding only x and y keeps the
        // default width and height.
        ReadXMLAttributeInt(element, "x", windowBounds.x, defaults.windowBounds.x);
        ReadXMLAttributeInt(element, "y", windowBounds.y, defaults.windowBounds.y);
        ReadXMLAttributeInt(element, "width", windowBounds.width, defaults.windowBounds.width);
        ReadXMLAttributeInt(element, "height", windowBounds.height, defaults.windowBounds.height);
    }

    // These settings are attributes of the root element, not child elements.
    windowMaximized = ReadBool(root, "windowMaximized", defaults.windowMaximized);
    clearCacheOnShutdown = ReadBool(root, "clearCacheOnShutdown", defaults.clearCacheOnShutdown);
    networkingEnabled = ReadBool(root, "networkingEnabled", defaults.networkingEnabled);

    File cacheFolder;
    // Read into a local so it can be checked before it replaces m_cacheFolder.
    ReadXMLAttributePath(root, "cacheFolder", cacheFolder, defaults.m_cacheFolder);
    // The second condition lets a refused path through when it equals the default, since falling
    // back would change nothing. This is the one way m_cacheFolder can hold a refused folder.
    if(const char* refusal = GetCacheFolderRefusal(cacheFolder);
       refusal != nullptr && cacheFolder != defaults.m_cacheFolder)
    {
        Logger::GetInstance().Log(LogLevel::WARN, "orle::AppConfig::Read: Cache folder '", cacheFolder.GetPath(),
                                  "' is refused: ", refusal, "; '", defaults.m_cacheFolder.GetPath(),
                                  "' is used instead.");
        cacheFolder = defaults.m_cacheFolder;
    }
    m_cacheFolder = cacheFolder;

    // Cleared rather than copied from defaults, so the list holds only what the file lists and a
    // file without entries gives an empty list.
    ignoredAdapters.clear();
    for(const tinyxml2::XMLElement* element : GetXMLChildElements(root, "IgnoredAdapter"))
    {
        std::string id;
        ReadXMLAttributeString(element, "id", id, std::string());
        // An element without an id, or with an empty one, reads as an empty string and is skipped.
        if(!id.empty())
        {
            ignoredAdapters.push_back(std::move(id));
        }
    }

    ReadXMLAttributeString(root, "feedbackUserName", feedbackUserName, defaults.feedbackUserName);
    ReadXMLAttributeString(root, "feedbackEmail", feedbackEmail, defaults.feedbackEmail);

    recentTraceFiles.clear();
    // File order is kept, so the newest-first order that Write produced survives a round trip.
    for(const tinyxml2::XMLElement* element : GetXMLChildElements(root, "RecentTraceFile"))
    {
        File path;
        ReadXMLAttributePath(element, "path", path, File());
        if(path.Exists())
        {
            recentTraceFiles.push_back(path.GetPath());
        }
    }

    autoUpdateChannel = defaults.autoUpdateChannel;
    if(const char* channel = root->Attribute("autoUpdateChannel"))
    {
        // The comparison is exact and case-sensitive: "release" or " RELEASE" matches nothing and
        // leaves the default set above.
        const auto found = std::find(kChannelNames.begin(), kChannelNames.end(), std::string_view(channel));
        if(found != kChannelNames.end())
        {
            // The position of the name is the enum value; for example, "BETA" at index 2 gives
            // UpdateChannel::Beta.
            autoUpdateChannel = UpdateChannel(found - kChannelNames.begin());
        }
    }

    // Unlike the settings above, these two ignore defaults, so a true in defaults does not carry
    // over when the file lacks the attribute.
    instrumentSelf = ReadBool(root, "instrumentSelf", false);
    showStats = ReadBool(root, "showStats", false);
}

void AppConfig::Write(tinyxml2::XMLElement* root) const
{
    // Writes the running program's version, not the version field filled by Read, so a file that
    // is loaded and saved again carries the current program's version.
    WriteXMLVersion(root->InsertNewChildElement("Version"), m_applicationVersion, m_applicationVersion);
    WriteXMLWindowBounds(root, windowBounds);
    WriteXMLAttributeBool(root, "windowMaximized", windowMaximized, XMLDefault::Write, false);
    WriteXMLAttributeBool(root, "clearCacheOnShutdown", clearCacheOnShutdown, XMLDefault::Write, true);
    WriteXMLAttributePath(root, "cacheFolder", m_cacheFolder);
    WriteXMLAttributeBool(root, "networkingEnabled", networkingEnabled, XMLDefault::Write, true);
    for(const std::string& adapter : ignoredAdapters)
    {
        WriteXMLAttributeString(root->InsertNewChildElement("IgnoredAdapter"), "id", adapter, XMLDefault::Write, "");
    }
    WriteXMLAttributeString(root, "feedbackUserName", feedbackUserName, XMLDefault::Write, "");
    WriteXMLAttributeString(root, "feedbackEmail", feedbackEmail, XMLDefault::Write, "");
    for(const std::string& path : recentTraceFiles)
    {
        // A file that has vanished since the load is dropped again here, so the saved list can be
        // shorter than recentTraceFiles.
        if(File(path).Exists())
        {
            WriteXMLAttributeString(root->InsertNewChildElement("RecentTraceFile"), "path", path, XMLDefault::Write,
                                    "");
        }
    }
    // The clamp keeps the index inside kChannelNames: any value above 3 is written as "RELEASE". A
    // negative value becomes a huge size_t and is clamped the same way.
    const size_t channel = std::min(size_t(autoUpdateChannel), kChannelNames.size() - 1);
    WriteXMLAttributeString(root, "autoUpdateChannel", std::string(kChannelNames[channel]), XMLDefault::Write, "");
    WriteXMLAttributeBool(root, "instrumentSelf", instrumentSelf, XMLDefault::Skip, false);
    WriteXMLAttributeBool(root, "showStats", showStats, XMLDefault::Skip, false);
}

String AppConfig::ToXMLString() const
{
    tinyxml2::XMLDocument document;
    // The root is named AppConfig here, although Read accepts whichever element comes first.
    tinyxml2::XMLElement* root = document.NewElement("AppConfig");
    document.InsertEndChild(root);
    Write(root);
    return XMLToString(document);
}

bool AppConfig::Save() const
{
    const String text = ToXMLString();
    // The temporary file is placed beside the absolute target, so the rename stays within one
    // folder and replaces the target in one step.
    const File file = m_path.MakeAbsolute();
    const File temporary(file.GetPath() + ".tmp");
    if(!temporary.WriteAllBytes(text.data(), text.size()))
    {
        // WriteAllBytes logged the failure. Whatever it left is removed, but only a file: when something else
        // stands at that path, it is not ours.
        static_cast<void>(unlink(temporary.GetPath().c_str()));
        return false;
    }
    FlushToDisk(temporary.GetPath());
    if(std::rename(temporary.GetPath().c_str(), file.GetPath().c_str()) != 0)
    {
        // errno is saved first because the unlink below may change it.
        const int error = errno;
        static_cast<void>(unlink(temporary.GetPath().c_str()));
        Logger::GetInstance().Log(LogLevel::WARN, "orle::AppConfig::Save: Cannot replace '", file.GetPath(),
                                  "' (error: '", GetSystemErrorMessage(uint32_t(error)), "').");
        return false;
    }
    return true;
}

bool AppConfig::SetAdapterIgnored(const std::string& adapterName, bool ignored)
{
    // Only the first match is found, so un-ignoring removes a single entry.
    const auto found = std::find(ignoredAdapters.begin(), ignoredAdapters.end(), adapterName);
    if(ignored && found == ignoredAdapters.end())
    {
        ignoredAdapters.push_back(adapterName);
    }
    else if(!ignored && found != ignoredAdapters.end())
    {
        ignoredAdapters.erase(found);
    }
    // Save runs even when nothing changed; for example, ignoring an adapter that is already listed
    // still rewrites the file.
    return Save();
}

bool AppConfig::SetFeedbackUserName(std::string name)
{
    feedbackUserName = std::move(name);
    return Save();
}

bool AppConfig::SetFeedbackEmail(std::string email)
{
    feedbackEmail = std::move(email);
    return Save();
}

bool AppConfig::AddRecentTraceFile(const std::string& path)
{
    // Worked: with [a, b, c], adding b gives [b, a, c]. With eight entries, a new path goes to the
    // front and pop_back drops the oldest. Each call drops at most one entry.
    const auto found = std::find(recentTraceFiles.begin(), recentTraceFiles.end(), path);
    if(found != recentTraceFiles.end())
    {
        recentTraceFiles.erase(found);
    }
    recentTraceFiles.insert(recentTraceFiles.begin(), path);
    if(recentTraceFiles.size() > kMaxRecentTraceFiles)
    {
        recentTraceFiles.pop_back();
    }
    return Save();
}

bool AppConfig::SetCacheFolder(const File& folder)
{
    String path = folder.GetPath();
    // Worked: "/data/cache" becomes "/data/cache/", "/data/cache/" stays as it is, and an empty
    // path becomes "/".
    if(path.empty() || path.back() != '/')
    {
        path += '/';
    }
    // The check sees the normalized path, trailing slash included.
    if(const char* refusal = GetCacheFolderRefusal(File(path)))
    {
        Logger::GetInstance().Log(LogLevel::WARN, "orle::AppConfig::SetCacheFolder: Cache folder '", path,
                                  "' is refused: ", refusal, "; '", m_cacheFolder.GetPath(), "' stays.");
        return false;
    }
    // The folder is replaced only after the check passes. A Save that fails afterwards still
    // leaves the new folder in memory.
    m_cacheFolder = File(path);
    return Save();
}

} // namespace orle
