#include "Shaders/ShaderBinDirectory.h"

#include "Core/Assert.h"
#include "Core/InputStream.h"
#include "Core/InputStreamFile.h"
#include "Core/Logger.h"
#include "Vulkan/VulkanHpp.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace orle
{

namespace
{

constexpr std::string_view kSpirvEnding = ".spv";

// The files ListModules reports: GLSL of the rasterisation and compute stages, and SPIR-V of any stage.
constexpr std::string_view kListedExtensions = "vert;tesc;tese;frag;comp;spv";

// Two times closer than this are the same time: some file systems store modification times in two-second steps.
constexpr int64_t kTimeToleranceMilliseconds = 2000;

struct StageExtension
{
    std::string_view extension;
    vk::ShaderStageFlagBits stage;
};

constexpr StageExtension kStageExtensions[] = {
    {"vert", vk::ShaderStageFlagBits::eVertex},
    {"tesc", vk::ShaderStageFlagBits::eTessellationControl},
    {"tese", vk::ShaderStageFlagBits::eTessellationEvaluation},
    {"frag", vk::ShaderStageFlagBits::eFragment},
    {"comp", vk::ShaderStageFlagBits::eCompute},
    {"rgen", vk::ShaderStageFlagBits::eRaygenKHR},
    {"rahit", vk::ShaderStageFlagBits::eAnyHitKHR},
    {"rchit", vk::ShaderStageFlagBits::eClosestHitKHR},
    {"rmiss", vk::ShaderStageFlagBits::eMissKHR},
    {"rint", vk::ShaderStageFlagBits::eIntersectionKHR},
};

bool AreApart(const DateTime& first, const DateTime& second)
{
    return std::llabs(first.MillisecondsTo(second)) > kTimeToleranceMilliseconds;
}

// The whole stream as SPIR-V words; no value when it is not made of whole words (logged) or ends early.
std::optional<ShaderModuleInfo::Spirv> ReadSpirv(InputStream& stream, std::string_view name)
{
    const uint64_t size = stream.GetSize();
    if(size % sizeof(uint32_t) != 0)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "Failed reading spirv from shader module '", name,
                                  "', we're expecting spirv words.");
        return std::nullopt;
    }
    ShaderModuleInfo::Spirv words(size_t(size / sizeof(uint32_t)));
    if(!words.empty() && !stream.ReadAll(words.data(), size_t(size)))
    {
        return std::nullopt;
    }
    return words;
}

// The whole stream as text, cut before its first zero byte as a C string would be; no value when it ends early. The
// bytes go straight into the result, which needs its own storage anyway.
std::optional<std::string> ReadText(InputStream& stream)
{
    std::string text(size_t(stream.GetSize()), '\0');
    if(!stream.ReadAll(text.data(), text.size()))
    {
        return std::nullopt;
    }
    text.resize(std::strlen(text.c_str()));
    return text;
}

} // namespace

ShaderBinDirectory::ShaderBinDirectory(File folder, String programsFile)
    : m_folder(std::move(folder))
    , m_programsFile(std::move(programsFile))
    , m_programsPath(m_folder.Join(m_programsFile))
{
    Require(m_folder.IsDirectoryPath(), "orle::ShaderBinDirectory: the folder path must end with '/'");
    if(!m_programsPath.Exists())
    {
        Logger::GetInstance().Log(LogLevel::WARN, "Creating ShaderBinDirectory for '", m_programsPath.GetPath(),
                                  "'. It does not exist so no shaders will be available until it's created.");
    }
}

std::optional<uint32_t> ShaderBinDirectory::GetModuleStage(std::string_view name) const
{
    const File path = m_folder.Join(name);
    String extension = path.GetExtension();
    if(extension == "spv")
    {
        // The extension is lower-cased, so the path ends in ".spv" in some letter case; the stage is named by the
        // extension before it.
        extension = File(path.GetPath().substr(0, path.GetPath().size() - kSpirvEnding.size())).GetExtension();
    }
    for(const StageExtension& entry : kStageExtensions)
    {
        if(extension == entry.extension)
        {
            return uint32_t(entry.stage);
        }
    }
    return std::nullopt;
}

std::vector<std::string> ShaderBinDirectory::ListModules() const
{
    std::vector<std::string> names;
    const std::optional<std::vector<File>> files = m_folder.ScanForChildren(kListedExtensions, true);
    if(!files.has_value())
    {
        return names;
    }
    // The scan joins the folder with each child, which collapses parent references, so the prefix to remove is the
    // collapsed folder.
    const String folder = m_folder.CollapseParentReferences().GetPath();
    names.reserve(files->size());
    for(const File& file : *files)
    {
        String name = file.GetPath();
        if(name.EndsWith(kSpirvEnding))
        {
            name = name.UpToLastOccurrenceOf(kSpirvEnding);
        }
        if(name.StartsWith(folder))
        {
            name.erase(0, folder.size());
        }
        names.push_back(std::move(name));
    }
    return names;
}

std::optional<ShaderModuleInfo> ShaderBinDirectory::LoadModule(std::string_view name) const
{
    const std::optional<uint32_t> stage = GetModuleStage(name);
    if(!stage.has_value())
    {
        return std::nullopt;
    }
    File path = m_folder.Join(name);
    if(!path.Exists())
    {
        path = File(path.GetPath() + std::string(kSpirvEnding));
        if(!path.Exists())
        {
            return std::nullopt;
        }
    }
    const std::optional<DateTime> modificationTime = path.GetModificationTime();
    if(!modificationTime.has_value())
    {
        return std::nullopt;
    }
    const std::unique_ptr<InputStream> stream = InputStreamFile::Open(path);
    if(stream == nullptr)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "Failed creating input stream to shader module '", name,
                                  "', will not be able to load.");
        return std::nullopt;
    }

    ShaderModuleInfo module;
    module.name = std::string(name);
    module.stage = *stage;
    module.modificationTime = *modificationTime;
    if(path.GetExtension() == "spv")
    {
        std::optional<ShaderModuleInfo::Spirv> words = ReadSpirv(*stream, name);
        if(!words.has_value())
        {
            return std::nullopt;
        }
        module.source = std::move(*words);
    }
    else
    {
        std::optional<std::string> text = ReadText(*stream);
        if(!text.has_value())
        {
            return std::nullopt;
        }
        module.source = std::move(*text);
    }
    return module;
}

std::optional<bool> ShaderBinDirectory::HasModuleChanged(std::string_view name, const DateTime& since) const
{
    const File path = m_folder.Join(name);
    if(!path.Exists())
    {
        return std::nullopt;
    }
    const std::optional<DateTime> modificationTime = path.GetModificationTime();
    if(!modificationTime.has_value())
    {
        // Only a built-in module carries the zero date; anything else whose file cannot be dated is reloaded rather
        // than left stale.
        return since != DateTime();
    }
    return AreApart(since, *modificationTime);
}

std::vector<std::string> ShaderBinDirectory::ListPrograms() const
{
    const std::lock_guard<std::mutex> lock(m_programsLock);
    RefreshProgramInfos(lock);
    std::vector<std::string> names;
    if(m_programs.has_value())
    {
        names.reserve(m_programs->programs.size());
        for(const auto& [name, program] : m_programs->programs)
        {
            names.push_back(name);
        }
    }
    return names;
}

std::optional<ShaderProgramInfo> ShaderBinDirectory::GetProgramInfo(std::string_view name) const
{
    const std::lock_guard<std::mutex> lock(m_programsLock);
    RefreshProgramInfos(lock);
    if(!m_programs.has_value())
    {
        return std::nullopt;
    }
    const auto found = m_programs->programs.find(name);
    if(found == m_programs->programs.end())
    {
        return std::nullopt;
    }
    return found->second;
}

void ShaderBinDirectory::RefreshProgramInfos(const std::lock_guard<std::mutex>&) const
{
    // Without a cache there is no time to compare with, and the time is not even asked for: while the file is
    // missing every request parses again silently instead of logging the failed time query each time.
    if(m_programs.has_value())
    {
        const std::optional<DateTime> modificationTime = m_programsPath.GetModificationTime();
        const bool isCurrent = modificationTime.has_value() ? !AreApart(m_programs->modificationTime, *modificationTime)
                                                            : m_programs->modificationTime == DateTime();
        if(isCurrent)
        {
            return;
        }
    }
    // A failed parse drops the cache: a broken or deleted file defines no programs until it is readable again.
    m_programs = ParseShaderProgramInfos(m_programsPath);
}

String GetShaderProgramsFile(const File&)
{
    return "ShaderPrograms.xml";
}

} // namespace orle
