// Joins the colour of one image with the alpha of another, for instance to give the FXAA result, whose alpha holds
// luma, back the alpha of the image it came from.

layout(set = 0, binding = 0) uniform sampler2D rgbSource;
layout(set = 0, binding = 1) uniform sampler2D alphaSource;

layout(location = 0) in vec2 vUV1;

layout(location = 0) out vec4 fragColor;

void main()
{
    fragColor = vec4(texture(rgbSource, vUV1).rgb, texture(alphaSource, vUV1).a);
}
