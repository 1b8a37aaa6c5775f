// One colour for every fragment of a filled polygon or rectangle. The block repeats the vertex stage's transform
// so that the colour lies at the same offset (64) in both stages.

layout(push_constant, std430) uniform PushConstants
{
    mat4 transform;
    vec4 color;
};

layout(location = 0) out vec4 fragColor;

void main()
{
    fragColor = color;
}
