// Model surfaces (the pattern "model"). INFLUENCES (0 to 3) is set per
// technique: 0 carries the mesh rigidly by bone matrix 0 (the mesh's first
// bone), 1 to 3 blend that many bone matrices by the vertex's blend indices
// and weights (weights renormalised over the influences used). Bone matrices
// are three rows of a 3x4 transform whose result is relative to the instance
// position WorldPosition. The pixel colour is UserParam0_Float4 under a fixed
// soft light; Transparency scales its alpha. A dirt layer tints it:
// UserParam3_Float4 holds the dust, mud and wet factors (1 = clean and dry,
// the defaults, which leave the paint as it is), UserParam4_Float4 the dust
// colour and UserParam5_Float4 the mud colour (the vehicles bind all three
// per instance).
//
// CASTER 1 (the shadow pass) writes the light's view of the caster into the
// shadow map instead: ViewProjMatrix then takes world positions to the
// shadow map's clip space, whose depth z / w runs 0..1 from the light's side
// of the casters. Shadow map encoding (its 16-bit channels, read by the
// receivers in shaders\zone.fx and shaders\landscape.fx, blurred by
// shaders\shadowblur.fx): r = x and g = x * x with x = 1 - depth, the
// caster's nearness to the light, 0 in b and 1 in a. A cleared map (0)
// thus holds no occluder: x = 0 is as far as the map reaches, behind every
// receiver it covers. Blurring averages both moments, so a receiver reads
// the mean nearness of the occluders around it and their spread (variance
// g - r * r), which gives soft edges.

// Fading (FADE 1, the techniques the model pattern selects with pin User2 1,
// which the model instance sets while it fades): the pixel is discarded
// where the instance's fixed noise lies below the fade value
// UserParam1_Float (the instance's controller 1), in the opacity,
// transparency, shadow and cube-face passes. The noise is a hash of the cell of the vertex's own model
// position (before skinning) that the pixel falls in, 48 cells a unit, so
// it moves with the body and stays put from frame to frame; its values
// spread evenly over 0..1, so a fade value v keeps about 1 - v of the
// pixels: 0 or below all, 1 none. The projectors pass draws the plain
// shaders\projector.fx after the fading vertex shader with an Equal depth
// test, so its light falls only on the pixels kept.

// Wrap copies: WrapOffset (the block of the draw's wrap copy, 0 for the
// world itself) moves the mesh to where the copy is seen, in every pass,
// the shadow pass included (the receivers look the shadow map up where
// they are drawn). v_world stays in the world's own frame, where the
// projectors are.
//
// Projectors (the projectors pass): the pattern draws the mesh again with
// this vertex shader, unchanged, and shaders\projector.fx, which reads
// v_world, the world position; gl_Position is invariant so that the pass's
// depth test against the opacity pass does not depend on the program.

//@vertex
#if !CASTER
invariant gl_Position;
out vec3 v_world;
#endif
param float4x4 ViewProjMatrix;
param float4x3 BonesTransform[64];
param float4 WorldPosition;
param float4 WrapOffset;
#if CASTER
out vec2 v_depth;
#else
out vec3 v_normal;
#endif
#if FADE
out vec3 v_local;
#endif
void main() {
    vec4 position = vec4(kyv_inPosition.xyz, 1.0);
    vec4 normal = vec4(kyv_inNormal.xyz, 0.0);
#if INFLUENCES == 0
    vec3 placed = position * BonesTransform(0);
    vec3 turned = normal * BonesTransform(0);
#else
    ivec4 bones = ivec4(kyv_inBlendIndices + 0.5);
    vec4 weights = kyv_inBlendWeight;
#if INFLUENCES == 1
    weights = vec4(1.0, 0.0, 0.0, 0.0);
#elif INFLUENCES == 2
    weights = vec4(weights.xy, 0.0, 0.0);
#else
    weights = vec4(weights.xyz, 0.0);
#endif
    float total = weights.x + weights.y + weights.z;
    weights = total > 0.0 ? weights / total : vec4(1.0, 0.0, 0.0, 0.0);
    vec3 placed = weights.x * (position * BonesTransform(bones.x));
    vec3 turned = weights.x * (normal * BonesTransform(bones.x));
#if INFLUENCES >= 2
    placed += weights.y * (position * BonesTransform(bones.y));
    turned += weights.y * (normal * BonesTransform(bones.y));
#endif
#if INFLUENCES >= 3
    placed += weights.z * (position * BonesTransform(bones.z));
    turned += weights.z * (normal * BonesTransform(bones.z));
#endif
#endif
    kyv_outPosition = ViewProjMatrix * vec4(placed + WorldPosition.xyz + WrapOffset.xyz, 1.0);
#if CASTER
    // Divided per pixel: z / w of the interpolated pair is the pixel's depth.
    v_depth = kyv_outPosition.zw;
#else
    v_normal = turned;
#endif
#if !CASTER
    v_world = placed + WorldPosition.xyz;
#endif
#if FADE
    v_local = kyv_inPosition.xyz;
#endif
}

//@pixel
#if FADE
param float UserParam1_Float;
in vec3 v_local;

// The instance's noise at a model position: 0..1 (below 1).
float FadeNoise(vec3 p) {
    uvec3 cell = uvec3(ivec3(floor(p * 48.0 + vec3(0.37, 0.61, 0.19))));
    uint h = cell.x * 0x8DA6B343u + cell.y * 0xD8163841u + cell.z * 0xCB1AB31Fu;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return float(h >> 8) * (1.0 / 16777216.0);
}
#endif

#if CASTER
in vec2 v_depth;
void main() {
#if FADE
    if (FadeNoise(v_local) < UserParam1_Float)
        discard;
#endif
    float depth = v_depth.y > 0.0 ? clamp(v_depth.x / v_depth.y, 0.0, 1.0) : 1.0;
    float nearness = 1.0 - depth;
    kyv_Color0 = vec4(nearness, nearness * nearness, 0.0, 1.0);
}
#else
param float4 UserParam0_Float4;
param float4 UserParam3_Float4;
param float4 UserParam4_Float4;
param float4 UserParam5_Float4;
param float Transparency;
in vec3 v_normal;
void main() {
#if FADE
    if (FadeNoise(v_local) < UserParam1_Float)
        discard;
#endif
    float size = length(v_normal);
    vec3 normal = size > 0.0 ? v_normal / size : vec3(0.0, 1.0, 0.0);
    float light = 0.6 + 0.4 * max(dot(normal, vec3(0.3, 0.8, -0.52)), 0.0);
    // The dirt layer: the paint goes towards the dust colour, then the mud
    // colour, by how covered it is, and darkens as it gets wet (rain reads
    // below 0, wetter than soaked).
    vec3 paint = mix(UserParam0_Float4.rgb, UserParam4_Float4.rgb, 1.0 - clamp(UserParam3_Float4.x, 0.0, 1.0));
    paint = mix(paint, UserParam5_Float4.rgb, 1.0 - clamp(UserParam3_Float4.y, 0.0, 1.0));
    paint *= 1.0 - 0.25 * clamp(1.0 - UserParam3_Float4.z, 0.0, 1.5);
    kyv_Color0 = vec4(paint * light, UserParam0_Float4.a * Transparency);
}
#endif
