#pragma once

#include "Core/File.h"
#include "Shaders/ShaderBinDirectory.h"
#include "Shaders/ShaderManager.h"

#include <memory>
#include <string>

namespace orle::views_test
{

// Adds a directory bin over the build's copy of the shipped "Resources/Shaders/" folder, as the application adds
// its own; false when the manager refused it.
[[nodiscard]] inline bool AddShippedShaders(ShaderManager& shaders)
{
    const File folder{std::string(VANTREL_SHIPPED_SHADER_FOLDER)};
    return shaders.AddShaderBin(std::make_unique<ShaderBinDirectory>(folder, GetShaderProgramsFile(folder))) != nullptr;
}

} // namespace orle::views_test
