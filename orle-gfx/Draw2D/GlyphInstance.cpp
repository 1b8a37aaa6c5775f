/*
 * Builds the per-instance vertex stream description of the text programs, whose stride and two
 * 16-byte attributes mirror GlyphInstance's layout.
 */
#include "Draw2D/GlyphInstance.h"

namespace orle
{

VertexStreamFormat MakeGlyphInstanceStreamFormat()
{
    VertexStreamFormat format;
    format.isPerInstance = true;
    format.attributes = {
        VertexAttribute{0, VertexAttributeType::SINT4, 16},
        VertexAttribute{1, VertexAttributeType::FLOAT4, 16},
    };
    format.stride = sizeof(GlyphInstance);
    return format;
}

} // namespace orle
