// Grass (materials\grass). TYPE 1 draws a blended kind, 2 an alpha-tested
// kind, 3 the placeholder of a kind the description lacks; LIGHTMAP 1 lights
// the colour by the area's light map. See the pattern for the pins.
//
// Vertex inputs (kyvmodel grass): kyv_inPosition the shape's vertex, the
// shape standing on the origin, y up; kyv_inTexCoord0.y the height fraction
// (0 at the root, 1 at the tip); kyv_inBlendIndices.x the copy number c of
// the vertex's copy of the shape in the model. Copy c is drawn as
// instance c of the draw.
//
// Instance layout: InstanceData holds two float4 per instance, instance c
// at rows 2c and 2c + 1:
//   row 2c     (x, y, z, size): the world position of the shape's root and
//              its uniform scale;
//   row 2c + 1 (angle, windIndex, tint, reserved): the turn about +y in
//              radians, the wind matrix (0..5) that bends it, the factor on
//              its colour (1 = unchanged) and an unused float.
// These are the 32 bytes of a staged grass instance as they are, read as
// eight floats.
//
// Placement: the vertex is scaled by size, turned by angle about +y
// (x' = x cos a + z sin a, z' = -x sin a + z cos a), then bent: with the
// wind matrix's rows r0..r2 (BonesTransform rows 3i .. 3i + 2 for wind
// index i; 4i .. 4i + 2 for TYPE 3) the bent offset is x r0 + y r1 + z r2,
// and the vertex moves from its offset towards the bent one by
// w = clamp(height fraction x UserParam2_Float4.x, 0, 1): the root stays,
// the tip follows the wind in full at an intensity of 1. The offset is then
// added to the instance position.
//
// Wrap copies: the instances lie in the world's own frame; WrapOffset (the
// block of the draw's wrap copy, 0 for the world itself) moves them to
// where the copy is seen. The fade measures the moved position from the
// viewer; the colour and light maps are read at the instance's own place,
// so a copy looks like the world.
//
// Fade: with the instance's distance d from the viewer,
//   fade = clamp(UserParam0_Float4.x - UserParam0_Float4.y x d, 0, 1).
// The grass system sets (g D, g) with g = 1 / (e D) for a kind that ends at
// distance D and fades over the fraction e of it: 1 up to (1 - e) D, 0 from
// D on. A blended kind (TYPE 1) takes the fade as its alpha; an alpha-tested
// kind (TYPE 2, 3) drops blades whose fade is below 0.5, so it ends at
// (1 - e / 2) D.
//
// Colour: the colour map at the area's texture coordinates of the instance
// position, u = dot((x, z, 1, 0), UserParam1_Float4(0)), v = dot((x, z, 1,
// 0), UserParam1_Float4(1)); times the light map there with LIGHTMAP 1;
// times tint. TYPE 3 draws a plain green times tint instead.

//@vertex
param float4x4 ViewProjMatrix;
param float4 ViewerPos;
param float4 InstanceData[128];
param float4 BonesTransform[24];
param float4 UserParam0_Float4;
param float4 UserParam1_Float4[2];
param float4 UserParam2_Float4;
param float4 WrapOffset;
out vec2 v_uv;
out float v_fade;
out float v_tint;
void main() {
    int copy = clamp(int(kyv_inBlendIndices.x + 0.5), 0, 63);
    vec4 place = InstanceData(2 * copy);
    vec4 extra = InstanceData(2 * copy + 1);
    float c = cos(extra.x);
    float s = sin(extra.x);
    vec3 local = kyv_inPosition.xyz * place.w;
    vec3 offset = vec3(local.x * c + local.z * s, local.y, -local.x * s + local.z * c);
    float weight = clamp(kyv_inTexCoord0.y * UserParam2_Float4.x, 0.0, 1.0);
    if (weight > 0.0) {
        int wind = clamp(int(extra.y + 0.5), 0, 5);
#if TYPE == 3
        int row = 4 * wind;
#else
        int row = 3 * wind;
#endif
        vec3 bent = offset.x * BonesTransform(row).xyz + offset.y * BonesTransform(row + 1).xyz +
                    offset.z * BonesTransform(row + 2).xyz;
        offset = mix(offset, bent, weight);
    }
    vec3 root = place.xyz + WrapOffset.xyz;
    kyv_outPosition = ViewProjMatrix * vec4(root + offset, 1.0);
    float distance = length(root - ViewerPos.xyz);
    v_fade = clamp(UserParam0_Float4.x - UserParam0_Float4.y * distance, 0.0, 1.0);
    vec4 ground = vec4(place.x, place.z, 1.0, 0.0);
    v_uv = vec2(dot(ground, UserParam1_Float4(0)), dot(ground, UserParam1_Float4(1)));
    v_tint = extra.z;
}

//@pixel
#if TYPE != 3
param sampler2D ColormapSampler;
#if LIGHTMAP
param sampler2D LightmapSampler;
#endif
#endif
in vec2 v_uv;
in float v_fade;
in float v_tint;
void main() {
#if TYPE == 3
    vec3 colour = vec3(0.35, 0.55, 0.2);
#else
    vec3 colour = texture(ColormapSampler, v_uv).rgb;
#if LIGHTMAP
    colour *= texture(LightmapSampler, v_uv).rgb;
#endif
#endif
    colour *= v_tint;
#if TYPE == 1
    kyv_Color0 = vec4(colour, v_fade);
#else
    if (v_fade < 0.5) discard;
    kyv_Color0 = vec4(colour, 1.0);
#endif
}
