#pragma once

#include "Shaders/ShaderBin.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orle
{

// A shader bin whose modules and programs are held in memory: the sources compiled into the viewer (the built-in 2D
// shaders fill a subclass in its constructor). Built-in sources never change, so every module carries the zero date
// and HasModuleChanged answers false for each of them.
//
// Owns its modules and program definitions, in order of addition, each name once per list. It is filled before it
// is handed to the shader manager and never changes afterwards; from then on it is only read, so any number of
// threads may call its ShaderBin operations at once without a lock.
class ShaderBinEmbedded : public ShaderBin
{
public:
    ShaderBinEmbedded() = default;

    // Adds a module {name, stage, source, zero date}. False, with nothing added, when a module of that name exists:
    // the first source stays. Only before the bin is shared.
    [[nodiscard]] bool AddModule(std::string name, uint32_t stage, ShaderModuleInfo::Source source);

    // Adds a program linking the modules in the given order, with no immutable samplers and no defines. False, with
    // nothing added, when a program of that name exists. Only before the bin is shared.
    [[nodiscard]] bool AddProgram(std::string name, std::vector<std::string> modules);

    // In order of addition.
    [[nodiscard]] std::vector<std::string> ListModules() const override;
    [[nodiscard]] std::optional<ShaderModuleInfo> LoadModule(std::string_view name) const override;
    // False for a module of this bin whatever the time, no value for any other name.
    [[nodiscard]] std::optional<bool> HasModuleChanged(std::string_view name, const DateTime& since) const override;
    // In order of addition.
    [[nodiscard]] std::vector<std::string> ListPrograms() const override;
    [[nodiscard]] std::optional<ShaderProgramInfo> GetProgramInfo(std::string_view name) const override;

private:
    [[nodiscard]] const ShaderModuleInfo* FindModule(std::string_view name) const;
    [[nodiscard]] const ShaderProgramInfo* FindProgram(std::string_view name) const;

    // A built-in set holds a few dozen entries at most, so a linear search is as fast as a map and keeps the order.
    std::vector<ShaderModuleInfo> m_modules;
    std::vector<ShaderProgramInfo> m_programs;
};

} // namespace orle
