#version 460

// Reads the colour of the push-constant block and not its transform.
layout(push_constant) uniform Push
{
    mat4 transform;
    vec4 color;
} push;

layout(location = 0) out vec4 outColor;

void main()
{
    outColor = push.color;
}
