// One colour for every fragment of 3D geometry; the block matches the vertex stage's offsets.

layout(push_constant, std430) uniform PushConstants
{
    mat4 wvp;
    vec4 color;
};

layout(location = 0) out vec4 fragColor;

void main()
{
    fragColor = color;
}
