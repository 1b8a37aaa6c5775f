/*
 * Serialises a RenderState to XML attributes, writing only the fields that differ from a given
 * default. Enumerations go through ToXMLName, which indexes a name table by the enum's numeric
 * value, so each table must list its names in the order the enumeration declares them. A value
 * past the end of a table is written as its number instead. Booleans, floats and unsigned fields
 * go to the shared XML helpers with a skip-if-default rule.
 */
#include "Vulkan/RenderState.h"

#include "Core/XMLHelpers.h"

#include <iterator>
#include <string>
#include <tinyxml2.h>

namespace orle
{

namespace
{

// Valid only for enumerations numbered 0, 1, 2, ... without gaps, which all those below are.
// Example: FillMode(3) gives index 3, which is not below N = 3, so the result is null.
template <typename Enum, size_t N>
const char* NameOf(Enum value, const char* const (&names)[N])
{
    const auto index = static_cast<size_t>(value);
    return index < N ? names[index] : nullptr;
}

// Each table is indexed by the enum value, so adding, removing or reordering an enumerator means
// changing its table the same way.
constexpr const char* kTopologyNames[] = {"POINT_LIST",    "LINE_LIST",      "LINE_STRIP",
                                          "TRIANGLE_LIST", "TRIANGLE_STRIP", "TRIANGLE_FAN"};
constexpr const char* kFillModeNames[] = {"SOLID", "WIREFRAME", "POINTS"};
constexpr const char* kCullModeNames[] = {"NONE", "CLOCKWISE", "COUNTER_CLOCKWISE"};
constexpr const char* kBlendEquationNames[] = {"ADD", "SUBTRACT", "REVERSE_SUBTRACT", "MIN", "MAX"};
constexpr const char* kBlendFactorNames[] = {"ZERO",        "ONE",
                                             "OUR_ALPHA",   "OUR_ALPHA_INVERSE",
                                             "THEIR_ALPHA", "THEIR_ALPHA_INVERSE",
                                             "THEIR_COLOR", "THEIR_COLOR_INVERSE"};
// Starts with ALWAYS, matching DepthTestFunc, and spells NOTEQUAL without the underscore the
// stencil table uses.
constexpr const char* kDepthFuncNames[] = {"ALWAYS",   "LESS",   "LEQUAL",  "EQUAL",
                                           "NOTEQUAL", "GEQUAL", "GREATER", "NEVER"};
// Starts with NEVER, matching StencilTestFunc's numbering, the opposite end from the depth table.
constexpr const char* kStencilFuncNames[] = {"NEVER",     "LESS",   "LEQUAL",  "EQUAL",
                                             "NOT_EQUAL", "GEQUAL", "GREATER", "ALWAYS"};
constexpr const char* kStencilOpNames[] = {"KEEP",
                                           "ZERO",
                                           "REPLACE",
                                           "INCREMENT_AND_CLAMP",
                                           "DECREMENT_AND_CLAMP",
                                           "INVERT",
                                           "INCREMENT_AND_WRAP",
                                           "DECREMENT_AND_WRAP"};

// An enumeration field by its name, or by its number should a value lie outside its table.
template <typename Enum>
void WriteEnum(tinyxml2::XMLElement* element, const char* attribute, Enum value, Enum defaultValue)
{
    // A field equal to the default leaves no attribute, so reading must fall back to the same
    // default.
    if(value == defaultValue)
    {
        return;
    }
    // ToXMLName is picked by overload on Enum, so WriteEnum works only for the enumerations that
    // have one.
    const char* name = ToXMLName(value);
    if(name != nullptr)
    {
        element->SetAttribute(attribute, name);
    }
    else
    {
        // For an out-of-table value, its number is written; for example, a FillMode of 7 is
        // written as 7. The check above has already handled the default case.
        WriteXMLAttributeUInt64(element, attribute, uint64_t(value), XMLDefault::Write, 0);
    }
}

// Shorthand so the boolean fields read like the enumeration ones.
void WriteBool(tinyxml2::XMLElement* element, const char* attribute, bool value, bool defaultValue)
{
    WriteXMLAttributeBool(element, attribute, value, XMLDefault::Skip, defaultValue);
}

} // namespace

const char* ToXMLName(PrimitiveTopology value)
{
    return NameOf(value, kTopologyNames);
}

const char* ToXMLName(FillMode value)
{
    return NameOf(value, kFillModeNames);
}

const char* ToXMLName(CullMode value)
{
    return NameOf(value, kCullModeNames);
}

const char* ToXMLName(BlendEquation value)
{
    return NameOf(value, kBlendEquationNames);
}

const char* ToXMLName(BlendFactor value)
{
    return NameOf(value, kBlendFactorNames);
}

const char* ToXMLName(DepthTestFunc value)
{
    return NameOf(value, kDepthFuncNames);
}

const char* ToXMLName(StencilTestFunc value)
{
    return NameOf(value, kStencilFuncNames);
}

const char* ToXMLName(StencilOp value)
{
    return NameOf(value, kStencilOpNames);
}

// Attributes go in field order, one call per field; a new RenderState field needs its own call
// here or it is never written.
void RenderStateToXML(const RenderState& state, tinyxml2::XMLElement* element, const RenderState& defaultState)
{
    const RenderState& d = defaultState;
    WriteEnum(element, "primitiveTopology", state.primitiveTopology, d.primitiveTopology);
    WriteEnum(element, "fillMode", state.fillMode, d.fillMode);
    WriteEnum(element, "cullMode", state.cullMode, d.cullMode);
    WriteBool(element, "depthBiasEnabled", state.depthBiasEnabled, d.depthBiasEnabled);
    WriteXMLAttributeFloat(element, "constantDepthBias", state.constantDepthBias, XMLDefault::Skip,
                           d.constantDepthBias);
    WriteXMLAttributeFloat(element, "depthBiasSlopeFactor", state.depthBiasSlopeFactor, XMLDefault::Skip,
                           d.depthBiasSlopeFactor);
    WriteBool(element, "blendEnabled", state.blendEnabled, d.blendEnabled);
    WriteEnum(element, "colorBlendEquation", state.colorBlendEquation, d.colorBlendEquation);
    WriteEnum(element, "alphaBlendEquation", state.alphaBlendEquation, d.alphaBlendEquation);
    WriteEnum(element, "sourceColorFactor", state.sourceColorFactor, d.sourceColorFactor);
    WriteEnum(element, "sourceAlphaFactor", state.sourceAlphaFactor, d.sourceAlphaFactor);
    WriteEnum(element, "targetColorFactor", state.targetColorFactor, d.targetColorFactor);
    WriteEnum(element, "targetAlphaFactor", state.targetAlphaFactor, d.targetAlphaFactor);
    WriteBool(element, "colorWriteMask0", state.colorWriteMask0, d.colorWriteMask0);
    WriteBool(element, "colorWriteMask1", state.colorWriteMask1, d.colorWriteMask1);
    WriteBool(element, "colorWriteMask2", state.colorWriteMask2, d.colorWriteMask2);
    WriteBool(element, "colorWriteMask3", state.colorWriteMask3, d.colorWriteMask3);
    WriteBool(element, "depthTestEnabled", state.depthTestEnabled, d.depthTestEnabled);
    WriteBool(element, "depthWriteEnabled", state.depthWriteEnabled, d.depthWriteEnabled);
    WriteEnum(element, "depthTestFunc", state.depthTestFunc, d.depthTestFunc);
    WriteBool(element, "stencilTestEnabled", state.stencilTestEnabled, d.stencilTestEnabled);
    WriteEnum(element, "stencilTestFunc", state.stencilTestFunc, d.stencilTestFunc);
    WriteEnum(element, "stencilFailOp", state.stencilFailOp, d.stencilFailOp);
    WriteEnum(element, "stencilPassOp", state.stencilPassOp, d.stencilPassOp);
    WriteEnum(element, "stencilDepthFailOp", state.stencilDepthFailOp, d.stencilDepthFailOp);
    // The stencil masks and reference are plain numbers and go through the 64-bit unsigned writer.
    WriteXMLAttributeUInt64(element, "stencilCompareMask", state.stencilCompareMask, XMLDefault::Skip,
                            d.stencilCompareMask);
    WriteXMLAttributeUInt64(element, "stencilReference", state.stencilReference, XMLDefault::Skip, d.stencilReference);
    WriteXMLAttributeUInt64(element, "stencilWriteMask", state.stencilWriteMask, XMLDefault::Skip, d.stencilWriteMask);
}

} // namespace orle
