#version 460

// Declares and reads the fragment shader's material block.
layout(set = 0, binding = 1) uniform Material
{
    vec4 color;
} material;

void main()
{
    gl_Position = material.color;
}
