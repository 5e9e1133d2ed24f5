// Slash tails (materials\slashtail): the band between a blade's near and
// far edges, faded by the age of its samples.
//
// Vertex inputs: kyv_inPosition.xyz the edge point in the world's own frame
// (WrapOffset moves it to the copy being drawn), kyv_inTexCoord0.x the
// sample's age over the tail's lifetime, kyv_inTexCoord0.y 0 on the near
// edge and 1 on the far edge.
//
// Colour: UserParam0_Float4 times DiffuseSampler at (u, 0.5), the fade
// along the band, times Diffuse2Sampler at (0.5, v), the profile across it;
// blended by the product's alpha.

//@vertex
param float4x4 ViewProjMatrix;
param float4 WrapOffset;
out vec2 v_uv;
void main() {
    kyv_outPosition = ViewProjMatrix * vec4(kyv_inPosition.xyz + WrapOffset.xyz, 1.0);
    v_uv = kyv_inTexCoord0.xy;
}

//@pixel
param float4 UserParam0_Float4;
param sampler2D DiffuseSampler;
param sampler2D Diffuse2Sampler;
in vec2 v_uv;
void main() {
    vec4 along = texture(DiffuseSampler, vec2(v_uv.x, 0.5));
    vec4 across = texture(Diffuse2Sampler, vec2(0.5, v_uv.y));
    kyv_Color0 = UserParam0_Float4 * along * across;
}
