#pragma once

#include "Vulkan/VulkanHpp.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// The name lists that instance and device requirements share: required and optional names in insertion order, a
// name never in both, and the enabled list handed to Vulkan (required names first).
namespace orle::requirement_names
{

// The name in a fixed-size Vulkan name array, which is NUL-terminated unless the name fills the array.
template <size_t N>
[[nodiscard]] std::string_view GetName(const vk::ArrayWrapper1D<char, N>& name)
{
    return std::string_view(name.data(), strnlen(name.data(), N));
}

[[nodiscard]] inline bool Contains(const std::vector<std::string>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

inline void AddRequired(std::vector<std::string>& required, std::vector<std::string>& optional, const std::string& name)
{
    if(!Contains(required, name))
    {
        required.push_back(name);
    }
    std::erase(optional, name);
}

inline void AddOptional(const std::vector<std::string>& required, std::vector<std::string>& optional,
                        const std::string& name)
{
    if(!Contains(required, name) && !Contains(optional, name))
    {
        optional.push_back(name);
    }
}

// Drops the names that no entry of `supported` carries, keeping the order of the rest.
template <typename Properties, typename GetPropertiesName>
void KeepSupported(std::vector<std::string>& names, const std::vector<Properties>& supported,
                   GetPropertiesName&& getName)
{
    std::erase_if(names,
                  [&](const std::string& name)
                  {
                      return std::none_of(supported.begin(), supported.end(),
                                          [&](const Properties& properties) { return getName(properties) == name; });
                  });
}

// Pointers into the lists, required names first; valid while the lists are unchanged.
[[nodiscard]] inline std::vector<const char*> GetNames(const std::vector<std::string>& required,
                                                       const std::vector<std::string>& optional)
{
    std::vector<const char*> names;
    names.reserve(required.size() + optional.size());
    for(const std::string& name : required)
    {
        names.push_back(name.c_str());
    }
    for(const std::string& name : optional)
    {
        names.push_back(name.c_str());
    }
    return names;
}

} // namespace orle::requirement_names
