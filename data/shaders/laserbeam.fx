// Laser beams (materials\laserbeam).
//
// Vertex inputs (the beam manager's laser geometry): kyv_inPosition a point
// of a tube of radius 0.5 along +y from y 0 to 1, kyv_inNormal its outward
// normal (x, 0, z), kyv_inBlendIndices.x the first constant 3c of the
// vertex's tube c. Tube c draws beam c of the draw.
//
// Beam layout: InstanceData holds three float4 per beam from 3c:
// (start x, y, z, width), (end x, y, z, intensity), (red, green, blue,
// alpha) from 0 to 1. The tube runs from start to end, its diameter the
// width; its colour is the beam's colour times intensity times alpha,
// brightest where the surface faces the eye, added to the picture.
//
// Wrap copies: the ends lie in the world's own frame; WrapOffset moves them
// to the copy being drawn.

//@vertex
param float4x4 ViewProjMatrix;
param float4 ViewerPos;
param float4 WrapOffset;
param float4 InstanceData[210];
out vec3 v_colour;
out vec3 v_normal;
out vec3 v_toEye;
void main() {
    int first = clamp(int(kyv_inBlendIndices.x + 0.5), 0, 207);
    vec4 start = InstanceData(first);
    vec4 end = InstanceData(first + 1);
    vec4 colour = InstanceData(first + 2);
    vec3 from = start.xyz + WrapOffset.xyz;
    vec3 axis = end.xyz + WrapOffset.xyz - from;
    float axisLength = length(axis);
    vec3 along = axisLength > 1e-6 ? axis / axisLength : vec3(0.0, 1.0, 0.0);
    vec3 helper = abs(along.y) < 0.9 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
    vec3 across = normalize(cross(helper, along));
    vec3 other = cross(across, along);
    vec3 world = from + axis * kyv_inPosition.y + (across * kyv_inPosition.x + other * kyv_inPosition.z) * start.w;
    kyv_outPosition = ViewProjMatrix * vec4(world, 1.0);
    v_normal = across * kyv_inNormal.x + other * kyv_inNormal.z;
    v_toEye = ViewerPos.xyz - world;
    v_colour = colour.rgb * end.w * colour.a;
}

//@pixel
in vec3 v_colour;
in vec3 v_normal;
in vec3 v_toEye;
void main() {
    float facing = abs(dot(normalize(v_normal), normalize(v_toEye)));
    kyv_Color0 = vec4(v_colour * facing, 1.0);
}
