// Darkens the image towards its border with a vignette colour. The pattern is 1 at the centre and falls to 0 at
// the edges; size widens the unaffected middle, and opacity blends the result over the input.

layout(set = 0, binding = 0) uniform sampler2D inputSampler;

layout(push_constant, std430) uniform PushConstants
{
    vec3 vignetteColor;
    float opacity;
    float size;
};

layout(location = 0) in vec2 vUV1;

layout(location = 0) out vec4 fragColor;

void main()
{
    vec2 pattern = vUV1 * (1.0 - vUV1.yx);
    float v = pattern.x * pattern.y * 16.0;
    v = v / mix(1.0, v, 1.0 - size);

    vec4 c = texture(inputSampler, vUV1);
    vec4 vignetted = vec4(mix(vignetteColor, c.rgb, v), c.a);
    fragColor = mix(c, vignetted, opacity);
}
