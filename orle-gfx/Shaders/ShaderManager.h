#pragma once

#include "Core/DateTime.h"
#include "Core/ReadWriteLock.h"
#include "Core/RecursiveLock.h"
#include "Core/String.h"
#include "Core/Version.h"
#include "Engine/EngineShaderManager.h"
#include "Engine/GarbageBin.h"
#include "Engine/ResourceHandles.h"
#include "Engine/ResourceTable.h"
#include "Shaders/GLSLCompiler.h"
#include "Shaders/ShaderBin.h"
#include "Shaders/ShaderModuleInfo.h"
#include "Shaders/ShaderProgram.h"
#include "Shaders/ShaderProgramInfo.h"
#include "Vulkan/VulkanShaderModule.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orle
{

class GraphicsEngine;
class ImageManager;
class VulkanDevice;
class VulkanDeviceRequirements;

// The SPIR-V version the shader compiler targets for a device: the highest one its Vulkan API version guarantees
// (1.0 for Vulkan 1.0, 1.3 for 1.1, 1.5 for 1.2), raised to 1.4 when "VK_KHR_spirv_1_4" is among the extensions the
// device was opened with. An API version the table does not know logs a warning and gives 1.5.
[[nodiscard]] Version GetSpirvVersion(const VulkanDevice& device);
// The same for the engine's Vulkan API version given explicitly.
[[nodiscard]] Version GetSpirvVersion(const Version& vulkanVersion, const VulkanDeviceRequirements& requirements);

// The GLSL text with one "#define <define>" line per define, the last define first: in front of the text, or right
// after its "#version" line when it has one (nothing but comments may precede that directive).
[[nodiscard]] std::string InsertDefines(const std::string& text, const std::vector<std::string>& defines);

// The engine's single owner of shader code on the GPU. It keeps the shader sources (bins), compiles modules on
// demand from the GLSL or SPIR-V they supply, links programs from their program definitions, and hands out counted
// handles; drawing code asks for programs by name on every draw, the pass processor and the pipeline manager turn
// handles back into objects. It also recompiles edited sources on the GUI thread's timer (ReloadChangedModules) and
// loads every defined program at start-up (PreloadPrograms).
//
// Owns its bins, the compiler, every module and program (in two id tables, each holding one handle per object) and
// the by-name entries (a second handle of each current object, so a current object's use count is at least 2).
// Points to the device, the engine (whose garbage-bin list it joins when made and leaves when destroyed) and the
// image manager, which all outlive it.
//
// Threads: the GUI thread adds bins, preloads and reloads; the render thread and any drawing thread ask for programs
// and look objects up; handles are copied and released anywhere. The bins lock "ShaderManager::ShaderBins" guards the
// bins and the by-name entries: shared for lookups, exclusive to add a bin and to insert or replace entries. It is
// re-entrant (an exclusive holder may also take it shared, the only shared holder may take it exclusively), which
// preload and reload rely on. Each id table has its own recursive lock; the bins lock is taken before a table lock,
// the two table locks are never held together, and no table lock is held while the bins lock is requested.
// Compilation and linking of a request by name run without the bins lock, so other threads keep looking up.
class ShaderManager final : public EngineShaderManager, public GarbageBin
{
public:
    // Objects in the id tables, superseded ones that no reclaim has freed yet included.
    struct Statistics
    {
        uint64_t loadedModules = 0;
        uint64_t loadedPrograms = 0;

        // "Loaded Modules: <modules>\nLoaded Programs: <programs>".
        [[nodiscard]] String ToString() const;
    };

    // One compiled variant of a module: the defines it was compiled with, its handle, and the time of the source it
    // was compiled from (what the bins are asked whether the source changed since).
    struct ModuleEntry
    {
        DateTime sourceTime;
        ModuleHandle handle;
        std::vector<std::string> defines;
    };

    // The current program of a name, with the definition it was linked from.
    struct ProgramEntry
    {
        ShaderProgramInfo definition;
        ProgramHandle handle;
    };

    // Chooses the SPIR-V target for the device, creates the compiler (logging "GLSL Compiler created for vulkan
    // <api> targetting spirv <spirv>"), sets up glslang's process-wide state once per process and joins the
    // engine's garbage-bin list.
    ShaderManager(VulkanDevice& device, GraphicsEngine& engine, ImageManager& imageManager);
    // Leaves the garbage-bin list, then destroys every program and every module (whatever their use counts), the
    // entries, the bins in the order they were added, and the compiler. No lock may be held.
    ~ShaderManager() override;

    ShaderManager(const ShaderManager&) = delete;
    ShaderManager& operator=(const ShaderManager&) = delete;

    // The engine's factory of the shader manager (EngineComponentFactories::createShaderManager).
    [[nodiscard]] static std::unique_ptr<EngineShaderManager>
    CreateForEngine(VulkanDevice& device, GraphicsEngine& engine, ImageManager& imageManager);

    // Appends the bin, which the manager owns from then on; it is asked before every bin added earlier. Returns the
    // bin, valid as long as the manager; null, with nothing added, for a null bin.
    ShaderBin* AddShaderBin(std::unique_ptr<ShaderBin> bin);

    // The program of that name, loaded and linked on first request; an invalid handle after the reason was logged.
    // Cheap when the program is loaded: one shared lock, one hash and one handle copy.
    [[nodiscard]] ProgramHandle GetProgram(std::string_view name);

    // The module compiled with exactly these defines (same strings in the same order), compiled on first request; an
    // invalid handle after the reason was logged. GLSL gets one "#define <define>" line per define (InsertDefines),
    // the last define first. SPIR-V takes no defines.
    [[nodiscard]] ModuleHandle GetModule(std::string_view name, const std::vector<std::string>& defines);

    // The object of a handle, also of a superseded one; null for an invalid handle or a reclaimed object. It lives at
    // least as long as the caller holds a handle of it.
    [[nodiscard]] const ShaderProgram* FindProgram(const ProgramHandle& handle) const;
    [[nodiscard]] const VulkanShaderModule* FindModule(const ModuleHandle& handle) const;

    // The name of the program whose current handle this is; no value for an invalid handle or a program a reload has
    // superseded.
    [[nodiscard]] std::optional<std::string> GetProgramName(const ProgramHandle& handle) const;

    [[nodiscard]] Statistics GetStatistics() const;
    // Statistics::ToString.
    [[nodiscard]] String GetStatisticsText() override;

    // Loads every program every bin defines (a name defined by two bins twice), logging "Preloading <n> shader
    // programs from <m> ShaderBins." and then "<succeeded> preloads succeeded, <failed> failed." (a warning when
    // something failed). True when everything loaded. GUI thread, at start-up, before any other thread uses the
    // manager: it keeps a shared hold while loading takes the lock exclusively, which only its single reader may.
    [[nodiscard]] bool PreloadPrograms();

    // Recompiles the modules whose sources the bins report as changed (every variant with its own defines) and
    // relinks the programs that use them or whose definitions changed; entries take the new handles, and what fails
    // keeps its old module or program. Logs "Reloaded <k> shader modules." and "Reloaded <p> shader programs." when
    // there was something to do, and nothing otherwise (detection holds the bins lock only shared). A module that
    // fails to compile keeps its old source time, so it is tried again, with its errors, on every call until its
    // source compiles. Ends with a reclaim when it replaced anything, so superseded objects nobody holds do not pile
    // up. GUI thread, twice a second.
    void ReloadChangedModules();

    // Nothing: superseded objects wait for a reclaim.
    void Collect() override;
    // Frees the modules, then the programs, that no handle outside their table refers to (the modules a freed
    // program held wait for the next reclaim).
    void Reclaim() override;

    [[nodiscard]] VulkanDevice& GetDevice() const { return *m_device; }
    [[nodiscard]] ImageManager& GetImageManager() const { return *m_imageManager; }
    [[nodiscard]] const GLSLCompiler& GetCompiler() const { return m_compiler; }

private:
    // Lets the by-name maps be searched with a string_view.
    struct NameHash
    {
        using is_transparent = void;
        [[nodiscard]] size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };
    template <typename Value>
    using NameMap = std::unordered_map<std::string, Value, NameHash, std::equal_to<>>;

    struct LoadedProgram
    {
        ShaderProgramInfo definition;
        ProgramHandle handle;
    };

    // The definition from the last added bin that has one.
    [[nodiscard]] std::optional<ShaderProgramInfo> FindProgramInfo(std::string_view name) const;
    // The source from the last added bin that has one.
    [[nodiscard]] std::optional<ShaderModuleInfo> FindModuleInfo(std::string_view name) const;
    // The first answer of the bins, the last added first; false when no bin knows the module.
    [[nodiscard]] bool HasModuleChanged(std::string_view name, const DateTime& since) const;
    // The entry of the name compiled with exactly these defines. The caller holds the bins lock.
    [[nodiscard]] ModuleEntry* FindModuleEntry(std::string_view name, const std::vector<std::string>& defines);
    // Whether the program uses a changed module or a bin now defines it differently.
    [[nodiscard]] bool ProgramNeedsRelink(const ProgramEntry& entry,
                                          const std::vector<std::string>& changedModules) const;

    // Links a program from its current definition, entering it into the program table; no value after logging.
    [[nodiscard]] std::optional<LoadedProgram> LoadProgram(std::string_view name);
    // Compiles a module from its current source, entering it into the module table; no value after logging.
    [[nodiscard]] std::optional<ModuleEntry> LoadModule(std::string_view name, const std::vector<std::string>& defines);
    [[nodiscard]] ModuleHandle CompileModule(uint32_t stage, std::string text);
    [[nodiscard]] ModuleHandle CreateModule(uint32_t stage, std::span<const uint32_t> words);
    // Takes an object that lost a race to be entered out of its table again and destroys it.
    void DestroyModule(const ModuleHandle& handle);
    void DestroyProgram(const ProgramHandle& handle);

    VulkanDevice* m_device;       // not owned
    GraphicsEngine* m_engine;     // not owned
    ImageManager* m_imageManager; // not owned
    GLSLCompiler m_compiler;
    mutable ReadWriteLock m_binsLock{"ShaderManager::ShaderBins"};
    // Guarded by m_binsLock, as are the two maps.
    std::vector<std::unique_ptr<ShaderBin>> m_bins;
    NameMap<std::vector<ModuleEntry>> m_modulesByName;
    NameMap<ProgramEntry> m_programsByName;
    mutable RecursiveLock m_moduleTableLock{"ShaderManager::ModuleTable"};
    ResourceTable<ModuleHandle, VulkanShaderModule> m_moduleTable; // guarded by m_moduleTableLock
    mutable RecursiveLock m_programTableLock{"ShaderManager::ProgramTable"};
    ResourceTable<ProgramHandle, ShaderProgram> m_programTable; // guarded by m_programTableLock
};

} // namespace orle
