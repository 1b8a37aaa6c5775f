/*
 * Tests that ShaderReflection turns SPIR-V modules into one record of a program's uniform and
 * storage blocks, image, sampler and acceleration-structure bindings, push-constant layout and
 * specialization constants. Each precompiled module is passed to Reflect in a given order through
 * ReflectAll, and the tests check how modules merge: stage bits are OR-ed, and a resource's count
 * and the push-constant size follow the modules that read them. Hand-made modules, built one word
 * at a time with AppendInstruction and HandMadeBlockModule, cover blocks glslang never emits:
 * nameless blocks and broken ones. A rejected module must log one error and leave the record equal
 * to its earlier copy.
 */
#include "Shaders/ShaderReflection.h"

#include "../Core/FileTestSupport.h"

#include <gtest/gtest.h>
#include <spirv_cross/spirv.hpp>
#include <vulkan/vulkan_core.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <span>
#include <string>
#include <vector>

// The test shaders' SPIR-V, compiled from the GLSL files in Reflection/ when the tests are built.
#include "Reflection/Atlas_vert.h"
#include "Reflection/Blocks_vert.h"
#include "Reflection/MaterialRead_frag.h"
#include "Reflection/MaterialRead_vert.h"
#include "Reflection/MaterialUnread_vert.h"
#include "Reflection/PushColor_frag.h"
#include "Reflection/PushTransform_vert.h"
#include "Reflection/RayQuery_frag.h"
#include "Reflection/Resources_frag.h"

namespace orle
{

// Readable failure output for the record's entries.
static void PrintTo(const ShaderReflection::Member& member, std::ostream* stream)
{
    *stream << "{'" << member.name << "', type " << int32_t(member.type) << ", offset " << member.offset << ", size "
            << member.size << ", count " << member.count << "}";
}

// Lives in namespace orle beside the record types, so gtest finds it by argument-dependent lookup
// when a comparison of bindings fails; stages prints as the raw Vulkan bit mask.
static void PrintTo(const ShaderReflection::ResourceBinding& entry, std::ostream* stream)
{
    *stream << "{'" << entry.name << "', set " << entry.set << ", binding " << entry.binding << ", count "
            << entry.count << ", stages " << entry.stages << "}";
}

// Prints only how many members the block has, not the members; a mismatch in members is shown by
// the Member overload when a test compares members directly.
static void PrintTo(const ShaderReflection::BufferBinding& entry, std::ostream* stream)
{
    *stream << "{'" << entry.name << "' of '" << entry.typeName << "', set " << entry.set << ", binding "
            << entry.binding << ", count " << entry.count << ", stages " << entry.stages << ", size " << entry.size
            << ", " << entry.members.size() << " members}";
}

static void PrintTo(const ShaderReflection::SpecializationConstant& constant, std::ostream* stream)
{
    *stream << "{'" << constant.name << "', id " << constant.id << "}";
}

namespace
{

using MemberType = ShaderReflection::MemberType;
using Member = ShaderReflection::Member;
using BufferBinding = ShaderReflection::BufferBinding;
using ResourceBinding = ShaderReflection::ResourceBinding;

// Stage bits as uint32_t so they compare and OR directly with the stages fields: 1 for vertex, 16
// for fragment, and 17 for both.
constexpr uint32_t kVertex = VK_SHADER_STAGE_VERTEX_BIT;
constexpr uint32_t kFragment = VK_SHADER_STAGE_FRAGMENT_BIT;

// Everything one Reflect call needs: the module's words, its stage bit and the file name that
// Reflect reports and the traces print.
struct TestModule
{
    // Views the word array from the included header without copying it.
    std::span<const uint32_t> words;
    uint32_t stage = 0;
    const char* name = nullptr;
};

// One entry per compiled test shader; the stage must match the shader's own stage, because the
// expected stage masks depend on it.
const TestModule kAtlasVert{k_Atlas_vert, kVertex, "Atlas.vert"};
const TestModule kBlocksVert{k_Blocks_vert, kVertex, "Blocks.vert"};
const TestModule kMaterialReadFrag{k_MaterialRead_frag, kFragment, "MaterialRead.frag"};
const TestModule kMaterialReadVert{k_MaterialRead_vert, kVertex, "MaterialRead.vert"};
const TestModule kMaterialUnreadVert{k_MaterialUnread_vert, kVertex, "MaterialUnread.vert"};
const TestModule kPushColorFrag{k_PushColor_frag, kFragment, "PushColor.frag"};
const TestModule kPushTransformVert{k_PushTransform_vert, kVertex, "PushTransform.vert"};
const TestModule kRayQueryFrag{k_RayQuery_frag, kFragment, "RayQuery.frag"};
const TestModule kResourcesFrag{k_Resources_frag, kFragment, "Resources.frag"};

// The modules merged in order, as program creation merges a program's modules.
ShaderReflection ReflectAll(std::initializer_list<TestModule> modules)
{
    // Reflect is called on the same record once per module, so each later module merges into what
    // the earlier ones left.
    ShaderReflection reflection;
    for(const TestModule& module : modules)
    {
        // EXPECT rather than ASSERT, so a failing module is reported by name and the remaining
        // modules are still reflected.
        EXPECT_TRUE(reflection.Reflect(module.words, module.stage, module.name)) << module.name;
    }
    return reflection;
}

// Builds the label for SCOPED_TRACE; for {kPushColorFrag, kPushTransformVert} it gives
// "PushColor.frag + PushTransform.vert", so a failure shows which order of modules broke.
std::string NamesOf(std::initializer_list<TestModule> modules)
{
    std::string names;
    for(const TestModule& module : modules)
    {
        // The separator is added only after the first name, so one module gives just its name and
        // no modules give an empty string.
        names += std::string(names.empty() ? "" : " + ") + module.name;
    }
    return names;
}

// Returns the first entry with the name, or nullptr when none matches; the pointer points into the
// vector and stays valid only while that vector lives.
const ResourceBinding* FindResource(const std::vector<ResourceBinding>& entries, const std::string& name)
{
    for(const ResourceBinding& entry : entries)
    {
        if(entry.name == name)
        {
            return &entry;
        }
    }
    return nullptr;
}

void AppendInstruction(std::vector<uint32_t>& words, spv::Op opcode, const std::vector<uint32_t>& operands)
{
    // A SPIR-V instruction's first word holds its word count in the high 16 bits and its opcode in
    // the low 16; the count includes this word, so OpCapability with one operand has count 2, and
    // OpReturn with none has count 1.
    words.push_back(uint32_t(operands.size() + 1) << 16 | uint32_t(opcode));
    words.insert(words.end(), operands.begin(), operands.end());
}

// The block of a hand-made module: two floats at offsets 0 and 4, or one of the faults glslang never produces.
enum class BlockShape
{
    TwoFloats,
    TwoFloatsWithoutOffsets,
    Empty,
    // A struct inside the block whose float member has no Offset decoration.
    InnerStructWithoutOffsets,
};

// A fragment module with one block, which main does not read: a uniform block at set 0, binding 0, or a push-constant
// block. It is written word by word so that it can break what glslang never breaks; the members have no names.
std::vector<uint32_t> HandMadeBlockModule(BlockShape shape, spv::StorageClass storage = spv::StorageClassUniform)
{
    // Result ids run from 1 up with no gaps, so each is fixed whatever the shape; kIdBound is one
    // past the last id, because the header's bound must exceed every id the module uses.
    enum : uint32_t
    {
        kMain = 1,
        kVoidType,
        kFunctionType,
        kFloatType,
        kInnerType,
        kBlockType,
        kPointerType,
        kBlockVariable,
        kLabel,
        kIdBound,
    };
    // Magic number, SPIR-V 1.0, generator 0, id bound, schema 0.
    std::vector<uint32_t> words = {spv::MagicNumber, 0x00010000, 0, kIdBound, 0};
    AppendInstruction(words, spv::OpCapability, {spv::CapabilityShader});
    AppendInstruction(words, spv::OpMemoryModel, {spv::AddressingModelLogical, spv::MemoryModelGLSL450});
    // The name "main" is a zero-terminated string packed four bytes to a word, the first byte lowest.
    AppendInstruction(words, spv::OpEntryPoint, {spv::ExecutionModelFragment, kMain, 0x6E69616D, 0});
    AppendInstruction(words, spv::OpExecutionMode, {kMain, spv::ExecutionModeOriginUpperLeft});
    AppendInstruction(words, spv::OpDecorate, {kBlockType, spv::DecorationBlock});
    // Only a uniform block gets set and binding decorations; a push-constant variable takes
    // neither.
    if(storage == spv::StorageClassUniform)
    {
        AppendInstruction(words, spv::OpDecorate, {kBlockVariable, spv::DecorationDescriptorSet, 0});
        AppendInstruction(words, spv::OpDecorate, {kBlockVariable, spv::DecorationBinding, 0});
    }
    // Only this shape decorates both members, at 0 and 4; TwoFloatsWithoutOffsets and Empty get no
    // member offsets at all.
    if(shape == BlockShape::TwoFloats)
    {
        AppendInstruction(words, spv::OpMemberDecorate, {kBlockType, 0, spv::DecorationOffset, 0});
        AppendInstruction(words, spv::OpMemberDecorate, {kBlockType, 1, spv::DecorationOffset, 4});
    }
    // The block's own member is given an offset so that the missing offset is found only in the
    // nested struct's float.
    if(shape == BlockShape::InnerStructWithoutOffsets)
    {
        AppendInstruction(words, spv::OpMemberDecorate, {kBlockType, 0, spv::DecorationOffset, 0});
    }
    AppendInstruction(words, spv::OpTypeVoid, {kVoidType});
    AppendInstruction(words, spv::OpTypeFunction, {kFunctionType, kVoidType});
    AppendInstruction(words, spv::OpTypeFloat, {kFloatType, 32});
    // The inner struct is declared in every shape, even where no block uses it, so the ids and the
    // order of type declarations stay the same.
    AppendInstruction(words, spv::OpTypeStruct, {kInnerType, kFloatType});
    switch(shape)
    {
        case BlockShape::TwoFloats:
        case BlockShape::TwoFloatsWithoutOffsets:
            AppendInstruction(words, spv::OpTypeStruct, {kBlockType, kFloatType, kFloatType});
            break;
        case BlockShape::Empty:
            AppendInstruction(words, spv::OpTypeStruct, {kBlockType});
            break;
        case BlockShape::InnerStructWithoutOffsets:
            AppendInstruction(words, spv::OpTypeStruct, {kBlockType, kInnerType});
            break;
    }
    // The pointer and the variable both take the chosen storage class, so the same block serves as
    // a uniform block or as a push-constant block.
    AppendInstruction(words, spv::OpTypePointer, {kPointerType, uint32_t(storage), kBlockType});
    AppendInstruction(words, spv::OpVariable, {kPointerType, kBlockVariable, uint32_t(storage)});
    // main holds only a label and a return, so the block is never read; the nameless test
    // therefore expects a count of 0 and no stage bits.
    AppendInstruction(words, spv::OpFunction, {kVoidType, kMain, spv::FunctionControlMaskNone, kFunctionType});
    AppendInstruction(words, spv::OpLabel, {kLabel});
    AppendInstruction(words, spv::OpReturn, {});
    AppendInstruction(words, spv::OpFunctionEnd, {});
    return words;
}

// Frame packs a 64-byte mat4 at 0, a 12-byte vec3 at 64 and a float at 76, so its size is 76 + 4 =
// 80; the push block's size, 64, is the end of layer at 60 + 4.
TEST(ShaderReflectionTest, UniformAndPushConstantBlocksAreListedWithTheirMembers)
{
    const ShaderReflection reflection = ReflectAll({kBlocksVert});

    const std::vector<Member> frameMembers = {
        {"viewProjection", MemberType::Float4x4, 0, 64, 1},
        {"cameraPosition", MemberType::Float3, 64, 12, 1},
        {"time", MemberType::Float, 76, 4, 1},
    };
    const std::vector<BufferBinding> expectedUniforms = {{"frame", 0, 0, 1, kVertex, "Frame", 80, frameMembers}};
    EXPECT_EQ(reflection.uniformBuffers, expectedUniforms);

    // The type codes as numbers, since they are what readers of the record rely on: an unsigned vector has no code
    // of its own, and vec3 gets 5, not 4.
    const std::vector<Member> expectedPushConstants = {
        {"corners", MemberType(6), 0, 32, 2},
        {"flags", MemberType(0), 32, 16, 1},
        {"offset", MemberType(5), 48, 12, 1},
        {"layer", MemberType(8), 60, 4, 1},
    };
    EXPECT_EQ(reflection.pushConstantSize, 64u);
    EXPECT_EQ(reflection.pushConstantMembers, expectedPushConstants);
}

// The expected material block is the same in every case; only count and stages change, and only
// with which modules read the block.
TEST(ShaderReflectionTest, UniformBlockCountAndStagesComeFromTheModulesThatReadIt)
{
    struct Case
    {
        std::initializer_list<TestModule> modules;
        uint64_t count;
        uint32_t stages;
    };
    // Each pairing appears in both orders: a module that declares the block but does not read it
    // changes neither count nor stages, and reading from both stages gives 16 | 1 = 17.
    const Case cases[] = {
        // Declared but read by no module: the binding is listed with nothing to allocate.
        {{kMaterialUnreadVert}, 0, 0},
        // Vulkan's stage bits: 16 for the fragment stage, 1 for the vertex stage.
        {{kMaterialReadFrag}, 1, 16},
        {{kMaterialUnreadVert, kMaterialReadFrag}, 1, 16},
        {{kMaterialReadFrag, kMaterialUnreadVert}, 1, 16},
        {{kMaterialReadFrag, kMaterialReadVert}, 1, 17},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(NamesOf(test.modules));
        const ShaderReflection reflection = ReflectAll(test.modules);
        // Every module's block lists its members, once per offset, whether it is read or not.
        const std::vector<BufferBinding> expected = {
            {"material", 0, 1, test.count, test.stages, "Material", 16, {{"color", MemberType::Float4, 0, 16, 1}}}};
        EXPECT_EQ(reflection.uniformBuffers, expected);
    }
}

// Only the push-constant members a module reads are listed, and the size is the largest end among
// them.
TEST(ShaderReflectionTest, PushConstantSizeIsTheLargestUsedEndAndOnlyUsedMembersAreListed)
{
    const Member transform{"transform", MemberType::Float4x4, 0, 64, 1};
    const Member color{"color", MemberType::Float4, 64, 16, 1};
    struct Case
    {
        std::initializer_list<TestModule> modules;
        uint64_t size;
        std::vector<Member> members;
    };
    // PushTransform alone ends at 0 + 64 = 64; PushColor's color ends at 64 + 16 = 80, and that
    // end is kept whichever module comes first, while members keep the order of the modules.
    const Case cases[] = {
        {{kPushTransformVert}, 64, {transform}},
        {{kPushColorFrag}, 80, {color}},
        {{kPushTransformVert, kPushColorFrag}, 80, {transform, color}},
        {{kPushColorFrag, kPushTransformVert}, 80, {color, transform}},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(NamesOf(test.modules));
        const ShaderReflection reflection = ReflectAll(test.modules);
        EXPECT_EQ(reflection.pushConstantSize, test.size);
        EXPECT_EQ(reflection.pushConstantMembers, test.members);
    }
}

TEST(ShaderReflectionTest, EachResourceKindLandsInItsOwnList)
{
    // Two fragment modules are merged, so every binding expected below has only the fragment bit.
    const ShaderReflection reflection = ReflectAll({kResourcesFrag, kRayQueryFrag});

    // The sampler array needs 4 descriptors; the runtime-sized array none, although it is read.
    const std::vector<ResourceBinding> expectedSampledImages = {{"atlas", 0, 0, 4, kFragment},
                                                                {"bindless", 2, 0, 0, kFragment}};
    EXPECT_EQ(reflection.sampledImages, expectedSampledImages);
    // Sized by a specialization constant: its default value.
    EXPECT_EQ(reflection.separateImages, std::vector<ResourceBinding>({{"pictures", 0, 1, 3, kFragment}}));
    EXPECT_EQ(reflection.separateSamplers, std::vector<ResourceBinding>({{"nearest", 0, 2, 1, kFragment}}));
    EXPECT_EQ(reflection.storageImages, std::vector<ResourceBinding>({{"target", 1, 0, 1, kFragment}}));
    EXPECT_EQ(reflection.accelerationStructures, std::vector<ResourceBinding>({{"scene", 3, 4, 1, kFragment}}));

    // ASSERT stops the test here, so the index below never runs past an empty list.
    ASSERT_EQ(reflection.storageBuffers.size(), 1u);
    const BufferBinding& lights = reflection.storageBuffers[0];
    EXPECT_EQ(lights.name, "lights");
    EXPECT_EQ(lights.typeName, "Lights");
    EXPECT_EQ(lights.set, 1u);
    EXPECT_EQ(lights.binding, 1u);
    EXPECT_EQ(lights.count, 1u);
    EXPECT_EQ(lights.stages, kFragment);
    // The runtime-sized member at the end adds nothing to the declared size.
    EXPECT_EQ(lights.size, 192u);

    // No module in this pair has a uniform block or a push-constant block, so those parts of the
    // record stay empty and zero.
    EXPECT_TRUE(reflection.uniformBuffers.empty());
    EXPECT_EQ(reflection.pushConstantSize, 0u);
    EXPECT_TRUE(reflection.pushConstantMembers.empty());
}

// Each member's offset and size are checked along with its type code, and the offsets run without
// gaps to the runtime array.
TEST(ShaderReflectionTest, BlockMembersCarryTheCodeOfTheirType)
{
    const ShaderReflection reflection = ReflectAll({kResourcesFrag});

    // The storage block is laid out by std430: the mat3's columns are 16 bytes apart.
    const std::vector<Member> expected = {
        {"sun", MemberType::Struct, 0, 32, 1},       {"tiles", MemberType::Int4, 32, 16, 1},
        {"cell", MemberType::Int3, 48, 12, 1},       {"layer", MemberType::Int, 60, 4, 1},
        {"uv", MemberType::Float2, 64, 8, 1},        {"weight", MemberType::Float, 72, 4, 1},
        {"mask", MemberType::Other, 76, 4, 1},       {"basis", MemberType::Other, 80, 48, 1},
        {"model", MemberType::Float4x4, 128, 64, 1}, {"spots", MemberType::Float4, 192, 0, 0},
    };
    ASSERT_EQ(reflection.storageBuffers.size(), 1u);
    EXPECT_EQ(reflection.storageBuffers[0].members, expected);
}

TEST(ShaderReflectionTest, SpecializationConstantsAreListedWithTheirNamesAndIds)
{
    const ShaderReflection reflection = ReflectAll({kResourcesFrag});

    // Each entry pairs the constant's name with its constant_id, in the order the record lists
    // them.
    const std::vector<ShaderReflection::SpecializationConstant> expected = {{"kPictureCount", 3}, {"kGamma", 9}};
    EXPECT_EQ(reflection.specializationConstants, expected);
}

TEST(ShaderReflectionTest, AResourceOfTwoModulesKeepsItsLargestCountAndTheStagesThatUseIt)
{
    // The vertex module reads the sampler array and only declares the storage image.
    const std::initializer_list<TestModule> orders[] = {{kResourcesFrag, kAtlasVert}, {kAtlasVert, kResourcesFrag}};
    for(const std::initializer_list<TestModule>& modules : orders)
    {
        SCOPED_TRACE(NamesOf(modules));
        const ShaderReflection reflection = ReflectAll(modules);

        const ResourceBinding* atlas = FindResource(reflection.sampledImages, "atlas");
        ASSERT_NE(atlas, nullptr);
        // The count of 4 stays from the array's declared size, and the vertex bit is added because
        // that module reads the array.
        EXPECT_EQ(*atlas, (ResourceBinding{"atlas", 0, 0, 4, kFragment | kVertex}));
        // The vertex module only declares target, so the merge adds no vertex bit to it.
        EXPECT_EQ(reflection.storageImages, std::vector<ResourceBinding>({{"target", 1, 0, 1, kFragment}}));
        // The two modules' atlas entries merge into one, leaving atlas and bindless as the only
        // two sampled-image entries.
        EXPECT_EQ(reflection.sampledImages.size(), 2u);
    }
}

// Checks that a block whose variable, type and members have no names is still listed, with empty
// strings in place of names.
TEST(ShaderReflectionTest, AHandMadeModuleWithANamelessBlockIsRead)
{
    const std::vector<uint32_t> words = HandMadeBlockModule(BlockShape::TwoFloats);
    ShaderReflection reflection;
    ASSERT_TRUE(reflection.Reflect(words, kFragment, "Nameless.spv"));

    const std::vector<BufferBinding> expected = {
        {"", 0, 0, 0, 0, "", 8, {{"", MemberType::Float, 0, 4, 1}, {"", MemberType::Float, 4, 4, 1}}}};
    EXPECT_EQ(reflection.uniformBuffers, expected);
}

TEST(ShaderReflectionTest, ARejectedModuleLogsOneErrorAndLeavesTheRecordAsItWas)
{
    // Only the first word is changed, so everything after the magic number is still a well-formed
    // module.
    std::vector<uint32_t> wrongMagic = HandMadeBlockModule(BlockShape::TwoFloats);
    wrongMagic[0] = spv::MagicNumber + 1;
    struct Case
    {
        const char* name;
        std::vector<uint32_t> words;
        const char* reason;
    };
    // The TooShort case has only two words, fewer than the five of a SPIR-V header; each reason is
    // the text expected after the module's name in the logged error.
    const Case cases[] = {
        {"WrongMagic.spv", wrongMagic, "Invalid SPIRV format."},
        {"TooShort.spv", {spv::MagicNumber, 0x00010000}, "SPIRV file too small."},
        {"NoOffset.spv", HandMadeBlockModule(BlockShape::TwoFloatsWithoutOffsets),
         "Struct member does not have Offset set."},
        {"NoInnerOffset.spv", HandMadeBlockModule(BlockShape::InnerStructWithoutOffsets),
         "Struct member does not have Offset set."},
        {"NoPushConstantOffset.spv",
         HandMadeBlockModule(BlockShape::TwoFloatsWithoutOffsets, spv::StorageClassPushConstant),
         "Struct member does not have Offset set."},
        {"EmptyBlock.spv", HandMadeBlockModule(BlockShape::Empty), "Declared struct in block cannot be empty."},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // A program's first module was read; its second is broken.
        ShaderReflection reflection = ReflectAll({kResourcesFrag, kBlocksVert});
        // A copy taken before the failing call; after the call the record must compare equal to it
        // with operator==.
        const ShaderReflection before = reflection;

        files_test::LogRecorder log;
        EXPECT_FALSE(reflection.Reflect(test.words, kFragment, test.name));

        // Exactly one line at the error level is expected; it names the failing method, the module
        // and the reason.
        const std::vector<files_test::LoggedLine> expectedLog = {
            {"ERRR", std::string("orle::ShaderReflection::Reflect: Failed reflecting shader module '") + test.name +
                         "': " + test.reason}};
        EXPECT_EQ(log.GetLines(), expectedLog);
        EXPECT_TRUE(reflection == before);
    }
}

} // namespace
} // namespace orle
