// The covering area of a wide line strip: the fragment stage measures each pixel's distance to the strip, so this
// stage only places the area's vertices.

layout(push_constant, std430) uniform PushConstants
{
    mat4 transform;
};

layout(location = 0) in vec2 aPosition;

void main()
{
    gl_Position = transform * vec4(aPosition, 0.0, 1.0);
}
