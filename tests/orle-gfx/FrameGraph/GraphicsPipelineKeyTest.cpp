/*
 * Checks the graphics pipeline key built from a render pass layout, a program handle,
 * specialization constants, vertex stream formats and render state. A table of changes, applied to
 * two copies of one baseline, shows which differences make keys unequal. The type of a constant
 * counts, and floats compare as numbers: 0.0 equals -0.0, and NaN never equals itself, not even
 * the same NaN. Equal keys must also hash alike. Two more tests show that a key holds a reference
 * on its program while it lives, and keeps its own copy of the stream list.
 */
#include "FrameGraph/GraphicsPipelineKey.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

namespace orle
{
namespace
{

// The five parts of a key, as the pass processor holds them before it builds one.
struct KeyParts
{
    RenderPassLayout layout;
    ProgramHandle program;
    SpecializationConstants constants;
    std::vector<VertexStreamFormat> streams;
    RenderState state;

    // Builds a new key from the parts as they are now, so a case can change the parts first.
    [[nodiscard]] GraphicsPipelineKey Make() const
    {
        return GraphicsPipelineKey(layout, program, constants, streams, state);
    }
};

// A 2D draw into one colour target: an integer constant, one stream of positions, the default state.
KeyParts MakeParts()
{
    // The baseline that every case starts from on both sides.
    KeyParts parts;
    parts.layout.colorAttachments = {
        {vk::Format::eR8G8B8A8Unorm, vk::ImageLayout::eColorAttachmentOptimal, vk::AttachmentLoadOp::eClear}};
    // Program id 7; this handle starts as the only reference, as the lifetime test asserts.
    parts.program = ProgramHandle(7);
    // Constant id 0 holds an int32_t. Changing only the stored type, to float or bool, makes the
    // keys unequal.
    parts.constants.constants = {{0, int32_t(1)}};
    // One per-vertex stream with a FLOAT2 attribute at location 0, 8 bytes wide, and a stride of
    // 8.
    parts.streams = {{false, {{0, VertexAttributeType::FLOAT2, 8}}, 8}};
    return parts;
}

TEST(GraphicsPipelineKeyTest, KeysAreEqualExactlyWhenEveryPartIsEqualWithFloatsComparedAsNumbers)
{
    struct Case
    {
        const char* description;
        std::function<void(KeyParts&)> changeFirst;
        std::function<void(KeyParts&)> changeSecond;
        bool equal;
    };
    // The side a case leaves at the baseline.
    const auto keep = [](KeyParts&) {
    };
    // One NaN value is used on both sides, so the inequality comes from NaN itself and not from
    // different bit patterns.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In the last column, true means the keys must compare equal, and false means any one
    // difference must separate them.
    const Case cases[] = {
        {"the same parts", keep, keep, true},
        {"the same program id in another handle object", keep, [](KeyParts& p) { p.program = ProgramHandle(7); }, true},
        {"another program", keep, [](KeyParts& p) { p.program = ProgramHandle(8); }, false},
        {"integer 1 against float 1.0", keep, [](KeyParts& p) { p.constants.constants[0].value = 1.0f; }, false},
        {"bool true against integer 1", keep, [](KeyParts& p) { p.constants.constants[0].value = true; }, false},
        {"another constant id", keep, [](KeyParts& p) { p.constants.constants[0].id = 1; }, false},
        {"no constants against one", keep, [](KeyParts& p) { p.constants.constants.clear(); }, false},
        {"float constant 0.0 against -0.0", [](KeyParts& p) { p.constants.constants[0].value = 0.0f; },
         [](KeyParts& p) { p.constants.constants[0].value = -0.0f; }, true},
        {"the same NaN constant on both sides", [nan](KeyParts& p) { p.constants.constants[0].value = nan; },
         [nan](KeyParts& p) { p.constants.constants[0].value = nan; }, false},
        {"per vertex against per instance", keep, [](KeyParts& p) { p.streams[0].isPerInstance = true; }, false},
        {"an attribute type against the Vulkan format it stands for", keep,
         [](KeyParts& p) { p.streams[0].attributes[0].format = vk::Format::eR32G32Sfloat; }, false},
        {"another attribute location", keep, [](KeyParts& p) { p.streams[0].attributes[0].location = 1; }, false},
        {"another attribute size", keep, [](KeyParts& p) { p.streams[0].attributes[0].size = 16; }, false},
        {"another stride", keep, [](KeyParts& p) { p.streams[0].stride = 16; }, false},
        {"a second stream", keep, [](KeyParts& p) { p.streams.push_back(p.streams[0]); }, false},
        {"another sample count", keep, [](KeyParts& p) { p.layout.numMultiSamples = 4; }, false},
        {"another load operation", keep,
         [](KeyParts& p) { p.layout.colorAttachments[0].loadOp = vk::AttachmentLoadOp::eLoad; }, false},
        {"no depth-stencil attachment against an unset one", keep,
         [](KeyParts& p) { p.layout.depthStencilAttachment = AttachmentLayout(); }, false},
        {"depth bias 0.0 against -0.0", keep, [](KeyParts& p) { p.state.constantDepthBias = -0.0f; }, true},
        {"a NaN slope factor on both sides", [nan](KeyParts& p) { p.state.depthBiasSlopeFactor = nan; },
         [nan](KeyParts& p) { p.state.depthBiasSlopeFactor = nan; }, false},
        {"another colour write mask", keep, [](KeyParts& p) { p.state.colorWriteMask3 = false; }, false},
        {"another stencil reference", keep, [](KeyParts& p) { p.state.stencilReference = 1; }, false},
    };

    // Both sides are rebuilt from a fresh baseline, so each case begins from equal keys and only
    // its own changes apply.
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.description);
        KeyParts first = MakeParts();
        KeyParts second = MakeParts();
        c.changeFirst(first);
        c.changeSecond(second);
        const GraphicsPipelineKey a = first.Make();
        const GraphicsPipelineKey b = second.Make();

        // Equality is checked in both directions, so neither side's operator can accept a pair
        // that the other rejects.
        EXPECT_EQ(a == b, c.equal);
        EXPECT_EQ(b == a, c.equal);
        // Hashes are compared only for equal keys, because unequal keys may collide. This holds
        // keys built with 0.0 and -0.0 to the same hash as well.
        if(c.equal)
        {
            EXPECT_EQ(a.GetHash(), b.GetHash());
        }
    }
}

// Counts references on the program handle before, during and after a key's lifetime.
TEST(GraphicsPipelineKeyTest, AKeyHoldsAReferenceOnItsProgramForAsLongAsItLives)
{
    KeyParts parts = MakeParts();
    ASSERT_EQ(parts.program.GetUseCount(), 1);
    {
        const GraphicsPipelineKey key = parts.Make();
        // Building the key added exactly one reference.
        EXPECT_EQ(parts.program.GetUseCount(), 2);
        EXPECT_EQ(key.GetProgram().GetID(), 7u);
    }
    // Destroying the key gave that reference back.
    EXPECT_EQ(parts.program.GetUseCount(), 1);
}

// Changing the source vector after construction must not reach the key.
TEST(GraphicsPipelineKeyTest, AKeyKeepsItsOwnCopyOfTheStreamsItWasMadeFrom)
{
    KeyParts parts = MakeParts();
    const GraphicsPipelineKey key = parts.Make();

    // The stride changes from 8 to 64 and a stream is added, both after the key was made.
    parts.streams[0].stride = 64;
    parts.streams.push_back(parts.streams[0]);

    ASSERT_EQ(key.GetStreams().size(), 1u);
    EXPECT_EQ(key.GetStreams()[0].stride, 8u);
    // The key still equals a fresh baseline key, so its comparison reads its own copy.
    EXPECT_EQ(key, MakeParts().Make());
}

} // namespace
} // namespace orle
