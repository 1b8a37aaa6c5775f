/*
 * Tests ShaderProgram creation on a GPU test device. Each test names modules that the fixture put
 * in an in-memory bin, turns them into module handles and calls ShaderProgram::Create. It then
 * checks the descriptor set layouts, bindings, push-constant ranges or error logs the program
 * produced. Failed creations are expected to return null and log one error saying why.
 * ShaderProgramDriverTest starts its own engine through a Vulkan shim, whose layout calls two
 * static flags can make refuse or fail; TearDown resets both.
 */
#include "Shaders/ShaderProgram.h"

#include "Engine/ImageManager.h"
#include "Shaders/ShaderManager.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanDeviceRequirements.h"
#include "Vulkan/VulkanPhysicalDevice.h"
#include "Vulkan/VulkanSampler.h"

#include "../Core/FileTestSupport.h"
#include "ShaderGpuTestSupport.h"
#include "Support/VulkanShim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace orle
{
namespace
{

using files_test::LoggedLine;
using files_test::LogRecorder;
using shaders_test::kFragmentStage;
using shaders_test::kVertexStage;
using shaders_test::LinesOfLevel;
using shaders_test::ShaderGpuTest;

// The modules of these tests, each the smallest shader that declares what its name says. Without a "#version" line
// they compile as GLSL 460.
struct TestModule
{
    const char* name;
    uint32_t stage;
    const char* glsl;
};

// The push blocks set up the range cases. PushTransform and PushColor share an 80-byte block: a
// 64-byte mat4 and a 16-byte vec4. PushHole never reads its middle vec4, at bytes 16 to 32.
// PushTooLarge spans 64 to 144 bytes, and PushUpperHalf spans 64 to 128.
const TestModule kTestModules[] = {
    {"Plain.vert", kVertexStage, "void main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }\n"},
    {"Plain.frag", kFragmentStage,
     "layout(location = 0) out vec4 outColor;\n"
     "void main() { outColor = vec4(1.0); }\n"},
    {"SetOne.frag", kFragmentStage,
     "layout(set = 1, binding = 0) uniform sampler2D image;\n"
     "layout(location = 0) out vec4 outColor;\n"
     "void main() { outColor = texture(image, vec2(0.5)); }\n"},
    {"PushTransform.vert", kVertexStage,
     "layout(push_constant) uniform Push { mat4 transform; vec4 color; } push;\n"
     "void main() { gl_Position = push.transform * vec4(0.0, 0.0, 0.0, 1.0); }\n"},
    {"PushColor.frag", kFragmentStage,
     "layout(push_constant) uniform Push { mat4 transform; vec4 color; } push;\n"
     "layout(location = 0) out vec4 outColor;\n"
     "void main() { outColor = push.color; }\n"},
    {"PushHole.frag", kFragmentStage,
     "layout(push_constant) uniform Push { vec4 first; vec4 unused; vec4 last; } push;\n"
     "layout(location = 0) out vec4 outColor;\n"
     "void main() { outColor = push.first + push.last; }\n"},
    {"PushTooLarge.frag", kFragmentStage,
     "layout(push_constant) uniform Push { layout(offset = 64) mat4 transform; vec4 color; } push;\n"
     "layout(location = 0) out vec4 outColor;\n"
     "void main() { outColor = push.transform * push.color; }\n"},
    {"PushUpperHalf.frag", kFragmentStage,
     "layout(push_constant) uniform Push { layout(offset = 64) mat4 transform; } push;\n"
     "layout(location = 0) out vec4 outColor;\n"
     "void main() { outColor = push.transform * vec4(1.0); }\n"},
    {"SharedBlock.vert", kVertexStage,
     "layout(set = 0, binding = 0) uniform Shared { vec4 value; } sharedBlock;\n"
     "void main() { gl_Position = sharedBlock.value; }\n"},
    {"SharedBlock.frag", kFragmentStage,
     "layout(set = 0, binding = 0) uniform Shared { vec4 value; } sharedBlock;\n"
     "layout(location = 0) out vec4 outColor;\n"
     "void main() { outColor = sharedBlock.value; }\n"},
    {"TexturesLast.frag", kFragmentStage,
     "#extension GL_EXT_nonuniform_qualifier : require\n"
     "layout(set = 0, binding = 0) uniform Selection { vec4 tint; int index; } selection;\n"
     "layout(set = 0, binding = 1) uniform sampler2D textures[];\n"
     "layout(location = 0) out vec4 outColor;\n"
     "void main() { outColor = selection.tint * texture(textures[selection.index], vec2(0.5)); }\n"},
    {"TexturesFirst.frag", kFragmentStage,
     "#extension GL_EXT_nonuniform_qualifier : require\n"
     "layout(set = 0, binding = 0) uniform sampler2D textures[];\n"
     "layout(set = 0, binding = 1) uniform Selection { vec4 tint; int index; } selection;\n"
     "layout(location = 0) out vec4 outColor;\n"
     "void main() { outColor = selection.tint * texture(textures[selection.index], vec2(0.5)); }\n"},
    {"Samplers.frag", kFragmentStage,
     "layout(set = 0, binding = 0) uniform sampler2D pair[2];\n"
     "layout(set = 0, binding = 1) uniform sampler2D single;\n"
     "layout(location = 0) out vec4 outColor;\n"
     "void main() { outColor = texture(pair[0], vec2(0.5)) + texture(pair[1], vec2(0.5)) + texture(single, "
     "vec2(0.5)); }\n"},
};

// The two states differ in every filter and every wrap, so the VkSampler handles the tests look up
// for them can be told apart.
constexpr SamplerState kNearestRepeat{FilterMode::Nearest, FilterMode::Nearest, FilterMode::Nearest,
                                      WrapMode::Repeat,    WrapMode::Repeat,    WrapMode::Repeat};
constexpr SamplerState kLinearMirrored{FilterMode::Linear,       FilterMode::Linear,       FilterMode::Linear,
                                       WrapMode::RepeatMirrored, WrapMode::RepeatMirrored, WrapMode::ClampToEdge};

// Programs are created straight from module handles of a manager that holds the modules above (and the assembled
// module with an empty push-constant block), so each test sees creation alone.
class ShaderProgramTest : public ShaderGpuTest
{
protected:
    // Every module is in the bin before any test asks the manager for a handle.
    void SetUp() override
    {
        ShaderGpuTest::SetUp();
        shaders_test::MemoryShaderBin& bin = AddMemoryBin();
        for(const TestModule& module : kTestModules)
        {
            bin.SetModule(module.name, module.stage, std::string(module.glsl));
        }
        // This module comes from a prebuilt SPIR-V file rather than GLSL, and the reflection test
        // expects it to be rejected.
        bin.SetModule("EmptyUniformBlock.frag", kFragmentStage,
                      shaders_test::ReadTestSpirv("EmptyUniformBlock.frag.spv"));
    }

    std::unique_ptr<ShaderProgram> Create(const std::vector<std::string>& moduleNames,
                                          const std::vector<ShaderProgramInfo::ImmutableSampler>& samplers = {})
    {
        // Uses the requirements the test device was created with as the enabled features.
        return Create(moduleNames, samplers, Device().GetRequirements());
    }

    std::unique_ptr<ShaderProgram> Create(const std::vector<std::string>& moduleNames,
                                          const std::vector<ShaderProgramInfo::ImmutableSampler>& samplers,
                                          const VulkanDeviceRequirements& features)
    {
        // Keeps the names in the order given, which the program is expected to keep.
        std::vector<ShaderProgram::ModuleReference> modules;
        for(const std::string& name : moduleNames)
        {
            // An invalid handle fails the expectation but is still passed on, so Create itself
            // sees it.
            ModuleHandle handle = Manager().GetModule(name, {});
            EXPECT_TRUE(handle.IsValid()) << name;
            modules.push_back({name, handle});
        }
        return ShaderProgram::Create(Device(), Manager(), modules, samplers, features);
    }
};

// {stage flags, offset, size} of each push-constant range, comparable and printable.
using RangeList = std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>;

// Flattens each range into a tuple so a whole list compares and prints in one expectation.
RangeList Ranges(const ShaderProgram& program)
{
    RangeList ranges;
    for(const VkPushConstantRange& range : program.GetPushConstantRanges())
    {
        ranges.emplace_back(range.stageFlags, range.offset, range.size);
    }
    return ranges;
}

// Modules without descriptors or push constants give empty layouts, bindings and ranges, yet the
// program still holds both modules.
TEST_F(ShaderProgramTest, AProgramWithoutResourcesHasNoSetLayoutsAndNoPushConstantRange)
{
    const std::unique_ptr<ShaderProgram> program = Create({"Plain.vert", "Plain.frag"});

    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->GetSetLayouts().empty());
    EXPECT_TRUE(program->GetBindings().empty());
    EXPECT_TRUE(program->GetPushConstantRanges().empty());
    ASSERT_EQ(program->GetModules().size(), 2u);
}

TEST_F(ShaderProgramTest, AProgramKeepsItsModulesAliveInDefinitionOrder)
{
    const ModuleHandle vertex = Manager().GetModule("Plain.vert", {});
    const ModuleHandle fragment = Manager().GetModule("Plain.frag", {});
    // Read before creation, so the difference afterwards is the program's own reference.
    const int64_t fragmentUses = fragment.GetUseCount();

    const std::unique_ptr<ShaderProgram> program = Create({"Plain.frag", "Plain.vert"});

    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->GetModules().size(), 2u);
    EXPECT_EQ(program->GetModules()[0].GetID(), fragment.GetID());
    EXPECT_EQ(program->GetModules()[1].GetID(), vertex.GetID());
    // The program must add exactly one use to the module, keeping it alive while the program
    // exists.
    EXPECT_EQ(fragment.GetUseCount(), fragmentUses + 1);
}

// Set indices must start at 0 with no gaps, so a program whose only resource is in set 1 fails.
TEST_F(ShaderProgramTest, ResourcesOnlyInSetOneFailBecauseSetIndicesCannotBeSkipped)
{
    LogRecorder log;

    EXPECT_EQ(Create({"Plain.vert", "SetOne.frag"}), nullptr);

    EXPECT_EQ(LinesOfLevel(log, "ERRR"),
              std::vector<std::string>{"Descriptor set layout creation failed, set indices cannot be skipped."});
}

// Matching blocks at set 0, binding 0 in both stages merge into one binding whose stage flags are
// ORed together. descriptorCounts is indexed by VkDescriptorType, where 6 is
// VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER.
TEST_F(ShaderProgramTest, OneBlockUsedByBothStagesIsOneBindingForBothStages)
{
    const std::unique_ptr<ShaderProgram> program = Create({"SharedBlock.vert", "SharedBlock.frag"});

    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->GetBindings().size(), 1u);
    ASSERT_EQ(program->GetBindings()[0].size(), 1u);
    const VkDescriptorSetLayoutBinding& binding = program->GetBindings()[0][0];
    EXPECT_EQ(binding.binding, 0u);
    EXPECT_EQ(binding.descriptorType, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
    EXPECT_EQ(binding.descriptorCount, 1u);
    EXPECT_EQ(binding.stageFlags, uint32_t(VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT));
    ASSERT_EQ(program->GetSetLayouts().size(), 1u);
    const ShaderProgram::SetLayout& layout = program->GetSetLayouts()[0];
    EXPECT_NE(layout.layout, VK_NULL_HANDLE);
    EXPECT_EQ(layout.descriptorCounts[6], 1u) << "uniform buffers";
    EXPECT_FALSE(layout.variableDescriptorCount.has_value());
}

// The vertex shader reads bytes 0 to 64 and the fragment shader reads 64 to 80. The two spans
// touch, so they become one range of 80 bytes from offset 0 for all stages, rather than one range
// per stage.
TEST_F(ShaderProgramTest, PushConstantMembersOfBothStagesThatMeetBecomeOneRangeOverAllStages)
{
    const std::unique_ptr<ShaderProgram> program = Create({"PushTransform.vert", "PushColor.frag"});

    ASSERT_NE(program, nullptr);
    EXPECT_EQ(Ranges(*program), (RangeList{{VK_SHADER_STAGE_ALL, 0, 80}}));
}

// first covers bytes 0 to 16 and last covers 32 to 48, so the unread middle member leaves the gap
// [16, 32). A gap fails the program; it does not split the range in two.
TEST_F(ShaderProgramTest, AnUnusedMiddleMemberNamesItsBytesAndFailsTheProgram)
{
    LogRecorder log;

    EXPECT_EQ(Create({"Plain.vert", "PushHole.frag"}), nullptr);

    EXPECT_EQ(log.GetLines(),
              (std::vector<LoggedLine>{
                  {"ERRR", "Failed creating ShaderProgram. PushConstants struct contains unused ranges:"},
                  {"ERRR", "- Bytes: [16 .. 32)"},
              }));
}

// A span of 64 to 128 passes and is reported as one range at offset 64 of size 64, so the range
// starts at the first used byte. A span of 64 to 144 fails.
TEST_F(ShaderProgramTest, APushConstantRangeMayEndAtByte128ButNotBeyond)
{
    struct Case
    {
        const char* module;
        bool created;
    };
    for(const Case& test : {Case{"PushUpperHalf.frag", true}, Case{"PushTooLarge.frag", false}})
    {
        SCOPED_TRACE(test.module);
        LogRecorder log;

        const std::unique_ptr<ShaderProgram> program = Create({"Plain.vert", test.module});

        EXPECT_EQ(program != nullptr, test.created);
        if(test.created)
        {
            EXPECT_EQ(Ranges(*program), (RangeList{{VK_SHADER_STAGE_ALL, 64, 64}}));
            EXPECT_TRUE(log.GetLines().empty());
        }
        else
        {
            EXPECT_EQ(LinesOfLevel(log, "ERRR"),
                      std::vector<std::string>{
                          "Failed creating ShaderProgram, the shader's PushConstants structure is too large."});
        }
    }
}

// A runtime-sized array in the last binding, on a device with variable descriptor counts, gets a
// variable count. The device limits lie above 512, so the cap gives 512. That count appears in the
// binding, in variableDescriptorCount, in descriptorCounts at index 1 (combined image samplers)
// and in the allocation info.
TEST_F(ShaderProgramTest, ARuntimeSizedLastBindingHoldsAVariableCountOfAtMost512Descriptors)
{
    vk::PhysicalDeviceVulkan12Features variableCount;
    variableCount.descriptorBindingVariableDescriptorCount = VK_TRUE;
    // Asserted first so the test fails loudly instead of silently checking the path without the
    // feature.
    ASSERT_TRUE(Device().GetRequirements().IsEnabled(variableCount)) << "the test device offers variable counts";
    // The software GPU's per-stage limits lie far above 512, so the cap of 512 is what counts here.
    ASSERT_GE(Device().GetPhysicalDevice().GetLimits().maxPerStageDescriptorSamplers, 512u);

    const std::unique_ptr<ShaderProgram> program = Create({"Plain.vert", "TexturesLast.frag"});

    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->GetBindings().size(), 1u);
    ASSERT_EQ(program->GetBindings()[0].size(), 2u);
    const VkDescriptorSetLayoutBinding& textures = program->GetBindings()[0][1];
    EXPECT_EQ(textures.binding, 1u);
    EXPECT_EQ(textures.descriptorType, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
    EXPECT_EQ(textures.descriptorCount, 512u);
    const ShaderProgram::SetLayout& layout = program->GetSetLayouts()[0];
    EXPECT_EQ(layout.variableDescriptorCount, std::optional<uint64_t>(512));
    EXPECT_EQ(layout.descriptorCounts[1], 512u) << "combined image samplers";
    EXPECT_EQ(layout.descriptorCounts[6], 1u) << "uniform buffers";
    // The allocation info must carry the same layout handle and the same variable count as the
    // layout.
    const DescriptorSetLayoutInfo allocation = layout.GetAllocationInfo();
    EXPECT_EQ(allocation.layout, layout.layout);
    EXPECT_TRUE(allocation.hasVariableCount);
    EXPECT_EQ(allocation.variableCount, 512u);
}

// A runtime-sized array that is not the last binding, or a device without the feature, still gets
// a binding of its type, but with descriptorCount 0 and no variable count.
TEST_F(ShaderProgramTest, ARuntimeSizedBindingGetsNoDescriptorsWhenItIsNotLastOrTheFeatureIsOff)
{
    // Requirements that enable nothing stand for a device without variable descriptor counts.
    const VulkanDeviceRequirements withoutVariableCounts;
    struct Case
    {
        const char* module;
        uint32_t texturesBinding;
        const VulkanDeviceRequirements* features;
    };
    for(const Case& test : {Case{"TexturesFirst.frag", 0, &Device().GetRequirements()},
                            Case{"TexturesLast.frag", 1, &withoutVariableCounts}})
    {
        SCOPED_TRACE(test.module);

        // The features argument replaces the device's requirements only for deciding the binding,
        // not for the device itself.
        const std::unique_ptr<ShaderProgram> program = Create({"Plain.vert", test.module}, {}, *test.features);

        ASSERT_NE(program, nullptr);
        const VkDescriptorSetLayoutBinding& textures = program->GetBindings()[0][test.texturesBinding];
        EXPECT_EQ(textures.descriptorType, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
        EXPECT_EQ(textures.descriptorCount, 0u);
        EXPECT_FALSE(program->GetSetLayouts()[0].variableDescriptorCount.has_value());
        EXPECT_EQ(program->GetSetLayouts()[0].descriptorCounts[1], 0u);
    }
}

// Binding 0 is an array of two, and both elements get the sampler of the first entry given for it.
// The later {0, 0, linear} entry changes nothing. Binding 1 gets the linear sampler. The handles
// must be the very ones ImageManager::GetSampler returns for each state.
TEST_F(ShaderProgramTest, ImmutableSamplersAreTheImageManagersSamplersOnePerDescriptor)
{
    const std::unique_ptr<ShaderProgram> program = Create(
        {"Plain.vert", "Samplers.frag"}, {{0, 0, kNearestRepeat}, {0, 1, kLinearMirrored}, {0, 0, kLinearMirrored}});

    ASSERT_NE(program, nullptr);
    // Assumes that the image manager already holds both states, since the result is dereferenced
    // without a check.
    const VkSampler nearest = Images().GetSampler(kNearestRepeat)->GetSampler();
    const VkSampler linear = Images().GetSampler(kLinearMirrored)->GetSampler();
    const ShaderProgram::BindingList& bindings = program->GetBindings()[0];
    ASSERT_EQ(bindings.size(), 2u);
    // The first definition of a binding counts; the array grew for the second binding after the first pointed
    // into it.
    ASSERT_EQ(bindings[0].descriptorCount, 2u);
    ASSERT_NE(bindings[0].pImmutableSamplers, nullptr);
    EXPECT_EQ(bindings[0].pImmutableSamplers[0], nearest);
    EXPECT_EQ(bindings[0].pImmutableSamplers[1], nearest);
    ASSERT_NE(bindings[1].pImmutableSamplers, nullptr);
    EXPECT_EQ(bindings[1].pImmutableSamplers[0], linear);
    EXPECT_NE(program->GetSetLayouts()[0].layout, VK_NULL_HANDLE);
}

TEST_F(ShaderProgramTest, ASamplerStateTheImageManagerDidNotMakeFailsTheProgram)
{
    // A cast filter value that the image manager's config prints as Unknown, so the sampler lookup
    // fails and the program is not created.
    SamplerState unknown = kNearestRepeat;
    unknown.magFilter = FilterMode(7);
    LogRecorder log;

    EXPECT_EQ(Create({"Plain.vert", "Samplers.frag"}, {{0, 1, unknown}}), nullptr);

    EXPECT_EQ(LinesOfLevel(log, "ERRR"),
              std::vector<std::string>{
                  "Failed retreiving sampler with config \"Nearest, Unknown, Nearest, Repeat, Repeat, Repeat, 0\""});
}

// A rejection by reflection must come back as a null program with one logged error, not as an
// exception leaving Create.
TEST_F(ShaderProgramTest, AModuleTheReflectionRejectsFailsTheProgramWithTheReflectionsError)
{
    LogRecorder log;

    std::unique_ptr<ShaderProgram> program;
    EXPECT_NO_THROW(program = Create({"Plain.vert", "EmptyUniformBlock.frag"}));

    EXPECT_EQ(program, nullptr);
    EXPECT_EQ(LinesOfLevel(log, "ERRR"),
              std::vector<std::string>{"orle::ShaderReflection::Reflect: Failed reflecting shader module "
                                       "'EmptyUniformBlock.frag': Declared struct in block cannot be empty."});
}

TEST_F(ShaderProgramTest, AModuleHandleTheManagerDoesNotHoldFailsTheProgram)
{
    LogRecorder log;
    // The handle is built directly from an id the manager never issued, so Create's lookup through
    // the manager finds no module.
    const std::vector<ShaderProgram::ModuleReference> modules{{"Gone.frag", ModuleHandle(1000)}};

    // Called without features, which takes the overload's default.
    EXPECT_EQ(ShaderProgram::Create(Device(), Manager(), modules, {}), nullptr);

    EXPECT_EQ(LinesOfLevel(log, "ERRR"),
              std::vector<std::string>{"Failed creating ShaderProgram, shader module was not found."});
}

// The driver's answers to set-layout creation, replaced through the shim: a layout the device does not support, and
// a creation that fails. The replaced calls never reach the driver or the validation layer.
class ShaderProgramDriverTest : public ShaderProgramTest
{
public:
    // Installs both overrides before starting the engine with the shim, so every set-layout
    // support query and creation in this suite passes through GetLayoutSupport and CreateLayout.
    static void SetUpTestSuite()
    {
        s_shim = std::make_unique<vulkan_test::VulkanShim>();
        s_shim->Override("vkGetDescriptorSetLayoutSupport", reinterpret_cast<PFN_vkVoidFunction>(&GetLayoutSupport));
        s_shim->Override("vkCreateDescriptorSetLayout", reinterpret_cast<PFN_vkVoidFunction>(&CreateLayout));
        engine_test::TestEngineOptions options;
        options.shim = s_shim.get();
        StartEngine(options);
    }

    // Shuts the suite down first and only then frees the shim, whose raw pointer the engine
    // options were given.
    static void TearDownTestSuite()
    {
        ShaderGpuTest::TearDownTestSuite();
        s_shim.reset();
    }

protected:
    void TearDown() override
    {
        // Reset after each test, so a failed expectation in the middle of a test cannot leave a
        // switch on for later tests.
        s_refuseSupport = false;
        s_failCreation = false;
        ShaderProgramTest::TearDown();
    }

    // Static because the callbacks are plain functions with no test object; read by both callbacks
    // on every call.
    static inline std::atomic<bool> s_refuseSupport{false};
    static inline std::atomic<bool> s_failCreation{false};

private:
    // While s_refuseSupport is set, reports the layout as unsupported without calling the next
    // layer; otherwise the query is forwarded unchanged.
    static VKAPI_ATTR void VKAPI_CALL GetLayoutSupport(VkDevice device, const VkDescriptorSetLayoutCreateInfo* info,
                                                       VkDescriptorSetLayoutSupport* support)
    {
        if(s_refuseSupport)
        {
            support->supported = VK_FALSE;
            return;
        }
        s_shim->Next<PFN_vkGetDescriptorSetLayoutSupport>("vkGetDescriptorSetLayoutSupport")(device, info, support);
    }

    // While s_failCreation is set, returns VK_ERROR_OUT_OF_DEVICE_MEMORY with no layout made; the
    // program's error prints it as ErrorOutOfDeviceMemory.
    static VKAPI_ATTR VkResult VKAPI_CALL CreateLayout(VkDevice device, const VkDescriptorSetLayoutCreateInfo* info,
                                                       const VkAllocationCallbacks* allocator,
                                                       VkDescriptorSetLayout* layout)
    {
        if(s_failCreation)
        {
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        }
        return s_shim->Next<PFN_vkCreateDescriptorSetLayout>("vkCreateDescriptorSetLayout")(device, info, allocator,
                                                                                            layout);
    }

    static inline std::unique_ptr<vulkan_test::VulkanShim> s_shim;
};

// The SharedBlock modules need a set layout, so both shimmed calls are reached. Each case turns
// one switch on, expects that case's error and turns it back off. The final creation, with both
// off, must succeed, which shows that the switches caused the failures.
TEST_F(ShaderProgramDriverTest, ALayoutTheDeviceRefusesOrCannotCreateFailsTheProgram)
{
    struct Case
    {
        std::atomic<bool>* switchedOn;
        const char* error;
    };
    for(const Case& test :
        {Case{&s_refuseSupport, "Descriptor set layout creation failed, layout not supported on current device."},
         Case{&s_failCreation, "Descriptor set layout creation failed, error: ErrorOutOfDeviceMemory"}})
    {
        SCOPED_TRACE(test.error);
        *test.switchedOn = true;
        LogRecorder log;

        EXPECT_EQ(Create({"SharedBlock.vert", "SharedBlock.frag"}), nullptr);

        EXPECT_EQ(LinesOfLevel(log, "ERRR"), std::vector<std::string>{test.error});
        *test.switchedOn = false;
    }
    EXPECT_NE(Create({"SharedBlock.vert", "SharedBlock.frag"}), nullptr);
}

} // namespace
} // namespace orle
