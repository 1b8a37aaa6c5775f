// An image as a rectangle of two triangles without a vertex buffer: the unit square is scaled by
// scale_position.xy, moved by scale_position.zw and then transformed.

layout(push_constant, std430) uniform PushConstants
{
    mat4 transform;
    vec4 scale_position;
};

layout(location = 0) out vec2 vUV1;

const vec2 kCorners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(0.0, 1.0), vec2(1.0, 0.0),
                                 vec2(1.0, 1.0));

void main()
{
    vec2 corner = kCorners[gl_VertexIndex % 6];
    gl_Position = transform * vec4(corner * scale_position.xy + scale_position.zw, 0.0, 1.0);
    vUV1 = corner;
}
