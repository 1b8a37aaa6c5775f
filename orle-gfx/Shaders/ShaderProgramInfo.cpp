#include "Shaders/ShaderProgramInfo.h"

#include "Core/XMLHelpers.h"

#include <string_view>

namespace orle
{

namespace
{

// "set" and "binding" read as 0 when they are missing or unreadable, so that a sloppy file still gives a program and
// the descriptor layout, not the parser, reports what is wrong with it.
uint64_t ReadIndex(const tinyxml2::XMLElement* element, const char* name)
{
    uint64_t value = 0;
    if(ReadXMLAttributeUInt64(element, name, value) != tinyxml2::XML_SUCCESS)
    {
        value = 0;
    }
    return value;
}

ShaderProgramInfo::ImmutableSampler XMLToImmutableSampler(const tinyxml2::XMLElement* element)
{
    ShaderProgramInfo::ImmutableSampler sampler;
    sampler.set = ReadIndex(element, "set");
    sampler.binding = ReadIndex(element, "binding");
    // A missing "SamplerState" child (null) gives the default state.
    sampler.samplerState = XMLToSamplerState(element->FirstChildElement("SamplerState"), kDefaultImmutableSamplerState);
    return sampler;
}

} // namespace

ShaderProgramInfo XMLToShaderProgramInfo(const tinyxml2::XMLElement* element, const std::string& defaultName)
{
    ShaderProgramInfo info;
    ReadXMLAttributeId(element, info.name, defaultName);
    for(const tinyxml2::XMLElement* child = element->FirstChildElement(); child != nullptr;
        child = child->NextSiblingElement())
    {
        const std::string_view childName = child->Name();
        if(childName == "Module")
        {
            std::string module;
            ReadXMLAttributeId(child, module, std::string());
            info.modules.push_back(std::move(module));
        }
        else if(childName == "ImmutableSampler")
        {
            info.immutableSamplers.push_back(XMLToImmutableSampler(child));
        }
        else if(childName == "Define")
        {
            std::string define;
            ReadXMLAttributeString(child, "name", define, std::string());
            info.defines.push_back(std::move(define));
        }
    }
    return info;
}

void ReadXMLAttributeId(const tinyxml2::XMLElement* element, std::string& result, const std::string& defaultValue)
{
    ReadXMLAttributeString(element, "id", result, defaultValue);
}

} // namespace orle
