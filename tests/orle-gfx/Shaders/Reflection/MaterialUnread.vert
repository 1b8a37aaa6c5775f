#version 460

// Declares the fragment shader's material block but never reads it.
layout(set = 0, binding = 1) uniform Material
{
    vec4 color;
} material;

void main()
{
    gl_Position = vec4(0.0);
}
