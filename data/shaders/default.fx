// The default material ("default_v" and "default"): drawn when a technique's
// own shaders are missing. The position goes through the 3x4 bone matrix and
// the view-projection; the colour shows the depth, red far and blue near.

//@vertex
param float4x4 ViewProjMatrix;
param float4x3 BonesTransform;
out float v_depth;
void main() {
    vec3 position = kyv_inPosition * BonesTransform;
    kyv_outPosition = ViewProjMatrix * vec4(position, 1.0);
    v_depth = kyv_outPosition.z * 0.005;
}

//@pixel
in float v_depth;
void main() {
    kyv_Color0 = vec4(v_depth, 0.0, 1.0 - v_depth, 1.0);
}
