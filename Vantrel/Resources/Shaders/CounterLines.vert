// The stepped lines of a counters row, drawn as one triangle strip per counter: a ribbon of two vertices per point,
// u = 0 on one side of the line and u = 1 on the other.
//
// Input: location 0, per vertex (12 bytes), x and y in viewport pixels and u.
// Push constants (std430, 80 bytes, all stages): offset 0 the matrix from viewport pixels through pixel centres to
// device coordinates (ndc = (2 p + 1) / size - 1), offset 64 the counter's red, green, blue and 1.0.

layout(push_constant, std430) uniform PushConstants
{
    mat4 transform;
    vec4 color;
};

layout(location = 0) in vec3 aVertex;

layout(location = 0) out float vAcross;

void main()
{
    vAcross = aVertex.z;
    gl_Position = transform * vec4(aVertex.xy, 0.0, 1.0);
}
