// Text from a coverage atlas: the atlas holds linear coverage, which the exponent turns into gamma space before
// it scales the text colour.

layout(set = 0, binding = 0) uniform sampler2D textAtlas;

layout(push_constant, std430) uniform PushConstants
{
    mat4 wvp;
    vec4 color;
};

layout(location = 0) in vec2 vUV1;
layout(location = 1) in vec4 vUVClampBounds;

layout(location = 0) out vec4 fragColor;

void main()
{
    // Clamped so that linear filtering stays inside the glyph's cell of the shared atlas.
    vec2 uv = clamp(vUV1, vUVClampBounds.xy, vUVClampBounds.zw);
    float coverage = texture(textAtlas, uv).r;
    fragColor = pow(coverage, 1.0 / 2.2) * color;
}
