// Prepares an image for FXAA: the colour, encoded as LINEAR_TO_SRGB_MODE selects, with its luma in alpha where the
// FXAA pass reads it.
//   0  the colour unchanged
//   1  gamma 2.2
//   2  the sRGB transfer function

layout(constant_id = 0) const int LINEAR_TO_SRGB_MODE = 1;

layout(set = 0, binding = 0) uniform sampler2D inputSampler;

layout(push_constant, std430) uniform PushConstants
{
    vec3 lumaCoeffs;
};

layout(location = 0) in vec2 vUV1;

layout(location = 0) out vec4 fragColor;

vec3 EncodeSrgb(vec3 x)
{
    // A select rather than a blend, so that the power of a value on the linear side never enters the result.
    return mix(1.055 * pow(x, vec3(1.0 / 2.4)) - 0.055, 12.92 * x, lessThan(x, vec3(0.0031308)));
}

void main()
{
    vec3 rgb = texture(inputSampler, vUV1).rgb;
    if(LINEAR_TO_SRGB_MODE == 1)
    {
        rgb = pow(rgb, vec3(1.0 / 2.2));
    }
    else if(LINEAR_TO_SRGB_MODE == 2)
    {
        rgb = EncodeSrgb(rgb);
    }
    fragColor = vec4(rgb, dot(rgb, lumaCoeffs));
}
