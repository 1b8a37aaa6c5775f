/*
 * Writes a pipeline's specialization constants into XML as one child element per constant, in list
 * order; the kind the variant holds picks the "type" text and how the value is printed.
 */
#include "Vulkan/SpecializationConstants.h"

#include "Core/XMLHelpers.h"

#include <cinttypes>
#include <cstdio>
#include <tinyxml2.h>

namespace orle
{

void SpecializationConstantsToXML(const SpecializationConstants& constants, tinyxml2::XMLElement* element)
{
    for(const SpecializationConstant& constant : constants.constants)
    {
        tinyxml2::XMLElement* child = element->InsertNewChildElement("Constant");
        WriteXMLAttributeUInt64(child, "id", constant.id, XMLDefault::Skip, 0);
        // The variant holds exactly one of bool, int32_t or float, so once the first two checks
        // fail the value is a float.
        if(const bool* flag = std::get_if<bool>(&constant.value))
        {
            child->SetAttribute("type", "bool");
            WriteXMLAttributeBool(child, "value", *flag, XMLDefault::Write, false);
        }
        else if(const int32_t* integer = std::get_if<int32_t>(&constant.value))
        {
            child->SetAttribute("type", "int");
            char text[32];
            // Widened to long long to match %lld; 32 bytes fit any int32_t, e.g. -2147483648 is 11
            // characters.
            std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(*integer));
            child->SetAttribute("value", text);
        }
        else
        {
            child->SetAttribute("type", "float");
            WriteXMLAttributeFloat(child, "value", std::get<float>(constant.value), XMLDefault::Write, 0.0f);
        }
    }
}

} // namespace orle
