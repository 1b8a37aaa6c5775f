#pragma once

#include <string>
#include <vector>

namespace orle
{

class VulkanInstance;

// The layers and instance extensions the application asks for, each either required (instance creation fails
// without it) or optional (dropped silently when the loader lacks it). A name is never both required and optional.
class VulkanInstanceRequirements
{
public:
    void AddRequiredLayer(const std::string& name);
    void AddOptionalLayer(const std::string& name);
    void AddRequiredExtension(const std::string& name);
    void AddOptionalExtension(const std::string& name);

    // Drops the optional layers the loader does not list and the optional extensions that are not among the
    // loader's own instance extensions (an extension only a layer provides does not count).
    void StripUnsupportedOptional(const VulkanInstance& instance);

    // Required names first, then optional ones, each in insertion order; valid while this object is unchanged.
    [[nodiscard]] std::vector<const char*> GetEnabledLayerNames() const;
    [[nodiscard]] std::vector<const char*> GetEnabledExtensionNames() const;

    [[nodiscard]] bool IsLayerEnabled(const std::string& name) const;

    [[nodiscard]] const std::vector<std::string>& GetRequiredLayers() const { return m_requiredLayers; }
    [[nodiscard]] const std::vector<std::string>& GetOptionalLayers() const { return m_optionalLayers; }
    [[nodiscard]] const std::vector<std::string>& GetRequiredExtensions() const { return m_requiredExtensions; }
    [[nodiscard]] const std::vector<std::string>& GetOptionalExtensions() const { return m_optionalExtensions; }

private:
    std::vector<std::string> m_requiredLayers;
    std::vector<std::string> m_optionalLayers;
    std::vector<std::string> m_requiredExtensions;
    std::vector<std::string> m_optionalExtensions;
};

} // namespace orle
