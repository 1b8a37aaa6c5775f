/*
 * Tests the two shader bins. The directory bin lists and loads modules from files below a folder,
 * taking the stage from the extension and the time from the file. It reads its program list from
 * ShaderPrograms.xml, parsing again only when the file's time moves by more than two seconds, and
 * it logs read and parse failures. The embedded bin keeps modules and programs added in memory,
 * refuses duplicate names and never reports a change. The fixture builds its directory bin lazily
 * so each test can fill the folder first, and a threaded test replaces the program list while two
 * threads read it.
 */
#include "Shaders/ShaderBinDirectory.h"
#include "Shaders/ShaderBinEmbedded.h"

#include "../Core/FileTestSupport.h"
#include "ShaderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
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
using shaders_test::MakeTime;
using shaders_test::SetModificationTime;
using shaders_test::SetUnconvertibleModificationTime;

// The stage values the bins report for vertex, fragment and compute modules, as the stage table
// test below lists them.
constexpr uint32_t kVertex = 1;
constexpr uint32_t kFragment = 16;
constexpr uint32_t kCompute = 32;

// The bytes of SPIR-V words as a file holds them (the machine's byte order).
std::string WordBytes(const std::vector<uint32_t>& words)
{
    // Copies the words' bytes in the machine's own order, the way a SPIR-V file holds them.
    return std::string(reinterpret_cast<const char*>(words.data()), words.size() * sizeof(uint32_t));
}

// The directory listing has no fixed order, so listings are compared sorted.
std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// A directory bin over a folder of its own; the bin is made on first use, after the test has filled the folder.
class ShaderBinDirectoryTest : public ::testing::Test
{
protected:
    // Made on first call, so files written before it are already in the folder; later calls return
    // the same bin.
    ShaderBinDirectory& Bin()
    {
        if(!m_bin.has_value())
        {
            m_bin.emplace(File(m_folder.GetPath()), GetShaderProgramsFile(File(m_folder.GetPath())));
        }
        return *m_bin;
    }

    [[nodiscard]] std::string ProgramsPath() const { return m_folder / "ShaderPrograms.xml"; }

    // Writes the program list with its time set to kBaseSeconds plus the given milliseconds.
    void WritePrograms(const std::string& xml, int64_t milliseconds = 0) const
    {
        m_folder.WriteFile("ShaderPrograms.xml", xml);
        // Splits the offset into whole seconds and a non-negative remainder. For -2001 ms: -2001 /
        // 1000 = -2 and -2001 % 1000 = -1, so the remainder becomes 999 and the seconds
        // kBaseSeconds - 3, giving kBaseSeconds - 3 s + 999 ms, which is kBaseSeconds - 2.001 s.
        int64_t seconds = kBaseSeconds + milliseconds / 1000;
        int64_t remainder = milliseconds % 1000;
        if(remainder < 0)
        {
            remainder += 1000;
            --seconds;
        }
        // The remainder in milliseconds becomes nanoseconds.
        ASSERT_TRUE(SetModificationTime(ProgramsPath(), seconds, remainder * 1000000));
    }

    TemporaryFolder m_folder;
    std::optional<ShaderBinDirectory> m_bin;
};

// ---- Modules of a folder ----

TEST_F(ShaderBinDirectoryTest, ModulesAreListedByTheirPathBelowTheFolderWithoutTheSpirvEnding)
{
    // One file of each kind that the listing must include or leave out.
    m_folder.WriteFile("a.frag", "void main() {}");
    m_folder.WriteFile("sub/b.vert.spv", WordBytes({0x07230203u}));
    m_folder.WriteFile("sub/deeper/c.comp", "");
    m_folder.WriteFile("rays/d.rgen", "");      // ray-tracing text is loadable but not listed
    m_folder.WriteFile("rays/e.rchit.spv", ""); // ray-tracing SPIR-V is listed
    m_folder.WriteFile("x.geom", "");           // no stage
    m_folder.WriteFile("notes.txt", "");
    m_folder.WriteFile("ShaderPrograms.xml", "<ShaderPrograms/>");

    // The .spv ending is dropped; ray-tracing text, the .geom file, the notes and the program list
    // are not listed.
    EXPECT_EQ(Sorted(Bin().ListModules()),
              (std::vector<std::string>{"a.frag", "rays/e.rchit", "sub/b.vert", "sub/deeper/c.comp"}));
}

TEST(ShaderBinDirectoryFolderTest, AFolderThatDoesNotExistListsNoModules)
{
    TemporaryFolder parent;
    // The folder itself is missing; the listing is just empty.
    const ShaderBinDirectory bin(File(parent / "missing/"), "ShaderPrograms.xml");

    EXPECT_TRUE(bin.ListModules().empty());
}

TEST_F(ShaderBinDirectoryTest, AModuleLoadsAsTextOrSpirvWordsWithItsStageAndFileTime)
{
    const std::vector<uint32_t> words = {0x07230203u, 0x00010500u, 0xDEADBEEFu};
    // A text of more than 5000 bytes, which must load in full.
    const std::string longText = "// " + std::string(5000, 'x') + "\nvoid main() {}\n";
    struct Case
    {
        const char* name;
        const char* fileName;
        std::string bytes;
        uint32_t stage;
        ShaderModuleInfo::Source expected;
    };
    // Notable cases: text stops at its first NUL, so "cut.frag" yields "before"; an empty .spv
    // file yields empty SPIR-V but an empty text file yields empty text; a name that already ends
    // in .spv loads that file; ray-tracing text loads though it is not listed.
    const Case cases[] = {
        {"sub/b.vert", "sub/b.vert.spv", WordBytes(words), kVertex, words},
        {"a.frag", "a.frag", "void main() {}", kFragment, std::string("void main() {}")},
        {"long.comp", "long.comp", longText, kCompute, longText},
        {"cut.frag", "cut.frag", std::string("before\0after", 12), kFragment, std::string("before")},
        {"empty.vert", "empty.vert", "", kVertex, std::string()},
        {"empty.frag", "empty.frag.spv", "", kFragment, ShaderModuleInfo::Spirv()},
        {"named.vert.spv", "named.vert.spv", WordBytes(words), kVertex, words},
        {"ray.rgen", "ray.rgen", "text", 256, std::string("text")},
    };
    for(const Case& test : cases)
    {
        m_folder.WriteFile(test.fileName, test.bytes);
        // Every file gets the same time, 123 ms after kBaseSeconds, which each loaded module must
        // report.
        ASSERT_TRUE(SetModificationTime(m_folder / test.fileName, kBaseSeconds, 123000000));
    }
    const ShaderBinDirectory& bin = Bin();
    LogRecorder recorder;
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);

        const std::optional<ShaderModuleInfo> module = bin.LoadModule(test.name);

        ASSERT_TRUE(module.has_value());
        EXPECT_EQ(module->name, test.name);
        EXPECT_EQ(module->stage, test.stage);
        EXPECT_EQ(module->source, test.expected);
        EXPECT_EQ(module->modificationTime, MakeTime(kBaseSeconds, 123));
    }
    // Successful loads write nothing to the log.
    EXPECT_TRUE(recorder.GetLines().empty());
}

TEST_F(ShaderBinDirectoryTest, TextIsPreferredToSpirvOfTheSameName)
{
    m_folder.WriteFile("both.vert", "text");
    // Both files exist under the same module name; the text one must win.
    m_folder.WriteFile("both.vert.spv", WordBytes({1u}));

    const std::optional<ShaderModuleInfo> module = Bin().LoadModule("both.vert");

    ASSERT_TRUE(module.has_value());
    EXPECT_EQ(module->source, ShaderModuleInfo::Source(std::string("text")));
}

TEST_F(ShaderBinDirectoryTest, AModuleThatCannotBeLoadedGivesNothingAndLogsOnlyReadFailures)
{
    m_folder.WriteFile("x.geom", "void main() {}");
    m_folder.WriteFile("odd.vert.spv", "12345");
    m_folder.WriteFile("odd.frag.SPV", "123");
    std::filesystem::create_directories(m_folder / "folder.frag");
    struct Case
    {
        const char* name;
        std::vector<LoggedLine> expectedLines;
    };
    // A name without a stage and a missing file fail silently; a SPIR-V file of 5 or 3 bytes is
    // not whole words and is logged; a folder in place of a file fails when the stream is opened.
    const Case cases[] = {
        {"x.geom", {}},
        {"missing.frag", {}},
        {"odd.vert", {{"ERRR", "Failed reading spirv from shader module 'odd.vert', we're expecting spirv words."}}},
        {"odd.frag.SPV",
         {{"ERRR", "Failed reading spirv from shader module 'odd.frag.SPV', we're expecting spirv words."}}},
        {"folder.frag",
         {{"ERRR", "Failed creating input stream to shader module 'folder.frag', will not be able to load."}}},
    };
    const ShaderBinDirectory& bin = Bin();
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        LogRecorder recorder;

        EXPECT_FALSE(bin.LoadModule(test.name).has_value());

        EXPECT_EQ(recorder.GetLines(), test.expectedLines);
    }
}

TEST_F(ShaderBinDirectoryTest, TheStageComesFromTheExtensionOfTheName)
{
    struct Case
    {
        const char* name;
        std::optional<uint32_t> expected;
    };
    // The extension is matched without regard to case and a single .spv ending is dropped first;
    // each stage is a distinct single bit; unknown endings, a bare .spv, a name without a dot and
    // the empty name give no stage.
    const Case cases[] = {
        {"a.vert", 1},
        {"a.tesc", 2},
        {"a.tese", 4},
        {"a.frag", 16},
        {"a.comp", 32},
        {"a.rgen", 256},
        {"a.rahit", 512},
        {"a.rchit", 1024},
        {"a.rmiss", 2048},
        {"a.rint", 4096},
        {"dir/a.vert.spv", 1},
        {"a.rmiss.spv", 2048},
        {"a.FRAG", 16},
        {"a.Frag.SPV", 16},
        {"a.geom", std::nullopt},
        {"a.glsl", std::nullopt},
        {"a.spv", std::nullopt},
        {"a.vert.txt", std::nullopt},
        {"vert", std::nullopt},
        {"", std::nullopt},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(Bin().GetModuleStage(test.name), test.expected);
    }
}

TEST_F(ShaderBinDirectoryTest, AModuleHasChangedWhenItsFileTimeMovedByMoreThanTwoSeconds)
{
    struct Case
    {
        int64_t seconds;
        int64_t nanoseconds;
        bool expected;
    };
    // The change window is inclusive at two seconds: +2 s and -2 s are unchanged, while +2.001 s
    // and -2.001 s (written as -3 s plus 999 ms) count as changed.
    const Case cases[] = {
        {kBaseSeconds, 0, false},     {kBaseSeconds + 2, 0, false},        {kBaseSeconds + 2, 1000000, true},
        {kBaseSeconds - 2, 0, false}, {kBaseSeconds - 3, 999000000, true}, {kBaseSeconds + 3600, 0, true},
    };
    m_folder.WriteFile("a.frag", "void main() {}");
    const DateTime loaded = MakeTime(kBaseSeconds, 0);
    for(const Case& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.seconds - kBaseSeconds << " s " << test.nanoseconds << " ns");
        ASSERT_TRUE(SetModificationTime(m_folder / "a.frag", test.seconds, test.nanoseconds));

        EXPECT_EQ(Bin().HasModuleChanged("a.frag", loaded), test.expected);
    }
}

TEST_F(ShaderBinDirectoryTest, OnlyAFileNamedExactlyLikeTheModuleIsWatched)
{
    m_folder.WriteFile("b.vert.spv", WordBytes({1u}));

    // "b.vert" loads from b.vert.spv, yet its change check gets no answer because no file is named
    // exactly "b.vert".
    ASSERT_TRUE(Bin().LoadModule("b.vert").has_value());
    EXPECT_EQ(Bin().HasModuleChanged("b.vert", MakeTime(kBaseSeconds, 0)), std::nullopt);
    EXPECT_EQ(Bin().HasModuleChanged("missing.frag", MakeTime(kBaseSeconds, 0)), std::nullopt);
}

TEST(ShaderBinDirectoryFolderTest, AModuleWhoseFileTimeCannotBeReadHasChangedUnlessItCarriesTheZeroDate)
{
    // Skipped rather than failed where the file system cannot hold such a time.
    if(!std::filesystem::is_directory("/dev/shm"))
    {
        GTEST_SKIP() << "needs tmpfs at /dev/shm for times beyond the year 65535";
    }
    TemporaryFolder folder("/dev/shm/");
    folder.WriteFile("a.frag", "void main() {}");
    if(!SetUnconvertibleModificationTime(folder / "a.frag"))
    {
        GTEST_SKIP() << "the file system does not keep times beyond the year 65535";
    }
    const ShaderBinDirectory bin(File(folder.GetPath()), "ShaderPrograms.xml");

    // The unreadable time compares unchanged only against the default date; against any real time
    // it counts as changed.
    EXPECT_EQ(bin.HasModuleChanged("a.frag", DateTime()), false);
    EXPECT_EQ(bin.HasModuleChanged("a.frag", MakeTime(kBaseSeconds, 0)), true);
    // A module whose time cannot be read cannot be loaded either.
    EXPECT_FALSE(bin.LoadModule("a.frag").has_value());
}

// ---- Programs of a folder ----

constexpr const char* kProgramsA =
    "<ShaderPrograms><Program id=\"Shared\"><Module id=\"a.vert\"/><Module id=\"a.frag\"/></Program>"
    "<Program id=\"OnlyA\"><Module id=\"a.comp\"/></Program></ShaderPrograms>";
constexpr const char* kProgramsB =
    "<ShaderPrograms><Program id=\"Shared\"><Module id=\"b.vert\"/><Module id=\"b.frag\"/></Program>"
    "<Program id=\"OnlyB\"><Module id=\"b.comp\"/></Program></ShaderPrograms>";

// A program with the given name and modules and its other two fields left empty.
ShaderProgramInfo MakeProgram(std::string name, std::vector<std::string> modules)
{
    return ShaderProgramInfo{std::move(name), std::move(modules), {}, {}};
}

TEST(ShaderBinDirectoryFolderTest, AMissingProgramsFileIsWarnedAboutOnceWhenTheBinIsMade)
{
    struct Case
    {
        bool programsFileExists;
        std::vector<LoggedLine> expectedLines;
    };
    const Case cases[] = {
        {false,
         {{"WARN", "Creating ShaderBinDirectory for '<folder>ShaderPrograms.xml'. It does not exist so no shaders "
                   "will be available until it's created."}}},
        {true, {}},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.programsFileExists);
        TemporaryFolder folder;
        if(test.programsFileExists)
        {
            folder.WriteFile("ShaderPrograms.xml", "<ShaderPrograms/>");
        }
        LogRecorder recorder;

        const ShaderBinDirectory bin(File(folder.GetPath()), GetShaderProgramsFile(File(folder.GetPath())));

        // The log line holds the real folder path, so the placeholder is filled in per case.
        std::vector<LoggedLine> expectedLines = test.expectedLines;
        for(LoggedLine& line : expectedLines)
        {
            line.text = String(line.text).Replace("<folder>", folder.GetPath());
        }
        EXPECT_EQ(recorder.GetLines(), expectedLines);
    }
}

TEST(ShaderBinDirectoryFolderTest, TheProgramsFileIsAlwaysShaderProgramsXml)
{
    TemporaryFolder folder;
    EXPECT_EQ(GetShaderProgramsFile(File(folder.GetPath())), "ShaderPrograms.xml");
    // Also for a folder that does not exist.
    EXPECT_EQ(GetShaderProgramsFile(File(folder / "missing/")), "ShaderPrograms.xml");
}

TEST_F(ShaderBinDirectoryTest, AProgramsFileCreatedAfterTheBinIsFoundAtTheNextRequest)
{
    // The empty list comes first, so the bin starts without a program list and must find the file
    // later.
    ASSERT_TRUE(Bin().ListPrograms().empty());
    LogRecorder recorder;
    WritePrograms(kProgramsA);

    EXPECT_EQ(Sorted(Bin().ListPrograms()), (std::vector<std::string>{"OnlyA", "Shared"}));
    EXPECT_EQ(Bin().GetProgramInfo("Shared"), MakeProgram("Shared", {"a.vert", "a.frag"}));
    // Program names are matched with case.
    EXPECT_EQ(Bin().GetProgramInfo("shared"), std::nullopt);
    // One parse serves both requests.
    EXPECT_EQ(recorder.GetLines(),
              (std::vector<LoggedLine>{{"INFO", "Parsing ShaderProgramInfos from '" + ProgramsPath() + "'."},
                                       {"INFO", "Parsing completed, found 2 shader programs."}}));
}

TEST_F(ShaderBinDirectoryTest, TheProgramsFileIsReadAgainOnlyWhenItsTimeMovedByMoreThanTwoSeconds)
{
    struct Case
    {
        const char* xml;
        int64_t milliseconds; // after kBaseSeconds
        const char* expectedSharedModule;
    };
    // Each time is compared with the time of the last parse: +2000 ms and -2000 ms keep list A;
    // +2001 ms parses B; returning to 0 is 2001 ms from the last parse, so A is parsed again;
    // -2001 ms is again more than two seconds away and gives B.
    const Case cases[] = {
        {kProgramsA, 0, "a.vert"},
        {kProgramsB, 2000, "a.vert"}, // new contents, but the time says the file is the
                                      // same
        {kProgramsB, -2000, "a.vert"},
        {kProgramsB, 2001, "b.vert"},
        {kProgramsA, 0, "a.vert"},
        {kProgramsB, -2001, "b.vert"},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.milliseconds << " ms");
        WritePrograms(test.xml, test.milliseconds);

        const std::optional<ShaderProgramInfo> shared = Bin().GetProgramInfo("Shared");

        ASSERT_TRUE(shared.has_value());
        EXPECT_EQ(shared->modules.front(), test.expectedSharedModule);
    }
}

TEST_F(ShaderBinDirectoryTest, ADeletedProgramsFileLogsOnceAndDefinesNothingUntilItIsBack)
{
    WritePrograms(kProgramsA);
    ASSERT_TRUE(Bin().GetProgramInfo("OnlyA").has_value());
    ASSERT_TRUE(std::filesystem::remove(ProgramsPath()));
    LogRecorder recorder;

    EXPECT_TRUE(Bin().ListPrograms().empty());
    EXPECT_EQ(Bin().GetProgramInfo("OnlyA"), std::nullopt);
    EXPECT_TRUE(Bin().ListPrograms().empty());

    // Three requests, one error line: the failed time read is logged once and not at each request.
    ASSERT_EQ(recorder.GetLines().size(), 1u);
    const std::string timeFailure =
        "orle::File::GetModificationTime: Failed retreiving attributes for file '" + ProgramsPath() + "'.";
    EXPECT_EQ(recorder.GetLines()[0].level, "ERRR");
    // Only the start of the message is fixed; its end is not checked.
    EXPECT_EQ(recorder.GetLines()[0].text.substr(0, timeFailure.size()), timeFailure);

    recorder.Clear();
    WritePrograms(kProgramsB);

    EXPECT_EQ(Sorted(Bin().ListPrograms()), (std::vector<std::string>{"OnlyB", "Shared"}));
    EXPECT_EQ(Bin().GetProgramInfo("OnlyB"), MakeProgram("OnlyB", {"b.comp"}));
    // Once the file is back, one parse is logged again as its start and end lines.
    EXPECT_EQ(recorder.GetLines().size(), 2u);
}

TEST_F(ShaderBinDirectoryTest, ABrokenProgramsFileDefinesNothingAndIsReportedAtEveryRequest)
{
    WritePrograms(kProgramsA);
    ASSERT_TRUE(Bin().GetProgramInfo("OnlyA").has_value());
    // A cut-off file, 5 seconds later so the bin parses it again.
    WritePrograms("<ShaderPrograms><Program id=\"OnlyA\">", 5000);
    LogRecorder recorder;

    for(int request = 0; request < 2; ++request)
    {
        SCOPED_TRACE(request);
        recorder.Clear();

        EXPECT_EQ(Bin().GetProgramInfo("OnlyA"), std::nullopt);

        // The failed parse is not cached: each request logs the three lines again, the last being
        // the failure.
        ASSERT_EQ(recorder.GetLines().size(), 3u);
        EXPECT_EQ(recorder.GetLines()[2], (LoggedLine{"ERRR", "Parsing failed, xml parsing failed."}));
    }
}

// Two threads look programs up while a third replaces the list file again and again. Each replacement is renamed
// into place with a time of its own, so the file is always whole and every lookup that sees a new time parses it
// again; each answer must be one of the two lists, never a mixture, a gap or a failure.
TEST_F(ShaderBinDirectoryTest, TwoThreadsMayLookUpProgramsWhileTheFileChanges)
{
    constexpr int kReplacements = 60;
    WritePrograms(kProgramsA);
    const ShaderProgramInfo sharedA = MakeProgram("Shared", {"a.vert", "a.frag"});
    const ShaderProgramInfo sharedB = MakeProgram("Shared", {"b.vert", "b.frag"});
    const std::vector<std::string> namesA = {"OnlyA", "Shared"};
    const std::vector<std::string> namesB = {"OnlyB", "Shared"};
    ShaderBinDirectory& bin = Bin();
    LogRecorder recorder;
    std::atomic<bool> writing{true};
    std::atomic<int> wrongAnswers{0};
    std::atomic<int> lookups{0};

    auto lookUp = [&]()
    {
        // At least a few rounds each, so the threads also meet when the writer is quick.
        for(int round = 0; writing.load() || round < 20; ++round)
        {
            const std::optional<ShaderProgramInfo> shared = bin.GetProgramInfo("Shared");
            // Each answer must be one whole list; an empty answer or a mix of both fails.
            if(shared != sharedA && shared != sharedB)
            {
                ++wrongAnswers;
            }
            const std::vector<std::string> names = Sorted(bin.ListPrograms());
            if(names != namesA && names != namesB)
            {
                ++wrongAnswers;
            }
            lookups += 2;
        }
    };
    std::thread first(lookUp);
    std::thread second(lookUp);
    int replaced = 0;
    for(int replacement = 1; replacement <= kReplacements; ++replacement)
    {
        const std::string staging = m_folder / "staging.xml";
        // Odd replacements write list B and even ones list A.
        m_folder.WriteFile("staging.xml", replacement % 2 != 0 ? kProgramsB : kProgramsA);
        // No ASSERT here: returning early would leave the threads running.
        if(!SetModificationTime(staging, kBaseSeconds + 10 * replacement, 0) ||
           std::rename(staging.c_str(), ProgramsPath().c_str()) != 0)
        {
            break;
        }
        replaced = replacement;
    }
    writing = false;
    first.join();
    second.join();

    // Checked only after both threads have joined.
    ASSERT_EQ(replaced, kReplacements);
    EXPECT_EQ(wrongAnswers.load(), 0) << "of " << lookups.load() << " lookups";
    // Only INFO lines are allowed: no failed time read or parse while files were swapped.
    for(const LoggedLine& line : recorder.GetLines())
    {
        EXPECT_EQ(line.level, "INFO") << line.text;
    }
    // The last list is served once the writer is done.
    EXPECT_EQ(Sorted(bin.ListPrograms()), kReplacements % 2 != 0 ? namesB : namesA);
}

// ---- Modules and programs in memory ----

TEST(ShaderBinEmbeddedTest, ModulesAndProgramsAreServedInOrderOfAdditionWithTheZeroDate)
{
    ShaderBinEmbedded bin;
    ASSERT_TRUE(bin.AddModule("B.vert", kVertex, std::string("void main() {}")));
    ASSERT_TRUE(bin.AddModule("A.frag", kFragment, ShaderModuleInfo::Spirv{1u, 2u}));
    ASSERT_TRUE(bin.AddProgram("Second", {"B.vert", "A.frag"}));
    ASSERT_TRUE(bin.AddProgram("First", {"A.frag"}));

    EXPECT_EQ(bin.ListModules(), (std::vector<std::string>{"B.vert", "A.frag"}));
    EXPECT_EQ(bin.ListPrograms(), (std::vector<std::string>{"Second", "First"}));
    const std::optional<ShaderModuleInfo> module = bin.LoadModule("A.frag");
    ASSERT_TRUE(module.has_value());
    EXPECT_EQ(module->name, "A.frag");
    EXPECT_EQ(module->stage, kFragment);
    EXPECT_EQ(module->source, ShaderModuleInfo::Source(ShaderModuleInfo::Spirv{1u, 2u}));
    // Every embedded module carries this zero date.
    EXPECT_EQ(module->modificationTime, DateTime(0, 1, 1, 0, 0, 0, 0));
    EXPECT_EQ(bin.GetProgramInfo("Second"), MakeProgram("Second", {"B.vert", "A.frag"}));
    // Module names, like program names, are matched with case.
    EXPECT_EQ(bin.LoadModule("a.frag"), std::nullopt);
    EXPECT_EQ(bin.GetProgramInfo("first"), std::nullopt);
}

TEST(ShaderBinEmbeddedTest, ANameAddedTwiceIsRefusedAndTheFirstDefinitionStays)
{
    ShaderBinEmbedded bin;
    ASSERT_TRUE(bin.AddModule("A", kVertex, std::string("first")));
    ASSERT_TRUE(bin.AddProgram("P", {"A"}));

    EXPECT_FALSE(bin.AddModule("A", kFragment, std::string("second")));
    // Refused even though the second definition differs; the first one stays as it was.
    EXPECT_FALSE(bin.AddProgram("P", {"A", "A"}));

    EXPECT_EQ(bin.ListModules(), std::vector<std::string>{"A"});
    const std::optional<ShaderModuleInfo> module = bin.LoadModule("A");
    ASSERT_TRUE(module.has_value());
    EXPECT_EQ(module->stage, kVertex);
    EXPECT_EQ(module->source, ShaderModuleInfo::Source(std::string("first")));
    EXPECT_EQ(bin.ListPrograms(), std::vector<std::string>{"P"});
    EXPECT_EQ(bin.GetProgramInfo("P"), MakeProgram("P", {"A"}));
}

TEST(ShaderBinEmbeddedTest, AHeldModuleNeverChangesAndAnotherNameGetsNoAnswer)
{
    ShaderBinEmbedded bin;
    ASSERT_TRUE(bin.AddModule("A.vert", kVertex, std::string("void main() {}")));

    // False for any date, even a real time far from the zero date.
    EXPECT_EQ(bin.HasModuleChanged("A.vert", DateTime()), false);
    EXPECT_EQ(bin.HasModuleChanged("A.vert", MakeTime(kBaseSeconds, 0)), false);
    // A name the bin does not hold gets no answer rather than false.
    EXPECT_EQ(bin.HasModuleChanged("B.vert", DateTime()), std::nullopt);
}

} // namespace
} // namespace orle
