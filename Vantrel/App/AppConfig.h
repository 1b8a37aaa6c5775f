#pragma once

#include "Core/File.h"
#include "Core/String.h"
#include "Core/Version.h"
#include "Core/XMLHelpers.h"

#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orle
{

struct ApplicationInfo;

// The viewer's user settings and their file, "AppConfig.xml" in the local data folder. Start-up builds the record
// with its defaults and loads the file over them (Load; when that fails it saves at once, so a missing or broken
// file is replaced); the preference pages and a few events change single settings, each followed by a save; the
// last step of shutdown saves the whole record again.
//
// The file: one root element, its settings as attributes, then the child elements "Version" (always the running
// program's version), "WindowBounds", one "IgnoredAdapter" per ignored adapter and one "RecentTraceFile" per recent
// file that still exists; printed with one tab per level, without an XML declaration. Save writes it beside the
// file as "<name>.tmp" and renames that over the file, so a write that fails leaves the previous settings whole.
//
// Owns its values and the path of its file; points to nothing. Used on the GUI message thread only; no lock.
class AppConfig
{
public:
    // The appcast channel of the update checks; the file stores the names "NIGHTLY", "ALPHA", "BETA", "RELEASE".
    enum class UpdateChannel : int32_t
    {
        Nightly = 0,
        Alpha = 1,
        Beta = 2,
        Release = 3,
    };

    // The recent trace files offered in the source list: newest first, at most this many.
    static constexpr size_t kMaxRecentTraceFiles = 8;

    // The defaults: the version 0.1.0 release; a window 10% in from each side of userArea (the main display's area
    // without task bars), a width or height below 1 made 0; the cache folder of application
    // (ApplicationInfo::GetTempFolder); networking on, the cache cleared at exit, the release channel; everything
    // else off or empty. path is the file that Load reads and Save writes; application also gives the version every
    // saved file carries.
    AppConfig(File path, const ApplicationInfo& application, const WindowBounds& userArea);

    // Reads the file over this record, each missing or unreadable setting taken from defaults (start-up passes the
    // record itself). The first element of the document is read, whatever its name. False, with the reason logged
    // by the XML loader, when the file cannot be opened or parsed or holds no element; the record is unchanged then.
    [[nodiscard]] bool Load(const AppConfig& defaults);

    // Reads the settings from root, a setting that is missing or does not parse from defaults, with these
    // exceptions: "instrumentSelf" and "showStats" count as false then; the ignored adapters and the recent trace
    // files are only those of root (an adapter without an id and a trace file that no longer exists are dropped;
    // no limit applies while reading); a "cacheFolder" that GetCacheFolderRefusal refuses is logged and the default
    // kept. The channel is taken only when its text is exactly one of the four names; '\' in paths becomes '/'.
    void Read(const tinyxml2::XMLElement* root, const AppConfig& defaults);

    // Writes every setting into root, an empty element of a fresh document.
    void Write(tinyxml2::XMLElement* root) const;

    // The whole file: a document whose one element "AppConfig" holds what Write writes, printed with tabs.
    [[nodiscard]] String ToXMLString() const;

    // Writes ToXMLString to the file through "<file>.tmp" and a rename. False, with the failure logged, when the
    // text could not be written or the file not replaced; the old file is then unchanged and no ".tmp" file stays.
    [[nodiscard]] bool Save() const;

    // ---- Settings that change and save at once; each returns the result of the save ----

    // ignored: the adapter's name is appended unless it is listed already; otherwise its first entry is removed.
    [[nodiscard]] bool SetAdapterIgnored(const std::string& adapterName, bool ignored);
    [[nodiscard]] bool SetFeedbackUserName(std::string name);
    [[nodiscard]] bool SetFeedbackEmail(std::string email);
    // Moves path to the front (compared byte for byte), dropping the oldest beyond kMaxRecentTraceFiles.
    [[nodiscard]] bool AddRecentTraceFile(const std::string& path);
    // Takes folder ('\' made '/', a '/' added at the end) unless GetCacheFolderRefusal refuses it, which is logged
    // and keeps the current folder. False when refused or not saved.
    [[nodiscard]] bool SetCacheFolder(const File& folder);

    [[nodiscard]] const File& GetPath() const { return m_path; }
    [[nodiscard]] const File& GetCacheFolder() const { return m_cacheFolder; }

    // ---- Settings that their users set directly, followed by a Save ----

    Version version{0, 1, 0, Version::RELEASE};
    WindowBounds windowBounds;
    bool windowMaximized = false;
    bool clearCacheOnShutdown = true;
    bool networkingEnabled = true;
    std::vector<std::string> ignoredAdapters; // network adapters discovery must not use
    std::string feedbackUserName;
    std::string feedbackEmail;
    std::vector<std::string> recentTraceFiles; // newest first
    UpdateChannel autoUpdateChannel = UpdateChannel::Release;
    bool instrumentSelf = false;
    bool showStats = false;

private:
    File m_path;
    Version m_applicationVersion; // of the running program, written to every file
    File m_cacheFolder;           // never one that GetCacheFolderRefusal refuses, unless the default is
};

} // namespace orle
