// The bars of an activity row: one instance per activity, drawn as a quad of two triangles (6 vertices) over the
// row's viewport. Lanes count up from the row's bottom: depth 0 is the bottom lane.
//
// Bar edges. A bar covers whole pixel columns, from floor(x(start)) to ceil(x(start + duration)) and at least one,
// with x(t) = (t - visible start) / span * viewport width in single precision, each 64-bit difference converted to
// float first: the rule the rows' CPU code states for the same bars (ActivityBarColumns), so labels and highlights
// land on the same pixels. An edge a few float steps (2^-20 of its value) from a whole column is taken as on it,
// because the device's division may be that far off and must not add or drop a column of a bar that starts or ends
// exactly on a pixel. Edges far outside the row are brought to -1 and width + 1 first. Bars narrower than a pixel
// therefore still show as one full-coloured column at any zoom: activities are never thinned out.
//
// Highlight. While a highlight is set, every bar whose pixels meet the highlight's pixels keeps its colour and every
// other bar is dimmed to kDimmed of it. The highlight covers the columns and rows a bar with its corners would
// (floor of the low edge to ceil of the high edge, at least one), so a zero-width marker (the hot path's selected
// time) still meets the bars it crosses and a box that ends on a bar's edge does not reach into it. Rows come from
// the highlight constant 1 - 2 / height (one pixel row is 1 - constant in device units) and the highlight's lane
// height; both are written only with a highlight, so they are read only then.
//
// The instance (24 bytes, per instance): location 0 the start and location 1 the duration in ns, each as two 32-bit
// words, high word first; location 2 red, green, blue and the depth byte, normalised (depth / 255).

layout(set = 0, binding = 0, std140) uniform ActivityUniforms
{
    vec4 highlight;            // offset  0: x0, y0, x1, y1 in device coordinates of the viewport
    uvec2 visibleStart;        // offset 16: i64 ns at the left edge (low word, high word)
    uvec2 span;                // offset 24: i64 ns across the viewport
    uvec2 nsPerPixel;          // offset 32: i64 span / width (not read: the edges come from the span)
    float inverseWidth;        // offset 40: 1 / width
    float ndcPerPixel;         // offset 44: 2 / width
    float laneHeight;          // offset 48: -2 x lane pixels / height
    float constantOne;         // offset 52: 1.0, the device y of the row's bottom edge
    uint hasHighlight;         // offset 56
    float highlightLaneHeight; // offset 60: as laneHeight, only with a highlight
    float highlightConstant;   // offset 64: 1 - 2 / height, only with a highlight
};

layout(location = 0) in uvec2 iStart;
layout(location = 1) in uvec2 iDuration;
layout(location = 2) in vec4 iColourDepth;

layout(location = 0) flat out vec3 vColour;
// x: pixels from the bar's left edge; y: share of the lane from its top (0) to its bottom (1).
layout(location = 1) out vec2 vBar;
layout(location = 2) flat out float vBarColumns;

const float kDimmed = 0.4;
const float kSnap = 1.0 / 1048576.0;

// 64-bit integers as (low word, high word).
uvec2 Add64(uvec2 a, uvec2 b)
{
    uint carry;
    uint low = uaddCarry(a.x, b.x, carry);
    return uvec2(low, a.y + b.y + carry);
}

uvec2 Subtract64(uvec2 a, uvec2 b)
{
    uint borrow;
    uint low = usubBorrow(a.x, b.x, borrow);
    return uvec2(low, a.y - b.y - borrow);
}

// The signed value as float. The magnitude is converted, so that small negative values stay as exact as positive
// ones (the words of -1000 would otherwise both round to 2^32 and cancel badly).
float ToFloat(uvec2 value)
{
    bool negative = (value.y & 0x80000000u) != 0u;
    uvec2 magnitude = negative ? Subtract64(uvec2(0u), value) : value;
    float result = float(magnitude.y) * 4294967296.0 + float(magnitude.x);
    return negative ? -result : result;
}

// The pixel range [first, last) that an edge pair a <= b in pixels covers within a row or column count of size.
ivec2 Cover(float a, float b, float size)
{
    a = clamp(a, -1.0, size + 1.0);
    b = clamp(b, -1.0, size + 1.0);
    int first = int(floor(a + max(abs(a), 1.0) * kSnap));
    int last = max(int(ceil(b - max(abs(b), 1.0) * kSnap)), first + 1);
    return ivec2(first, last);
}

void main()
{
    uvec2 start = uvec2(iStart.y, iStart.x);
    uvec2 end = Add64(start, uvec2(iDuration.y, iDuration.x));
    float width = 1.0 / inverseWidth;
    float spanNs = ToFloat(span);
    if(spanNs <= 0.0)
    {
        // A visible span of zero or less maps no time to pixels: every corner goes to the same point outside the
        // viewport, so the bar's triangles have no area and nothing is drawn.
        vColour = vec3(0.0);
        vBar = vec2(0.0);
        vBarColumns = 0.0;
        gl_Position = vec4(-2.0, -2.0, 0.0, 1.0);
        return;
    }
    float startX = ToFloat(Subtract64(start, visibleStart)) / spanNs * width;
    float endX = ToFloat(Subtract64(end, visibleStart)) / spanNs * width;
    ivec2 columns = Cover(startX, endX, width);

    uint depth = uint(iColourDepth.a * 255.0 + 0.5);

    float shade = 1.0;
    if(hasHighlight != 0u)
    {
        float rowNdc = 1.0 - highlightConstant;
        vec2 highlightX = (highlight.xz + 1.0) / ndcPerPixel;
        vec2 highlightY = (highlight.yw + 1.0) / rowNdc;
        float height = 2.0 / rowNdc;
        ivec2 highlightColumns = Cover(min(highlightX.x, highlightX.y), max(highlightX.x, highlightX.y), width);
        ivec2 highlightRows = Cover(min(highlightY.x, highlightY.y), max(highlightY.x, highlightY.y), height);
        ivec2 laneRows = ivec2(round((1.0 + constantOne + float(depth + 1u) * highlightLaneHeight) / rowNdc),
                               round((1.0 + constantOne + float(depth) * highlightLaneHeight) / rowNdc));
        bool met = highlightColumns.x < columns.y && highlightColumns.y > columns.x && highlightRows.x < laneRows.y &&
                   highlightRows.y > laneRows.x;
        shade = met ? 1.0 : kDimmed;
    }

    // Two triangles: corners (right?, top?) of the bar.
    int corner = gl_VertexIndex % 6;
    bool right = corner == 1 || corner == 4 || corner == 5;
    bool top = corner == 2 || corner == 3 || corner == 5;
    int column = right ? columns.y : columns.x;
    float x = float(column) * ndcPerPixel - 1.0;
    float y = constantOne + (float(depth) + (top ? 1.0 : 0.0)) * laneHeight;

    vColour = iColourDepth.rgb * shade;
    vBar = vec2(float(column - columns.x), top ? 0.0 : 1.0);
    vBarColumns = float(columns.y - columns.x);
    gl_Position = vec4(x, y, 0.0, 1.0);
}
