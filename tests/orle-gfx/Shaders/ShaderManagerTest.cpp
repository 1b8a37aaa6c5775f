/*
 * Tests the shader manager against in-memory bins on the suite's shared engine. The tests cover
 * how later bins override earlier ones, how defines are put in front of GLSL text and split a
 * module into variants, and how SPIR-V sources refuse defines. They also cover what each failure
 * logs and that failures are not cached, concurrent requests for one program, reclaiming and
 * statistics. The last test checks that the engine's factory makes the real manager. Most tests
 * fill a bin, request programs by name and then check the handles, the push-constant sizes from
 * reflection and the lines recorded by a LogRecorder made just before the call under test.
 */
#include "Shaders/ShaderManager.h"

#include "Engine/GarbageBinList.h"
#include "Engine/GraphicsEngine.h"
#include "Shaders/ShaderProgram.h"
#include "Vulkan/VulkanShaderModule.h"

#include "../Core/FileTestSupport.h"
#include "ShaderGpuTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orle
{
namespace
{

using files_test::LoggedLine;
using files_test::LogRecorder;
using shaders_test::kFragmentStage;
using shaders_test::kTintFrag;
using shaders_test::kVertexStage;
using shaders_test::LinesOfLevel;
using shaders_test::MakeProgram;
using shaders_test::MemoryShaderBin;
using shaders_test::ShaderGpuTest;

// Neither plain shader declares any resources, so a program made only from them reflects a
// push-constant size of 0.
const std::string kPlainVert = "void main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }\n";
const std::string kPlainFrag = "layout(location = 0) out vec4 outColor;\n"
                               "void main() { outColor = vec4(1.0); }\n";

// Adds helpers that fill a bin with the shared test modules and read one number from a program's
// reflection.
class ShaderManagerTest : public ShaderGpuTest
{
protected:
    // A bin with the plain and tint modules and no programs.
    MemoryShaderBin& AddModuleBin()
    {
        MemoryShaderBin& bin = AddMemoryBin();
        bin.SetModule("Plain.vert", kVertexStage, kPlainVert);
        bin.SetModule("Plain.frag", kFragmentStage, kPlainFrag);
        bin.SetModule("Tint.frag", kFragmentStage, kTintFrag);
        return bin;
    }

    // The push-constant size of the program's reflection; -1 when the manager has no such program.
    int64_t PushConstantSize(const ProgramHandle& handle)
    {
        const ShaderProgram* program = Manager().FindProgram(handle);
        // A tinted program reflects 16, one vec4 of four 4-byte floats. An untinted one reflects
        // 0.
        return program != nullptr ? int64_t(program->GetReflection().pushConstantSize) : -1;
    }
};

TEST_F(ShaderManagerTest, CreationLogsTheCompilersVersionsAndJoinsTheEnginesGarbageBins)
{
    // The recorder is made before this second manager, so it sees this manager's creation line,
    // unlike the fixture's manager made in SetUp.
    LogRecorder log;

    auto manager = std::make_unique<ShaderManager>(Device(), Engine(), Images());

    EXPECT_EQ(log.GetLines(),
              (std::vector<LoggedLine>{{"INFO", "GLSL Compiler created for vulkan 1.2.0 targetting spirv 1.5.0"}}));
    const std::vector<GarbageBin*>& bins = Engine().GetGarbageBins().GetBins();
    ASSERT_FALSE(bins.empty());
    // The new manager is checked at the front of the engine's bin list, not at the end.
    EXPECT_EQ(bins.front(), static_cast<GarbageBin*>(manager.get()));

    const GarbageBin* left = manager.get();
    // `bins` refers to the engine's live list, so the count afterwards shows that destroying the
    // manager removed it.
    manager.reset();

    EXPECT_EQ(std::count(bins.begin(), bins.end(), left), 0);
}

TEST_F(ShaderManagerTest, AddingANullBinReturnsNullAndAddsNothing)
{
    EXPECT_EQ(Manager().AddShaderBin(nullptr), nullptr);

    LogRecorder log;
    EXPECT_TRUE(Manager().PreloadPrograms());
    // The preload counts zero bins, which shows that the null bin was not added.
    EXPECT_EQ(log.GetLines().front(), (LoggedLine{"INFO", "Preloading 0 shader programs from 0 ShaderBins."}));
}

TEST_F(ShaderManagerTest, TheBinAddedLastWinsForProgramsAndModules)
{
    MemoryShaderBin& first = AddModuleBin();
    first.SetProgram(MakeProgram("Overridden", {"Plain.vert", "Plain.frag"}));
    first.SetProgram(MakeProgram("UsesTint", {"Plain.vert", "Tint.frag"}));
    MemoryShaderBin& last = AddMemoryBin();
    last.SetProgram(MakeProgram("Overridden", {"Plain.vert", "Tint.frag"}, {"TINT"}));
    // The last bin's Tint.frag always declares the tint, defines or not.
    last.SetModule("Tint.frag", kFragmentStage, "#define TINT\n" + kTintFrag);

    // "Overridden" comes from the last bin, and its Tint.frag also comes from the last bin.
    EXPECT_EQ(PushConstantSize(Manager().GetProgram("Overridden")), 16);
    // "UsesTint" is defined only in the first bin and has no defines. It still gets 16 because
    // Tint.frag is taken from the last bin, whose text defines TINT itself.
    EXPECT_EQ(PushConstantSize(Manager().GetProgram("UsesTint")), 16);
}

TEST_F(ShaderManagerTest, TwoThreadsAskingForOneProgramAtOnceGetOneProgram)
{
    MemoryShaderBin& bin = AddModuleBin();
    bin.SetProgram(MakeProgram("Contended", {"Plain.vert", "Plain.frag"}));
    // Each thread waits inside its program lookup until the other has arrived, so both miss the program and both
    // compile and link it; the manager must keep one and destroy the other.
    std::mutex lock;
    std::condition_variable arrival;
    int arrived = 0;
    bin.SetProgramLookupHook(
        [&](std::string_view)
        {
            std::unique_lock<std::mutex> guard(lock);
            ++arrived;
            arrival.notify_all();
            // No thread leaves its lookup until both have entered it, so neither can find a
            // program the other already built.
            arrival.wait(guard, [&] { return arrived >= 2; });
        });

    ProgramHandle handles[2];
    std::thread other([&] { handles[1] = Manager().GetProgram("Contended"); });
    handles[0] = Manager().GetProgram("Contended");
    other.join();

    ASSERT_TRUE(handles[0].IsValid());
    // Equal IDs show that the manager kept a single program.
    EXPECT_EQ(handles[0].GetID(), handles[1].GetID());
    const ShaderManager::Statistics statistics = Manager().GetStatistics();
    EXPECT_EQ(statistics.loadedPrograms, 1u);
    // Two modules means that the duplicate compile of Plain.vert and Plain.frag left nothing
    // behind.
    EXPECT_EQ(statistics.loadedModules, 2u);
    EXPECT_NE(Manager().FindProgram(handles[0]), nullptr);
}

TEST_F(ShaderManagerTest, DefinesArePutInFrontOfTheTextSoTheLastDefineIsOnTheFirstLine)
{
    AddModuleBin();
    // "#define 0" is refused on the line it stands on.
    struct Case
    {
        std::vector<std::string> defines;
        const char* error;
    };
    for(const Case& test : {Case{{"FINE", "0"}, "ERROR: 0:1: '#define' : must be followed by macro name"},
                            Case{{"0", "FINE"}, "ERROR: 0:2: '#define' : must be followed by macro name"}})
    {
        SCOPED_TRACE(test.error);
        LogRecorder log;

        EXPECT_FALSE(Manager().GetModule("Plain.frag", test.defines).IsValid());

        const std::vector<std::string> errors = LinesOfLevel(log, "ERRR");
        ASSERT_GE(errors.size(), 3u);
        EXPECT_EQ(errors.front(), "Glsl shader compilation failed:");
        // rfind with position 0 acts as a starts-with test, since the compiler may append more
        // text to the line.
        EXPECT_EQ(errors[1].rfind(test.error, 0), 0u) << errors[1];
        EXPECT_EQ(errors.back(), "Failed loading shader module 'Plain.frag', see compilation error messages above.");
    }
}

TEST_F(ShaderManagerTest, AModuleWithAVersionLineCompilesWithDefines)
{
    MemoryShaderBin& bin = AddMemoryBin();
    // The #version line is not the first line here. TINT must still take effect, which the size of
    // 16 below checks.
    bin.SetModule("Versioned.frag", kFragmentStage, "// A shader that names its version.\n#version 450\n" + kTintFrag);
    bin.SetModule("Plain.vert", kVertexStage, kPlainVert);
    bin.SetProgram(MakeProgram("Tinted", {"Plain.vert", "Versioned.frag"}, {"TINT"}));
    LogRecorder log;

    const ProgramHandle tinted = Manager().GetProgram("Tinted");

    EXPECT_TRUE(LinesOfLevel(log, "ERRR").empty());
    EXPECT_EQ(PushConstantSize(tinted), 16);
}

TEST_F(ShaderManagerTest, ProgramsWithEqualDefinesShareModulesAndDifferentDefinesCompileTheirOwn)
{
    MemoryShaderBin& bin = AddModuleBin();
    bin.SetProgram(MakeProgram("TintedA", {"Plain.vert", "Tint.frag"}, {"TINT"}));
    bin.SetProgram(MakeProgram("TintedB", {"Plain.vert", "Tint.frag"}, {"TINT"}));
    bin.SetProgram(MakeProgram("Untinted", {"Plain.vert", "Tint.frag"}, {"UNUSED"}));

    const ProgramHandle tintedA = Manager().GetProgram("TintedA");
    const ProgramHandle tintedB = Manager().GetProgram("TintedB");
    ASSERT_TRUE(tintedA.IsValid() && tintedB.IsValid());
    // The two modules are Plain.vert and Tint.frag, each compiled once with {"TINT"} and shared by
    // both programs.
    EXPECT_EQ(Manager().GetStatistics().loadedModules, 2u);
    EXPECT_EQ(Manager().FindProgram(tintedA)->GetModules()[1].GetID(),
              Manager().FindProgram(tintedB)->GetModules()[1].GetID());

    const ProgramHandle untinted = Manager().GetProgram("Untinted");

    // Defines of {"UNUSED"} compile both modules again, 2 + 2 = 4, even though Plain.vert never
    // reads a define.
    EXPECT_EQ(Manager().GetStatistics().loadedModules, 4u);
    EXPECT_EQ(PushConstantSize(tintedA), 16);
    EXPECT_EQ(PushConstantSize(untinted), 0);
    // Both variants stay entered under the module's name.
    EXPECT_EQ(Manager().GetModule("Tint.frag", {"TINT"}).GetID(),
              Manager().FindProgram(tintedA)->GetModules()[1].GetID());
    EXPECT_EQ(Manager().GetModule("Tint.frag", {"UNUSED"}).GetID(),
              Manager().FindProgram(untinted)->GetModules()[1].GetID());
    // The two GetModule calls above found cached variants, so the count does not grow.
    EXPECT_EQ(Manager().GetStatistics().loadedModules, 4u);
}

TEST_F(ShaderManagerTest, SpirvIsRefusedWithDefinesAndAcceptedWithout)
{
    MemoryShaderBin& bin = AddModuleBin();
    // The manager's own compiler produces the SPIR-V words that the bin then serves as a module's
    // source.
    const GLSLCompiler::Result compiled = Manager().GetCompiler().Compile(kFragmentStage, kPlainFrag);
    ASSERT_FALSE(compiled.words.empty());
    bin.SetModule("Compiled.frag", kFragmentStage, compiled.words);
    LogRecorder log;

    EXPECT_FALSE(Manager().GetModule("Compiled.frag", {"TINT"}).IsValid());
    EXPECT_EQ(
        log.GetLines(),
        (std::vector<LoggedLine>{
            {"ERRR",
             "Cannot load shader module 'Compiled.frag', cannot use defines in combination with spir-v source."}}));

    const ModuleHandle module = Manager().GetModule("Compiled.frag", {});
    ASSERT_TRUE(module.IsValid());
    ASSERT_NE(Manager().FindModule(module), nullptr);
    EXPECT_EQ(Manager().FindModule(module)->GetCode(), compiled.words);
    // kFragmentStage is 16, the same value as VK_SHADER_STAGE_FRAGMENT_BIT, and the module reports
    // that Vulkan stage.
    EXPECT_EQ(Manager().FindModule(module)->GetStage(), VK_SHADER_STAGE_FRAGMENT_BIT);
}

TEST_F(ShaderManagerTest, FailuresLogWhatFailedAndGiveAnInvalidHandle)
{
    MemoryShaderBin& bin = AddModuleBin();
    bin.SetModule("Broken.frag", kFragmentStage, std::string("void main() { undeclared = 1.0; }\n"));
    // A program with an empty module list fails only at linking, as the expected message shows.
    bin.SetProgram(MakeProgram("NoModules", {}));
    bin.SetProgram(MakeProgram("MissingModule", {"Plain.vert", "Missing.frag"}));
    bin.SetProgram(MakeProgram("BrokenModule", {"Plain.vert", "Broken.frag"}));
    struct Case
    {
        const char* program;
        // The compiler's lines, which follow the first error, are glslang's own and not compared.
        std::vector<std::string> firstErrors;
        std::vector<std::string> lastErrors;
    };
    // "Missing" is not in any bin at all. The other three programs exist but fail further along.
    const Case cases[] = {
        {"Missing", {"Cannot load shader progam 'Missing', it was not found in any bin."}, {}},
        {"NoModules", {"Failed linking shader program 'NoModules', see error messages above."}, {}},
        {"MissingModule",
         {"Cannot load shader module 'Missing.frag', it was not found in any bin.",
          "Failed loading module for shader program 'MissingModule', see error messages above."},
         {}},
        {"BrokenModule",
         {"Glsl shader compilation failed:"},
         {"Failed loading shader module 'Broken.frag', see compilation error messages above.",
          "Failed loading module for shader program 'BrokenModule', see error messages above."}},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.program);
        // Failures are not remembered: the second request tries and logs again.
        for(int attempt = 0; attempt < 2; ++attempt)
        {
            LogRecorder log;

            EXPECT_FALSE(Manager().GetProgram(test.program).IsValid());

            const std::vector<std::string> errors = LinesOfLevel(log, "ERRR");
            // Cases without compiler output must match the whole list exactly.
            if(test.lastErrors.empty())
            {
                EXPECT_EQ(errors, test.firstErrors);
                continue;
            }
            // The sizes are compared strictly, because at least one compiler line must lie between
            // the leading and trailing messages.
            ASSERT_GT(errors.size(), test.firstErrors.size() + test.lastErrors.size());
            EXPECT_EQ(std::vector<std::string>(errors.begin(), errors.begin() + ptrdiff_t(test.firstErrors.size())),
                      test.firstErrors);
            EXPECT_EQ(std::vector<std::string>(errors.end() - ptrdiff_t(test.lastErrors.size()), errors.end()),
                      test.lastErrors);
            EXPECT_EQ(errors[1].rfind("ERROR: 0:1: 'undeclared' : undeclared identifier", 0), 0u) << errors[1];
        }
    }
    // No failed request, first or repeated, left a program loaded.
    EXPECT_EQ(Manager().GetStatistics().loadedPrograms, 0u);
}

TEST_F(ShaderManagerTest, AModuleTheReflectionRejectsLeavesNoProgramAndThrowsNothing)
{
    MemoryShaderBin& bin = AddModuleBin();
    // The test build assembles this SPIR-V with an empty uniform block struct, which the
    // reflection rejects.
    bin.SetModule("EmptyUniformBlock.frag", kFragmentStage, shaders_test::ReadTestSpirv("EmptyUniformBlock.frag.spv"));
    bin.SetProgram(MakeProgram("Unreadable", {"Plain.vert", "EmptyUniformBlock.frag"}));
    LogRecorder log;

    ProgramHandle handle;
    // The reflection failure has to arrive as the logged line below and not as an exception out of
    // GetProgram.
    EXPECT_NO_THROW(handle = Manager().GetProgram("Unreadable"));

    EXPECT_FALSE(handle.IsValid());
    EXPECT_EQ(LinesOfLevel(log, "ERRR"),
              (std::vector<std::string>{"orle::ShaderReflection::Reflect: Failed reflecting shader module "
                                        "'EmptyUniformBlock.frag': Declared struct in block cannot be empty.",
                                        "Failed linking shader program 'Unreadable', see error messages above."}));
    EXPECT_EQ(Manager().GetStatistics().loadedPrograms, 0u);
}

TEST_F(ShaderManagerTest, ReclaimRightAfterLoadingFreesNothing)
{
    MemoryShaderBin& bin = AddModuleBin();
    bin.SetProgram(MakeProgram("Kept", {"Plain.vert", "Plain.frag"}));
    // The test requires a nonzero ID before reclaiming, so that the comparison afterwards means
    // something.
    const uint64_t id = Manager().GetProgram("Kept").GetID();
    ASSERT_NE(id, 0u);

    Manager().Reclaim();

    const ShaderManager::Statistics statistics = Manager().GetStatistics();
    EXPECT_EQ(statistics.loadedModules, 2u);
    EXPECT_EQ(statistics.loadedPrograms, 1u);
    const ProgramHandle again = Manager().GetProgram("Kept");
    // The same ID shows that the program was kept, not rebuilt.
    EXPECT_EQ(again.GetID(), id);
    EXPECT_NE(Manager().FindProgram(again), nullptr);
}

TEST_F(ShaderManagerTest, StatisticsCountTheLoadedModulesAndPrograms)
{
    MemoryShaderBin& bin = AddModuleBin();
    bin.SetProgram(MakeProgram("Plain", {"Plain.vert", "Plain.frag"}));
    bin.SetProgram(MakeProgram("Tinted", {"Plain.vert", "Tint.frag"}));
    // Nothing is compiled until a program is requested.
    ASSERT_EQ(Manager().GetStatisticsText(), "Loaded Modules: 0\nLoaded Programs: 0");

    ASSERT_TRUE(Manager().GetProgram("Plain").IsValid());
    ASSERT_TRUE(Manager().GetProgram("Tinted").IsValid());

    // There are 3 modules: Plain.vert shared by both programs, because neither has defines, plus
    // Plain.frag and Tint.frag.
    EXPECT_EQ(Manager().GetStatisticsText(), "Loaded Modules: 3\nLoaded Programs: 2");
}

TEST_F(ShaderManagerTest, GetProgramNameNamesCurrentProgramsAndNothingForAnInvalidHandle)
{
    MemoryShaderBin& bin = AddModuleBin();
    bin.SetProgram(MakeProgram("Named", {"Plain.vert", "Plain.frag"}));

    EXPECT_EQ(Manager().GetProgramName(Manager().GetProgram("Named")), std::optional<std::string>("Named"));
    // A default-made handle is invalid, so it names nothing and finds nothing.
    EXPECT_EQ(Manager().GetProgramName(ProgramHandle()), std::nullopt);
    EXPECT_EQ(Manager().FindProgram(ProgramHandle()), nullptr);
    EXPECT_EQ(Manager().FindModule(ModuleHandle()), nullptr);
}

// An engine made with the real manager instead of the double, as the application makes it.
TEST(ShaderManagerFactoryTest, TheEnginesFactoryMakesTheRealManager)
{
    // This engine is made apart from the fixture's, with the shader manager factory replaced by
    // the real one.
    engine_test::TestEngineOptions options;
    options.adjustFactories = [](EngineComponentFactories& factories)
    {
        factories.createShaderManager = &ShaderManager::CreateForEngine;
    };
    const std::unique_ptr<engine_test::TestEngine> engine = engine_test::TestEngine::Create(options);
    ASSERT_NE(engine->Get(), nullptr);

    // dynamic_cast gives null if the engine holds any other kind of manager.
    auto* manager = dynamic_cast<ShaderManager*>((*engine)->GetShaderManager());

    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(&manager->GetDevice(), (*engine)->GetDevice());
    EXPECT_EQ(&manager->GetImageManager(), (*engine)->GetImageManager());
    const std::vector<GarbageBin*>& bins = (*engine)->GetGarbageBins().GetBins();
    // The real manager has to join the engine's garbage bins exactly once.
    EXPECT_EQ(std::count(bins.begin(), bins.end(), static_cast<GarbageBin*>(manager)), 1);
    String text;
    (*engine)->GetStatistics(&text, nullptr, nullptr);
    EXPECT_NE(text.find("Loaded Modules: 0\nLoaded Programs: 0"), std::string::npos) << text;
}

} // namespace
} // namespace orle
