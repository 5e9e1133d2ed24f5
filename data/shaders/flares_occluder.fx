// The occluder of a lens flare (materials\flares_occluder): a camera-facing
// square of the occluder size at the flare, depth-tested, no colour.
//
// Vertex inputs (the particle storage's sprite geometry, quad 0): a corner
// kyv_inPosition.xy (x and y -0.5 or 0.5). InstanceData: (position,
// occluder size). Wrap copies are moved by WrapOffset.

//@vertex
param float4x4 ViewProjMatrix;
param float4x3 ViewMatrixInv;
param float4 WrapOffset;
param float4 InstanceData[1];
void main() {
    vec4 a = InstanceData(0);
    vec3 right = ViewMatrixInv[0].xyz;
    vec3 up = ViewMatrixInv[1].xyz;
    vec2 corner = kyv_inPosition.xy;
    vec3 world = a.xyz + WrapOffset.xyz + (right * corner.x + up * corner.y) * a.w;
    kyv_outPosition = ViewProjMatrix * vec4(world, 1.0);
}

//@pixel
void main() {
    kyv_Color0 = vec4(0.0, 0.0, 0.0, 0.0);
}
