// Converts an image between transfer functions through linear light in nits (candela per square metre, so 1.0
// is one nit). Alpha passes through unchanged. Transfer function codes, for input and output alike:
//   0  linear, where 1.0 stands for the given luminance in nits
//   1  SMPTE ST 2084 (PQ), absolute up to 10000 nits
// Any other code leaves the colour as it is at that step.

layout(set = 0, binding = 0) uniform sampler2D inputSampler;

layout(push_constant, std430) uniform PushConstants
{
    int inputTransferFunction;
    float linearInputLuminance;
    int outputTransferFunction;
    float linearOuputLuminance;
};

layout(location = 0) in vec2 vUV1;

layout(location = 0) out vec4 fragColor;

// The constants of SMPTE ST 2084.
const float kPqM1 = 1305.0 / 8192.0;
const float kPqM2 = 2523.0 / 32.0;
const float kPqC1 = 107.0 / 128.0;
const float kPqC2 = 2413.0 / 128.0;
const float kPqC3 = 2392.0 / 128.0;
const float kPqPeakNits = 10000.0;

// The PQ EOTF: a non-linear signal in 0..1 to linear light normalised to 10000 nits.
vec3 PqToLinear(vec3 signal)
{
    vec3 p = pow(max(signal, vec3(0.0)), vec3(1.0 / kPqM2));
    return pow(max(p - kPqC1, vec3(0.0)) / (kPqC2 - kPqC3 * p), vec3(1.0 / kPqM1));
}

// The inverse PQ EOTF: linear light normalised to 10000 nits to the non-linear signal.
vec3 LinearToPq(vec3 linear)
{
    vec3 y = pow(linear, vec3(kPqM1));
    return pow((kPqC1 + kPqC2 * y) / (1.0 + kPqC3 * y), vec3(kPqM2));
}

void main()
{
    vec4 c = texture(inputSampler, vUV1);
    vec3 rgb = c.rgb;

    if(inputTransferFunction == 0)
    {
        rgb *= linearInputLuminance;
    }
    else if(inputTransferFunction == 1)
    {
        rgb = PqToLinear(rgb) * kPqPeakNits;
    }

    if(outputTransferFunction == 0)
    {
        rgb /= linearOuputLuminance;
    }
    else if(outputTransferFunction == 1)
    {
        rgb = LinearToPq(max(rgb, vec3(0.0)) / kPqPeakNits);
    }

    fragColor = vec4(rgb, c.a);
}
