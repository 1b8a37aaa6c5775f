/*
 * Turns named shader sources from the bins into Vulkan modules and linked programs, and keeps them
 * reachable by name. GetProgram and GetModule look up the by-name entry under a shared bins lock.
 * On a miss they load without that lock, through LoadProgram, GetModule, LoadModule and
 * CompileModule, then enter the result under the exclusive lock and destroy their own object if
 * another thread got there first. Objects live in two id tables, each under its own recursive
 * lock, and Reclaim frees what only the table still refers to. ReloadChangedModules compares
 * source times, recompiles every variant of a changed name, relinks the affected programs and then
 * reclaims.
 */
#include "Shaders/ShaderManager.h"

#include "Core/LogScope.h"
#include "Core/Logger.h"
#include "Core/ToString.h"
#include "Engine/GraphicsEngine.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanDeviceRequirements.h"
#include "Vulkan/VulkanVersion.h"

#include <algorithm>
#include <utility>

namespace orle
{
namespace
{

// These are the SPIR-V targets GetSpirvVersion chooses from. IsBelow compares only their major and
// minor fields.
constexpr Version kSpirv10{1, 0, 0, Version::RELEASE};
constexpr Version kSpirv13{1, 3, 0, Version::RELEASE};
constexpr Version kSpirv14{1, 4, 0, Version::RELEASE};
constexpr Version kSpirv15{1, 5, 0, Version::RELEASE};

// Orders by major version, then minor. The other fields are ignored, so two versions with equal
// major and minor count as equal.
[[nodiscard]] bool IsBelow(const Version& version, const Version& other)
{
    return version.major != other.major ? version.major < other.major : version.minor < other.minor;
}

// The id tables call these factories with a new id to build the handle that Insert returns.
ModuleHandle MakeModuleHandle(uint64_t id)
{
    return ModuleHandle(id);
}

ProgramHandle MakeProgramHandle(uint64_t id)
{
    return ProgramHandle(id);
}

// The offset of the line after the text's "#version" line, or 0 when it has none: GLSL allows nothing but comments
// and blank lines in front of that directive, so the defines go after it.
[[nodiscard]] size_t FindDefinesOffset(const std::string& text)
{
    // Example: for "#version 450\nvoid main(){}", the first line starts with '#' followed by
    // "version", so the result is 13, the offset just past that line's newline.
    size_t lineStart = 0;
    while(lineStart < text.size())
    {
        const size_t lineEnd = text.find('\n', lineStart);
        // A last line without a newline ends at the text's size, so next never runs past the end.
        const size_t next = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
        // A blank tail makes find_first_not_of return npos, and npos is never below next, so that
        // case falls through to the next line.
        size_t at = text.find_first_not_of(" \t", lineStart);
        if(at < next && text[at] == '#')
        {
            at = text.find_first_not_of(" \t", at + 1);
            // Spaces are already skipped after the '#', so "# version" also matches. compare
            // counts fewer characters at the end of the text, so a line ending in "#vers" does not
            // match.
            if(at < next && text.compare(at, 7, "version") == 0)
            {
                return next;
            }
        }
        lineStart = next;
    }
    // With no #version directive, the defines go in front of the whole text.
    return 0;
}

} // namespace

std::string InsertDefines(const std::string& text, const std::vector<std::string>& defines)
{
    std::string lines;
    // Walked backwards, so the last define comes first: the defines {"A","B"} give "#define
    // B\n#define A\n".
    for(auto define = defines.rbegin(); define != defines.rend(); ++define)
    {
        lines += "#define " + *define + "\n";
    }
    std::string result = text;
    const size_t offset = FindDefinesOffset(text);
    // Example: for the text "#version 450" with no newline, the offset is 12, which equals the
    // size. A newline is put before the defines so that the first define does not land on the
    // #version line.
    if(offset == text.size() && offset != 0 && text.back() != '\n')
    {
        lines.insert(0, "\n");
    }
    result.insert(offset, lines);
    return result;
}

namespace
{

} // namespace

Version GetSpirvVersion(const VulkanDevice& device)
{
    // Passes the engine's VulkanApiVersion constant, not a version queried from the device,
    // together with the extensions the device was opened with.
    return GetSpirvVersion(VulkanApiVersion, device.GetRequirements());
}

Version GetSpirvVersion(const Version& vulkanVersion, const VulkanDeviceRequirements& requirements)
{
    // Vulkan 1.2 keeps this starting value, because the last branch only logs a warning for
    // versions it does not name.
    Version spirv = kSpirv15;
    if(vulkanVersion.major == 1 && vulkanVersion.minor == 0)
    {
        spirv = kSpirv10;
    }
    else if(vulkanVersion.major == 1 && vulkanVersion.minor == 1)
    {
        spirv = kSpirv13;
    }
    else if(vulkanVersion.major != 1 || vulkanVersion.minor != 2)
    {
        Logger::GetInstance().Log(LogLevel::WARN, "Unhandled vulkan version ", vulkanVersion.ToString(),
                                  " encountered, dont know which spirv version it supports.");
    }
    // The extension lets a Vulkan 1.1 device (or a 1.0 one) take SPIR-V 1.4.
    if(IsBelow(spirv, kSpirv14) && requirements.IsExtensionEnabled("VK_KHR_spirv_1_4"))
    {
        // This only ever raises the target: a 1.5 target stays 1.5 even with the extension,
        // because IsBelow is false for it.
        spirv = kSpirv14;
    }
    return spirv;
}

String ShaderManager::Statistics::ToString() const
{
    String text("Loaded Modules: ");
    text += orle::ToString(loadedModules);
    text += "\nLoaded Programs: ";
    text += orle::ToString(loadedPrograms);
    return text;
}

ShaderManager::ShaderManager(VulkanDevice& device, GraphicsEngine& engine, ImageManager& imageManager)
    : m_device(&device)
    , m_engine(&engine)
    , m_imageManager(&imageManager)
    , m_compiler(Logger::GetInstance(), VulkanApiVersion, GetSpirvVersion(device))
{
    // The versions logged are read back from the compiler, so the message shows what it was
    // actually configured with.
    Logger::GetInstance().Log(LogLevel::INFO, "GLSL Compiler created for vulkan ",
                              m_compiler.GetVulkanVersion().ToString(), " targetting spirv ",
                              m_compiler.GetSpirvVersion().ToString());
    // Process setup runs before the next line joins the engine's garbage-bin list; from then on
    // the engine may call Collect and Reclaim on this manager.
    GLSLCompiler::InitializeProcessOnce();
    (void)m_engine->RegisterGarbageBin(*this);
}

ShaderManager::~ShaderManager()
{
    // Leaving the list first stops the engine from calling Reclaim while the tables are being torn
    // down.
    m_engine->GetGarbageBins().Unregister(*this);
    // Programs first: they hold handles of the modules.
    m_programTable.Clear();
    m_moduleTable.Clear();
    m_programsByName.clear();
    m_modulesByName.clear();
    // Resetting in a loop fixes the destruction order to the order of addition. The standard
    // leaves the order in which vector::clear destroys its elements unspecified.
    for(std::unique_ptr<ShaderBin>& bin : m_bins)
    {
        bin.reset();
    }
    m_bins.clear();
}

std::unique_ptr<EngineShaderManager> ShaderManager::CreateForEngine(VulkanDevice& device, GraphicsEngine& engine,
                                                                    ImageManager& imageManager)
{
    return std::make_unique<ShaderManager>(device, engine, imageManager);
}

ShaderBin* ShaderManager::AddShaderBin(std::unique_ptr<ShaderBin> bin)
{
    // A null bin never enters m_bins, so the loops over the bins need no null test.
    if(!bin)
    {
        return nullptr;
    }
    // Exclusive, because appending may reallocate m_bins while a reader is walking it.
    ScopedExclusiveLock lock(&m_binsLock);
    m_bins.push_back(std::move(bin));
    // The returned pointer stays valid across later additions, because a reallocation moves only
    // the unique_ptr and never the bin.
    return m_bins.back().get();
}

ProgramHandle ShaderManager::GetProgram(std::string_view name)
{
    {
        // The block scope releases the shared lock before loading, since loading takes the locks
        // it needs itself and may spend a long time compiling.
        ScopedSharedLock lock(&m_binsLock);
        const auto found = m_programsByName.find(name);
        if(found != m_programsByName.end())
        {
            return found->second.handle;
        }
    }

    // Runs unlocked, so two threads asking for the same new name may both link it. The recheck
    // below keeps only one of the results.
    std::optional<LoadedProgram> loaded = LoadProgram(name);
    if(!loaded)
    {
        return ProgramHandle();
    }

    // Looked up again under the exclusive lock, because the name may have been entered after the
    // shared lock was released.
    ScopedExclusiveLock lock(&m_binsLock);
    const auto found = m_programsByName.find(name);
    if(found != m_programsByName.end())
    {
        // Another thread linked the same program meanwhile; its program is the one everybody gets.
        DestroyProgram(loaded->handle);
        return found->second.handle;
    }
    // The handle is copied before the next line moves it into the entry.
    ProgramHandle handle = loaded->handle;
    m_programsByName.emplace(std::string(name), ProgramEntry{std::move(loaded->definition), std::move(loaded->handle)});
    return handle;
}

ModuleHandle ShaderManager::GetModule(std::string_view name, const std::vector<std::string>& defines)
{
    {
        ScopedSharedLock lock(&m_binsLock);
        // Follows the same pattern as GetProgram: a shared lookup of the exact variant, an
        // unlocked compile on a miss, and an exclusive recheck before storing.
        if(const ModuleEntry* entry = FindModuleEntry(name, defines))
        {
            return entry->handle;
        }
    }

    std::optional<ModuleEntry> loaded = LoadModule(name, defines);
    if(!loaded)
    {
        return ModuleHandle();
    }

    ScopedExclusiveLock lock(&m_binsLock);
    if(const ModuleEntry* entry = FindModuleEntry(name, defines))
    {
        // Another thread compiled the same variant meanwhile.
        DestroyModule(loaded->handle);
        return entry->handle;
    }
    ModuleHandle handle = loaded->handle;
    // A name's list is created with its first variant, and later variants are appended to it. The
    // recheck above ensures that no two entries of one name share a define list.
    auto found = m_modulesByName.find(name);
    if(found == m_modulesByName.end())
    {
        found = m_modulesByName.emplace(std::string(name), std::vector<ModuleEntry>()).first;
    }
    found->second.push_back(std::move(*loaded));
    return handle;
}

const ShaderProgram* ShaderManager::FindProgram(const ProgramHandle& handle) const
{
    ScopedRecursiveLock lock(&m_programTableLock);
    return m_programTable.Find(handle.GetID());
}

const VulkanShaderModule* ShaderManager::FindModule(const ModuleHandle& handle) const
{
    ScopedRecursiveLock lock(&m_moduleTableLock);
    return m_moduleTable.Find(handle.GetID());
}

std::optional<std::string> ShaderManager::GetProgramName(const ProgramHandle& handle) const
{
    // An invalid handle returns early without taking the bins lock.
    if(!handle.IsValid())
    {
        return std::nullopt;
    }
    ScopedSharedLock lock(&m_binsLock);
    // Takes time linear in the number of loaded programs, because the map is keyed by name and has
    // no index by handle id.
    for(const auto& [name, entry] : m_programsByName)
    {
        if(entry.handle.GetID() == handle.GetID())
        {
            return name;
        }
    }
    return std::nullopt;
}

ShaderManager::Statistics ShaderManager::GetStatistics() const
{
    // The two counts are read under separate locks, one after the other, since the table locks are
    // never held together. The counts can therefore come from slightly different moments.
    Statistics statistics;
    {
        ScopedRecursiveLock lock(&m_moduleTableLock);
        statistics.loadedModules = m_moduleTable.GetCount();
    }
    ScopedRecursiveLock lock(&m_programTableLock);
    statistics.loadedPrograms = m_programTable.GetCount();
    return statistics;
}

String ShaderManager::GetStatisticsText()
{
    return GetStatistics().ToString();
}

bool ShaderManager::PreloadPrograms()
{
    Logger& logger = Logger::GetInstance();
    // The shared hold spans the whole loop, so no bin can be added while the names are being
    // loaded.
    ScopedSharedLock lock(&m_binsLock);
    std::vector<std::string> names;
    for(const std::unique_ptr<ShaderBin>& bin : m_bins)
    {
        std::vector<std::string> binNames = bin->ListPrograms();
        // Names are appended without removing duplicates. A repeated name costs only a map hit in
        // GetProgram, but it counts twice in the totals.
        names.insert(names.end(), std::make_move_iterator(binNames.begin()), std::make_move_iterator(binNames.end()));
    }

    LogScope section(logger, LogLevel::INFO, "Preloading ", uint64_t(names.size()), " shader programs from ",
                     uint64_t(m_bins.size()), " ShaderBins.");
    uint64_t failed = 0;
    for(const std::string& name : names)
    {
        // LoadProgram has already logged the reason for each failure, so only the count is kept
        // here.
        if(!GetProgram(name).IsValid())
        {
            ++failed;
        }
    }
    // Example: with 12 names and 1 failure, this logs a warning "11 preloads succeeded, 1 failed."
    // and the method returns false.
    section.EndWithMessage(failed != 0 ? LogLevel::WARN : LogLevel::INFO, uint64_t(names.size()) - failed,
                           " preloads succeeded, ", failed, " failed.");
    return failed == 0;
}

void ShaderManager::ReloadChangedModules()
{
    Logger& logger = Logger::GetInstance();
    std::vector<std::string> changedModules;
    std::vector<std::string> programsToRelink;
    bool replaced = false;
    {
        // Detection uses only a shared hold, so lookups from drawing threads continue while the
        // bins are asked about source times.
        ScopedSharedLock lock(&m_binsLock);
        for(const auto& [name, entries] : m_modulesByName)
        {
            // One changed variant is enough: every variant of the name is recompiled.
            const bool changed = std::any_of(entries.begin(), entries.end(),
                                             [this, &name](const ModuleEntry& entry)
                                             { return HasModuleChanged(name, entry.sourceTime); });
            if(changed)
            {
                changedModules.push_back(name);
            }
        }
        // Programs are checked only after the changed list is complete, so a program that uses any
        // changed module is caught.
        for(const auto& [name, entry] : m_programsByName)
        {
            if(ProgramNeedsRelink(entry, changedModules))
            {
                programsToRelink.push_back(name);
            }
        }
    }

    // Recompiling happens under the exclusive hold, so no lookup can see an entry while its handle
    // is being swapped.
    if(!changedModules.empty())
    {
        ScopedExclusiveLock lock(&m_binsLock);
        for(const std::string& name : changedModules)
        {
            // find cannot miss here: the name came from this map, and entries leave the map only
            // in the destructor.
            for(ModuleEntry& entry : m_modulesByName.find(name)->second)
            {
                // Each variant is compiled again with its own defines, taken from its stored
                // entry.
                std::optional<ModuleEntry> loaded = LoadModule(name, entry.defines);
                if(!loaded)
                {
                    // The old module and its time stay, so the next call tries again.
                    logger.Log(LogLevel::ERRR, "Failed reloading shader module '", name,
                               "', see error messages above.");
                    continue;
                }
                entry.sourceTime = loaded->sourceTime;
                // Assigning releases the entry's old handle. The old module stays in the table
                // until a reclaim finds no other reference to it.
                entry.handle = std::move(loaded->handle);
                replaced = true;
            }
        }
        // Counts changed names, failed ones included, not variants: one name with three variants
        // that all recompiled logs 1.
        logger.Log(LogLevel::INFO, "Reloaded ", uint64_t(changedModules.size()), " shader modules.");
    }

    if(!programsToRelink.empty())
    {
        // Programs are relinked only after all modules have been recompiled, so the GetModule
        // calls inside LoadProgram find the new variant handles.
        ScopedExclusiveLock lock(&m_binsLock);
        for(const std::string& name : programsToRelink)
        {
            std::optional<LoadedProgram> loaded = LoadProgram(name);
            if(!loaded)
            {
                logger.Log(LogLevel::ERRR, "Failed reloading shader program '", name, "', see error messages above.");
                continue;
            }
            // Cannot miss, for the same reason as the module entries: program entries are removed
            // only in the destructor.
            ProgramEntry& entry = m_programsByName.find(name)->second;
            entry.definition = std::move(loaded->definition);
            entry.handle = std::move(loaded->handle);
            replaced = true;
        }
        // Like the module count, this includes the programs that failed to relink.
        logger.Log(LogLevel::INFO, "Reloaded ", uint64_t(programsToRelink.size()), " shader programs.");
    }

    // The engine reclaims only when an allocation fails, and a file saved with an error relinks its programs twice a
    // second until it is fixed: without this, every superseded object would stay until the manager goes. Whatever
    // somebody still holds (a pipeline, a frame in flight) stays until a later reclaim.
    if(replaced)
    {
        Reclaim();
    }
}

void ShaderManager::Collect() {}

void ShaderManager::Reclaim()
{
    // The objects are handed over and dropped at once, destroying them under their table's lock.
    {
        ScopedRecursiveLock lock(&m_moduleTableLock);
        m_moduleTable.CollectUnreferenced([](std::unique_ptr<VulkanShaderModule>) {});
    }
    ScopedRecursiveLock lock(&m_programTableLock);
    // Taken only after the module lock has been released, which keeps the two table locks apart.
    m_programTable.CollectUnreferenced([](std::unique_ptr<ShaderProgram>) {});
}

std::optional<ShaderProgramInfo> ShaderManager::FindProgramInfo(std::string_view name) const
{
    ScopedSharedLock lock(&m_binsLock);
    // Walked from the back, so a later bin overrides an earlier one. For example, with bins
    // [embedded, folder] that both define ORLE_FXAA, the folder's definition wins.
    for(auto bin = m_bins.rbegin(); bin != m_bins.rend(); ++bin)
    {
        if(std::optional<ShaderProgramInfo> definition = (*bin)->GetProgramInfo(name))
        {
            return definition;
        }
    }
    return std::nullopt;
}

std::optional<ShaderModuleInfo> ShaderManager::FindModuleInfo(std::string_view name) const
{
    ScopedSharedLock lock(&m_binsLock);
    for(auto bin = m_bins.rbegin(); bin != m_bins.rend(); ++bin)
    {
        if(std::optional<ShaderModuleInfo> source = (*bin)->LoadModule(name))
        {
            return source;
        }
    }
    return std::nullopt;
}

bool ShaderManager::HasModuleChanged(std::string_view name, const DateTime& since) const
{
    ScopedSharedLock lock(&m_binsLock);
    for(auto bin = m_bins.rbegin(); bin != m_bins.rend(); ++bin)
    {
        // A bin that does not know the name gives no value and the search continues. The first bin
        // that knows the name decides, even when its answer is false.
        if(const std::optional<bool> changed = (*bin)->HasModuleChanged(name, since))
        {
            return *changed;
        }
    }
    return false;
}

ShaderManager::ModuleEntry* ShaderManager::FindModuleEntry(std::string_view name,
                                                           const std::vector<std::string>& defines)
{
    // A heterogeneous lookup with the string_view, through NameHash and std::equal_to<>, so no
    // std::string is built.
    const auto found = m_modulesByName.find(name);
    if(found == m_modulesByName.end())
    {
        return nullptr;
    }
    for(ModuleEntry& entry : found->second)
    {
        // Vectors compare element by element, so {"A","B"} and {"B","A"} are different variants.
        if(entry.defines == defines)
        {
            return &entry;
        }
    }
    return nullptr;
}

bool ShaderManager::ProgramNeedsRelink(const ProgramEntry& entry, const std::vector<std::string>& changedModules) const
{
    ScopedSharedLock lock(&m_binsLock);
    for(const std::string& module : entry.definition.modules)
    {
        // A linear search for each module, over a list that holds only the names changed in this
        // call.
        if(std::find(changedModules.begin(), changedModules.end(), module) != changedModules.end())
        {
            return true;
        }
    }
    // A program no bin defines any more keeps what it has.
    const std::optional<ShaderProgramInfo> current = FindProgramInfo(entry.definition.name);
    // The whole definition is compared, so a changed define list or module order in a bin also
    // triggers a relink.
    return current.has_value() && !(*current == entry.definition);
}

std::optional<ShaderManager::LoadedProgram> ShaderManager::LoadProgram(std::string_view name)
{
    Logger& logger = Logger::GetInstance();
    // The definition is read with the current bin order, so a bin added later takes effect from
    // the next load.
    std::optional<ShaderProgramInfo> definition = FindProgramInfo(name);
    if(!definition)
    {
        logger.Log(LogLevel::ERRR, "Cannot load shader progam '", name, "', it was not found in any bin.");
        return std::nullopt;
    }

    std::vector<ShaderProgram::ModuleReference> modules;
    modules.reserve(definition->modules.size());
    for(const std::string& moduleName : definition->modules)
    {
        // Every module of the program is compiled with the program's own define list, the same
        // list for each stage.
        ModuleHandle handle = GetModule(moduleName, definition->defines);
        if(!handle.IsValid())
        {
            logger.Log(LogLevel::ERRR, "Failed loading module for shader program '", name,
                       "', see error messages above.");
            // Handles gathered so far are released when the vector goes out of scope. Their
            // modules keep their by-name entries and can be reused.
            return std::nullopt;
        }
        modules.push_back({moduleName, std::move(handle)});
    }

    ProgramHandle handle;
    // A definition with no modules is never linked, and it ends in the failure below.
    if(!modules.empty())
    {
        std::unique_ptr<ShaderProgram> program =
            ShaderProgram::Create(*m_device, *this, modules, definition->immutableSamplers);
        if(program)
        {
            ScopedRecursiveLock lock(&m_programTableLock);
            handle = m_programTable.Insert(std::move(program), &MakeProgramHandle);
        }
    }
    if(!handle.IsValid())
    {
        logger.Log(LogLevel::ERRR, "Failed linking shader program '", name, "', see error messages above.");
        return std::nullopt;
    }
    // The definition is kept together with the handle so that the entry records what was linked,
    // which ProgramNeedsRelink compares later.
    return LoadedProgram{std::move(*definition), std::move(handle)};
}

std::optional<ShaderManager::ModuleEntry> ShaderManager::LoadModule(std::string_view name,
                                                                    const std::vector<std::string>& defines)
{
    Logger& logger = Logger::GetInstance();
    std::optional<ShaderModuleInfo> source = FindModuleInfo(name);
    if(!source)
    {
        logger.Log(LogLevel::ERRR, "Cannot load shader module '", name, "', it was not found in any bin.");
        return std::nullopt;
    }

    ModuleHandle handle;
    // A GLSL source gets the defines and is compiled; any other source is used as SPIR-V words,
    // unchanged.
    if(const std::string* glsl = source->GetGlsl())
    {
        handle = CompileModule(source->stage, InsertDefines(*glsl, defines));
    }
    else
    {
        // SPIR-V combined with defines is refused rather than loaded without them, so a variant
        // never silently ignores its defines.
        if(!defines.empty())
        {
            logger.Log(LogLevel::ERRR, "Cannot load shader module '", name,
                       "', cannot use defines in combination with spir-v source.");
            return std::nullopt;
        }
        handle = CreateModule(source->stage, *source->GetSpirv());
    }
    if(!handle.IsValid())
    {
        logger.Log(LogLevel::ERRR, "Failed loading shader module '", name, "', see compilation error messages above.");
        return std::nullopt;
    }
    // The bin's modification time is stored so that the next reload asks whether the source
    // changed since this compile.
    return ModuleEntry{source->modificationTime, std::move(handle), defines};
}

ModuleHandle ShaderManager::CompileModule(uint32_t stage, std::string text)
{
    const GLSLCompiler::Result result = m_compiler.Compile(stage, std::move(text));
    // Empty words mean failure. Each of the two logs is printed only when it is not empty, one
    // line at a time inside a titled scope.
    if(!result.words.empty())
    {
        return CreateModule(stage, result.words);
    }
    Logger& logger = Logger::GetInstance();
    const auto logSection = [&logger](const char* title, const String& log)
    {
        if(log.empty())
        {
            return;
        }
        LogScope section(logger, LogLevel::ERRR, title);
        for(const String& line : log.Split("\n"))
        {
            logger.Log(LogLevel::ERRR, line);
        }
    };
    logSection("Glsl shader compilation failed:", result.compileLog);
    logSection("Glsl shader linking failed:", result.linkLog);
    return ModuleHandle();
}

ModuleHandle ShaderManager::CreateModule(uint32_t stage, std::span<const uint32_t> words)
{
    std::unique_ptr<VulkanShaderModule> module =
        VulkanShaderModule::Create(*m_device, VkShaderStageFlagBits(stage), words);
    if(!module)
    {
        return ModuleHandle();
    }
    ScopedRecursiveLock lock(&m_moduleTableLock);
    return m_moduleTable.Insert(std::move(module), &MakeModuleHandle);
}

void ShaderManager::DestroyModule(const ModuleHandle& handle)
{
    ScopedRecursiveLock lock(&m_moduleTableLock);
    (void)m_moduleTable.Remove(handle.GetID());
}

void ShaderManager::DestroyProgram(const ProgramHandle& handle)
{
    ScopedRecursiveLock lock(&m_programTableLock);
    (void)m_programTable.Remove(handle.GetID());
}

} // namespace orle
