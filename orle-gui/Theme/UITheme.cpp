/*
 * Builds and serves the viewer's theme store. GetInstance makes the single store on first use. The
 * constructor reads "UITheme.xml" from the resources folder, and LoadFromXML applies the root's
 * colour attributes, the layer children, then the drawable, font and integer elements into name
 * maps. Lookups return pointers into those maps, or null. After construction, only
 * GetColouredDrawable changes anything: it adds recoloured copies under the store's lock.
 */
#include "Theme/UITheme.h"

#include "Core/Logger.h"
#include "Core/XMLHelpers.h"

#include <tinyxml2.h>

#include <cstring>
#include <string>
#include <utility>

namespace orle
{
namespace
{

// The standard 64-bit FNV-1a offset basis and prime, used by NameHash.
constexpr uint64_t kFnvOffsetBasis = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

} // namespace

UITheme& UITheme::GetInstance()
{
    // A function-local static, so C++ runs its initialisation exactly once even when several
    // threads call at the same time.
    static UITheme instance;
    return instance;
}

UITheme::UITheme()
    : UITheme(File::GetSpecialLocation(SpecialLocation::Resources))
{
}

UITheme::UITheme(const File& resourcesFolder)
    : m_resourcesFolder(resourcesFolder)
{
    // On failure, the member initialisers' defaults stay, because nothing has been read over them
    // yet.
    if(!LoadFromFile(m_resourcesFolder.Join("UITheme.xml")))
    {
        Logger::GetInstance().Log(LogLevel::WARN, "Failed loading UITheme from file.");
    }
}

bool UITheme::LoadFromFile(const File& path)
{
    const std::unique_ptr<tinyxml2::XMLDocument> document = FileToXML(path);
    if(document == nullptr)
    {
        return false;
    }
    // The unnamed FirstChildElement skips the declaration and comments and takes the first
    // element, whatever its tag.
    const tinyxml2::XMLElement* root = document->FirstChildElement();
    if(root == nullptr)
    {
        return false;
    }
    LoadFromXML(*root);
    return true;
}

void UITheme::LoadFromXML(const tinyxml2::XMLElement& root)
{
    // A missing attribute reads the field's own value back, so it keeps it.
    const std::pair<const char*, uint32_t*> colours[] = {
        {"primaryColor", &primaryColor},
        {"secondaryColor", &secondaryColor},
        {"goodColor", &goodColor},
        {"warningColor", &warningColor},
        {"errorColor", &errorColor},
        {"buttonIdleColor", &buttonIdleColor},
        {"fileAcceptColor", &fileAcceptColor},
        {"fileDeclineColor", &fileDeclineColor},
    };
    for(const auto& [name, field] : colours)
    {
        ReadXMLAttributeIntViaStream(&root, name, *field, *field);
    }
    ReadXMLAttributeInt(&root, "fileDropBorder", fileDropBorder, fileDropBorder);

    // A layer element without "color" reads the current value 0 as the text "0", which the short-text rule makes
    // opaque black.
    for(size_t layer = 0; layer < layerColors.size(); ++layer)
    {
        // Builds "Layer0" to "Layer9" from the array's ten slots, so the file cannot name a layer
        // outside it.
        const std::string name = "Layer" + std::to_string(layer);
        if(const tinyxml2::XMLElement* element = root.FirstChildElement(name.c_str()))
        {
            ReadXMLAttributeIntViaStream(element, "color", layerColors[layer], layerColors[layer]);
        }
    }

    LoadDrawables(root);
    LoadFonts(root);
    LoadIntegers(root);
}

void UITheme::LoadDrawables(const tinyxml2::XMLElement& root)
{
    for(const tinyxml2::XMLElement* element : GetXMLChildElements(&root, "Drawable"))
    {
        std::string key;
        std::string value;
        ReadXMLAttributeString(element, "key", key, {});
        ReadXMLAttributeString(element, "value", value, {});
        // An element with an empty or missing key or value would name nothing useful, so it is
        // skipped.
        if(key.empty() || value.empty())
        {
            continue;
        }
        // Read without the core's file and XML functions, which log: a missing or broken icon is skipped quietly.
        // JUCE's own parser builds the drawable, but it is lenient (a truncated "<svg" reads as an empty icon), so
        // tinyxml2 decides whether the file is XML at all. JUCE's files must be absolute.
        const File path = m_resourcesFolder.Join(value).MakeAbsolute();
        // A missing file loads as an empty string, which tinyxml2 rejects below, so the icon is
        // skipped.
        const juce::String text = juce::File(juce::String::fromUTF8(path.GetPath().c_str())).loadFileAsString();
        tinyxml2::XMLDocument check;
        // The root's tag must be exactly "svg": strcmp is case-sensitive, so "SVG" is rejected.
        if(check.Parse(text.toRawUTF8()) != tinyxml2::XML_SUCCESS || check.RootElement() == nullptr ||
           std::strcmp(check.RootElement()->Name(), "svg") != 0)
        {
            continue;
        }
        const std::unique_ptr<juce::XmlElement> svg = juce::parseXML(text);
        if(svg == nullptr)
        {
            continue;
        }
        std::unique_ptr<juce::Drawable> drawable = juce::Drawable::createFromSVG(*svg);
        if(drawable == nullptr)
        {
            continue;
        }
        // A later element with the same key replaces the earlier icon together with its coloured
        // copies; this happens only while loading.
        m_drawables.insert_or_assign(std::move(key), DrawableEntry{std::move(drawable), {}});
    }
}

void UITheme::LoadFonts(const tinyxml2::XMLElement& root)
{
    for(const tinyxml2::XMLElement* element : GetXMLChildElements(&root, "Font"))
    {
        std::string id;
        FontInfo font;
        ReadXMLAttributeString(element, "ID", id, {});
        ReadXMLAttributeString(element, "faceName", font.faceName, {});
        ReadXMLAttributeInt(element, "fontSize", font.size, 12);
        // A missing fontSize gives 12 and is kept; fontSize="5" is skipped.
        if(!id.empty() && !font.faceName.empty() && font.size >= 6)
        {
            m_fonts.insert_or_assign(std::move(id), std::move(font));
        }
    }
}

void UITheme::LoadIntegers(const tinyxml2::XMLElement& root)
{
    for(const tinyxml2::XMLElement* element : GetXMLChildElements(&root, "PointSize"))
    {
        std::string id;
        int32_t value = 0;
        ReadXMLAttributeString(element, "ID", id, {});
        ReadXMLAttributeInt(element, "value", value, 0);
        // A missing value stays 0 and is skipped like any value of 0 or below.
        if(!id.empty() && value > 0)
        {
            m_integers.insert_or_assign(std::move(id), value);
        }
    }
}

const juce::Drawable* UITheme::GetDrawable(const char* name) const
{
    // An empty name never matches, because every loader skips empty keys.
    const auto entry = m_drawables.find(std::string_view(name != nullptr ? name : ""));
    return entry != m_drawables.end() ? entry->second.drawable.get() : nullptr;
}

const juce::Drawable* UITheme::GetColouredDrawable(const char* name, uint32_t colour)
{
    const ScopedRecursiveLock guard(&m_lock);
    const auto entry = m_drawables.find(std::string_view(name != nullptr ? name : ""));
    if(entry == m_drawables.end())
    {
        return nullptr;
    }
    // operator[] inserts a null pointer for a colour not seen yet, so the check below builds each
    // copy once. For example, a first call with 0xFFFF0000 makes a red copy, and a second call
    // returns the same pointer.
    std::unique_ptr<juce::Drawable>& copy = entry->second.colouredCopies[colour];
    if(copy == nullptr)
    {
        copy = entry->second.drawable->createCopy();
        // Only exact opaque white is replaced; other colours in the icon keep their values.
        copy->replaceColour(juce::Colours::white, juce::Colour(colour));
    }
    return copy.get();
}

const int32_t* UITheme::GetInteger(const char* name) const
{
    const auto entry = m_integers.find(std::string_view(name != nullptr ? name : ""));
    // The pointer stays valid because unordered_map nodes do not move on rehash and this map is
    // not written after loading.
    return entry != m_integers.end() ? &entry->second : nullptr;
}

const std::string* UITheme::GetActivityFontFaceName() const
{
    const FontInfo* font = FindFont("activity");
    return font != nullptr ? &font->faceName : nullptr;
}

const int32_t* UITheme::GetActivityFontSize() const
{
    const FontInfo* font = FindFont("activity");
    return font != nullptr ? &font->size : nullptr;
}

const UITheme::FontInfo* UITheme::FindFont(std::string_view name) const
{
    const auto entry = m_fonts.find(name);
    return entry != m_fonts.end() ? &entry->second : nullptr;
}

size_t UITheme::NameHash::operator()(std::string_view name) const
{
    uint64_t hash = kFnvOffsetBasis;
    for(const char byte : name)
    {
        // The cast keeps bytes above 0x7F from sign-extending where char is signed.
        hash ^= uint8_t(byte);
        hash *= kFnvPrime;
    }
    // Where size_t is 32 bits, only the low half of the hash is kept.
    return size_t(hash);
}

} // namespace orle
