// Solid-coloured 3D geometry; the colour is declared so that the block matches the fragment stage's, which reads
// it.

layout(push_constant, std430) uniform PushConstants
{
    mat4 wvp;
    vec4 color;
};

layout(location = 0) in vec3 aPosition;

void main()
{
    gl_Position = wvp * vec4(aPosition, 1.0);
}
