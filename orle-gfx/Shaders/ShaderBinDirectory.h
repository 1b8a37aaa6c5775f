#pragma once

#include "Core/File.h"
#include "Core/String.h"
#include "Shaders/ShaderBin.h"
#include "Shaders/ShaderProgramInfos.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orle
{

// A shader bin over a folder of shader files: GLSL sources named by their stage's extension (".vert", ".tesc",
// ".tese", ".frag", ".comp" and the ray-tracing ones) and SPIR-V files carrying the module's name followed by ".spv"
// ("Timeline/Rows.vert.spv"), anywhere below the folder, plus one program list file in the format of
// ShaderProgramInfos. A module's name is its path relative to the folder with '/' between levels and without
// ".spv"; its stage always comes from the extension of that name.
//
// Owns the folder's path, the list file's name and the parsed program list. Module files are read from disk at
// every load (only on first use and on reload, so nothing is cached); the program list is parsed once and then only
// re-read when the file's time moves by more than two seconds, which also absorbs file systems that store times in
// two-second steps.
//
// Threads: the shader manager holds its bins lock only shared while it looks up or reloads, so two threads may call
// one directory bin at once. Loading modules reads nothing but the constant path; the cached program list is guarded
// by a mutex of its own. That mutex is the innermost lock of the shader system: only the logger's locks are taken
// while it is held, and no log writer calls back into a bin.
class ShaderBinDirectory : public ShaderBin
{
public:
    // folder must be a folder path (ending in '/'); programsFile is relative to it. When the list file does not exist
    // this warns once that no programs will be available until it is created; the bin works either way and looks for
    // the file again at every program request.
    ShaderBinDirectory(File folder, String programsFile);

    // The stage bit (VkShaderStageFlagBits) that the extension of the module's name stands for, looking through a
    // ".spv" ending: "vert" 1, "tesc" 2, "tese" 4, "frag" 16, "comp" 32, "rgen" 256, "rahit" 512, "rchit" 1024,
    // "rmiss" 2048, "rint" 4096 (any letter case). No value for anything else, "geom" included: the engine has no
    // geometry stage.
    [[nodiscard]] std::optional<uint32_t> GetModuleStage(std::string_view name) const;

    // Every GLSL file of the five rasterisation and compute stages and every ".spv" file below the folder. Ray-tracing
    // sources are therefore listed only as ".spv" files, although they can be loaded by name as text too. Empty when
    // the folder cannot be scanned.
    [[nodiscard]] std::vector<std::string> ListModules() const override;

    // The file named like the module, else the same followed by ".spv"; a ".spv" file gives SPIR-V words, any other
    // file its text up to the first zero byte. No value for an unknown stage, a missing or unreadable file, or a
    // SPIR-V file whose size is not a multiple of four bytes; only the failures to open and the SPIR-V size are
    // logged.
    [[nodiscard]] std::optional<ShaderModuleInfo> LoadModule(std::string_view name) const override;

    // Compares the time of the file named exactly like the module with since: changed when they lie more than two
    // seconds apart. When the file's time cannot be read, changed unless since is the zero date. No value when no
    // such file exists: a module loaded from its ".spv" file is not watched.
    [[nodiscard]] std::optional<bool> HasModuleChanged(std::string_view name, const DateTime& since) const override;

    [[nodiscard]] std::vector<std::string> ListPrograms() const override;
    [[nodiscard]] std::optional<ShaderProgramInfo> GetProgramInfo(std::string_view name) const override;

private:
    // Re-reads the program list unless the cached one is still current. Called with m_programsLock held, which the
    // argument stands for.
    void RefreshProgramInfos(const std::lock_guard<std::mutex>& programsLock) const;

    const File m_folder;
    const String m_programsFile;
    // m_folder joined with m_programsFile; fixed for the bin's life.
    const File m_programsPath;

    // Guards m_programs. Mutable because refreshing the cache on a lookup does not change what the bin serves.
    mutable std::mutex m_programsLock;
    // No value until the list file has been parsed successfully, and again after a failed re-parse.
    mutable std::optional<ShaderProgramInfos> m_programs;
};

// The name of the program list file of a shader folder, to pass to ShaderBinDirectory: always "ShaderPrograms.xml",
// whether or not the folder holds one.
[[nodiscard]] String GetShaderProgramsFile(const File& folder);

} // namespace orle
