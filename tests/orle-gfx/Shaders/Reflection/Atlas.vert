#version 460

// Reads the fragment shader's sampler array and declares its storage image without writing it.
layout(set = 0, binding = 0) uniform sampler2D atlas[4];
layout(set = 1, binding = 0, rgba8) uniform writeonly image2D target;

layout(location = 0) in vec2 inUv;

void main()
{
    gl_Position = textureLod(atlas[2], inUv, 0.0);
}
