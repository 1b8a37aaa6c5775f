/*
 * Tests the XML writers and the sampler reader for pipeline state: render state, vertex stream
 * format, render pass layout, specialisation constants and sampler state. Each writer fills a
 * fresh element from the fixture's document. The test reads back attributes and child elements in
 * document order through AttributesOf and ChildNames, so both what is written and its order are
 * checked. Writers given a baseline write only the fields that differ from it. The sampler reader
 * starts from a given default and changes only the fields whose values it recognises.
 */
#include "Vulkan/RenderPassLayout.h"
#include "Vulkan/RenderState.h"
#include "Vulkan/SamplerState.h"
#include "Vulkan/SpecializationConstants.h"
#include "Vulkan/VertexStreamFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <tinyxml2.h>
#include <utility>
#include <vector>

namespace orle
{
namespace
{

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Name-value pairs in attribute order, so comparing with an expected vector checks names, values
// and order together.
Attributes AttributesOf(const tinyxml2::XMLElement* element)
{
    Attributes attributes;
    for(const tinyxml2::XMLAttribute* attribute = element->FirstAttribute(); attribute != nullptr;
        attribute = attribute->Next())
    {
        attributes.emplace_back(attribute->Name(), attribute->Value());
    }
    return attributes;
}

// Only element children are listed; other nodes are skipped.
std::vector<std::string> ChildNames(const tinyxml2::XMLElement* element)
{
    std::vector<std::string> names;
    for(const tinyxml2::XMLElement* child = element->FirstChildElement(); child != nullptr;
        child = child->NextSiblingElement())
    {
        names.emplace_back(child->Name());
    }
    return names;
}

class PipelineStateXMLTest : public ::testing::Test
{
protected:
    // The element is created by m_document but never inserted into it; tinyxml2 frees it together
    // with the document when the fixture ends.
    tinyxml2::XMLElement* NewElement() { return m_document.NewElement("Element"); }

    tinyxml2::XMLDocument m_document;
};

TEST_F(PipelineStateXMLTest, ARenderStateWritesOnlyWhatDiffersFromTheDefaultInFieldOrder)
{
    struct Case
    {
        const char* description;
        RenderState state;
        Attributes expected;
    };
    // blended sets its fields in a different order from their order in RenderState, which is the
    // order the expected attributes follow.
    RenderState culled;
    culled.cullMode = CullMode::COUNTER_CLOCKWISE;
    RenderState blended;
    blended.stencilWriteMask = 255;
    blended.blendEnabled = true;
    blended.sourceColorFactor = BlendFactor::OUR_ALPHA;
    blended.targetColorFactor = BlendFactor::OUR_ALPHA_INVERSE;
    blended.constantDepthBias = 0.1f;
    blended.colorWriteMask3 = false;
    blended.depthTestFunc = DepthTestFunc::NOTEQUAL;
    blended.stencilTestFunc = StencilTestFunc::NOT_EQUAL;
    blended.stencilPassOp = StencilOp::INCREMENT_AND_WRAP;
    // Comparing the default with itself writes nothing. Floats are written in short form, for
    // example 0.1 as "0.1", and the stencil mask 255 as "255".
    const Case cases[] = {
        {"the default", RenderState{}, {}},
        {"only the cull mode", culled, {{"cullMode", "COUNTER_CLOCKWISE"}}},
        {"several fields, written in field order whatever order they were set in",
         blended,
         {{"constantDepthBias", "0.1"},
          {"blendEnabled", "true"},
          {"sourceColorFactor", "OUR_ALPHA"},
          {"targetColorFactor", "OUR_ALPHA_INVERSE"},
          {"colorWriteMask3", "false"},
          {"depthTestFunc", "NOTEQUAL"},
          {"stencilTestFunc", "NOT_EQUAL"},
          {"stencilPassOp", "INCREMENT_AND_WRAP"},
          {"stencilWriteMask", "255"}}},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.description);
        tinyxml2::XMLElement* element = NewElement();
        // The third argument is the baseline that decides which fields differ and so get written.
        RenderStateToXML(test.state, element, RenderState{});
        EXPECT_EQ(AttributesOf(element), test.expected);
    }
}

TEST_F(PipelineStateXMLTest, TheDepthAndStencilFunctionsAreNumberedApart)
{
    // The two enums are numbered apart: value 0 is ALWAYS for depth but NEVER for stencil, and the
    // not-equal names are spelled differently.
    EXPECT_STREQ(ToXMLName(DepthTestFunc(0)), "ALWAYS");
    EXPECT_STREQ(ToXMLName(StencilTestFunc(0)), "NEVER");
    EXPECT_STREQ(ToXMLName(DepthTestFunc::NOTEQUAL), "NOTEQUAL");
    EXPECT_STREQ(ToXMLName(StencilTestFunc::NOT_EQUAL), "NOT_EQUAL");
    // A BlendFactor of 8 yields nullptr rather than a name.
    EXPECT_EQ(ToXMLName(BlendFactor(8)), nullptr);
}

TEST_F(PipelineStateXMLTest, AVertexStreamAlwaysCarriesItsKindAndEachAttributesLocationAndSize)
{
    VertexStreamFormat stream;
    // The attributes are given out of location order, the second one by format instead of by type,
    // and the third one with size 0.
    stream.attributes = {{0, VertexAttributeType::FLOAT2, 8},
                         {3, vk::Format::eR8G8B8A8Unorm, 4},
                         {1, VertexAttributeType::USHORT4_NORM, 0}};
    stream.stride = 12;
    tinyxml2::XMLElement* element = NewElement();

    VertexStreamFormatToXML(stream, element);
    // isPerInstance is written even though it is false, and the stride of 12 does not appear among
    // the element's attributes.
    EXPECT_EQ(AttributesOf(element), (Attributes{{"isPerInstance", "false"}}));
    const tinyxml2::XMLElement* format = element->FirstChildElement("VertexFormat");
    ASSERT_NE(format, nullptr);
    std::vector<Attributes> written;
    for(const tinyxml2::XMLElement* child = format->FirstChildElement(); child != nullptr;
        child = child->NextSiblingElement())
    {
        EXPECT_STREQ(child->Name(), "VertexAttribute");
        written.push_back(AttributesOf(child));
    }
    // Written in the given order, not sorted by location. A format is written as its vk enumerator
    // name and a type as its XML name, and the size is written even when it is 0.
    const std::vector<Attributes> expected = {
        {{"location", "0"}, {"type", "FLOAT2"}, {"size", "8"}},
        {{"location", "3"}, {"format", "eR8G8B8A8Unorm"}, {"size", "4"}},
        {{"location", "1"}, {"type", "USHORT4_NORM"}, {"size", "0"}},
    };
    EXPECT_EQ(written, expected);
}

TEST_F(PipelineStateXMLTest, ARenderPassLayoutWritesItsAttachmentsAndTheSampleCountWhenItDiffers)
{
    struct Case
    {
        const char* description;
        RenderPassLayout layout;
        Attributes layoutAttributes;
        std::vector<std::string> children;
        std::vector<Attributes> childAttributes;
    };
    const AttachmentLayout color{vk::Format::eB8G8R8A8Unorm, vk::ImageLayout::ePresentSrcKHR,
                                 vk::AttachmentLoadOp::eClear};
    const AttachmentLayout target{vk::Format::eR16G16B16A16Sfloat, vk::ImageLayout::eShaderReadOnlyOptimal,
                                  vk::AttachmentLoadOp::eLoad};
    const AttachmentLayout depth{vk::Format::eD24UnormS8Uint, vk::ImageLayout::eDepthStencilAttachmentOptimal,
                                 vk::AttachmentLoadOp::eClear};
    const AttachmentLayout formatOnly{vk::Format::eD32Sfloat, vk::ImageLayout::eUndefined,
                                      vk::AttachmentLoadOp::eDontCare};
    // A sample count of 1 writes no numMultiSamples, while 4 writes "e4". The formatOnly depth
    // writes only its format, because its layout and load op equal those of AttachmentLayout{}. A
    // depth equal to the unset one, like no depth at all, writes no depth child.
    const Case cases[] = {
        {"two colour attachments, one sample, no depth",
         {VK_SAMPLE_COUNT_1_BIT, {target, target}, std::nullopt},
         {},
         {"ColorAttachment", "ColorAttachment"},
         {{{"format", "eR16G16B16A16Sfloat"}, {"postPassLayout", "eShaderReadOnlyOptimal"}, {"loadOp", "eLoad"}},
          {{"format", "eR16G16B16A16Sfloat"}, {"postPassLayout", "eShaderReadOnlyOptimal"}, {"loadOp", "eLoad"}}}},
        {"a full depth-stencil attachment and four samples",
         {VK_SAMPLE_COUNT_4_BIT, {}, depth},
         {{"numMultiSamples", "e4"}},
         {"DepthStencilAttachment"},
         {{{"format", "eD24UnormS8Uint"}, {"postPassLayout", "eDepthStencilAttachmentOptimal"}, {"loadOp", "eClear"}}}},
        {"a depth attachment that differs from the unset one only in its format",
         {VK_SAMPLE_COUNT_1_BIT, {}, formatOnly},
         {},
         {"DepthStencilAttachment"},
         {{{"format", "eD32Sfloat"}}}},
        {"an unset depth attachment is not written",
         {VK_SAMPLE_COUNT_1_BIT, {color}, AttachmentLayout{}},
         {},
         {"ColorAttachment"},
         {{{"format", "eB8G8R8A8Unorm"}, {"postPassLayout", "1000001002"}, {"loadOp", "eClear"}}}},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.description);
        tinyxml2::XMLElement* element = NewElement();
        // The baseline is a default RenderPassLayout, against which the sample count and depth
        // attachment are compared.
        RenderPassLayoutToXML(test.layout, element, RenderPassLayout{});
        EXPECT_EQ(AttributesOf(element), test.layoutAttributes);
        EXPECT_EQ(ChildNames(element), test.children);
        std::vector<Attributes> written;
        for(const tinyxml2::XMLElement* child = element->FirstChildElement(); child != nullptr;
            child = child->NextSiblingElement())
        {
            written.push_back(AttributesOf(child));
        }
        EXPECT_EQ(written, test.childAttributes);
    }
}

TEST_F(PipelineStateXMLTest, ConstantsWriteTheirKindAndValueAndLeaveOutAZeroId)
{
    SpecializationConstants constants;
    // The int32_t cast picks the int kind for -7; ids 0, 2, 5, 1 are given out of order.
    constants.constants = {{0, true}, {2, int32_t(-7)}, {5, 0.1f}, {1, false}};
    tinyxml2::XMLElement* element = NewElement();

    SpecializationConstantsToXML(constants, element);
    std::vector<Attributes> written;
    for(const tinyxml2::XMLElement* child = element->FirstChildElement(); child != nullptr;
        child = child->NextSiblingElement())
    {
        EXPECT_STREQ(child->Name(), "Constant");
        written.push_back(AttributesOf(child));
    }
    // The element for id 0 has no id attribute, and the constants keep the order they were given
    // in.
    const std::vector<Attributes> expected = {
        {{"type", "bool"}, {"value", "true"}},
        {{"id", "2"}, {"type", "int"}, {"value", "-7"}},
        {{"id", "5"}, {"type", "float"}, {"value", "0.1"}},
        {{"id", "1"}, {"type", "bool"}, {"value", "false"}},
    };
    EXPECT_EQ(written, expected);
}

TEST_F(PipelineStateXMLTest, ASamplerStateElementSetsOnlyTheFieldsItNamesExactly)
{
    struct Case
    {
        const char* xml;
        const char* expected;
    };
    // The string lists min, mag and mip filter, then x, y and z wrap, then the last field. In the
    // last row zWrap matches no name byte for byte and minFilter has a leading space, so both keep
    // their defaults.
    const Case cases[] = {
        {"<SamplerState/>", "Linear, Linear, Nearest, ClampToEdge, ClampToEdge, ClampToEdge, 0"},
        {"<SamplerState xWrap=\"REPEAT\"/>", "Linear, Linear, Nearest, Repeat, ClampToEdge, ClampToEdge, 0"},
        {"<SamplerState minFilter=\"linear\" magFilter=\"NEAREST\"/>",
         "Linear, Nearest, Nearest, ClampToEdge, ClampToEdge, ClampToEdge, 0"},
        {"<SamplerState mipFilter=\"LINEAR\" yWrap=\"REPEAT_MIRRORED\" zWrap=\"CLAMP\"/>",
         "Linear, Linear, Linear, ClampToEdge, RepeatMirrored, ClampToEdge, 0"},
        {"<SamplerState zWrap=\"R\xC3\x89PEAT\" minFilter=\" NEAREST\"/>",
         "Linear, Linear, Nearest, ClampToEdge, ClampToEdge, ClampToEdge, 0"},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.xml);
        tinyxml2::XMLDocument document;
        ASSERT_EQ(document.Parse(test.xml), tinyxml2::XML_SUCCESS);
        // Each case reads onto kDefaultImmutableSamplerState, so a field whose attribute is absent
        // or not recognised keeps that default.
        EXPECT_EQ(XMLToSamplerState(document.RootElement(), kDefaultImmutableSamplerState).ToString(), test.expected);
    }
    // A null element gives back the default unchanged.
    EXPECT_EQ(XMLToSamplerState(nullptr, kDefaultImmutableSamplerState), kDefaultImmutableSamplerState);
}

} // namespace
} // namespace orle
