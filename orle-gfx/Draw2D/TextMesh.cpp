/*
 * Turns a laid-out text into one instanced draw of glyph quads. The constructor only stores the
 * atlas image, raster mode, box, glyph count and instance storage. Draw chooses the bitmap or SDF
 * program from the raster mode and sets up the pipeline with the glyph instance stream and the
 * state from MakeRenderState. It then binds the atlas at uniform (0, 0), binds the instances from
 * streaming or hardware memory, and pushes the MakeTransform matrix with the premultiplied colour.
 * The pipeline must be bound before the constants are pushed, because the push uses that
 * pipeline's layout.
 */
#include "Draw2D/TextMesh.h"

#include "Draw2D/GlyphInstance.h"
#include "FrameGraph/PassProcessorGfx.h"
#include "FrameGraph/UniformBindings.h"
#include "Vulkan/SamplerState.h"
#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanPipeline.h"

#include <utility>

namespace orle
{
namespace
{

// The push constants of the text programs: the transform, then the colour premultiplied by its alpha.
struct TextConstants
{
    Matrix4x4::Elements wvp;
    std::array<float, 4> colour;
};
// Draw pushes sizeof(constants) bytes at offset 0, so this assert pins the pushed range: any field
// added to or padded into the struct fails here before it reaches the programs.
static_assert(sizeof(TextConstants) == 80);

// Linear filtering within a mip level and clamping: texture coordinates stay inside the glyph's cell.
constexpr SamplerState kAtlasSampler{FilterMode::Linear,    FilterMode::Linear,    FilterMode::Nearest,
                                     WrapMode::ClampToEdge, WrapMode::ClampToEdge, WrapMode::ClampToEdge};

} // namespace

TextMesh::TextMesh(ImageHandle atlasImage, FontRasterMode rasterMode, const TextBox& box, uint64_t glyphCount,
                   Instances instances)
    : m_atlasImage(std::move(atlasImage))
    , m_rasterMode(rasterMode)
    , m_box(box)
    , m_glyphCount(glyphCount)
    , m_instances(std::move(instances))
{
}

Matrix4x4 TextMesh::MakeTransform(int32_t x, int32_t y, float rotationDegrees, float viewportWidth,
                                  float viewportHeight)
{
    // The angle is negated to give the header's convention of positive meaning counter-clockwise.
    // Rotation comes first in the product, so the glyphs turn about the text's origin and not the
    // viewport centre.
    const Matrix4x4 rotation = Matrix4x4::FromEulerAnglesDegrees(0.0f, 0.0f, -rotationDegrees);
    Matrix4x4 translation = Matrix4x4::Identity();
    // Row-vector matrices keep translation in row 3. For an 800x600 viewport with (x, y) = (400,
    // 300), the origin goes to (400, 300), centring takes it to (0, 0), and the projection maps
    // that to clip (0, 0). A glyph pixel at (400, 300) lands at (800, 600), which becomes (400,
    // 300) and then clip (1, 1).
    translation.At(3, 0) = float(x);
    translation.At(3, 1) = float(y);
    Matrix4x4 centring = Matrix4x4::Identity();
    centring.At(3, 0) = -viewportWidth * 0.5f;
    centring.At(3, 1) = -viewportHeight * 0.5f;
    Matrix4x4 projection;
    projection.At(0, 0) = 2.0f / viewportWidth;
    projection.At(1, 1) = 2.0f / viewportHeight;
    projection.At(2, 2) = 0.01f;
    projection.At(3, 3) = 1.0f;
    return rotation.Multiply(translation).Multiply(centring).Multiply(projection);
}

RenderState TextMesh::MakeRenderState()
{
    RenderState state;
    // Draw issues 4 vertices per instance, so each glyph instance is one two-triangle quad.
    state.primitiveTopology = PrimitiveTopology::TRIANGLE_STRIP;
    state.blendEnabled = true;
    // Source ONE is correct only because Draw multiplies R, G and B by alpha before pushing them.
    state.sourceColorFactor = BlendFactor::ONE;
    state.sourceAlphaFactor = BlendFactor::ONE;
    state.targetColorFactor = BlendFactor::THEIR_ALPHA_INVERSE;
    state.targetAlphaFactor = BlendFactor::THEIR_ALPHA_INVERSE;
    return state;
}

bool TextMesh::Draw(PassProcessorGfx& processor, const std::array<float, 4>& colour, int32_t x, int32_t y,
                    float rotationDegrees) const
{
    // An empty mesh records nothing at all: no pipeline, no bindings, no draw.
    if(m_glyphCount == 0)
    {
        return true;
    }
    // The stream format is built once on first use and shared by every later draw.
    static const VertexStreamFormat kInstanceStream = MakeGlyphInstanceStreamFormat();
    const char* program = m_rasterMode == FontRasterMode::Bitmap ? "ORLE_DRAW_TEXT_BITMAP" : "ORLE_DRAW_TEXT_SDF";
    if(!processor.SetupPipelineSingleStream(program, kInstanceStream, MakeRenderState()))
    {
        return false;
    }
    UniformBindings bindings;
    bindings.At(0, 0).SetImage(m_atlasImage, kAtlasSampler);
    if(!processor.BindUniforms(bindings))
    {
        return false;
    }
    // The alternative held in m_instances picks the binder: a SoftAllocation goes to the streaming
    // path, and a VertexHandle goes to the hardware path.
    const bool bound = std::visit(
        [&processor](const auto& instances)
        {
            using Kind = std::decay_t<decltype(instances)>;
            if constexpr(std::is_same_v<Kind, SoftAllocation>)
            {
                return processor.BindStreamingVertexBuffer(instances);
            }
            else
            {
                return processor.BindHardwareVertexBuffer(instances);
            }
        },
        m_instances);
    if(!bound)
    {
        return false;
    }

    const PassProcessorGfx::Rectangle& viewport = processor.GetViewport();
    // Premultiplying, colour (1, 0.5, 0, 0.5) is pushed as (0.5, 0.25, 0, 0.5).
    const float alpha = colour[3];
    const TextConstants constants{
        MakeTransform(x, y, rotationDegrees, float(viewport.x1 - viewport.x0), float(viewport.y1 - viewport.y0))
            .GetElements(),
        {colour[0] * alpha, colour[1] * alpha, colour[2] * alpha, alpha}};
    const VulkanDispatch& dispatch = processor.GetCommandBuffer().GetDevice().GetDispatch();
    const VkCommandBuffer commandBuffer = processor.GetCommandBuffer().GetHandle();
    // VK_SHADER_STAGE_ALL with the full 80-byte range, on the layout of the pipeline set up above.
    dispatch.vkCmdPushConstants(commandBuffer, processor.GetBoundPipeline()->GetLayout(), VK_SHADER_STAGE_ALL, 0,
                                sizeof(constants), &constants);
    // This draws 4 strip vertices for each of m_glyphCount instances, starting at vertex 0 and
    // instance 0.
    dispatch.vkCmdDraw(commandBuffer, 4, uint32_t(m_glyphCount), 0, 0);
    return true;
}

} // namespace orle
