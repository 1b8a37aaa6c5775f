// The flows of the timeline: one instance per flow, drawn as a line strip of 32 vertices over the whole pass.
//
// Curve. A flow leaves its source point and reaches its target horizontally: x runs linearly from the source to the
// target while y follows the smoothstep 3t^2 - 2t^3 of the curve parameter t (0 to 1 in 32 steps), so a flow between
// two lanes bends once, in the middle of its run, and a flow at one instant (dx = 0) is a straight vertical line.
//
// Inputs: stream 0, per vertex, location 0 the curve parameter t; stream 1, per instance (24 bytes), location 1 the
// width in pixels, location 2 the source x, y and the offset dx, dy to the target, location 3 the intensity.
//
// Push constants (std430, 76 bytes, all stages): offset 0 the matrix from pass pixels to device coordinates
// (ndc = 2 p / size - 1, so whole numbers are pixel edges), offsets 64, 68, 72 red, green and blue of the flows.

layout(push_constant, std430) uniform PushConstants
{
    mat4 transform;
    float red;
    float green;
    float blue;
};

layout(location = 0) in float aT;
layout(location = 1) in float iWidth;
layout(location = 2) in vec4 iPoints;
layout(location = 3) in float iIntensity;

layout(location = 0) out vec2 vPosition;
layout(location = 1) flat out float vHalfWidth;
layout(location = 2) flat out float vIntensity;

void main()
{
    float t = clamp(aT, 0.0, 1.0);
    float bend = t * t * (3.0 - 2.0 * t);
    vec2 position = iPoints.xy + vec2(iPoints.z * t, iPoints.w * bend);
    vPosition = position;
    vHalfWidth = 0.5 * max(iWidth, 0.0);
    vIntensity = max(iIntensity, 0.0);
    gl_Position = transform * vec4(position, 0.0, 1.0);
}
