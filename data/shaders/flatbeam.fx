// Flat beams (materials\flatbeam). FIRED 0 adds a glow that fades towards
// both edges; FIRED 1 blends a bright core with soft edges by the beam's
// alpha.
//
// Vertex inputs (the particle storage's sprite geometry): kyv_inPosition.xy
// a corner of quad i (x and y -0.5 or 0.5), kyv_inBlendIndices.y the first
// constant 3i of beam i (quad i draws beam i of the draw).
//
// Beam layout: InstanceData holds three float4 per beam from 3i:
// (start x, y, z, width), (end x, y, z, intensity), (red, green, blue,
// alpha) from 0 to 1. The ribbon runs from start (corner y -0.5) to end
// (y 0.5), the width across it, turned about its axis to face the eye.
//
// Wrap copies: the ends lie in the world's own frame; WrapOffset moves them
// to the copy being drawn.

//@vertex
param float4x4 ViewProjMatrix;
param float4 ViewerPos;
param float4 WrapOffset;
param float4 InstanceData[210];
out vec4 v_colour;
out float v_across;
void main() {
    int first = clamp(int(kyv_inBlendIndices.y + 0.5), 0, 207);
    vec4 start = InstanceData(first);
    vec4 end = InstanceData(first + 1);
    vec4 colour = InstanceData(first + 2);
    vec3 from = start.xyz + WrapOffset.xyz;
    vec3 to = end.xyz + WrapOffset.xyz;
    vec3 world = mix(from, to, kyv_inPosition.y + 0.5);
    vec3 side = cross(to - from, ViewerPos.xyz - world);
    float sideLength = length(side);
    side = sideLength > 1e-6 ? side / sideLength : vec3(0.0, 1.0, 0.0);
    world += side * (kyv_inPosition.x * start.w);
    kyv_outPosition = ViewProjMatrix * vec4(world, 1.0);
    v_colour = vec4(colour.rgb * end.w, colour.a);
    v_across = kyv_inPosition.x * 2.0;
}

//@pixel
in vec4 v_colour;
in float v_across;
void main() {
    float edge = 1.0 - abs(v_across);
#if FIRED
    kyv_Color0 = vec4(v_colour.rgb, v_colour.a * clamp(edge * 3.0, 0.0, 1.0));
#else
    kyv_Color0 = vec4(v_colour.rgb * v_colour.a * edge, 1.0);
#endif
}
