// Copies the input image unchanged.

layout(set = 0, binding = 0) uniform sampler2D inputSampler;

layout(location = 0) in vec2 vUV1;

layout(location = 0) out vec4 fragColor;

void main()
{
    fragColor = texture(inputSampler, vUV1);
}
