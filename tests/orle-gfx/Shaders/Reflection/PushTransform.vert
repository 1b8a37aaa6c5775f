#version 460

// Reads the transform of the push-constant block and not its colour.
layout(push_constant) uniform Push
{
    mat4 transform;
    vec4 color;
} push;

layout(location = 0) in vec4 inPosition;

void main()
{
    gl_Position = push.transform * inPosition;
}
