#version 460

// A uniform block of 80 bytes and a push-constant block of 64 bytes; every member of both is read.
layout(set = 0, binding = 0) uniform Frame
{
    mat4 viewProjection;
    vec3 cameraPosition;
    float time;
} frame;

layout(push_constant) uniform Push
{
    vec4 corners[2];
    uvec4 flags;
    vec3 offset;
    int layer;
} push;

void main()
{
    vec4 corner = push.corners[gl_VertexIndex & 1] + vec4(push.offset, float(push.flags.x + uint(push.layer)));
    gl_Position = frame.viewProjection * (corner + vec4(frame.cameraPosition, frame.time));
}
