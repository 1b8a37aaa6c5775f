/*
 * Checks that the views' programs load from the shipped folder beside the built-in ones and that
 * each declares what its draw supplies. The shader manager set up by ViewProgramsGpuTest resolves
 * each program by name. The program's reflection supplies push constants, uniform blocks and
 * sampled images. Vertex input locations come from the vertex modules' SPIR-V through SPIRV-Cross,
 * since the reflection omits them.
 */
#include "ViewProgramsGpuTestSupport.h"

#include "Shaders/ShaderProgram.h"
#include "Vulkan/VulkanShaderModule.h"

#include <gtest/gtest.h>
#include <spirv_cross/spirv_cross.hpp>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace orle::view_programs_test
{
namespace
{

using Binding = std::pair<uint32_t, uint32_t>; // set, binding

// The locations of the vertex stage's inputs (built-ins aside), sorted; the program's reflection leaves vertex
// inputs out, so they are read from the module's SPIR-V here.
std::vector<uint32_t> VertexInputLocations(const ShaderManager& shaders, const ShaderProgram& program)
{
    // Collects locations across every vertex module of the program; a program with no vertex
    // inputs, such as Progress, gives an empty list.
    std::vector<uint32_t> locations;
    for(const ModuleHandle& handle : program.GetModules())
    {
        const VulkanShaderModule* module = shaders.FindModule(handle);
        // Modules the manager cannot find, and modules of any other stage, add nothing.
        if(module == nullptr || module->GetStage() != VK_SHADER_STAGE_VERTEX_BIT)
        {
            continue;
        }
        const spirv_cross::Compiler compiler(module->GetCode());
        for(const spirv_cross::Resource& input : compiler.get_shader_resources().stage_inputs)
        {
            // Each stage input contributes its Location decoration.
            locations.push_back(compiler.get_decoration(input.id, spv::DecorationLocation));
        }
    }
    // Sorting makes the comparison independent of the order in which the module declares its
    // inputs.
    std::sort(locations.begin(), locations.end());
    return locations;
}

// Reduces any list whose entries carry set and binding to (set, binding) pairs, keeping the list's
// own order, so expected lists must follow the reflection's order.
template <typename List>
std::vector<Binding> Bindings(const List& list)
{
    std::vector<Binding> bindings;
    for(const auto& binding : list)
    {
        bindings.emplace_back(binding.set, binding.binding);
    }
    return bindings;
}

using ViewProgramsReflectionTest = ViewProgramsGpuTest;

TEST_F(ViewProgramsReflectionTest, EveryProgramOfTheShippedFolderLoadsWithTheBuiltinOnes)
{
    EXPECT_TRUE(Shaders().PreloadPrograms());
}

TEST_F(ViewProgramsReflectionTest, EachProgramDeclaresTheInputsBindingsAndPushConstantsItsDrawingSupplies)
{
    struct Case
    {
        const char* program;
        std::vector<uint32_t> vertexInputs;
        uint64_t pushConstantBytes;
        std::vector<Binding> uniformBuffers;
        uint64_t uniformBlockBytes;
        std::vector<Binding> sampledImages;
    };
    // Columns follow Case: e.g. ActivityChannels has inputs at locations 0 to 2, no push constants
    // and one 68-byte uniform block at set 0, binding 0.
    const std::vector<Case> cases = {
        {"ActivityChannels", {0, 1, 2}, 0, {{0, 0}}, 68, {}},
        {"CounterLines", {0}, 80, {}, 0, {{0, 0}}},
        {"Flows", {0, 1, 2, 3}, 76, {}, 0, {}},
        {"Progress", {}, 84, {}, 0, {}},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.program);
        const ShaderProgram* program = Shaders().FindProgram(Shaders().GetProgram(test.program));
        ASSERT_NE(program, nullptr);
        const ShaderReflection& reflection = program->GetReflection();

        EXPECT_EQ(VertexInputLocations(Shaders(), *program), test.vertexInputs);
        EXPECT_EQ(reflection.pushConstantSize, test.pushConstantBytes);
        // A program with push constants must expose exactly one range covering all of them from
        // offset 0, which is what Push writes.
        if(test.pushConstantBytes != 0)
        {
            ASSERT_EQ(program->GetPushConstantRanges().size(), 1u);
            EXPECT_EQ(program->GetPushConstantRanges()[0].offset, 0u);
            EXPECT_EQ(program->GetPushConstantRanges()[0].size, test.pushConstantBytes);
        }
        else
        {
            EXPECT_TRUE(program->GetPushConstantRanges().empty());
        }
        EXPECT_EQ(Bindings(reflection.uniformBuffers), test.uniformBuffers);
        // Only the first block's size is compared; every case has at most one uniform block.
        if(!reflection.uniformBuffers.empty())
        {
            EXPECT_EQ(reflection.uniformBuffers[0].size, test.uniformBlockBytes);
        }
        EXPECT_EQ(Bindings(reflection.sampledImages), test.sampledImages);
        EXPECT_TRUE(reflection.storageBuffers.empty());
        EXPECT_TRUE(reflection.storageImages.empty());
        EXPECT_TRUE(reflection.separateImages.empty());
        EXPECT_TRUE(reflection.separateSamplers.empty());
        // One set when anything is bound, none otherwise.
        EXPECT_EQ(program->GetSetLayouts().size(), test.uniformBuffers.size() + test.sampledImages.size());
    }
}

} // namespace
} // namespace orle::view_programs_test
