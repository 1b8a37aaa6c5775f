/*
 * Checks, on a real device, the shader programs that the embedded built-in bin provides. The
 * fixture gives each test a manager that holds only that bin. One test preloads every program and
 * then checks the log and the statistics. The other tests look up a single program by name and
 * check the reflection the manager built for it.
 */
#include "Shaders/ShaderBinEmbeddedGfx.h"
#include "Shaders/ShaderManager.h"
#include "Shaders/ShaderProgram.h"

#include "../Core/FileTestSupport.h"
#include "ShaderGpuTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orle
{
namespace
{

using files_test::LoggedLine;
using files_test::LogRecorder;
using shaders_test::ShaderGpuTest;

// The built-in bin as the application adds it, first, to a manager of its own.
class BuiltinProgramsTest : public ShaderGpuTest
{
protected:
    void SetUp() override
    {
        ShaderGpuTest::SetUp();
        (void)Manager().AddShaderBin(std::make_unique<ShaderBinEmbeddedGfx>());
    }

    // Resolves a name in two steps, GetProgram and then FindProgram. The tests treat a null result
    // as a program the bin does not provide.
    [[nodiscard]] const ShaderProgram* Program(const char* name)
    {
        return Manager().FindProgram(Manager().GetProgram(name));
    }
};

TEST_F(BuiltinProgramsTest, EveryBuiltinProgramCompilesAndLinksOnTheDevice)
{
    // Created before the preload, so it records every line the preload logs.
    LogRecorder log;

    EXPECT_TRUE(Manager().PreloadPrograms());

    // Only the first and last log lines are pinned, so the lines logged for each program can
    // change without breaking the test. The 18 modules match the list in BuiltinShaderSources.
    EXPECT_EQ(log.GetLines().front(), (LoggedLine{"INFO", "Preloading 12 shader programs from 1 ShaderBins."}));
    EXPECT_EQ(log.GetLines().back(), (LoggedLine{"INFO", "12 preloads succeeded, 0 failed."}));
    EXPECT_EQ(Manager().GetStatisticsText(), "Loaded Modules: 18\nLoaded Programs: 12");
}

TEST_F(BuiltinProgramsTest, WideLinesReadTheirPointsFromOneStorageBufferAndPush100Bytes)
{
    const ShaderProgram* program = Program("ORLE_WIDE_LINES");

    ASSERT_NE(program, nullptr);
    const ShaderReflection& reflection = program->GetReflection();
    ASSERT_EQ(reflection.storageBuffers.size(), 1u);
    EXPECT_EQ(reflection.storageBuffers[0].set, 0u);
    EXPECT_EQ(reflection.storageBuffers[0].binding, 0u);
    // Only the fragment stage reads the buffer.
    EXPECT_EQ(reflection.storageBuffers[0].stages, uint32_t(VK_SHADER_STAGE_FRAGMENT_BIT));
    EXPECT_EQ(reflection.pushConstantSize, 100u);
    ASSERT_EQ(program->GetPushConstantRanges().size(), 1u);
    EXPECT_EQ(program->GetPushConstantRanges()[0].offset, 0u);
    EXPECT_EQ(program->GetPushConstantRanges()[0].size, 100u);
    ASSERT_EQ(program->GetSetLayouts().size(), 1u);
    EXPECT_EQ(program->GetSetLayouts()[0].descriptorCounts[7], 1u) << "storage buffers";
}

TEST_F(BuiltinProgramsTest, TheLumaPackingProgramHasItsConversionModeAsSpecializationConstant)
{
    const ShaderProgram* program = Program("ORLE_RGBA_TO_RGBL");

    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->GetReflection().specializationConstants,
              (std::vector<ShaderReflection::SpecializationConstant>{{"LINEAR_TO_SRGB_MODE", 0}}));
}

} // namespace
} // namespace orle
