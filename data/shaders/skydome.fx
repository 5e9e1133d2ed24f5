// The sky dome (materials\skydome). The model's positions are directions:
// each is projected as a point infinitely far away (w = 0), so the dome
// stays centred on the viewer and never clips against the far plane (its
// depth is held just inside it). The pixel colour blends the horizon colour
// (UserParam0_Float4) to the zenith colour (UserParam1_Float4) by the
// direction's height; the fraction of UserParam2_Float (the thunderbolt
// flash) adds up to twice the colour on top.

//@vertex
param float4x4 ViewProjMatrix;
out float v_height;
void main() {
    vec3 direction = kyv_inPosition.xyz;
    vec4 clip = ViewProjMatrix * vec4(direction, 0.0);
    clip.z = clip.w * 0.99999;
    kyv_outPosition = clip;
    float length3 = length(direction);
    v_height = length3 > 1e-6 ? direction.y / length3 : 0.0;
}

//@pixel
param float4 UserParam0_Float4;
param float4 UserParam1_Float4;
param float UserParam2_Float;
in float v_height;
void main() {
    float up = clamp(v_height, 0.0, 1.0);
    vec3 colour = mix(UserParam0_Float4.rgb, UserParam1_Float4.rgb, sqrt(up));
    float flash = fract(max(UserParam2_Float, 0.0));
    colour = colour * (1.0 + 2.0 * flash) + vec3(0.5 * flash);
    kyv_Color0 = vec4(clamp(colour, 0.0, 1.0), 1.0);
}
