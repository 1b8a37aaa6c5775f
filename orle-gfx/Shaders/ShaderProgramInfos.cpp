#include "Shaders/ShaderProgramInfos.h"

#include "Core/InputStream.h"
#include "Core/InputStreamFile.h"
#include "Core/LogScope.h"
#include "Core/Logger.h"
#include "Core/XMLHelpers.h"

#include <memory>
#include <utility>

namespace orle
{

std::optional<ShaderProgramInfos> ParseShaderProgramInfos(const File& path)
{
    // A folder without a program list is normal (it may hold modules only), so a missing file is not worth a line;
    // the directory bin warns once when it is created instead.
    if(!path.Exists())
    {
        return std::nullopt;
    }
    Logger& logger = Logger::GetInstance();
    if(path.GetExtension() != "xml")
    {
        logger.Log(LogLevel::ERRR, "Cannot parse ShaderProgramInfos from '", path.GetPath(), "', unknown extension.");
        return std::nullopt;
    }

    LogScope scope(logger, LogLevel::INFO, "Parsing ShaderProgramInfos from '", path.GetPath(), "'.");
    // The time is taken before the contents are read: a write that lands in between leaves an older time with the
    // newer contents, which only causes one more parse later, never a missed change.
    const std::optional<DateTime> modificationTime = path.GetModificationTime();
    if(!modificationTime.has_value())
    {
        scope.EndWithMessage(LogLevel::ERRR, "Parsing failed, modification time could not be retrieved.");
        return std::nullopt;
    }
    const std::unique_ptr<InputStream> stream = InputStreamFile::Open(path);
    if(stream == nullptr)
    {
        scope.EndWithMessage(LogLevel::ERRR, "Parsing failed, InputStream could not be created.");
        return std::nullopt;
    }

    ShaderProgramInfos result;
    result.path = path;
    result.modificationTime = *modificationTime;
    const std::unique_ptr<tinyxml2::XMLDocument> document = StreamToXML(*stream);
    if(document == nullptr)
    {
        scope.EndWithMessage(LogLevel::ERRR, "Parsing failed, xml parsing failed.");
        return std::nullopt;
    }
    XMLToShaderProgramInfos(*document, result);
    scope.EndWithMessage(LogLevel::INFO, "Parsing completed, found ", result.programs.size(), " shader programs.");
    return result;
}

void XMLToShaderProgramInfos(const tinyxml2::XMLDocument& document, ShaderProgramInfos& result)
{
    const tinyxml2::XMLElement* root = document.FirstChildElement();
    if(root == nullptr)
    {
        return;
    }
    for(const tinyxml2::XMLElement* element = root->FirstChildElement("Program"); element != nullptr;
        element = element->NextSiblingElement("Program"))
    {
        ShaderProgramInfo info = XMLToShaderProgramInfo(element, std::string());
        // Assigning over an existing entry makes the later definition of a name replace the earlier one whole.
        const std::string name = info.name;
        result.programs[name] = std::move(info);
    }
}

} // namespace orle
