#pragma once

#include "Core/File.h"
#include "Core/RecursiveLock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tinyxml2
{
class XMLElement;
}

namespace orle
{

// The viewer's appearance: named colours, the ten background layer colours, the file drop border, named integers
// (row and bar heights, margins), named fonts and SVG icons ("drawables"), read once from "UITheme.xml".
//
// Owns every value it hands out: drawables, their recoloured copies, font face names and integer cells stay valid
// and at the same address for the store's lifetime (the process's, for the instance). Points to nothing.
//
// The one instance is built on first use, normally on the GUI thread while the look-and-feel is made, from
// "Resources/UITheme.xml" beside the executable; a store of its own over another folder serves tests. After
// construction only the recoloured copies change, so the colour fields are plain public members that any thread
// (GUI, render, state controller) reads without a lock, and the lookups take none either. GetColouredDrawable fills
// the copy cache under the store's lock; its callers are GUI components.
//
// Theme file: the first element is the root, whatever its name. Its attributes give the eight colours (hexadecimal
// ARGB; six characters or fewer mean opaque) and "fileDropBorder"; child elements "Layer0" to "Layer9" give the
// layer colours in "color"; "Drawable" (key, value = SVG file relative to the resources folder), "Font" (ID,
// faceName, fontSize of at least 6, 12 when missing) and "PointSize" (ID, value above 0) fill the maps, a later
// element replacing an earlier one of the same name. Values that fail their checks are skipped without a message.
class UITheme
{
public:
    // An icon and its copies with opaque white replaced by another colour, made on demand.
    struct DrawableEntry
    {
        std::unique_ptr<juce::Drawable> drawable;
        // Keyed by the ARGB value; std::hash of a 32-bit integer is the integer itself.
        std::unordered_map<uint32_t, std::unique_ptr<juce::Drawable>> colouredCopies;
    };

    struct FontInfo
    {
        std::string faceName;
        int32_t size = 0; // points
    };

    // The process-wide store, built on the first call (concurrent first callers wait for it) from
    // "Resources/UITheme.xml" beside the executable; destroyed at process exit.
    [[nodiscard]] static UITheme& GetInstance();

    // A store with the defaults, then the settings of "UITheme.xml" in resourcesFolder (a folder path ending in '/'),
    // whose drawable files are also looked for there. When that file cannot be read, logs the warning
    // "Failed loading UITheme from file." and keeps the defaults.
    explicit UITheme(const File& resourcesFolder);

    UITheme(const UITheme&) = delete;
    UITheme& operator=(const UITheme&) = delete;

    // Parses the theme file and applies its first element with LoadFromXML. False (after the parser's logged error)
    // when there is no document or it holds no element.
    [[nodiscard]] bool LoadFromFile(const File& path);
    // Applies the settings of a theme file's root element over the current values.
    void LoadFromXML(const tinyxml2::XMLElement& root);

    // The icon stored under name, or null. A null name looks up the empty name, which never has an entry.
    [[nodiscard]] const juce::Drawable* GetDrawable(const char* name) const;
    // The icon stored under name with every use of opaque white (0xFFFFFFFF) replaced by colour (ARGB), or null when
    // there is no such icon. The copy is made on the first call and the same object is returned afterwards.
    [[nodiscard]] const juce::Drawable* GetColouredDrawable(const char* name, uint32_t colour);
    // The named integer, or null.
    [[nodiscard]] const int32_t* GetInteger(const char* name) const;
    // The face name and size of the font "activity", or null when the theme has none.
    [[nodiscard]] const std::string* GetActivityFontFaceName() const;
    [[nodiscard]] const int32_t* GetActivityFontSize() const;

    // Colours as 0xAARRGGBB, each with its default.
    uint32_t primaryColor = 0xFFFFFF00;
    uint32_t secondaryColor = 0xFF00FFFF;
    uint32_t goodColor = 0xFF00FF00;
    uint32_t warningColor = 0xFFFFFF00;
    uint32_t errorColor = 0xFFFF0000;
    uint32_t buttonIdleColor = 0xFF808080;
    uint32_t fileAcceptColor = 0xFF00FF00;
    uint32_t fileDeclineColor = 0xFFFF0000;
    // The file drop target draws its border twice this thick.
    int32_t fileDropBorder = 10;
    // Background layers "Layer0" to "Layer9"; a layer the file does not name stays fully transparent.
    std::array<uint32_t, 10> layerColors{};

private:
    UITheme();

    // 64-bit FNV-1a over the name's bytes; with std::equal_to<> it lets the maps be searched by a string_view
    // without building a std::string.
    struct NameHash
    {
        using is_transparent = void;
        [[nodiscard]] size_t operator()(std::string_view name) const;
    };
    template <typename Value>
    using NameMap = std::unordered_map<std::string, Value, NameHash, std::equal_to<>>;

    void LoadDrawables(const tinyxml2::XMLElement& root);
    void LoadFonts(const tinyxml2::XMLElement& root);
    void LoadIntegers(const tinyxml2::XMLElement& root);
    [[nodiscard]] const FontInfo* FindFont(std::string_view name) const;

    // Taken by GetColouredDrawable alone, the only writer after construction.
    RecursiveLock m_lock{"UITheme"};
    File m_resourcesFolder;
    NameMap<DrawableEntry> m_drawables;
    NameMap<FontInfo> m_fonts;
    NameMap<int32_t> m_integers;
};

} // namespace orle
