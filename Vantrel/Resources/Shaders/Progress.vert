// The busy spinner of the hot path's rows: one quad (6 vertices, no vertex streams) over the spinner's rectangle.
//
// Push constants (std430, 84 bytes, all stages): offset 0 the matrix from pixels to device coordinates (2 / width and
// 2 / height on the diagonal, translation -1, -1), offset 64 the rectangle's width, height, left and top in pixels,
// offset 80 the angle of the spinner's head in radians (one turn per second).

layout(push_constant, std430) uniform PushConstants
{
    mat4 transform;
    vec4 rectangle;
    float angle;
};

// Pixels from the rectangle's centre.
layout(location = 0) out vec2 vLocal;

const vec2 kCorners[6] = vec2[](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(0.0, 1.0), vec2(1.0, 0.0),
                                vec2(1.0, 1.0));

void main()
{
    vec2 corner = kCorners[gl_VertexIndex % 6];
    vLocal = (corner - 0.5) * rectangle.xy;
    gl_Position = transform * vec4(rectangle.zw + corner * rectangle.xy, 0.0, 1.0);
}
