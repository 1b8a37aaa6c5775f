#pragma once

#include <cstdint>

namespace tinyxml2
{
class XMLElement;
}

namespace orle
{

// The enumerations of the fixed-function state, numbered as their XML names are listed. "OUR" and "THEIR" in blend
// factors are seen from the side the factor applies to.
enum class PrimitiveTopology : uint8_t
{
    POINT_LIST,
    LINE_LIST,
    LINE_STRIP,
    TRIANGLE_LIST,
    TRIANGLE_STRIP,
    TRIANGLE_FAN,
};

enum class FillMode : uint8_t
{
    SOLID,
    WIREFRAME,
    POINTS,
};

// The winding that is culled.
enum class CullMode : uint8_t
{
    NONE,
    CLOCKWISE,
    COUNTER_CLOCKWISE,
};

enum class BlendEquation : uint8_t
{
    ADD,
    SUBTRACT,
    REVERSE_SUBTRACT,
    MIN,
    MAX,
};

enum class BlendFactor : uint8_t
{
    ZERO,
    ONE,
    OUR_ALPHA,
    OUR_ALPHA_INVERSE,
    THEIR_ALPHA,
    THEIR_ALPHA_INVERSE,
    THEIR_COLOR,
    THEIR_COLOR_INVERSE,
};

// The depth test's function. Numbered differently from the stencil test's (0 is ALWAYS here), and one name differs.
enum class DepthTestFunc : uint8_t
{
    ALWAYS,
    LESS,
    LEQUAL,
    EQUAL,
    NOTEQUAL,
    GEQUAL,
    GREATER,
    NEVER,
};

enum class StencilTestFunc : uint32_t
{
    NEVER,
    LESS,
    LEQUAL,
    EQUAL,
    NOT_EQUAL,
    GEQUAL,
    GREATER,
    ALWAYS,
};

enum class StencilOp : uint32_t
{
    KEEP,
    ZERO,
    REPLACE,
    INCREMENT_AND_CLAMP,
    DECREMENT_AND_CLAMP,
    INVERT,
    INCREMENT_AND_WRAP,
    DECREMENT_AND_WRAP,
};

// The fixed-function state of a graphics pipeline, compared by value: the pipeline manager keys its pipelines by it
// and writes it to the preload configuration. A plain value with no owner and no thread affinity.
struct RenderState
{
    PrimitiveTopology primitiveTopology = PrimitiveTopology::TRIANGLE_LIST;
    FillMode fillMode = FillMode::SOLID;
    CullMode cullMode = CullMode::NONE;
    bool depthBiasEnabled = false;
    float constantDepthBias = 0.0f;
    float depthBiasSlopeFactor = 0.0f;
    bool blendEnabled = false;
    BlendEquation colorBlendEquation = BlendEquation::ADD;
    BlendEquation alphaBlendEquation = BlendEquation::ADD;
    BlendFactor sourceColorFactor = BlendFactor::ONE;
    BlendFactor sourceAlphaFactor = BlendFactor::ONE;
    BlendFactor targetColorFactor = BlendFactor::ZERO;
    BlendFactor targetAlphaFactor = BlendFactor::ZERO;
    bool colorWriteMask0 = true;
    bool colorWriteMask1 = true;
    bool colorWriteMask2 = true;
    bool colorWriteMask3 = true;
    bool depthTestEnabled = false;
    bool depthWriteEnabled = true;
    DepthTestFunc depthTestFunc = DepthTestFunc::LEQUAL;
    bool stencilTestEnabled = false;
    StencilTestFunc stencilTestFunc = StencilTestFunc::ALWAYS;
    StencilOp stencilFailOp = StencilOp::KEEP;
    StencilOp stencilPassOp = StencilOp::KEEP;
    StencilOp stencilDepthFailOp = StencilOp::KEEP;
    uint32_t stencilCompareMask = 0;
    uint32_t stencilReference = 0;
    uint32_t stencilWriteMask = 0;

    // Every field equal (floats as numbers).
    bool operator==(const RenderState& other) const = default;
};

// The XML names of the enumerations; null for a value outside its table.
[[nodiscard]] const char* ToXMLName(PrimitiveTopology value);
[[nodiscard]] const char* ToXMLName(FillMode value);
[[nodiscard]] const char* ToXMLName(CullMode value);
[[nodiscard]] const char* ToXMLName(BlendEquation value);
[[nodiscard]] const char* ToXMLName(BlendFactor value);
[[nodiscard]] const char* ToXMLName(DepthTestFunc value);
[[nodiscard]] const char* ToXMLName(StencilTestFunc value);
[[nodiscard]] const char* ToXMLName(StencilOp value);

// Adds to the element, in field order, an attribute for every field that differs from the same field of
// `defaultState` (a default-constructed RenderState is the preload configuration's default).
void RenderStateToXML(const RenderState& state, tinyxml2::XMLElement* element, const RenderState& defaultState);

} // namespace orle
