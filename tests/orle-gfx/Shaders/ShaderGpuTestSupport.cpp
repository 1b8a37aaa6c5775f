/*
 * Supports the shader GPU tests with an in-memory shader bin, a few small helpers and the lifetime
 * of the fixture's engine and manager. The bin keeps its modules and programs in two lists. It
 * searches them linearly by name under one mutex, and a repeated Set replaces the entry in place.
 * The suite's engine lives in one static pointer: StartEngine creates it and TearDownTestSuite
 * drops it. Each test's manager is made in SetUp on that engine and reset in TearDown, so bins
 * added through AddMemoryBin belong only to the current test's manager.
 */
#include "ShaderGpuTestSupport.h"

#include "Engine/GraphicsEngine.h"
#include "Vulkan/VulkanDeviceRequirements.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <utility>

namespace orle::shaders_test
{

// Shared by every test of the running suite. It is null before StartEngine runs and after
// TearDownTestSuite.
std::unique_ptr<engine_test::TestEngine> ShaderGpuTest::s_engine;

void MemoryShaderBin::SetModule(const std::string& name, uint32_t stage, ShaderModuleInfo::Source source,
                                const DateTime& time)
{
    std::lock_guard<std::mutex> guard(m_lock);
    ShaderModuleInfo module{name, stage, std::move(source), time};
    // Search by name. A name set twice keeps its first position but takes the newest stage, source
    // and time.
    const auto found = std::find_if(m_modules.begin(), m_modules.end(),
                                    [&name](const ShaderModuleInfo& present) { return present.name == name; });
    if(found != m_modules.end())
    {
        *found = std::move(module);
        return;
    }
    m_modules.push_back(std::move(module));
}

void MemoryShaderBin::SetProgram(const ShaderProgramInfo& program)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Matching is on the name alone, so a second program of that name replaces every field of the
    // first.
    const auto found =
        std::find_if(m_programs.begin(), m_programs.end(),
                     [&program](const ShaderProgramInfo& present) { return present.name == program.name; });
    if(found != m_programs.end())
    {
        *found = program;
        return;
    }
    m_programs.push_back(program);
}

std::vector<std::string> MemoryShaderBin::ListModules() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::string> names;
    for(const ShaderModuleInfo& module : m_modules)
    {
        names.push_back(module.name);
    }
    return names;
}

std::optional<ShaderModuleInfo> MemoryShaderBin::LoadModule(std::string_view name) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    for(const ShaderModuleInfo& module : m_modules)
    {
        if(module.name == name)
        {
            return module;
        }
    }
    return std::nullopt;
}

std::optional<bool> MemoryShaderBin::HasModuleChanged(std::string_view name, const DateTime& since) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    for(const ShaderModuleInfo& module : m_modules)
    {
        if(module.name == name)
        {
            // Any difference in whole milliseconds, in either direction, counts as changed. A
            // module set with time T and asked about since T reports false. An unknown name gives
            // std::nullopt, not false.
            return module.modificationTime.MillisecondsTo(since) != 0;
        }
    }
    return std::nullopt;
}

std::vector<std::string> MemoryShaderBin::ListPrograms() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::string> names;
    for(const ShaderProgramInfo& program : m_programs)
    {
        names.push_back(program.name);
    }
    return names;
}

std::optional<ShaderProgramInfo> MemoryShaderBin::GetProgramInfo(std::string_view name) const
{
    // The hook runs before m_lock is taken, so a hook that blocks does not stop other threads from
    // using the bin. The contention test's hook blocks in this way.
    if(m_programLookupHook)
    {
        m_programLookupHook(name);
    }
    std::lock_guard<std::mutex> guard(m_lock);
    for(const ShaderProgramInfo& program : m_programs)
    {
        if(program.name == name)
        {
            return program;
        }
    }
    return std::nullopt;
}

ShaderProgramInfo MakeProgram(std::string name, std::vector<std::string> modules, std::vector<std::string> defines,
                              std::vector<ShaderProgramInfo::ImmutableSampler> immutableSamplers)
{
    ShaderProgramInfo program;
    program.name = std::move(name);
    program.modules = std::move(modules);
    program.defines = std::move(defines);
    program.immutableSamplers = std::move(immutableSamplers);
    return program;
}

void AddShaderTestDeviceRequirements(VulkanDeviceRequirements& requirements)
{
    vk::PhysicalDeviceVulkan12Features features;
    features.descriptorBindingVariableDescriptorCount = VK_TRUE;
    requirements.AddRequiredFeatureStruct(features);
}

std::vector<uint32_t> ReadTestSpirv(const std::string& fileName)
{
    const std::string bytes =
        files_test::TemporaryFolder::ReadFile(std::string(ORLE_SHADERS_TEST_SPIRV_DIR) + fileName);
    // Integer division drops trailing bytes that do not fill a word: a 10-byte file gives 2 words.
    // An empty read gives an empty vector.
    std::vector<uint32_t> words(bytes.size() / sizeof(uint32_t));
    std::memcpy(words.data(), bytes.data(), words.size() * sizeof(uint32_t));
    return words;
}

std::unique_ptr<files_test::TemporaryFolder> MakeTemporaryFolder()
{
    // The parent comes from the system at run time: with the constant "/tmp/" GCC 12 inlines the folder's name building
    // and warns about a string copy whose bounds it cannot see (a false -Warray-bounds report).
    static const std::string parent = std::filesystem::temp_directory_path().string() + "/";
    return std::make_unique<files_test::TemporaryFolder>(parent);
}

std::vector<std::string> LinesOfLevel(const files_test::LogRecorder& log, const std::string& level)
{
    std::vector<std::string> lines;
    for(const files_test::LoggedLine& line : log.GetLines())
    {
        if(line.level == level)
        {
            lines.push_back(line.text);
        }
    }
    return lines;
}

void ShaderGpuTest::StartEngine(engine_test::TestEngineOptions options)
{
    // This replaces any addDeviceRequirements the caller set, so every suite's engine asks for
    // variable descriptor counts.
    options.addDeviceRequirements = &AddShaderTestDeviceRequirements;
    s_engine = engine_test::TestEngine::Create(options);
}

void ShaderGpuTest::TearDownTestSuite()
{
    s_engine.reset();
}

void ShaderGpuTest::SetUp()
{
    // A fatal failure here skips the test body, so no test touches Device() or Engine() when the
    // engine could not be made.
    ASSERT_NE(s_engine->Get(), nullptr) << "the suite's engine could not be created";
    m_manager = std::make_unique<ShaderManager>(Device(), Engine(), Images());
}

void ShaderGpuTest::TearDown()
{
    // The manager goes before the next SetUp, so each test starts with no bins and nothing loaded,
    // while the engine stays.
    m_manager.reset();
}

MemoryShaderBin& ShaderGpuTest::AddMemoryBin()
{
    auto bin = std::make_unique<MemoryShaderBin>();
    // The reference is taken before ownership moves into the manager. It stays usable only while
    // the manager keeps the bin, so it must not be used after TearDown or DestroyManager.
    MemoryShaderBin& added = *bin;
    (void)m_manager->AddShaderBin(std::move(bin));
    return added;
}

} // namespace orle::shaders_test
