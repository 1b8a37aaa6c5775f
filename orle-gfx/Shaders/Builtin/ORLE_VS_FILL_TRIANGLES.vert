// Triangles of a filled polygon or rectangle; the colour is declared so that the block matches the fragment
// stage's, which reads it.

layout(push_constant, std430) uniform PushConstants
{
    mat4 transform;
    vec4 color;
};

layout(location = 0) in vec2 aPosition;

void main()
{
    gl_Position = transform * vec4(aPosition, 0.0, 1.0);
}
