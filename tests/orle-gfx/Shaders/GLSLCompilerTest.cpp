/*
 * Exercises GLSLCompiler, which turns GLSL text plus a Vulkan stage bit into SPIR-V words, with
 * separate compile and link logs. The tests decode the returned words with a small SPIR-V walker
 * to check the entry point's execution model, the source version and the header's version word.
 * Other groups cover stage bits the compiler refuses, "#import" expansion from libraries
 * registered with AddShaderLibrary (including its depth limit), glslang's parse and link failures,
 * and concurrent compiles on a single compiler. Errors the compiler raises itself go to the
 * logger, which the fixture records, while glslang's own diagnostics stay in the result logs.
 */
#include "Shaders/GLSLCompiler.h"

#include "../Core/FileTestSupport.h"
#include "Core/Logger.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orle
{
namespace
{

using files_test::LoggedLine;
using files_test::LogRecorder;

// Values from the SPIR-V specification. The header is five words (magic, version, generator,
// bound, schema). OpSource and OpEntryPoint are opcodes 3 and 15, and 2 is the GLSL source
// language.
constexpr uint32_t kSpirvMagic = 0x07230203;
constexpr uint32_t kSpirvHeaderWords = 5;
constexpr uint32_t kOpSource = 3;
constexpr uint32_t kOpEntryPoint = 15;
constexpr uint32_t kSourceLanguageGlsl = 2;

// SPIR-V execution models, the first operand of OpEntryPoint.
enum ExecutionModel : uint32_t
{
    kVertex = 0,
    kTessellationControl = 1,
    kTessellationEvaluation = 2,
    kGeometry = 3,
    kFragment = 4,
    kGLCompute = 5,
    kRayGeneration = 5313,
    kIntersection = 5314,
    kAnyHit = 5315,
    kClosestHit = 5316,
    kMiss = 5317,
    kCallable = 5318,
};

// The operands of the first instruction with the opcode, or none when the module has no such instruction.
std::optional<std::vector<uint32_t>> FindInstruction(const std::vector<uint32_t>& words, uint32_t opcode)
{
    // Instructions start right after the header. The first word of each instruction holds its word
    // count in the high 16 bits and its opcode in the low 16 bits.
    size_t index = kSpirvHeaderWords;
    while(index < words.size())
    {
        const uint32_t wordCount = words[index] >> 16;
        // A zero count would loop forever, and an instruction running past the end would read out
        // of range, so either case ends the walk as "not found".
        if(wordCount == 0 || index + wordCount > words.size())
        {
            return std::nullopt;
        }
        if((words[index] & 0xFFFF) == opcode)
        {
            // The operands skip the instruction's first word. For example, an OpEntryPoint with
            // count 5 at index 20 yields words 21 to 24, the first of which is the execution
            // model.
            return std::vector<uint32_t>(words.begin() + std::ptrdiff_t(index + 1),
                                         words.begin() + std::ptrdiff_t(index + wordCount));
        }
        index += wordCount;
    }
    return std::nullopt;
}

// Builds the line the recorder holds for an error logged with the "ERRR" tag.
LoggedLine Error(std::string text)
{
    return {"ERRR", std::move(text)};
}

constexpr const char* kVertexShader = "void main() { gl_Position = vec4(0.0); }";
constexpr const char* kFragmentShader = "layout(location = 0) out vec4 color;\n"
                                        "void main() { color = vec4(1.0); }";

class GLSLCompilerTest : public testing::Test
{
protected:
    // gtest calls this before the first test of each suite built on this fixture, ahead of any
    // compiler being constructed.
    static void SetUpTestSuite() { GLSLCompiler::InitializeProcessOnce(); }

    // Declared before m_compiler, so recording starts before the compiler exists and covers every
    // line it logs during a test.
    LogRecorder m_log;
    // The third argument is the SPIR-V version, here 1.5. It ends up in header word 1, as
    // WordsCarryTheSpirvVersionOfTheCompiler checks.
    GLSLCompiler m_compiler{Logger::GetInstance(), Version{1, 2, 0}, Version{1, 5, 0}};
};

// ---- Stages ----

struct StageCase
{
    const char* name;
    // The Vulkan stage bit passed to Compile.
    uint32_t stage;
    const char* source;
    // The SPIR-V execution model the entry point must carry.
    uint32_t executionModel;
};

// One source serves all six ray-tracing stages, so the stage bit alone decides the execution model
// in the output.
constexpr const char* kRayTracingShader = "#extension GL_EXT_ray_tracing : require\nvoid main() {}";

// The last two cases show that an unknown bit, and two bits that form no named group, both compile
// as a vertex shader.
const StageCase kStageCases[] = {
    {"Vertex", 1, kVertexShader, kVertex},
    {"TessellationControl", 2, "layout(vertices = 3) out;\nvoid main() { gl_TessLevelOuter[0] = 1.0; }",
     kTessellationControl},
    {"TessellationEvaluation", 4, "layout(triangles) in;\nvoid main() { gl_Position = vec4(gl_TessCoord, 1.0); }",
     kTessellationEvaluation},
    {"GeometryFromBitEight", 8,
     "layout(points) in;\nlayout(points, max_vertices = 1) out;\n"
     "void main() { gl_Position = vec4(0.0); EmitVertex(); }",
     kGeometry},
    {"Fragment", 16, kFragmentShader, kFragment},
    {"Compute", 32, "layout(local_size_x = 1) in;\nvoid main() {}", kGLCompute},
    {"RayGeneration", 256, kRayTracingShader, kRayGeneration},
    {"AnyHit", 512, kRayTracingShader, kAnyHit},
    {"ClosestHit", 1024, kRayTracingShader, kClosestHit},
    {"Miss", 2048, kRayTracingShader, kMiss},
    {"Intersection", 4096, kRayTracingShader, kIntersection},
    {"Callable", 8192, kRayTracingShader, kCallable},
    {"VertexFromAnUnknownBit", 0x100000, kVertexShader, kVertex},
    {"VertexFromTwoBitsThatAreNoNamedCombination", 1 | 16, kVertexShader, kVertex},
};

class GLSLCompilerStageTest : public GLSLCompilerTest, public testing::WithParamInterface<StageCase>
{
};

TEST_P(GLSLCompilerStageTest, CompilesAMinimalShaderAsTheStageOfTheBit)
{
    const StageCase& stageCase = GetParam();

    const GLSLCompiler::Result result = m_compiler.Compile(stageCase.stage, stageCase.source);

    // A failed compile returns no words. The two logs are streamed into the failure message to
    // explain why.
    ASSERT_FALSE(result.words.empty()) << result.compileLog << result.linkLog;
    EXPECT_EQ(result.words[0], kSpirvMagic);
    const std::optional<std::vector<uint32_t>> entryPoint = FindInstruction(result.words, kOpEntryPoint);
    ASSERT_TRUE(entryPoint.has_value());
    // Operand 0 of OpEntryPoint is the execution model. For example, the compute bit 32 must yield
    // 5.
    EXPECT_EQ(entryPoint->at(0), stageCase.executionModel);
    EXPECT_EQ(result.compileLog, "");
    EXPECT_EQ(result.linkLog, "");
    // A successful compile logs nothing.
    EXPECT_TRUE(m_log.GetLines().empty());
}

INSTANTIATE_TEST_SUITE_P(Stages, GLSLCompilerStageTest, testing::ValuesIn(kStageCases),
                         [](const testing::TestParamInfo<StageCase>& testInfo)
                         { return std::string(testInfo.param.name); });

struct RefusedStageCase
{
    const char* name;
    uint32_t stage;
    const char* message;
};

// 0x1F is the Vulkan all-graphics mask and 0x7FFFFFFF the all-stages value. The other two are
// stage bits the compiler refuses by name. Each case produces exactly one logged error, and both
// result logs stay empty.
const RefusedStageCase kRefusedStageCases[] = {
    {"AllGraphics", 0x1F, "Cannot compile shader fromAllGraphics. Please provide a proper shader stage."},
    {"All", 0x7FFFFFFF, "Cannot compile shader fromAll. Please provide a proper shader stage."},
    {"HuaweiSubpassShading", 0x4000, "Huawei subpass shaders are not supported."},
    {"HuaweiClusterCulling", 0x80000, "Huawei cluster culling shaders are not supported."},
};

class GLSLCompilerRefusedStageTest : public GLSLCompilerTest, public testing::WithParamInterface<RefusedStageCase>
{
};

TEST_P(GLSLCompilerRefusedStageTest, LogsWhyAndReturnsNothing)
{
    const RefusedStageCase& refused = GetParam();

    const GLSLCompiler::Result result = m_compiler.Compile(refused.stage, kVertexShader);

    EXPECT_TRUE(result.words.empty());
    EXPECT_EQ(result.compileLog, "");
    EXPECT_EQ(result.linkLog, "");
    EXPECT_EQ(m_log.GetLines(), std::vector<LoggedLine>{Error(refused.message)});
}

INSTANTIATE_TEST_SUITE_P(Stages, GLSLCompilerRefusedStageTest, testing::ValuesIn(kRefusedStageCases),
                         [](const testing::TestParamInfo<RefusedStageCase>& testInfo)
                         { return std::string(testInfo.param.name); });

// The mesh- and task-shader limits are 0, so the smallest work group already exceeds them.
TEST_F(GLSLCompilerTest, MeshAndTaskShadersFailOnTheirZeroWorkGroupLimits)
{
    // 64 and 128 are the task and mesh stage bits. The failure shows up as glslang's diagnostic in
    // compileLog, naming the limit that was exceeded.
    const std::pair<uint32_t, const char*> cases[] = {
        {64, "gl_MaxTaskWorkGroupSizeEXT"},
        {128, "gl_MaxMeshWorkGroupSizeEXT"},
    };
    for(const auto& [stage, limitName] : cases)
    {
        const GLSLCompiler::Result result = m_compiler.Compile(
            stage, "#extension GL_EXT_mesh_shader : require\nlayout(local_size_x = 1) in;\nvoid main() {}");

        EXPECT_TRUE(result.words.empty()) << stage;
        EXPECT_NE(result.compileLog.find(std::string("'local_size' : too large, see ") + limitName), std::string::npos)
            << result.compileLog;
    }
}

// ---- Imports ----

struct FailedImportCase
{
    const char* name;
    const char* source;
    const char* message;
};

// Double quotes are stripped from a library name, but angle brackets are kept, so '<common>' is
// looked up literally. Spaces, tabs and a carriage return around the name are trimmed. A directive
// inside a comment is expanded all the same.
const FailedImportCase kFailedImportCases[] = {
    {"PlainName", "#import common\nvoid main() {}", "Shader preprocessing error: Library 'common' could not be found."},
    {"NameInDoubleQuotes", "#import \"common\"\nvoid main() {}",
     "Shader preprocessing error: Library 'common' could not be found."},
    {"NameInAngleBrackets", "#import <common>\nvoid main() {}",
     "Shader preprocessing error: Library '<common>' could not be found."},
    {"ImportInsideAComment", "// #import common\nvoid main() {}",
     "Shader preprocessing error: Library 'common' could not be found."},
    {"ImportAfterCode", "void main() {}\n#import  \t lights \r\n",
     "Shader preprocessing error: Library 'lights' could not be found."},
};

class GLSLCompilerFailedImportTest : public GLSLCompilerTest, public testing::WithParamInterface<FailedImportCase>
{
};

TEST_P(GLSLCompilerFailedImportTest, LogsTheMissingLibraryAndReturnsNothing)
{
    const FailedImportCase& failed = GetParam();

    // Stage 1 is the vertex bit. The missing library is reported only through the logger, and both
    // result logs stay empty.
    const GLSLCompiler::Result result = m_compiler.Compile(1, failed.source);

    EXPECT_TRUE(result.words.empty());
    EXPECT_EQ(result.compileLog, "");
    EXPECT_EQ(result.linkLog, "");
    EXPECT_EQ(m_log.GetLines(), std::vector<LoggedLine>{Error(failed.message)});
}

INSTANTIATE_TEST_SUITE_P(Imports, GLSLCompilerFailedImportTest, testing::ValuesIn(kFailedImportCases),
                         [](const testing::TestParamInfo<FailedImportCase>& testInfo)
                         { return std::string(testInfo.param.name); });

struct ExpansionCase
{
    const char* name;
    // Name and text pairs registered before the expansion.
    std::vector<std::pair<std::string, std::string>> libraries;
    std::string text;
    std::string expanded;
};

// The directive and the rest of its line are replaced, while text before it on the same line is
// kept. A library's own imports are expanded inside it. For example, "#import outer\nC", with
// outer = "#import inner\nB" and inner = "A", becomes "A\nB\nC".
const ExpansionCase kExpansionCases[] = {
    {"WholeLineReplaced",
     {{"common", "float Half(float x) { return x * 0.5; }"}},
     "#import \"common\"\nvoid main() {}",
     "float Half(float x) { return x * 0.5; }\nvoid main() {}"},
    {"TextBeforeTheDirectiveStays", {{"common", "A"}}, "x = 1; #import common\ny", "x = 1; A\ny"},
    {"LineEndingTheTextWithoutLineFeed", {{"common", "A"}}, "x\n#import common", "x\nA"},
    {"EveryCopyOfTheLineReplaced", {{"common", "A"}}, "#import common\nx\n#import common\n", "A\nx\nA\n"},
    {"NestedImportsExpanded", {{"outer", "#import inner\nB"}, {"inner", "A"}}, "#import outer\nC", "A\nB\nC"},
    {"LibraryImportedAtItsVeryStartAndEnd",
     {{"outer", "#import inner\nB\n#import inner"}, {"inner", "A"}},
     "#import outer\nC",
     "A\nB\nA\nC"},
    {"TextWithoutImportsUnchanged", {}, "void main() {}\n", "void main() {}\n"},
};

class GLSLCompilerExpansionTest : public GLSLCompilerTest, public testing::WithParamInterface<ExpansionCase>
{
};

TEST_P(GLSLCompilerExpansionTest, ReplacesImportLinesByTheirLibraries)
{
    const ExpansionCase& expansion = GetParam();
    for(const auto& [name, text] : expansion.libraries)
    {
        m_compiler.AddShaderLibrary(name, text);
    }
    // PreprocessImports rewrites the string in place, so the case's text is copied first.
    std::string text = expansion.text;

    ASSERT_TRUE(m_compiler.PreprocessImports(text));

    EXPECT_EQ(text, expansion.expanded);
    EXPECT_TRUE(m_log.GetLines().empty());
}

INSTANTIATE_TEST_SUITE_P(Imports, GLSLCompilerExpansionTest, testing::ValuesIn(kExpansionCases),
                         [](const testing::TestParamInfo<ExpansionCase>& testInfo)
                         { return std::string(testInfo.param.name); });

TEST_F(GLSLCompilerTest, CompilesAShaderThatCallsAFunctionOfARegisteredLibrary)
{
    m_compiler.AddShaderLibrary("colors", "vec4 Red() { return vec4(1.0, 0.0, 0.0, 1.0); }");

    // The import sits before main, so the expanded definition of Red exists where main calls it.
    const GLSLCompiler::Result result = m_compiler.Compile(
        16, "layout(location = 0) out vec4 color;\n#import \"colors\"\nvoid main() { color = Red(); }");

    ASSERT_FALSE(result.words.empty()) << result.compileLog << result.linkLog;
    EXPECT_EQ(result.words[0], kSpirvMagic);
    EXPECT_TRUE(m_log.GetLines().empty());
}

TEST_F(GLSLCompilerTest, LibraryThatImportsItselfStopsAtTheDepthLimit)
{
    // The library's first line imports itself, so only the depth limit of 16 levels stops the
    // expansion.
    m_compiler.AddShaderLibrary("self", "#import self\nfloat F() { return 1.0; }");

    const GLSLCompiler::Result result = m_compiler.Compile(1, "#import self\n" + std::string(kVertexShader));

    EXPECT_TRUE(result.words.empty());
    EXPECT_EQ(result.compileLog, "");
    EXPECT_EQ(result.linkLog, "");
    EXPECT_EQ(m_log.GetLines(),
              std::vector<LoggedLine>{
                  Error("Shader preprocessing error: Library 'self' is imported more than 16 levels deep.")});
}

TEST_F(GLSLCompilerTest, ChainOfImportsExpandsUpToTheDepthLimitAndNoFurther)
{
    // lib1 imports lib2, which imports lib3, ...; the module imports lib1, so libN is N levels deep.
    const auto registerChain = [this](uint32_t length)
    {
        // libN holds "#import lib<N+1>\nLN", except the last, which holds only its own marker. For
        // example, with length 2, lib1 is "#import lib2\nL1" and lib2 is "L2".
        for(uint32_t level = 1; level <= length; ++level)
        {
            const std::string next = level < length ? "#import lib" + std::to_string(level + 1) + "\n" : "";
            m_compiler.AddShaderLibrary("lib" + std::to_string(level), next + "L" + std::to_string(level));
        }
    };

    // With kMaxImportDepth (16, as the expected output shows), lib16 sits exactly at the limit.
    // Each library's import line comes first, so the deepest marker ends up first in the text.
    registerChain(GLSLCompiler::kMaxImportDepth);
    std::string deepest = "#import lib1";
    ASSERT_TRUE(m_compiler.PreprocessImports(deepest));
    EXPECT_EQ(deepest, "L16\nL15\nL14\nL13\nL12\nL11\nL10\nL9\nL8\nL7\nL6\nL5\nL4\nL3\nL2\nL1");
    EXPECT_TRUE(m_log.GetLines().empty());

    // Registering again replaces lib1 to lib16 and adds lib17. lib16 now imports lib17, which sits
    // one level past the limit and is the library named in the error.
    registerChain(GLSLCompiler::kMaxImportDepth + 1);
    std::string tooDeep = "#import lib1";
    EXPECT_FALSE(m_compiler.PreprocessImports(tooDeep));
    EXPECT_EQ(m_log.GetLines(),
              std::vector<LoggedLine>{
                  Error("Shader preprocessing error: Library 'lib17' is imported more than 16 levels deep.")});
}

TEST_F(GLSLCompilerTest, MissingLibraryInsideALibraryIsNamed)
{
    // The error names the library that could not be found, not the library that imported it.
    m_compiler.AddShaderLibrary("outer", "#import inner\n");
    std::string text = "#import outer\n";

    EXPECT_FALSE(m_compiler.PreprocessImports(text));
    EXPECT_EQ(m_log.GetLines(),
              std::vector<LoggedLine>{Error("Shader preprocessing error: Library 'inner' could not be found.")});
}

TEST_F(GLSLCompilerTest, LibrariesAreLookedUpByTheirExactName)
{
    m_compiler.AddShaderLibrary("Common", "A");

    // Lookup matches case and whitespace exactly, and an unknown name yields an empty text.
    EXPECT_EQ(m_compiler.GetShaderLibrary("Common"), "A");
    EXPECT_EQ(m_compiler.GetShaderLibrary("common"), "");
    EXPECT_EQ(m_compiler.GetShaderLibrary("Common "), "");
}

// ---- Versions ----

TEST_F(GLSLCompilerTest, SourceWithoutVersionLineIsGlsl460AndAVersionLineIsHonoured)
{
    // A source without a version line is compiled as GLSL 460, while a version line in the source
    // takes precedence.
    const std::pair<std::string, uint32_t> cases[] = {
        {kFragmentShader, 460},
        {"#version 450\n" + std::string(kFragmentShader), 450},
    };
    for(const auto& [source, version] : cases)
    {
        const GLSLCompiler::Result result = m_compiler.Compile(16, source);

        ASSERT_FALSE(result.words.empty()) << result.compileLog;
        // The OpSource operands are the source language followed by its version number.
        const std::optional<std::vector<uint32_t>> sourceOperands = FindInstruction(result.words, kOpSource);
        ASSERT_TRUE(sourceOperands.has_value());
        EXPECT_EQ(sourceOperands->at(0), kSourceLanguageGlsl);
        EXPECT_EQ(sourceOperands->at(1), version) << source;
    }
}

TEST_F(GLSLCompilerTest, WordsCarryTheSpirvVersionOfTheCompiler)
{
    // The SPIR-V version word holds the major version in bits 16 to 23 and the minor version in
    // bits 8 to 15, so 1.3 becomes 0x00010300.
    const std::pair<Version, uint32_t> cases[] = {
        {Version{1, 0, 0}, 0x00010000},
        {Version{1, 3, 0}, 0x00010300},
        {Version{1, 5, 0}, 0x00010500},
    };
    for(const auto& [spirvVersion, versionWord] : cases)
    {
        // A new compiler for each case, since the SPIR-V version is given only at construction.
        const GLSLCompiler compiler(Logger::GetInstance(), Version{1, 2, 0}, spirvVersion);

        const GLSLCompiler::Result result = compiler.Compile(16, kFragmentShader);

        ASSERT_GT(result.words.size(), 1u) << result.compileLog;
        EXPECT_EQ(result.words[1], versionWord);
    }
}

// ---- glslang's failures ----

struct ParseFailureCase
{
    const char* name;
    const char* source;
    const char* diagnostic;
};

// The include extension is enabled so glslang reaches the directive. It then fails to resolve the
// header, so includes cannot be used.
const ParseFailureCase kParseFailureCases[] = {
    {"UndeclaredIdentifier", "void main() { undeclared_thing = 1; }", "'undeclared_thing' : undeclared identifier"},
    {"SyntaxError", "void main() { gl_Position = vec4(0.0) }",
     "syntax error, unexpected RIGHT_BRACE, expecting COMMA or SEMICOLON"},
    {"ForbiddenInclude", "#extension GL_GOOGLE_include_directive : require\n#include \"common.glsl\"\nvoid main() {}",
     "'#include' : Could not process include directive for header name: common.glsl"},
};

class GLSLCompilerParseFailureTest : public GLSLCompilerTest, public testing::WithParamInterface<ParseFailureCase>
{
};

TEST_P(GLSLCompilerParseFailureTest, FillsOnlyTheTrimmedCompileLog)
{
    const ParseFailureCase& failure = GetParam();

    const GLSLCompiler::Result result = m_compiler.Compile(1, failure.source);

    EXPECT_TRUE(result.words.empty());
    EXPECT_EQ(result.linkLog, "");
    // glslang's log begins with its severity prefix and carries no leading or trailing whitespace.
    EXPECT_TRUE(result.compileLog.StartsWith("ERROR: ")) << result.compileLog;
    EXPECT_EQ(result.compileLog, result.compileLog.Trim());
    EXPECT_NE(result.compileLog.find(failure.diagnostic), std::string::npos) << result.compileLog;
    EXPECT_TRUE(m_log.GetLines().empty());
}

INSTANTIATE_TEST_SUITE_P(Failures, GLSLCompilerParseFailureTest, testing::ValuesIn(kParseFailureCases),
                         [](const testing::TestParamInfo<ParseFailureCase>& testInfo)
                         { return std::string(testInfo.param.name); });

TEST_F(GLSLCompilerTest, FragmentShaderWithoutMainFillsOnlyTheLinkLog)
{
    // Parsing succeeds but linking finds no main, so only linkLog is set, and it holds glslang's
    // exact message.
    const GLSLCompiler::Result result =
        m_compiler.Compile(16, "layout(location = 0) out vec4 color;\nvoid Helper() { color = vec4(1.0); }");

    EXPECT_TRUE(result.words.empty());
    EXPECT_EQ(result.compileLog, "");
    EXPECT_EQ(result.linkLog,
              "ERROR: Linking fragment stage: Missing entry point: Each stage requires one entry point");
    EXPECT_TRUE(m_log.GetLines().empty());
}

// ---- Threads ----

TEST_F(GLSLCompilerTest, TwoThreadsCompilingAtOnceGetTheWordsOfASingleCompile)
{
    // The library import and the push-constant block give each compile more work than the minimal
    // shaders do.
    m_compiler.AddShaderLibrary("colors", "vec4 Red() { return vec4(1.0, 0.0, 0.0, 1.0); }");
    const std::string source = "layout(location = 0) out vec4 color;\n"
                               "layout(push_constant) uniform Constants { vec4 tint; } constants;\n"
                               "#import colors\n"
                               "void main() { color = Red() * constants.tint; }";
    // Compiled once on this thread first, as the reference every concurrent result must match.
    const std::vector<uint32_t> expected = m_compiler.Compile(16, source).words;
    ASSERT_FALSE(expected.empty());

    constexpr int kCompilesPerThread = 20;
    // Each thread fills its own vector, so no container is shared between threads, while every
    // compile goes through the same m_compiler.
    std::vector<std::vector<uint32_t>> results[2];
    std::vector<std::thread> threads;
    for(auto& threadResults : results)
    {
        threads.emplace_back(
            [&]
            {
                for(int index = 0; index < kCompilesPerThread; ++index)
                {
                    threadResults.push_back(m_compiler.Compile(16, source).words);
                }
            });
    }
    for(std::thread& thread : threads)
    {
        // Joining before the checks guarantees that every push_back has finished before the
        // results are read.
        thread.join();
    }

    for(const auto& threadResults : results)
    {
        ASSERT_EQ(threadResults.size(), size_t(kCompilesPerThread));
        for(const std::vector<uint32_t>& words : threadResults)
        {
            EXPECT_EQ(words, expected);
        }
    }
}

} // namespace
} // namespace orle
