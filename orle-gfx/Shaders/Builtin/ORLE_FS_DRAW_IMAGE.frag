// An image multiplied by a tint. The block extends the vertex stage's, so the tint lies at offset 80 after the
// transform and scale_position the vertex stage reads.

layout(set = 0, binding = 0) uniform sampler2D Texture1;

layout(push_constant, std430) uniform PushConstants
{
    mat4 transform;
    vec4 scale_position;
    vec4 tint;
};

layout(location = 0) in vec2 vUV1;

layout(location = 0) out vec4 fragColor;

void main()
{
    fragColor = texture(Texture1, vUV1) * tint;
}
