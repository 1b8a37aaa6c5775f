#pragma once

#include "Core/DateTime.h"
#include "Shaders/ShaderBin.h"
#include "Shaders/ShaderManager.h"
#include "Shaders/ShaderModuleInfo.h"
#include "Shaders/ShaderProgramInfo.h"
#include "Support/TestEngine.h"

#include "../Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orle
{
class VulkanDeviceRequirements;
}

namespace orle::shaders_test
{

constexpr uint32_t kVertexStage = 1;
constexpr uint32_t kFragmentStage = 16;

// A fragment shader that declares a push-constant tint only when TINT is defined, so the defines a module was
// compiled with show in its program's reflection.
inline const std::string kTintFrag = "layout(location = 0) out vec4 outColor;\n"
                                     "#ifdef TINT\n"
                                     "layout(push_constant) uniform Push { vec4 tint; } push;\n"
                                     "void main() { outColor = push.tint; }\n"
                                     "#else\n"
                                     "void main() { outColor = vec4(1.0); }\n"
                                     "#endif\n";

// A shader bin whose modules and programs a test sets and changes at will, in memory: programs may carry defines and
// immutable samplers (which the built-in kind of bin cannot), and a module counts as changed as soon as its time
// differs from the one it was loaded with. A hook runs at the start of every program lookup, so that a test can stop
// a thread inside the manager's lookup.
//
// Owns its contents under a mutex of its own, so the test may change them while the manager calls the bin from other
// threads; the hook runs outside that mutex, on the thread of the lookup.
class MemoryShaderBin : public ShaderBin
{
public:
    // Adds the module, or replaces the one of that name (keeping its place in the list).
    void SetModule(const std::string& name, uint32_t stage, ShaderModuleInfo::Source source,
                   const DateTime& time = DateTime());
    // Adds the program, or replaces the one of that name.
    void SetProgram(const ShaderProgramInfo& program);
    // Set while no other thread uses the bin.
    void SetProgramLookupHook(std::function<void(std::string_view)> hook) { m_programLookupHook = std::move(hook); }

    [[nodiscard]] std::vector<std::string> ListModules() const override;
    [[nodiscard]] std::optional<ShaderModuleInfo> LoadModule(std::string_view name) const override;
    [[nodiscard]] std::optional<bool> HasModuleChanged(std::string_view name, const DateTime& since) const override;
    [[nodiscard]] std::vector<std::string> ListPrograms() const override;
    [[nodiscard]] std::optional<ShaderProgramInfo> GetProgramInfo(std::string_view name) const override;

private:
    mutable std::mutex m_lock;
    std::vector<ShaderModuleInfo> m_modules;
    std::vector<ShaderProgramInfo> m_programs;
    std::function<void(std::string_view)> m_programLookupHook;
};

// A program definition in one expression.
[[nodiscard]] ShaderProgramInfo MakeProgram(std::string name, std::vector<std::string> modules,
                                            std::vector<std::string> defines = {},
                                            std::vector<ShaderProgramInfo::ImmutableSampler> immutableSamplers = {});

// What the shader tests need of a device beyond the engine's own: variable descriptor counts. The library already
// requires descriptor indexing, which every device that offers it pairs with variable counts, so this narrows the
// choice of GPU no further.
void AddShaderTestDeviceRequirements(VulkanDeviceRequirements& requirements);

// The words of a SPIR-V file the test build assembled (EmptyUniformBlock.frag.spv and the like); empty when missing.
[[nodiscard]] std::vector<uint32_t> ReadTestSpirv(const std::string& fileName);

// A temporary folder under the system's temporary folder.
[[nodiscard]] std::unique_ptr<files_test::TemporaryFolder> MakeTemporaryFolder();

// The lines of one level, in order.
[[nodiscard]] std::vector<std::string> LinesOfLevel(const files_test::LogRecorder& log, const std::string& level);

// A fixture whose tests share one engine per test suite (made with the doubles of the layers above the shaders,
// validation on, so every validation error fails the running test) and get a shader manager of their own on it,
// destroyed before the next test. The manager is made in SetUp, so a test's log recorder sees nothing of it unless
// the test makes another.
class ShaderGpuTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { StartEngine({}); }
    static void TearDownTestSuite();
    // Makes the suite's engine with these options and the shader tests' device requirements; a suite that wants a
    // shim calls it from its own SetUpTestSuite.
    static void StartEngine(engine_test::TestEngineOptions options);
    void SetUp() override;
    void TearDown() override;

    [[nodiscard]] static engine_test::TestEngine& TestEngine() { return *s_engine; }
    [[nodiscard]] static GraphicsEngine& Engine() { return *s_engine->Get(); }
    [[nodiscard]] static VulkanDevice& Device() { return *s_engine->Get()->GetDevice(); }
    [[nodiscard]] static ImageManager& Images() { return *s_engine->Get()->GetImageManager(); }

    [[nodiscard]] ShaderManager& Manager() { return *m_manager; }
    // A new memory bin, added to the manager after every bin added so far.
    [[nodiscard]] MemoryShaderBin& AddMemoryBin();
    // Destroys the test's manager before the test ends (it must then not use Manager() any more).
    void DestroyManager() { m_manager.reset(); }

private:
    static std::unique_ptr<engine_test::TestEngine> s_engine;
    std::unique_ptr<ShaderManager> m_manager;
};

} // namespace orle::shaders_test
