// Text from a signed-distance atlas, where 0.5 is the glyph's edge: the glyph is filled with the text colour,
// surrounded by a black outline between proximities 0.4 and 0.6, and faded out between 0.3 and 0.4 so that the
// outer edge is anti-aliased.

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
    float proximity = texture(textAtlas, uv).r;

    vec4 outlined = mix(vec4(0.0, 0.0, 0.0, 1.0), color, smoothstep(0.4, 0.6, proximity));
    vec4 faded = mix(vec4(0.0), outlined, smoothstep(0.3, 0.4, proximity));
    fragColor = pow(faded, vec4(1.0 / 2.2));
}
