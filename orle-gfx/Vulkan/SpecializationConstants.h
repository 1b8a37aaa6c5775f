#pragma once

#include <cstdint>
#include <variant>
#include <vector>

namespace tinyxml2
{
class XMLElement;
}

namespace orle
{

// One shader specialization constant: the shader's constant id and a value of one of three kinds.
struct SpecializationConstant
{
    uint32_t id = 0;
    std::variant<bool, int32_t, float> value = false;

    bool operator==(const SpecializationConstant& other) const = default;
};

// The constants a pipeline specialises its shaders with; two lists are equal when they hold the same constants in
// the same order.
struct SpecializationConstants
{
    std::vector<SpecializationConstant> constants;

    bool operator==(const SpecializationConstants& other) const = default;
};

// Adds one "Constant" child per constant: "id" (left out when 0), "type" ("bool", "int", "float") and "value"
// ("true"/"false", the signed integer, the float with eight significant digits).
void SpecializationConstantsToXML(const SpecializationConstants& constants, tinyxml2::XMLElement* element);

} // namespace orle
