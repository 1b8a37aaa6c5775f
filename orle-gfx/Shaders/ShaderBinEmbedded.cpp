/*
 * Keeps shader modules and programs in two vectors, in the order they were added, and answers the
 * ShaderBin queries by a linear search on the name. Each Add method looks up the name before
 * storing anything, so a list never holds a name twice and every search finds at most one match.
 * Lookups return copies of the stored info. The pointers from FindModule and FindProgram are used
 * only inside this class, because a later push_back may reallocate the vector they point into.
 */
#include "Shaders/ShaderBinEmbedded.h"

#include <algorithm>
#include <utility>

namespace orle
{

bool ShaderBinEmbedded::AddModule(std::string name, uint32_t stage, ShaderModuleInfo::Source source)
{
    // The search runs before the arguments are moved, so a refused call leaves the vector and the
    // caller's strings untouched.
    if(FindModule(name) != nullptr)
    {
        return false;
    }
    // The default DateTime is the zero date built-in modules carry.
    m_modules.push_back(ShaderModuleInfo{std::move(name), stage, std::move(source), DateTime()});
    return true;
}

bool ShaderBinEmbedded::AddProgram(std::string name, std::vector<std::string> modules)
{
    if(FindProgram(name) != nullptr)
    {
        return false;
    }
    // Built field by field, so every other member of ShaderProgramInfo keeps its default value.
    ShaderProgramInfo program;
    program.name = std::move(name);
    program.modules = std::move(modules);
    m_programs.push_back(std::move(program));
    return true;
}

std::vector<std::string> ShaderBinEmbedded::ListModules() const
{
    std::vector<std::string> names;
    names.reserve(m_modules.size());
    for(const ShaderModuleInfo& module : m_modules)
    {
        names.push_back(module.name);
    }
    return names;
}

std::optional<ShaderModuleInfo> ShaderBinEmbedded::LoadModule(std::string_view name) const
{
    const ShaderModuleInfo* module = FindModule(name);
    if(module == nullptr)
    {
        return std::nullopt;
    }
    return *module;
}

// The time argument is unused. A found name always gives false, and any other name gives no value,
// which lets a caller move on to the next bin.
std::optional<bool> ShaderBinEmbedded::HasModuleChanged(std::string_view name, const DateTime&) const
{
    if(FindModule(name) == nullptr)
    {
        return std::nullopt;
    }
    return false;
}

std::vector<std::string> ShaderBinEmbedded::ListPrograms() const
{
    std::vector<std::string> names;
    names.reserve(m_programs.size());
    for(const ShaderProgramInfo& program : m_programs)
    {
        names.push_back(program.name);
    }
    return names;
}

std::optional<ShaderProgramInfo> ShaderBinEmbedded::GetProgramInfo(std::string_view name) const
{
    const ShaderProgramInfo* program = FindProgram(name);
    if(program == nullptr)
    {
        return std::nullopt;
    }
    return *program;
}

const ShaderModuleInfo* ShaderBinEmbedded::FindModule(std::string_view name) const
{
    // The lambda captures the view by value, and comparing a std::string with a string_view builds
    // no temporary string.
    const auto found = std::find_if(m_modules.begin(), m_modules.end(),
                                    [name](const ShaderModuleInfo& module) { return module.name == name; });
    // &*found turns the iterator into a pointer into the vector, which stays valid only until the
    // next addition.
    return found != m_modules.end() ? &*found : nullptr;
}

const ShaderProgramInfo* ShaderBinEmbedded::FindProgram(std::string_view name) const
{
    const auto found = std::find_if(m_programs.begin(), m_programs.end(),
                                    [name](const ShaderProgramInfo& program) { return program.name == name; });
    return found != m_programs.end() ? &*found : nullptr;
}

} // namespace orle
