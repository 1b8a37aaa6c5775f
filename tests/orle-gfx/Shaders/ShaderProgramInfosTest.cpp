/*
 * Tests the reading of shader program definitions from XML: XMLToShaderProgramInfos on in-memory
 * documents, ParseShaderProgramInfos on files on disk, and the equality of ShaderProgramInfo.
 * Document results pass through SortByName so a whole parse compares as one ordered map. File
 * tests make a temporary folder, give the file a known modification time and record the log, so
 * they can compare the exact lines of each parse section. A failed parse is expected to give no
 * value and to leave the logger's indentation as it was.
 */
#include "Shaders/ShaderProgramInfos.h"

#include "../Core/FileTestSupport.h"
#include "Core/XMLHelpers.h"
#include "ShaderTestSupport.h"
#include "Shaders/ShaderProgramInfo.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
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

using Sampler = ShaderProgramInfo::ImmutableSampler;
using ProgramsByName = std::map<std::string, ShaderProgramInfo>;

// Takes the fields in aggregate order (name, modules, immutable samplers, defines), so cases can
// leave the last two empty.
ShaderProgramInfo MakeProgram(std::string name, std::vector<std::string> modules,
                              std::vector<Sampler> immutableSamplers = {}, std::vector<std::string> defines = {})
{
    return ShaderProgramInfo{std::move(name), std::move(modules), std::move(immutableSamplers), std::move(defines)};
}

// The programs of a parse, sorted by name so that a whole result compares and prints at once.
ProgramsByName SortByName(const ShaderProgramInfos::ProgramMap& programs)
{
    // std::map orders by name, so two parses that differ only in hash or insertion order still
    // compare equal.
    ProgramsByName sorted;
    for(const auto& [name, program] : programs)
    {
        // Each key must equal the name stored in its program, so a parse that files a program
        // under another key fails here.
        EXPECT_EQ(name, program.name);
        sorted.emplace(name, program);
    }
    return sorted;
}

// Text that is not XML fails the expectation and gives an empty result instead of dereferencing a
// null document.
ProgramsByName ReadDocument(const char* xml)
{
    const std::unique_ptr<tinyxml2::XMLDocument> document = StringToXML(xml);
    EXPECT_NE(document, nullptr);
    ShaderProgramInfos infos;
    if(document != nullptr)
    {
        XMLToShaderProgramInfos(*document, infos);
    }
    return SortByName(infos.programs);
}

// The state the lower-case case expects: min filter NEAREST and x wrap REPEAT as written in the
// XML, and every other field as the value the parse keeps when an attribute is missing or
// unreadable.
constexpr SamplerState kRepeatXNearestMin{FilterMode::Nearest, FilterMode::Linear,    FilterMode::Nearest,
                                          WrapMode::Repeat,    WrapMode::ClampToEdge, WrapMode::ClampToEdge};

// The programs are the Program elements directly under the root. Inside each, only direct Module,
// Define and ImmutableSampler children count, and inside an ImmutableSampler only its first direct
// SamplerState counts. Set and binding accept a 0x or 0X prefix and leading spaces, so "0X10"
// reads as 16 and " 3" as 3. An unreadable or missing value reads as 0.
TEST(ShaderProgramInfosTest, ADocumentDefinesTheProgramsDirectlyBelowItsRoot)
{
    struct Case
    {
        const char* description;
        const char* xml;
        ProgramsByName expected;
    };
    const Case cases[] = {
        {"a root without Program children defines nothing",
         "<ShaderPrograms><Module id=\"a.vert\"/><!-- note -->text<Other/></ShaderPrograms>",
         {}},
        {"a document without any element defines nothing", "<?xml version=\"1.0\"?><!-- nothing here -->", {}},
        {"modules and defines keep their order, duplicates and empty names; other children are skipped",
         "<R><Program id=\"P\"><Module id=\"b.vert\"/><Define name=\"X\"/><Module id=\"a.frag\"/><Module "
         "id=\"b.vert\"/><Module/><Define/><Unknown id=\"z\"/><module id=\"lower\"/>text</Program></R>",
         {{"P", MakeProgram("P", {"b.vert", "a.frag", "b.vert", ""}, {}, {"X", ""})}}},
        {"a program without id has the empty name",
         "<R><Program><Module id=\"a.vert\"/></Program></R>",
         {{"", MakeProgram("", {"a.vert"})}}},
        {"a hexadecimal set and an unreadable binding, without a SamplerState",
         "<R><Program id=\"P\"><ImmutableSampler set=\"0x2\" binding=\"two\"/><ImmutableSampler/></Program></R>",
         {{"P", MakeProgram("P", {}, {{2, 0, kDefaultImmutableSamplerState}, {0, 0, kDefaultImmutableSamplerState}})}}},
        {"a lower-case magFilter keeps the default and REPEAT applies to x only; a second SamplerState is ignored",
         "<R><Program id=\"P\"><ImmutableSampler set=\" 3\" binding=\"0X10\"><SamplerState minFilter=\"NEAREST\" "
         "magFilter=\"nearest\" xWrap=\"REPEAT\"/><SamplerState "
         "mipFilter=\"LINEAR\"/></ImmutableSampler></Program></R>",
         {{"P", MakeProgram("P", {}, {{3, 16, kRepeatXNearestMin}})}}},
        {"a later program of the same id replaces the earlier one whole",
         "<R><Program id=\"P\"><Module id=\"old.vert\"/><Define name=\"OLD\"/><ImmutableSampler set=\"1\"/></Program>"
         "<Program id=\"Q\"><Module id=\"q.comp\"/></Program><Program id=\"P\"><Module id=\"new.frag\"/></Program></R>",
         {{"P", MakeProgram("P", {"new.frag"})}, {"Q", MakeProgram("Q", {"q.comp"})}}},
        {"elements nested deeper are not read",
         "<R><Program id=\"P\"><Group><Module id=\"deep.vert\"/><Define name=\"DEEP\"/></Group><Module id=\"a.vert\"/>"
         "<ImmutableSampler><Group><SamplerState xWrap=\"REPEAT\"/></Group></ImmutableSampler></Program>"
         "<Group><Program id=\"Hidden\"/></Group></R>",
         {{"P", MakeProgram("P", {"a.vert"}, {{0, 0, kDefaultImmutableSamplerState}})}}},
        {"element names are case-sensitive",
         "<R><program id=\"p\"/><PROGRAM id=\"q\"/><Program id=\"P\"/></R>",
         {{"P", MakeProgram("P", {})}}},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.description);
        // The description is traced, so a failure names the rule the case checks.
        EXPECT_EQ(ReadDocument(test.xml), test.expected);
    }
}

// The kinds of thing a parse can find at the path.
enum class OnDisk
{
    Nothing,
    File,
    Folder,
};

// A missing file is expected to log nothing. A name whose extension is not .xml logs one error,
// and the comparison ignores case, as .XML parses. Any other file logs an opening INFO line
// followed by a count or a failure. The count is of distinct ids, so two programs with id A count
// as 1 and the later one wins.
TEST(ShaderProgramInfosTest, ParsingAFileLogsOneSectionAndGivesTheProgramsOrNothing)
{
    constexpr const char* kTwoPrograms = "<ShaderPrograms><Program id=\"A\"><Module id=\"a.vert\"/></Program>"
                                         "<Program id=\"A\"><Module id=\"b.vert\"/></Program></ShaderPrograms>";
    struct Case
    {
        const char* fileName;
        OnDisk onDisk;
        const char* contents;
        // No value means the parse is expected to fail.
        std::optional<ProgramsByName> expected;
        // Each line's text has every "<path>" replaced by the file's path.
        std::vector<LoggedLine> expectedLines;
    };
    const Case cases[] = {
        {"ShaderPrograms.xml", OnDisk::Nothing, "", std::nullopt, {}},
        {"ShaderPrograms.txt",
         OnDisk::File,
         kTwoPrograms,
         std::nullopt,
         {{"ERRR", "Cannot parse ShaderProgramInfos from '<path>', unknown extension."}}},
        {"ShaderPrograms.XML",
         OnDisk::File,
         kTwoPrograms,
         ProgramsByName{{"A", MakeProgram("A", {"b.vert"})}},
         {{"INFO", "Parsing ShaderProgramInfos from '<path>'."},
          {"INFO", "Parsing completed, found 1 shader programs."}}},
        {"Empty.xml",
         OnDisk::File,
         "<ShaderPrograms/>",
         ProgramsByName{},
         {{"INFO", "Parsing ShaderProgramInfos from '<path>'."},
          {"INFO", "Parsing completed, found 0 shader programs."}}},
        {"Folder.xml",
         OnDisk::Folder,
         "",
         std::nullopt,
         {{"INFO", "Parsing ShaderProgramInfos from '<path>'."},
          {"ERRR", "Parsing failed, InputStream could not be created."}}},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.fileName);
        TemporaryFolder folder;
        // Relies on TemporaryFolder's operator/ giving the full path as a string, which is also
        // what "<path>" is replaced with.
        const std::string path = folder / test.fileName;
        if(test.onDisk == OnDisk::File)
        {
            folder.WriteFile(test.fileName, test.contents);
            // The sub-second part written as 250000000 is expected back as 250 through MakeTime,
            // so the parse keeps the file's time below the second.
            ASSERT_TRUE(SetModificationTime(path, kBaseSeconds, 250000000));
        }
        else if(test.onDisk == OnDisk::Folder)
        {
            // A folder with an .xml name gets past the existence and extension checks but cannot
            // be opened as a stream, which reaches the input stream failure.
            std::filesystem::create_directory(path);
        }
        // Read before the parse so the test can check that the section's indentation is undone on
        // every path, failures included.
        const uint32_t indentation = Logger::GetInstance().GetIndentation();
        LogRecorder recorder;

        const std::optional<ShaderProgramInfos> infos = ParseShaderProgramInfos(File(path));

        std::vector<LoggedLine> expectedLines = test.expectedLines;
        for(LoggedLine& line : expectedLines)
        {
            // The temporary path is only known at run time, so it is substituted into each
            // expected line here.
            line.text = String(line.text).Replace("<path>", path);
        }
        EXPECT_EQ(recorder.GetLines(), expectedLines);
        EXPECT_EQ(Logger::GetInstance().GetIndentation(), indentation);
        // ASSERT stops the case before it dereferences infos when presence does not match.
        ASSERT_EQ(infos.has_value(), test.expected.has_value());
        if(infos.has_value())
        {
            // The result is expected to record the file it came from and its modification time
            // along with the programs.
            EXPECT_EQ(infos->path, File(path));
            EXPECT_EQ(infos->modificationTime, MakeTime(kBaseSeconds, 250));
            EXPECT_EQ(SortByName(infos->programs), *test.expected);
        }
    }
}

// A truncated document: the test parses the same text with tinyxml2 to get the exact error string
// that StringToXML is expected to log, between the section's INFO line and its failure line.
TEST(ShaderProgramInfosTest, ABrokenFileLogsTheParserMessagesInsideTheSection)
{
    constexpr const char* kBroken = "<ShaderPrograms><Program id=\"P\">";
    TemporaryFolder folder;
    folder.WriteFile("ShaderPrograms.xml", kBroken);
    const std::string path = folder / "ShaderPrograms.xml";
    tinyxml2::XMLDocument reference;
    // Confirms that the text really is malformed XML, so the expected error lines can be reached.
    ASSERT_NE(reference.Parse(kBroken), tinyxml2::XML_SUCCESS);
    LogRecorder recorder;

    EXPECT_FALSE(ParseShaderProgramInfos(File(path)).has_value());

    const std::vector<LoggedLine> expected = {
        {"INFO", "Parsing ShaderProgramInfos from '" + path + "'."},
        {"ERRR", std::string("orle::StringToXML: : Failed parsing xml.\nError = '") + reference.ErrorStr() + "'"},
        {"ERRR", "Parsing failed, xml parsing failed."},
    };
    EXPECT_EQ(recorder.GetLines(), expected);
}

// Needs a file time that the file system stores but the conversion to system time rejects. tmpfs
// at /dev/shm can keep such times; where the folder or the time cannot be set, the test skips
// rather than fails.
TEST(ShaderProgramInfosTest, AFileWhoseTimeCannotBeReadIsNotParsed)
{
    if(!std::filesystem::is_directory("/dev/shm"))
    {
        GTEST_SKIP() << "needs tmpfs at /dev/shm for times beyond the year 65535";
    }
    TemporaryFolder folder("/dev/shm/");
    folder.WriteFile("ShaderPrograms.xml", "<ShaderPrograms><Program id=\"P\"/></ShaderPrograms>");
    const std::string path = folder / "ShaderPrograms.xml";
    if(!SetUnconvertibleModificationTime(path))
    {
        GTEST_SKIP() << "the file system does not keep times beyond the year 65535";
    }
    LogRecorder recorder;

    EXPECT_FALSE(ParseShaderProgramInfos(File(path)).has_value());

    const std::vector<LoggedLine>& lines = recorder.GetLines();
    // Exactly three lines are expected: the opening INFO, the file's own time error, and the parse
    // failure.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], (LoggedLine{"INFO", "Parsing ShaderProgramInfos from '" + path + "'."}));
    const std::string timeFailure =
        "orle::File::GetModificationTime: Failed converting file time to system time for file '" + path + "'.";
    EXPECT_EQ(lines[1].level, "ERRR");
    // Only the prefix is compared, so whatever that message adds after the path does not affect
    // the test.
    EXPECT_EQ(lines[1].text.substr(0, timeFailure.size()), timeFailure);
    EXPECT_EQ(lines[2], (LoggedLine{"ERRR", "Parsing failed, modification time could not be retrieved."}));
}

// The original has two entries in each list. Each case changes one field, or the order of one
// list, and that change alone must make the definitions unequal, while a copy must compare equal.
TEST(ShaderProgramInfoTest, DefinitionsAreEqualOnlyWhenEveryFieldIsEqual)
{
    const ShaderProgramInfo original =
        MakeProgram("P", {"a.vert", "a.frag"}, {{0, 1, kDefaultImmutableSamplerState}, {2, 3, kRepeatXNearestMin}},
                    {"WIDE", "FAST"});
    struct Case
    {
        const char* change;
        std::function<void(ShaderProgramInfo&)> apply;
    };
    const Case cases[] = {
        {"name",
         [](ShaderProgramInfo& info)
         {
             // Names differ only in case, so the comparison must be case-sensitive.
             info.name = "p";
         }},
        {"module order",
         [](ShaderProgramInfo& info)
         {
             // Same modules in swapped order must count as different.
             std::swap(info.modules[0], info.modules[1]);
         }},
        {"one more module",
         [](ShaderProgramInfo& info)
         {
             // Appending a duplicate of an existing module must still differ, so the lists compare
             // by length and content, not as sets.
             info.modules.push_back("a.vert");
         }},
        {"sampler set",
         [](ShaderProgramInfo& info)
         {
             // Changes set 2 to 4 on the second sampler, so every sampler must be compared, not
             // just the first.
             info.immutableSamplers[1].set = 4;
         }},
        {"sampler binding",
         [](ShaderProgramInfo& info)
         {
             info.immutableSamplers[0].binding = 0;
         }},
        {"min filter",
         [](ShaderProgramInfo& info)
         {
             info.immutableSamplers[0].samplerState.minFilter = FilterMode::Nearest;
         }},
        {"mag filter",
         [](ShaderProgramInfo& info)
         {
             info.immutableSamplers[0].samplerState.magFilter = FilterMode::Nearest;
         }},
        {"mip filter",
         [](ShaderProgramInfo& info)
         {
             info.immutableSamplers[0].samplerState.mipFilter = FilterMode::Linear;
         }},
        {"x wrap",
         [](ShaderProgramInfo& info)
         {
             info.immutableSamplers[0].samplerState.xWrap = WrapMode::Repeat;
         }},
        {"y wrap",
         [](ShaderProgramInfo& info)
         {
             info.immutableSamplers[0].samplerState.yWrap = WrapMode::RepeatMirrored;
         }},
        {"z wrap",
         [](ShaderProgramInfo& info)
         {
             info.immutableSamplers[0].samplerState.zWrap = WrapMode::Repeat;
         }},
        {"sampler order",
         [](ShaderProgramInfo& info)
         {
             // The two samplers differ in every field, so swapping them tests that order matters.
             std::swap(info.immutableSamplers[0], info.immutableSamplers[1]);
         }},
        {"define",
         [](ShaderProgramInfo& info)
         {
             info.defines[1] = "SLOW";
         }},
        {"no defines",
         [](ShaderProgramInfo& info)
         {
             // An empty define list must differ from a non-empty one.
             info.defines.clear();
         }},
    };
    const ShaderProgramInfo copy = original;
    EXPECT_EQ(copy, original);
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.change);
        ShaderProgramInfo changed = original;
        test.apply(changed);
        EXPECT_NE(changed, original);
    }
}

} // namespace
} // namespace orle
