// Model surfaces (the pattern "model"). INFLUENCES (0 to 3) is set per
// technique: 0 carries the mesh rigidly by bone matrix 0 (the mesh's first
// bone), 1 to 3 blend that many bone matrices by the vertex's blend indices
// and weights (weights renormalised over the influences used). Bone matrices
// are three rows of a 3x4 transform whose result is relative to the instance
// position WorldPosition. The pixel colour is UserParam0_Float4 under a fixed
// soft light; Transparency scales its alpha.

//@vertex
param float4x4 ViewProjMatrix;
param float4x3 BonesTransform[64];
param float4 WorldPosition;
out vec3 v_normal;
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
    v_normal = turned;
    kyv_outPosition = ViewProjMatrix * vec4(placed + WorldPosition.xyz, 1.0);
}

//@pixel
param float4 UserParam0_Float4;
param float Transparency;
in vec3 v_normal;
void main() {
    float size = length(v_normal);
    vec3 normal = size > 0.0 ? v_normal / size : vec3(0.0, 1.0, 0.0);
    float light = 0.6 + 0.4 * max(dot(normal, vec3(0.3, 0.8, -0.52)), 0.0);
    kyv_Color0 = vec4(UserParam0_Float4.rgb * light, UserParam0_Float4.a * Transparency);
}
