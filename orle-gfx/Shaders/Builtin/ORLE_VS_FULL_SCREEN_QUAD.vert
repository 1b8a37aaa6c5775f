// The whole output as two triangles without a vertex buffer, for the image passes. Texture coordinate (0, 0) is
// the top-left corner, where Vulkan's clip space has y = -1.

layout(location = 0) out vec2 vUV1;

const vec2 kPositions[6] = vec2[6](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 1.0), vec2(-1.0, 1.0),
                                   vec2(1.0, -1.0), vec2(1.0, 1.0));

void main()
{
    vec2 position = kPositions[gl_VertexIndex % 6];
    gl_Position = vec4(position, 0.0, 1.0);
    vUV1 = position * 0.5 + 0.5;
}
