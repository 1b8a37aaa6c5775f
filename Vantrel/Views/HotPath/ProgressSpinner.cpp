/*
 * Draws the busy spinner as one draw call of the progress program, with its angle taken from the
 * process clock. It also keeps one process-wide flag that tells callers a clock-driven spinner was
 * drawn. The clock overload sets the flag and then hands over to the angle overload.
 * TakeProgressSpinnerDrawn reads and clears the flag in one step, so each such drawing is reported
 * once.
 */
#include "Views/HotPath/ProgressSpinner.h"

#include "Core/ProcessTimeBase.h"
#include "Draw2D/PushConstants2D.h"
#include "FrameGraph/PassProcessorGfx.h"
#include "Views/Programs/ProgressPushConstants.h"
#include "Vulkan/RenderState.h"
#include "Vulkan/SpecializationConstants.h"
#include "Vulkan/VertexStreamFormat.h"
#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanDevice.h"

#include <atomic>
#include <span>

namespace orle
{

namespace
{

constexpr int64_t kNanosecondsPerTurn = 1'000'000'000;

// Set by every spinner drawn at the clock, cleared by TakeProgressSpinnerDrawn.
std::atomic<bool> spinnerDrawn{false};
constexpr double kDegreesToRadians = 0.017453292;

} // namespace

float GetProgressSpinnerAngle(int64_t nanoseconds)
{
    // In C++ the remainder keeps the sign of the dividend, so a negative clock gives a negative
    // remainder, which is folded back below. For example, -250'000'000 ns becomes 750'000'000 ns.
    int64_t intoTurn = nanoseconds % kNanosecondsPerTurn;
    if(intoTurn < 0)
    {
        intoTurn += kNanosecondsPerTurn;
    }
    // The fraction of a turn is multiplied by 360 degrees and converted to radians. For example,
    // 500'000'000 ns gives 0.5 × 360 = 180 degrees, about 3.14159 radians. The arithmetic stays in
    // double and is rounded to float once, at the end.
    return float(double(intoTurn) * 1e-9 * 360.0 * kDegreesToRadians);
}

bool TakeProgressSpinnerDrawn()
{
    // The read and the clear happen in one atomic step, so a spinner drawn between a separate load
    // and store cannot go unreported.
    return spinnerDrawn.exchange(false);
}

void DrawProgressSpinner(PassProcessorGfx& processor, const Canvas2D::Rectangle& rectangle)
{
    // The flag is set even when the draw below returns early because there is no area or no
    // pipeline.
    spinnerDrawn.store(true);
    DrawProgressSpinner(processor, rectangle, GetProgressSpinnerAngle(ProcessTimeBase::NowNanoseconds()));
}

void DrawProgressSpinner(PassProcessorGfx& processor, const Canvas2D::Rectangle& rectangle, float angle)
{
    const PassProcessorGfx::Rectangle& viewport = processor.GetViewport();
    const float width = float(viewport.x1 - viewport.x0);
    const float height = float(viewport.y1 - viewport.y0);
    // These comparisons are written negated so they also reject NaN coordinates, since every
    // comparison with NaN is false.
    if(!(width > 0.0f) || !(height > 0.0f) || !(rectangle.x1 > rectangle.x0) || !(rectangle.y1 > rectangle.y0))
    {
        return;
    }
    // No vertex streams are bound. The draw uses kProgressVertexCount vertices without any vertex
    // buffer.
    if(!processor.SetupPipeline(kProgressProgram, SpecializationConstants{}, std::span<const VertexStreamFormat>(),
                                MakeProgressRenderState()))
    {
        return;
    }
    const ProgressPushConstants constants =
        ProgressPushConstants::Make(width, height, rectangle.x0, rectangle.y0, rectangle.x1, rectangle.y1, angle);
    PushConstants2D(processor, &constants, sizeof(constants));
    VulkanCommandBuffer& commandBuffer = processor.GetCommandBuffer();
    // The rectangle and the angle reach the shader only through the push constants above, so those
    // must be pushed before this draw.
    commandBuffer.GetDevice().GetDispatch().vkCmdDraw(commandBuffer.GetHandle(), kProgressVertexCount, 1, 0, 0);
}

} // namespace orle
