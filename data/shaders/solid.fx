// The solid-colour world surface (misc\solid): positions through
// ViewProjMatrix (world times view-projection), one colour per instance.

//@vertex
param float4x4 ViewProjMatrix;
void main() {
    kyv_outPosition = ViewProjMatrix * vec4(kyv_inPosition.xyz, 1.0);
}

//@pixel
param float4 UserParam0_Float4;
void main() {
    kyv_Color0 = UserParam0_Float4;
}
