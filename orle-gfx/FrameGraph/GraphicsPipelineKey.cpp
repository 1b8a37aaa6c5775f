#include "FrameGraph/GraphicsPipelineKey.h"

#include <bit>
#include <variant>

namespace orle
{

namespace
{

// Folds 64-bit words into a running state, one multiply per word, and spreads the bits once at the end. Keys are
// hashed once when they are made and the manager's index only needs distinct keys to land apart, so speed matters
// more here than resistance to crafted input.
class KeyHasher
{
public:
    void Add(uint64_t value) { m_state = (std::rotl(m_state, 5) ^ value) * 0x517CC1B727220A95ull; }

    // Floats compare as numbers, so the two zeros must hash alike; a NaN equals nothing, so its bits may hash as
    // they are.
    void AddFloat(float value) { Add(value == 0.0f ? 0u : std::bit_cast<uint32_t>(value)); }

    void AddAttachment(const AttachmentLayout& attachment)
    {
        Add(uint64_t(attachment.format));
        Add(uint64_t(attachment.postPassLayout));
        Add(uint64_t(attachment.loadOp));
    }

    // The finaliser of MurmurHash3.
    [[nodiscard]] uint64_t Finish() const
    {
        uint64_t hash = m_state;
        hash ^= hash >> 33;
        hash *= 0xFF51AFD7ED558CCDull;
        hash ^= hash >> 33;
        hash *= 0xC4CEB9FE1A85EC53ull;
        hash ^= hash >> 33;
        return hash;
    }

private:
    uint64_t m_state = 0;
};

// Every field of RenderState is hashed below; a field added there without being added here still hashes
// correctly (equal states stay equal), only keys that differ in it alone would share a hash.
static_assert(sizeof(RenderState) == 56, "a field was added to RenderState: add it to the key's hash too");

} // namespace

GraphicsPipelineKey::GraphicsPipelineKey(const RenderPassLayout& layout, const ProgramHandle& program,
                                         const SpecializationConstants& constants,
                                         std::span<const VertexStreamFormat> streams, const RenderState& state)
    : m_layout(layout)
    , m_program(program)
    , m_constants(constants)
    , m_streams(streams.begin(), streams.end())
    , m_state(state)
{
    m_hash = ComputeHash();
}

bool GraphicsPipelineKey::operator==(const GraphicsPipelineKey& other) const
{
    return m_hash == other.m_hash && m_program.GetID() == other.m_program.GetID() && m_layout == other.m_layout &&
           m_constants == other.m_constants && m_streams == other.m_streams && m_state == other.m_state;
}

uint64_t GraphicsPipelineKey::ComputeHash() const
{
    KeyHasher hasher;

    hasher.Add(m_layout.numMultiSamples);
    hasher.Add(m_layout.colorAttachments.size());
    for(const AttachmentLayout& attachment : m_layout.colorAttachments)
    {
        hasher.AddAttachment(attachment);
    }
    hasher.Add(m_layout.depthStencilAttachment.has_value() ? 1 : 0);
    if(m_layout.depthStencilAttachment)
    {
        hasher.AddAttachment(*m_layout.depthStencilAttachment);
    }

    hasher.Add(m_program.GetID());

    hasher.Add(m_constants.constants.size());
    for(const SpecializationConstant& constant : m_constants.constants)
    {
        hasher.Add(constant.id);
        // The kind is part of the value: an integer 1 and a float 1.0 are different constants.
        hasher.Add(constant.value.index());
        if(const bool* flag = std::get_if<bool>(&constant.value))
        {
            hasher.Add(*flag ? 1 : 0);
        }
        else if(const int32_t* integer = std::get_if<int32_t>(&constant.value))
        {
            hasher.Add(uint32_t(*integer));
        }
        else
        {
            hasher.AddFloat(std::get<float>(constant.value));
        }
    }

    hasher.Add(m_streams.size());
    for(const VertexStreamFormat& stream : m_streams)
    {
        hasher.Add(stream.isPerInstance ? 1 : 0);
        hasher.Add(stream.stride);
        hasher.Add(stream.attributes.size());
        for(const VertexAttribute& attribute : stream.attributes)
        {
            hasher.Add(attribute.location);
            hasher.Add(attribute.format.index());
            if(const VertexAttributeType* type = std::get_if<VertexAttributeType>(&attribute.format))
            {
                hasher.Add(uint64_t(*type));
            }
            else
            {
                hasher.Add(uint64_t(std::get<vk::Format>(attribute.format)));
            }
            hasher.Add(attribute.size);
        }
    }

    hasher.Add(uint64_t(m_state.primitiveTopology));
    hasher.Add(uint64_t(m_state.fillMode));
    hasher.Add(uint64_t(m_state.cullMode));
    hasher.Add(m_state.depthBiasEnabled ? 1 : 0);
    hasher.AddFloat(m_state.constantDepthBias);
    hasher.AddFloat(m_state.depthBiasSlopeFactor);
    hasher.Add(m_state.blendEnabled ? 1 : 0);
    hasher.Add(uint64_t(m_state.colorBlendEquation));
    hasher.Add(uint64_t(m_state.alphaBlendEquation));
    hasher.Add(uint64_t(m_state.sourceColorFactor));
    hasher.Add(uint64_t(m_state.sourceAlphaFactor));
    hasher.Add(uint64_t(m_state.targetColorFactor));
    hasher.Add(uint64_t(m_state.targetAlphaFactor));
    hasher.Add((m_state.colorWriteMask0 ? 1u : 0u) | (m_state.colorWriteMask1 ? 2u : 0u) |
               (m_state.colorWriteMask2 ? 4u : 0u) | (m_state.colorWriteMask3 ? 8u : 0u));
    hasher.Add(m_state.depthTestEnabled ? 1 : 0);
    hasher.Add(m_state.depthWriteEnabled ? 1 : 0);
    hasher.Add(uint64_t(m_state.depthTestFunc));
    hasher.Add(m_state.stencilTestEnabled ? 1 : 0);
    hasher.Add(uint64_t(m_state.stencilTestFunc));
    hasher.Add(uint64_t(m_state.stencilFailOp));
    hasher.Add(uint64_t(m_state.stencilPassOp));
    hasher.Add(uint64_t(m_state.stencilDepthFailOp));
    hasher.Add(m_state.stencilCompareMask);
    hasher.Add(m_state.stencilReference);
    hasher.Add(m_state.stencilWriteMask);

    return hasher.Finish();
}

} // namespace orle
