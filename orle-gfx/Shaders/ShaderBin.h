#pragma once

#include "Core/DateTime.h"
#include "Shaders/ShaderModuleInfo.h"
#include "Shaders/ShaderProgramInfo.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orle
{

// A source of shader modules (GLSL text or SPIR-V words for one stage) and program definitions, found by name. The
// shader manager owns its bins from the moment they are added and asks the one added last first, so a folder of
// shader files overrides built-in modules and programs of the same name. Bins never compile anything; they only
// deliver sources and definitions.
//
// Names are compared exactly (case-sensitive) and every result is a copy: the bin keeps its own data. The manager
// calls its bins while holding its bins lock, exclusively or shared, so two threads may call one bin at once; every
// implementation must allow that for all five operations.
class ShaderBin
{
public:
    ShaderBin() = default;
    virtual ~ShaderBin() = default;
    ShaderBin(const ShaderBin&) = delete;
    ShaderBin& operator=(const ShaderBin&) = delete;

    // Names of the modules this bin can load. The shader manager does not need it; tools and tests do.
    [[nodiscard]] virtual std::vector<std::string> ListModules() const = 0;

    // The module's source, or no value when the bin has no such module or cannot read it.
    [[nodiscard]] virtual std::optional<ShaderModuleInfo> LoadModule(std::string_view name) const = 0;

    // Whether the module's source changed after since (the time the module was loaded with): true or false when this
    // bin answers for the name, no value when it cannot, in which case the caller asks the next bin.
    [[nodiscard]] virtual std::optional<bool> HasModuleChanged(std::string_view name, const DateTime& since) const = 0;

    // Names of the programs this bin defines, in no particular order.
    [[nodiscard]] virtual std::vector<std::string> ListPrograms() const = 0;

    // The program's definition, or no value when this bin does not define it.
    [[nodiscard]] virtual std::optional<ShaderProgramInfo> GetProgramInfo(std::string_view name) const = 0;
};

} // namespace orle
