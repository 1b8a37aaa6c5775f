// The busy spinner: a ring inside the circle inscribed in the rectangle (radius R = half the shorter side), from
// kInner x R to R - 1 pixel, with anti-aliased edges (a pixel is covered by the share of a one-pixel step at each
// edge), so nothing is drawn at or beyond the circle. Along the ring a comet's tail: fully opaque at the head, at
// `angle` (measured from +x towards +y, which is clockwise on screen since y runs down, so the head turns
// clockwise as the angle grows), fading with the square of the distance behind the head to kTrail of opacity just
// ahead of it. The colour is white, written premultiplied by its opacity for the blending the spinner is drawn with
// (source ONE, target one minus the source's alpha), so the row shows through where the tail fades.

layout(push_constant, std430) uniform PushConstants
{
    mat4 transform;
    vec4 rectangle;
    float angle;
};

layout(location = 0) in vec2 vLocal;

layout(location = 0) out vec4 fragColor;

const float kInner = 0.55;
const float kTrail = 0.15;
const float kTwoPi = 6.28318530718;

void main()
{
    float radius = 0.5 * min(rectangle.x, rectangle.y);
    float outer = radius - 1.0;
    float r = length(vLocal);
    float ring = clamp(outer - r + 0.5, 0.0, 1.0) * clamp(r - kInner * radius + 0.5, 0.0, 1.0);
    if(ring <= 0.0)
    {
        discard;
    }
    float behind = fract((angle - atan(vLocal.y, vLocal.x)) / kTwoPi);
    float tail = 1.0 - behind;
    float alpha = ring * mix(kTrail, 1.0, tail * tail);
    fragColor = vec4(vec3(alpha), alpha);
}
