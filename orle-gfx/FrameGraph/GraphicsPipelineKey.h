#pragma once

#include "Engine/ResourceHandles.h"
#include "Vulkan/RenderPassLayout.h"
#include "Vulkan/RenderState.h"
#include "Vulkan/SpecializationConstants.h"
#include "Vulkan/VertexStreamFormat.h"

#include <cstdint>
#include <span>
#include <vector>

namespace orle
{

// The full description of one graphics pipeline: the layout of the render pass it draws in, the shader program,
// the specialization constants, the vertex streams in binding order and the fixed-function state. The pipeline
// manager keeps one pipeline per distinct key; the pass processor builds a key for every draw and lets it go after
// the lookup.
//
// Owns copies of all five parts, the program handle included, so a kept key holds a reference on its program and
// the shader manager cannot reclaim a program that a kept pipeline was built from. Immutable after construction,
// so any thread may read a key; the hash is computed once, when the key is made.
//
// Two keys are equal when their layouts, program ids, constants, streams and render states are equal. Every part
// compares its floats as numbers: 0.0 equals -0.0 and a NaN equals nothing, not even itself, so a key with a NaN
// never finds a kept pipeline. Kinds count: an integer constant 1 differs from a float constant 1.0, and an
// attribute given as an attribute type differs from one given as the Vulkan format that type stands for. The hash
// agrees with that equality (equal keys hash alike, 0.0 and -0.0 included); unequal keys may share a hash.
class GraphicsPipelineKey
{
public:
    GraphicsPipelineKey(const RenderPassLayout& layout, const ProgramHandle& program,
                        const SpecializationConstants& constants, std::span<const VertexStreamFormat> streams,
                        const RenderState& state);

    [[nodiscard]] const RenderPassLayout& GetLayout() const { return m_layout; }
    [[nodiscard]] const ProgramHandle& GetProgram() const { return m_program; }
    [[nodiscard]] const SpecializationConstants& GetConstants() const { return m_constants; }
    // In binding order.
    [[nodiscard]] const std::vector<VertexStreamFormat>& GetStreams() const { return m_streams; }
    [[nodiscard]] const RenderState& GetState() const { return m_state; }
    [[nodiscard]] uint64_t GetHash() const { return m_hash; }

    // Compares the hashes first, so most unequal keys are told apart without looking at their parts.
    [[nodiscard]] bool operator==(const GraphicsPipelineKey& other) const;

private:
    [[nodiscard]] uint64_t ComputeHash() const;

    RenderPassLayout m_layout;
    ProgramHandle m_program;
    SpecializationConstants m_constants;
    std::vector<VertexStreamFormat> m_streams;
    RenderState m_state;
    uint64_t m_hash = 0;
};

} // namespace orle
