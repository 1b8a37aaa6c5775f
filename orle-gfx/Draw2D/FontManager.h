#pragma once

#include "Core/RecursiveLock.h"
#include "Core/String.h"
#include "Draw2D/FontHandle.h"
#include "Draw2D/FontSource.h"
#include "Draw2D/GlyphAtlas.h"
#include "Draw2D/GlyphProvider.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace orle
{

class TransferManager;

// The per-device font service of the 2D layer. It lists the faces installed on the system, creates fonts on demand
// (one face of one font file or memory block at one pixel size, rasterised by a GlyphProvider into a GlyphAtlas),
// numbers them from 1 in its font table and hands out FontHandles that describe a font and carry its id. Drawing
// code turns a handle back into the font's provider and atlas with FindFont. The application makes one per engine,
// enumerates the system fonts and registers it in VulkanServiceLocator<FontManager> under the engine's device.
//
// Owns every font's provider and atlas (fonts are never removed while the manager lives, so FindFont's pointers stay
// valid for its life), the description cache, the system font list and the folders it scans; points to the
// transfer manager that the atlases upload through (null: atlases make no images). Any thread: the font table's
// mutex is held for one look-up or insertion, the cache's recursive lock for look-ups and insertions but never while
// a font is created, and the system-font mutex for the list and the remembered system-font choices.
class FontManager
{
public:
    // One face of an installed font file.
    struct SystemFontFace
    {
        String path;
        uint32_t faceIndex = 0;
        String familyName;
        String styleName;
    };

    // A font: its provider and the atlas of its glyphs (declared in this order, so the atlas goes first).
    struct FontEntry
    {
        std::unique_ptr<GlyphProvider> provider;
        std::unique_ptr<GlyphAtlas> atlas;
    };

    // The folders the system's fonts are installed in, scanned in this order: /usr/share/fonts/,
    // /usr/local/share/fonts/, the user's data folder's fonts/ ($XDG_DATA_HOME, else ~/.local/share/) and ~/.fonts/.
    [[nodiscard]] static std::vector<String> GetDefaultSystemFontFolders();

    explicit FontManager(TransferManager* transferManager,
                         std::vector<String> systemFontFolders = GetDefaultSystemFontFolders());
    ~FontManager();

    FontManager(const FontManager&) = delete;
    FontManager& operator=(const FontManager&) = delete;

    // Replaces the system font list by every face of every font file in the folders (files that cannot be opened,
    // and faces that cannot, are logged and skipped) and forgets earlier GetSystemFont answers. False, with an
    // empty list, only when FreeType cannot start.
    [[nodiscard]] bool EnumerateSystemFonts();

    // The font of the description (bitmap rasterisation; a spread is logged and ignored), created on first request
    // and registered under the next id; the same handle for the same description afterwards. An empty handle when
    // the font cannot be created. Two threads asking for the same new description at once may both create a font;
    // both handles work and the cache keeps the last.
    [[nodiscard]] FontHandle GetFont(const FontSource& source, int32_t faceIndex, int32_t pixelSize,
                                     std::optional<int32_t> spread = std::nullopt);

    // GetFont for the first installed face whose family and style names equal the given ones (byte for byte). The
    // answer for a (family, style, size) is remembered until the next enumeration: callers ask every frame, and a
    // face that is not installed is logged once, not every frame. An empty handle when no face matches or its font
    // cannot be created.
    [[nodiscard]] FontHandle GetSystemFont(std::string_view family, std::string_view style, int32_t pixelSize,
                                           std::optional<int32_t> spread = std::nullopt);

    // A font's provider and atlas for the source; null, after an error, when the provider cannot be made (a memory
    // source with a spread and a source without value are refused).
    [[nodiscard]] std::unique_ptr<FontEntry> CreateFontEntry(const FontSource& source, int32_t faceIndex,
                                                             int32_t pixelSize,
                                                             std::optional<int32_t> spread = std::nullopt);

    // The font of an id of this manager's table; null for 0 and for ids it never issued.
    [[nodiscard]] FontEntry* FindFont(uint64_t fontId) const;
    [[nodiscard]] FontEntry* FindFont(const FontHandle& handle) const { return FindFont(handle.GetID()); }

    [[nodiscard]] const std::vector<String>& GetSystemFontFolders() const { return m_systemFontFolders; }
    // The font files (.ttf, .ttc, .otf, .otc) below the system font folders, each folder's files in name order.
    [[nodiscard]] std::vector<String> GatherSystemFontFiles() const;
    // A copy of the current system font list.
    [[nodiscard]] std::vector<SystemFontFace> GetSystemFonts() const;

    [[nodiscard]] TransferManager* GetTransferManager() const { return m_transferManager; }

private:
    // Fonts by id; an id is its own hash. Ids start at 1 and are never reused.
    struct FontTable
    {
        mutable std::mutex lock;
        std::unordered_map<uint64_t, std::unique_ptr<FontEntry>> entries;
        uint64_t nextId = 1;
    };

    // The handle issued for each description (a FontHandle with id 0).
    struct FontCache
    {
        RecursiveLock lock{"orle::FontManager::FontCache"};
        std::unordered_map<FontHandle, FontHandle, FontDescriptionHash, FontDescriptionEqual> handles;
    };

    using SystemFontKey = std::tuple<std::string, std::string, int32_t>;

    [[nodiscard]] uint64_t RegisterFont(std::unique_ptr<FontEntry> entry);

    TransferManager* m_transferManager; // not owned; may be null
    std::vector<String> m_systemFontFolders;
    FontTable m_fontTable;
    FontCache m_fontCache;
    mutable std::mutex m_systemFontsLock;
    std::vector<SystemFontFace> m_systemFonts;
    // GetSystemFont's answers since the last enumeration; an empty handle remembers a failure.
    std::map<SystemFontKey, FontHandle> m_systemFontChoices;
};

} // namespace orle
