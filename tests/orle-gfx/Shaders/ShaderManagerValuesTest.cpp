/*
 * Checks helpers used in shader building that need no GPU. These are the SPIR-V target chosen from
 * a Vulkan version and the VK_KHR_spirv_1_4 extension, the text of the manager's statistics, the
 * cap on a variable descriptor count, and where InsertDefines places #define lines. Each test
 * feeds a table of cases to a free or static function and compares the result. Where logging
 * matters, a LogRecorder made just before the call captures what it wrote, so the test can demand
 * silence or one exact warning.
 */
#include "Shaders/ShaderManager.h"
#include "Shaders/ShaderProgram.h"
#include "Vulkan/VulkanDeviceRequirements.h"

#include "../Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orle
{
namespace
{

using files_test::LoggedLine;
using files_test::LogRecorder;

// The table expects Vulkan 1.0, 1.1 and 1.2 to give SPIR-V 1.0, 1.3 and 1.5. The extension,
// required or optional alike, lifts 1.0 and 1.1 to 1.4 but leaves 1.2 at 1.5, so it never lowers
// the target.
TEST(ShaderManagerValuesTest, TheSpirvTargetFollowsTheVulkanVersionAndTheSpirv14Extension)
{
    enum class Extension
    {
        None,
        Required,
        Optional,
    };
    struct Case
    {
        Version vulkan;
        Extension extension;
        Version spirv;
    };
    const Case cases[] = {
        {{1, 0, 0}, Extension::None, {1, 0, 0}},     {{1, 1, 0}, Extension::None, {1, 3, 0}},
        {{1, 2, 0}, Extension::None, {1, 5, 0}},     {{1, 0, 0}, Extension::Required, {1, 4, 0}},
        {{1, 1, 0}, Extension::Optional, {1, 4, 0}}, {{1, 2, 0}, Extension::Required, {1, 5, 0}},
    };
    for(const Case& test : cases)
    {
        // The extension prints as its enumerator's ordinal, so a failing case shows 0 for None, 1
        // for Required and 2 for Optional.
        SCOPED_TRACE(test.vulkan.ToString() + " extension " + std::to_string(int(test.extension)));
        VulkanDeviceRequirements requirements;
        if(test.extension == Extension::Required)
        {
            requirements.AddRequiredExtension("VK_KHR_spirv_1_4");
        }
        else if(test.extension == Extension::Optional)
        {
            requirements.AddOptionalExtension("VK_KHR_spirv_1_4");
        }
        // Made after the requirements so it captures only what GetSpirvVersion logs; every known
        // version must log nothing.
        LogRecorder log;

        const Version spirv = GetSpirvVersion(test.vulkan, requirements);

        EXPECT_EQ(spirv.ToString(), test.spirv.ToString());
        EXPECT_TRUE(log.GetLines().empty());
    }
}

TEST(ShaderManagerValuesTest, AnUnknownVulkanVersionWarnsAndTargetsSpirv15)
{
    LogRecorder log;

    const Version spirv = GetSpirvVersion(Version{1, 3, 0}, VulkanDeviceRequirements());

    EXPECT_EQ(spirv.ToString(), "1.5.0");
    EXPECT_EQ(log.GetLines(),
              (std::vector<LoggedLine>{
                  {"WARN", "Unhandled vulkan version 1.3.0 encountered, dont know which spirv version it supports."}}));
}

TEST(ShaderManagerValuesTest, StatisticsReadAsTwoLines)
{
    // Statistics is built as {modules, programs}, so 18 and 12 land on the first and second line;
    // a value-initialised one prints zeros.
    EXPECT_EQ((ShaderManager::Statistics{18, 12}.ToString()), "Loaded Modules: 18\nLoaded Programs: 12");
    EXPECT_EQ((ShaderManager::Statistics{}.ToString()), "Loaded Modules: 0\nLoaded Programs: 0");
}

// The expected count is the smallest of 512, supportedMaximum and the device's per-stage limit for
// the type's class. For example, storage buffers give min(512, 100000, 1000) = 512, and dynamic
// storage buffers give min(512, 300, 1000) = 300. Samplers and combined image samplers share the
// sampler limit of 16, and both uniform buffer types share the limit of 12.
TEST(ShaderManagerValuesTest, AVariableDescriptorCountIsCappedAt512AndByTheDevicesLimits)
{
    vk::PhysicalDeviceLimits limits;
    limits.maxPerStageDescriptorSamplers = 16;
    limits.maxPerStageDescriptorUniformBuffers = 12;
    limits.maxPerStageDescriptorStorageBuffers = 1000;
    limits.maxPerStageDescriptorSampledImages = 128;
    limits.maxPerStageDescriptorStorageImages = 8;
    struct Case
    {
        VkDescriptorType type;
        uint32_t supportedMaximum;
        uint32_t count;
    };
    const Case cases[] = {
        {VK_DESCRIPTOR_TYPE_SAMPLER, 100000, 16},
        {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 100000, 16},
        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 100000, 12},
        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 100000, 12},
        {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 100000, 512},
        {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, 300, 300},
        {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 100000, 128},
        {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 100000, 8},
        // No per-stage limit applies to these.
        {VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT, 100000, 512},
        {VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, 40, 40},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(vk::to_string(vk::DescriptorType(test.type)));

        // A type with no per-stage limit is expected to be capped only by 512 and
        // supportedMaximum, as min(512, 40) = 40 shows for acceleration structures.
        EXPECT_EQ(ShaderProgram::LimitVariableDescriptorCount(test.type, test.supportedMaximum, limits), test.count);
    }
}

// The defines are expected in reverse order, each written as "#define " plus its text and a
// newline. They go at the very start, or right after the line of a #version directive, and comment
// lines may come before that line.
TEST(ShaderManagerValuesTest, DefinesGoInFrontOfTheTextOrRightAfterItsVersionLineLastDefineFirst)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    // "A 1" and "B" come out as "#define B" then "#define A 1", which shows both the reversal and
    // that a define's text is copied whole.
    const std::vector<std::string> defines{"A 1", "B"};
    const Case cases[] = {
        {"void main() {}\n", "#define B\n#define A 1\nvoid main() {}\n"},
        {"#version 450\nvoid main() {}\n", "#version 450\n#define B\n#define A 1\nvoid main() {}\n"},
        // Comments may stand in front of the directive, and spaces within it.
        {"// FXAA\n  #  version 450 core\nx\n", "// FXAA\n  #  version 450 core\n#define B\n#define A 1\nx\n"},
        {"#version 450", "#version 450\n#define B\n#define A 1\n"},
        // Only a directive counts, not the word in code or another directive.
        {"#define version 2\nint version;\n", "#define B\n#define A 1\n#define version 2\nint version;\n"},
        {"", "#define B\n#define A 1\n"},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.text);
        // Covers a version line that ends the text without a newline, which gets one before the
        // defines, and empty text, which becomes just the defines.
        EXPECT_EQ(InsertDefines(test.text, defines), test.expected);
    }
    // With no defines the text comes back unchanged, so nothing, not even a newline, is added
    // after the version line.
    EXPECT_EQ(InsertDefines("#version 450\nx\n", {}), "#version 450\nx\n");
}

} // namespace
} // namespace orle
