/*
 * Exercises hot reload of shader modules and programs in a ShaderManager that reads a temporary
 * folder through a directory bin, plus the preload report over in-memory bins. The fixture writes
 * each file with an explicit modification time and then adds the folder's bin. It also reads back
 * the program state: the fragment module's handle id, the push-constant size and the "Reloaded
 * ..." summary lines. Each test rewrites a file with a later time and calls ReloadChangedModules.
 * It then checks the logged errors and summaries, which handles resolve and the manager's
 * statistics text.
 */
#include "Shaders/ShaderBinDirectory.h"
#include "Shaders/ShaderManager.h"
#include "Shaders/ShaderProgram.h"

#include "../Core/FileTestSupport.h"
#include "ShaderGpuTestSupport.h"
#include "ShaderTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orle
{
namespace
{

using files_test::LoggedLine;
using files_test::LogRecorder;
using files_test::TemporaryFolder;
using shaders_test::kBaseSeconds;
using shaders_test::kFragmentStage;
using shaders_test::kTintFrag;
using shaders_test::LinesOfLevel;
using shaders_test::MakeProgram;
using shaders_test::MemoryShaderBin;
using shaders_test::SetModificationTime;
using shaders_test::ShaderGpuTest;

// The vertex module shared by the programs here; its file is written once and never changed, so
// reloads only ever find the fragment module or the program list changed.
const std::string kQuadVert = "void main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }\n";
// The same module after an edit.
const std::string kEditedTintFrag = "layout(location = 0) out vec4 outColor;\n"
                                    "#ifdef TINT\n"
                                    "layout(push_constant) uniform Push { vec4 tint; } push;\n"
                                    "void main() { outColor = 0.5 * push.tint; }\n"
                                    "#else\n"
                                    "void main() { outColor = vec4(0.5); }\n"
                                    "#endif\n";
// A fragment module that fails GLSL compilation, used to show that a failed reload keeps the
// module the program already had.
const std::string kSyntaxError = "layout(location = 0) out vec4 outColor;\n"
                                 "void main() { outColor = ; }\n";

// The program list's file name inside the folder; AddFolderBin hands the bin the list found there
// through GetShaderProgramsFile.
const std::string kProgramsFile = "ShaderPrograms.xml";
// One program "Colour" with no define, so its fragment module is built without TINT and has no
// push constants (the first assertion of the definition test expects 0).
const std::string kOneProgram = "<ShaderPrograms>\n"
                                "  <Program id=\"Colour\">\n"
                                "    <Module id=\"Quad.vert\"/>\n"
                                "    <Module id=\"Tint.frag\"/>\n"
                                "  </Program>\n"
                                "</ShaderPrograms>\n";

// A shader folder of its own on disk, read by a directory bin of the test's manager, as the application reads
// "Resources/Shaders/". Every file gets an explicit modification time, so a change is a file written with a later
// time and never depends on the clock.
class ShaderReloadTest : public ShaderGpuTest
{
protected:
    // Writes the file with the time kBaseSeconds + seconds.
    void Write(const std::string& name, std::string_view bytes, int64_t seconds = 0)
    {
        // An ASSERT inside a void helper ends only the helper, so a failed time change leaves the
        // test running with a file whose time would be the clock's.
        m_folder.WriteFile(name, bytes);
        ASSERT_TRUE(SetModificationTime(m_folder / name, kBaseSeconds + seconds, 0));
    }

    void WriteWords(const std::string& name, const std::vector<uint32_t>& words, int64_t seconds = 0)
    {
        // The SPIR-V words are written as their raw bytes in host order, four per word; for
        // example 5 words become a 20-byte file.
        Write(name, std::string_view(reinterpret_cast<const char*>(words.data()), words.size() * sizeof(uint32_t)),
              seconds);
    }

    // The folder with Quad.vert and Tint.frag and the program list, all written at kBaseSeconds, and its bin.
    void AddFolder(const std::string& programs)
    {
        // All three files share kBaseSeconds, so any later Write with seconds above 0 makes
        // exactly that file newer than what the bin loaded.
        Write("Quad.vert", kQuadVert);
        Write("Tint.frag", kTintFrag);
        Write(kProgramsFile, programs);
        AddFolderBin();
    }

    void AddFolderBin()
    {
        // The bin gets both the folder and the program list found in it; AddShaderBin's result is
        // discarded.
        const File folder(m_folder.GetPath());
        (void)Manager().AddShaderBin(std::make_unique<ShaderBinDirectory>(folder, GetShaderProgramsFile(folder)));
    }

    // The handle id of the program's fragment module (its second); 0 when the manager has no such program.
    [[nodiscard]] uint64_t FragmentModule(const ProgramHandle& handle)
    {
        // Index 1 is the fragment module because every program list here names Quad.vert first and
        // the fragment module second; any other module count also yields 0.
        const ShaderProgram* program = Manager().FindProgram(handle);
        return program != nullptr && program->GetModules().size() == 2 ? program->GetModules()[1].GetID() : 0;
    }

    [[nodiscard]] int64_t PushConstantSize(const ProgramHandle& handle)
    {
        // -1 keeps a missing program apart from a real size of 0; the TINT variant reports 16, the
        // size of its one vec4.
        const ShaderProgram* program = Manager().FindProgram(handle);
        return program != nullptr ? int64_t(program->GetReflection().pushConstantSize) : -1;
    }

    // The "Reloaded ..." summaries among the information lines.
    [[nodiscard]] static std::vector<std::string> Summaries(const LogRecorder& log)
    {
        std::vector<std::string> summaries;
        // rfind with position 0 can only match at the start, so this is a prefix test and lines
        // merely containing "Reloaded " are skipped.
        for(const std::string& line : LinesOfLevel(log, "INFO"))
        {
            if(line.rfind("Reloaded ", 0) == 0)
            {
                summaries.push_back(line);
            }
        }
        return summaries;
    }

    void SetUp() override
    {
        ShaderGpuTest::SetUp();
        // Fails every test early when the temporary folder could not be made, before any file is
        // written to an empty path.
        ASSERT_FALSE(m_folder.GetPath().empty());
    }

private:
    // Made by the support library under the system's temporary folder (see there why not in place).
    std::unique_ptr<TemporaryFolder> m_folderStorage = shaders_test::MakeTemporaryFolder();

protected:
    // Members are initialised in declaration order, so the storage above is already made when this
    // reference is bound to it.
    TemporaryFolder& m_folder = *m_folderStorage;
};

TEST_F(ShaderReloadTest, NothingChangedLogsNothingAndNeverTakesTheBinsLockExclusively)
{
    // A thread that stays inside a program lookup of the manager holds the bins lock shared meanwhile, so a reload
    // that asked for the exclusive hold would wait for it for ever (and the test would hit its time limit).
    MemoryShaderBin& blocking = AddMemoryBin();
    AddFolder(kOneProgram);
    const ProgramHandle before = Manager().GetProgram("Colour");
    ASSERT_TRUE(before.IsValid());
    std::mutex lock;
    std::condition_variable changed;
    bool inside = false;
    bool release = false;
    // Only a lookup of "Blocker" is parked, so lookups of "Colour" pass straight through while the
    // reader waits.
    blocking.SetProgramLookupHook(
        [&](std::string_view name)
        {
            if(name != "Blocker")
            {
                return;
            }
            std::unique_lock<std::mutex> guard(lock);
            inside = true;
            changed.notify_all();
            changed.wait(guard, [&] { return release; });
        });
    // The reader's lookup enters the hook and stays there, holding the bins lock shared, until
    // release is set.
    std::thread reader([&] { (void)Manager().GetProgram("Blocker"); });
    {
        std::unique_lock<std::mutex> guard(lock);
        // Waiting until the reader is inside guarantees the shared hold exists before the reload
        // starts.
        changed.wait(guard, [&] { return inside; });
    }

    {
        LogRecorder log;
        // Every file still has kBaseSeconds, so the reload finds nothing changed and must finish
        // without logging.
        Manager().ReloadChangedModules();
        EXPECT_TRUE(log.GetLines().empty());
    }

    {
        // Release is set under the mutex and notified after unlocking; then the reader can leave
        // and be joined.
        std::lock_guard<std::mutex> guard(lock);
        release = true;
    }
    changed.notify_all();
    reader.join();
    // The same id shows the program was not linked again.
    EXPECT_EQ(Manager().GetProgram("Colour").GetID(), before.GetID());
}

TEST_F(ShaderReloadTest, ASyntaxErrorIsReportedOnEveryTickWhileTheProgramKeepsItsModuleUntilFixed)
{
    AddFolder(kOneProgram);
    const ProgramHandle before = Manager().GetProgram("Colour");
    const uint64_t oldModule = FragmentModule(before);
    ASSERT_NE(oldModule, 0u);
    // Time 10 is later than the loaded time, so the next tick sees the module changed.
    Write("Tint.frag", kSyntaxError, 10);

    // Two ticks show the broken file is tried again on every tick instead of being passed over
    // after its first failure.
    for(int tick = 0; tick < 2; ++tick)
    {
        SCOPED_TRACE(tick);
        LogRecorder log;

        Manager().ReloadChangedModules();

        const std::vector<std::string> errors = LinesOfLevel(log, "ERRR");
        // At least four lines: the compilation header, at least one compiler message, and the two
        // failure lines checked below.
        ASSERT_GE(errors.size(), 4u);
        EXPECT_EQ(errors.front(), "Glsl shader compilation failed:");
        EXPECT_EQ(errors[errors.size() - 2],
                  "Failed loading shader module 'Tint.frag', see compilation error messages above.");
        EXPECT_EQ(errors.back(), "Failed reloading shader module 'Tint.frag', see error messages above.");
        // The program is linked again, with the module it had.
        EXPECT_EQ(Summaries(log),
                  (std::vector<std::string>{"Reloaded 1 shader modules.", "Reloaded 1 shader programs."}));
        EXPECT_EQ(FragmentModule(Manager().GetProgram("Colour")), oldModule);
    }

    // Time 20 is later than the broken version's 10, so the fix is seen as a new change.
    Write("Tint.frag", kEditedTintFrag, 20);
    {
        LogRecorder log;
        Manager().ReloadChangedModules();
        EXPECT_TRUE(LinesOfLevel(log, "ERRR").empty());
        EXPECT_EQ(Summaries(log),
                  (std::vector<std::string>{"Reloaded 1 shader modules.", "Reloaded 1 shader programs."}));
    }
    const uint64_t newModule = FragmentModule(Manager().GetProgram("Colour"));
    EXPECT_NE(newModule, 0u);
    EXPECT_NE(newModule, oldModule);

    // After a successful reload the change counts as handled, so the next tick is silent.
    LogRecorder log;
    Manager().ReloadChangedModules();
    EXPECT_TRUE(log.GetLines().empty());
}

TEST_F(ShaderReloadTest, ABrokenFileLeftForManyTicksLeavesNoPileOfSupersededObjects)
{
    AddFolder(kOneProgram);
    ASSERT_TRUE(Manager().GetProgram("Colour").IsValid());
    Write("Tint.frag", kSyntaxError, 10);
    // Quad.vert and Tint.frag and the one program; the broken Tint.frag never adds a module.
    const std::string loaded = "Loaded Modules: 2\nLoaded Programs: 1";
    ASSERT_EQ(Manager().GetStatisticsText(), loaded);

    for(int tick = 0; tick < 20; ++tick)
    {
        LogRecorder log;
        Manager().ReloadChangedModules();
    }

    // Each tick linked the program again; what it replaced was freed, as nobody held it.
    EXPECT_EQ(Manager().GetStatisticsText(), loaded);
    // After twenty failed ticks the name still resolves to a program the manager can find.
    ASSERT_NE(Manager().FindProgram(Manager().GetProgram("Colour")), nullptr);
}

TEST_F(ShaderReloadTest, AChangedDefinitionAloneRelinksTheProgramWithoutAModuleLine)
{
    AddFolder(kOneProgram);
    ASSERT_EQ(PushConstantSize(Manager().GetProgram("Colour")), 0);
    // Only the program list gets a later time; both module files keep kBaseSeconds.
    Write(kProgramsFile,
          "<ShaderPrograms>\n"
          "  <Program id=\"Colour\">\n"
          "    <Module id=\"Quad.vert\"/>\n"
          "    <Module id=\"Tint.frag\"/>\n"
          "    <Define name=\"TINT\"/>\n"
          "  </Program>\n"
          "</ShaderPrograms>\n",
          10);
    {
        LogRecorder log;

        Manager().ReloadChangedModules();

        EXPECT_TRUE(LinesOfLevel(log, "ERRR").empty());
        // Only a program line appears because neither module file changed, even though the program
        // was rebuilt.
        EXPECT_EQ(Summaries(log), std::vector<std::string>{"Reloaded 1 shader programs."});
    }
    const ProgramHandle after = Manager().GetProgram("Colour");
    // The TINT variant declares a push-constant block of one vec4, 16 bytes.
    EXPECT_EQ(PushConstantSize(after), 16);
    // Both modules were compiled again, with the define; the variants without it stay until reclaimed.
    EXPECT_EQ(Manager().GetStatistics().loadedModules, 4u);

    LogRecorder log;
    Manager().ReloadChangedModules();
    EXPECT_TRUE(log.GetLines().empty());
    // The next tick is silent and the name keeps its new program.
    EXPECT_EQ(Manager().GetProgram("Colour").GetID(), after.GetID());
}

TEST_F(ShaderReloadTest, EveryDefineVariantOfAChangedModuleIsRecompiledWithItsOwnDefines)
{
    AddFolder("<ShaderPrograms>\n"
              "  <Program id=\"Plain\"><Module id=\"Quad.vert\"/><Module id=\"Tint.frag\"/></Program>\n"
              "  <Program id=\"Tinted\"><Module id=\"Quad.vert\"/><Module id=\"Tint.frag\"/>"
              "<Define name=\"TINT\"/></Program>\n"
              "</ShaderPrograms>\n");
    // The two programs build Tint.frag once without TINT and once with it, so their fragment
    // modules differ.
    const uint64_t plainModule = FragmentModule(Manager().GetProgram("Plain"));
    const uint64_t tintedModule = FragmentModule(Manager().GetProgram("Tinted"));
    ASSERT_NE(plainModule, 0u);
    ASSERT_NE(tintedModule, 0u);
    Write("Tint.frag", kEditedTintFrag, 10);
    LogRecorder log;

    Manager().ReloadChangedModules();

    EXPECT_TRUE(LinesOfLevel(log, "ERRR").empty());
    // One changed file counts as one module line even though both of its variants were compiled;
    // both programs using it were linked again.
    EXPECT_EQ(Summaries(log), (std::vector<std::string>{"Reloaded 1 shader modules.", "Reloaded 2 shader programs."}));
    const ProgramHandle plain = Manager().GetProgram("Plain");
    const ProgramHandle tinted = Manager().GetProgram("Tinted");
    EXPECT_NE(FragmentModule(plain), plainModule);
    EXPECT_NE(FragmentModule(tinted), tintedModule);
    // Each variant kept its own defines: only the TINT one has the 16-byte push constants.
    EXPECT_EQ(PushConstantSize(plain), 0);
    EXPECT_EQ(PushConstantSize(tinted), 16);
}

TEST_F(ShaderReloadTest, AReloadedModuleTheReflectionRejectsKeepsTheOldProgram)
{
    // A SPIR-V module named with its ".spv" ending is watched by the folder's bin like a GLSL one.
    const GLSLCompiler::Result white =
        Manager().GetCompiler().Compile(kFragmentStage, "layout(location = 0) out vec4 outColor;\n"
                                                        "void main() { outColor = vec4(1.0); }\n");
    // The compiled words serve as a valid SPIR-V fragment module before the file is replaced.
    ASSERT_FALSE(white.words.empty());
    Write("Quad.vert", kQuadVert);
    WriteWords("White.frag.spv", white.words);
    Write(kProgramsFile, "<ShaderPrograms>\n"
                         "  <Program id=\"White\"><Module id=\"Quad.vert\"/><Module id=\"White.frag.spv\"/></Program>\n"
                         "</ShaderPrograms>\n");
    // Only the bin is added here, without AddFolder, since this folder holds a SPIR-V fragment
    // module instead of Tint.frag.
    AddFolderBin();
    const ProgramHandle before = Manager().GetProgram("White");
    ASSERT_TRUE(before.IsValid());
    // The later time makes the bin reload this file, whose contents fail reflection.
    WriteWords("White.frag.spv", shaders_test::ReadTestSpirv("EmptyUniformBlock.frag.spv"), 10);
    {
        LogRecorder log;

        // The reflection failure must surface as logged errors, never as an exception out of the
        // reload.
        EXPECT_NO_THROW(Manager().ReloadChangedModules());

        // The reflection error comes first, then the failed link and the failed reload of the
        // program that used the module.
        EXPECT_EQ(LinesOfLevel(log, "ERRR"),
                  (std::vector<std::string>{"orle::ShaderReflection::Reflect: Failed reflecting shader module "
                                            "'White.frag.spv': Declared struct in block cannot be empty.",
                                            "Failed linking shader program 'White', see error messages above.",
                                            "Failed reloading shader program 'White', see error messages above."}));
        // The module still counts as reloaded and the program as attempted, even though linking
        // failed.
        EXPECT_EQ(Summaries(log),
                  (std::vector<std::string>{"Reloaded 1 shader modules.", "Reloaded 1 shader programs."}));
    }
    // The failed link leaves the old program in place, under the same id and name.
    EXPECT_EQ(Manager().GetProgram("White").GetID(), before.GetID());
    EXPECT_EQ(Manager().GetProgramName(before), std::optional<std::string>("White"));
}

TEST_F(ShaderReloadTest, ASupersededProgramStillResolvesLosesItsNameAndIsFreedOnceNobodyHoldsIt)
{
    AddFolder(kOneProgram);
    // Not const, because the test drops this handle later with Reset.
    ProgramHandle before = Manager().GetProgram("Colour");
    Write("Tint.frag", kEditedTintFrag, 10);
    Manager().ReloadChangedModules();
    const ProgramHandle after = Manager().GetProgram("Colour");
    ASSERT_NE(after.GetID(), before.GetID());

    // The superseded program still resolves through its old handle but no longer answers to the
    // name.
    EXPECT_NE(Manager().FindProgram(before), nullptr);
    EXPECT_EQ(Manager().GetProgramName(before), std::nullopt);
    EXPECT_EQ(Manager().GetProgramName(after), std::optional<std::string>("Colour"));
    // Quad.vert, both Tint.frag modules and both programs; the old program holds the old module.
    ASSERT_EQ(Manager().GetStatisticsText(), "Loaded Modules: 3\nLoaded Programs: 2");

    // Nothing is freed yet because the old handle still holds the old program.
    Manager().Reclaim();
    EXPECT_EQ(Manager().GetStatisticsText(), "Loaded Modules: 3\nLoaded Programs: 2");

    before.Reset();
    Manager().Reclaim();
    // The old module was still held by the old program while the modules were reclaimed.
    EXPECT_EQ(Manager().GetStatisticsText(), "Loaded Modules: 3\nLoaded Programs: 1");
    // The second Reclaim frees the old Tint.frag module, which the first could not free while the
    // old program held it.
    Manager().Reclaim();
    EXPECT_EQ(Manager().GetStatisticsText(), "Loaded Modules: 2\nLoaded Programs: 1");
}

TEST_F(ShaderReloadTest, APreloadWithOneFailingProgramOfTenWarnsAndFails)
{
    MemoryShaderBin& bin = AddMemoryBin();
    bin.SetModule("Quad.vert", shaders_test::kVertexStage, kQuadVert);
    bin.SetModule("Tint.frag", kFragmentStage, kTintFrag);
    // Nine programs whose modules both exist in the bin.
    for(int index = 0; index < 9; ++index)
    {
        bin.SetProgram(MakeProgram("Program" + std::to_string(index), {"Quad.vert", "Tint.frag"}));
    }
    // The tenth names a module no bin holds, so its preload fails.
    bin.SetProgram(MakeProgram("Incomplete", {"Quad.vert", "Missing.frag"}));
    LogRecorder log;

    // One failure out of ten makes the whole preload report false.
    EXPECT_FALSE(Manager().PreloadPrograms());

    ASSERT_FALSE(log.GetLines().empty());
    EXPECT_EQ(log.GetLines().front(), (LoggedLine{"INFO", "Preloading 10 shader programs from 1 ShaderBins."}));
    EXPECT_EQ(log.GetLines().back(), (LoggedLine{"WARN", "9 preloads succeeded, 1 failed."}));
    // The nine good programs stay loaded despite the failure.
    EXPECT_EQ(Manager().GetStatistics().loadedPrograms, 9u);
}

TEST_F(ShaderReloadTest, APreloadWithoutProgramsSucceeds)
{
    (void)AddMemoryBin();
    LogRecorder log;

    // An empty bin has nothing to fail, so the preload succeeds and logs zero counts.
    EXPECT_TRUE(Manager().PreloadPrograms());

    EXPECT_EQ(log.GetLines(), (std::vector<LoggedLine>{
                                  {"INFO", "Preloading 0 shader programs from 1 ShaderBins."},
                                  {"INFO", "0 preloads succeeded, 0 failed."},
                              }));
}

} // namespace
} // namespace orle
