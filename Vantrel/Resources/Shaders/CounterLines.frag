// The ribbon of a counter line, faded across its width by the line-fade image (1 x 5 texels, R8, the profile
// 46, 162, 255, 162, 46 from top to bottom, read with linear filtering and clamped edges): the texel column is read
// at v = u, so the ribbon is brightest along its middle and fades to 46/255 at its sides. The fade scales the whole
// colour, alpha included (premultiplied): with the rows' MAX blending, where two lines overlap the brighter one
// shows, and where a faint edge is darker than the row behind it the row shows, which softens the edges.

layout(set = 0, binding = 0) uniform sampler2D lineFade;

layout(push_constant, std430) uniform PushConstants
{
    mat4 transform;
    vec4 color;
};

layout(location = 0) in float vAcross;

layout(location = 0) out vec4 fragColor;

void main()
{
    float fade = texture(lineFade, vec2(0.5, clamp(vAcross, 0.0, 1.0))).r;
    fragColor = color * fade;
}
