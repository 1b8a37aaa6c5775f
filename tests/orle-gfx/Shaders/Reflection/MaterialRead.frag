#version 460

// Reads the material block that the vertex shaders declare too.
layout(set = 0, binding = 1) uniform Material
{
    vec4 color;
} material;

layout(location = 0) out vec4 outColor;

void main()
{
    outColor = material.color;
}
