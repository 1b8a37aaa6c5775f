// One glyph quad per instance, drawn as a strip of 4 vertices: corners 0 and 1 lie on the top edge of the glyph's
// bounds, 2 and 3 on the bottom edge.

layout(set = 0, binding = 0) uniform sampler2D textAtlas;

layout(push_constant, std430) uniform PushConstants
{
    mat4 wvp;
    vec4 color;
};

layout(location = 0) in ivec4 iBounds;
layout(location = 1) in vec4 iUVBounds;

layout(location = 0) out vec2 vUV1;
layout(location = 1) out vec4 vUVClampBounds;

void main()
{
    int corner = gl_VertexIndex % 4;
    vec2 phase = vec2(float(corner % 2), corner >= 2 ? 1.0 : 0.0);

    vec4 bounds = vec4(iBounds);
    gl_Position = wvp * vec4(mix(bounds.xy, bounds.zw, phase), 0.0, 1.0);
    vUV1 = mix(iUVBounds.xy, iUVBounds.zw, phase);

    // Linear filtering reads half a texel around the sample point; keeping the coordinates half a texel inside the
    // glyph's cell stops neighbouring glyphs of the shared atlas bleeding into this one.
    vec2 halfTexel = 0.5 / vec2(textureSize(textAtlas, 0));
    vUVClampBounds = vec4(iUVBounds.xy + halfTexel, iUVBounds.zw - halfTexel);
}
