#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>

namespace orle
{

// A keyboard key: a key code or a key name. A plain value, hashed by InputKeyHash for the held-key set.
struct InputKey
{
    std::variant<int32_t, std::string> key;

    bool operator==(const InputKey&) const = default;
};

struct InputKeyHash
{
    [[nodiscard]] size_t operator()(const InputKey& key) const { return std::hash<decltype(key.key)>()(key.key); }
};

} // namespace orle
