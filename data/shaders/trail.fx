// Particle trails (materials\particles\trail). LIGHTS (0 to 6) is the
// number of point lights, TEXTURED 1 takes the colour times DiffuseSampler.
//
// Vertex inputs (the segment geometry): kyv_inPosition.x -1 at the quad's
// first point and +1 at its second, kyv_inPosition.y -1 and +1 the two
// sides of the ribbon; kyv_inBlendIndices.x the constant of the vertex's
// point, kyv_inBlendIndices.y the trail's first constant.
//
// Trail layout: InstanceData holds nine float4 per trail from its first
// constant f:
//   f      (PAIR(red, blue), PAIR(green, alpha), U16(scale), -): a pair is
//          32768 + h + l / 256, so (value - 32768) x 256 = h x 256 + l; the
//          scale is 8192 + s / 1024 for the particle's scale s x 1024, so
//          value - 8192 is the ribbon's width in world units;
//   f + 1 .. f + 8  the ring points from the oldest to the moving end:
//          (x, y, z, v) with v the distance along the trail from the
//          particle (0 at the moving end). v x 0.625 reaches 1 where the
//          points the trail has really left end: the ribbon fades out
//          there and shows nothing of the straight line it started as.
// Each point's ribbon edge is turned to face the eye: across the trail's
// direction at the point (from its neighbours) and the direction to the eye.
//
// Lighting: LightsColors(0) is the ambient term, about 0.5 for a neutral
// instance, taken twice; point light i adds its colour LightsColors(2 + 2i)
// times 1 - (d x LightsColors(1 + 2i).w + LightsColors(2 + 2i).w),
// clamped to 0..1, with d the distance to its position LightsColors(1 + 2i).
//
// Wrap copies: the points lie in the world's own frame; WrapOffset moves
// them to the copy being drawn.

//@vertex
param float4x4 ViewProjMatrix;
param float4 ViewerPos;
param float4 WrapOffset;
param float4 InstanceData[216];
param float4 LightsColors[13];
out vec4 v_colour;
out vec2 v_uv;
void main() {
    int point = clamp(int(kyv_inBlendIndices.x + 0.5), 0, 215);
    int first = clamp(int(kyv_inBlendIndices.y + 0.5), 0, 207);
    vec4 here = InstanceData(point);
    vec3 tangent = InstanceData(min(point + 1, first + 8)).xyz - InstanceData(max(point - 1, first + 1)).xyz;
    vec3 world = here.xyz + WrapOffset.xyz;
    vec3 side = cross(tangent, ViewerPos.xyz - world);
    float sideLength = length(side);
    side = sideLength > 1e-6 ? side / sideLength : vec3(0.0, 1.0, 0.0);

    vec4 header = InstanceData(first);
    float width = max(header.z - 8192.0, 0.0);
    vec3 placed = world + side * (kyv_inPosition.y * 0.5 * width);
    kyv_outPosition = ViewProjMatrix * vec4(placed, 1.0);

    float redBlue = (header.x - 32768.0) * 256.0;
    float greenAlpha = (header.y - 32768.0) * 256.0;
    float red = floor(redBlue / 256.0);
    float green = floor(greenAlpha / 256.0);
    vec4 colour = vec4(red, green, redBlue - red * 256.0, greenAlpha - green * 256.0) / 255.0;

    vec4 ambient = LightsColors(0);
    vec3 light = ambient.rgb * 2.0;
#if LIGHTS > 0
    for (int i = 0; i < LIGHTS; ++i) {
        vec4 place = LightsColors(1 + 2 * i);
        vec4 tint = LightsColors(2 + 2 * i);
        float d = length(place.xyz - here.xyz);
        light += tint.rgb * clamp(1.0 - (d * place.w + tint.w), 0.0, 1.0);
    }
#endif
    float along = here.w * 0.625;
    v_colour = vec4(colour.rgb * light, colour.a * clamp(ambient.a * 2.0, 0.0, 1.0) * clamp(1.0 - along, 0.0, 1.0));
    v_uv = vec2(kyv_inPosition.y * 0.5 + 0.5, along);
}

//@pixel
#if TEXTURED
param sampler2D DiffuseSampler;
#endif
in vec4 v_colour;
in vec2 v_uv;
void main() {
#if TEXTURED
    kyv_Color0 = v_colour * texture(DiffuseSampler, v_uv);
#else
    float edge = 1.0 - abs(v_uv.x * 2.0 - 1.0);
    kyv_Color0 = vec4(v_colour.rgb, v_colour.a * clamp(edge * 2.0, 0.0, 1.0));
#endif
}
