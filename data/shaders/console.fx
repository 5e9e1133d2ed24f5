// The console's background and rule (misc\console). The geometry is a unit
// square (format X); UserParam0_Float4 places it in pixels from the top left
// (x, y, width, height). The colour's alpha grows with the shown fraction of
// the panel (UserParam2_Float4.x) and is whole from 0.4 of the screen on.

//@vertex
param float4 ScreenSize;        // (1 / width, -1 / height, ...)
param float4 UserParam0_Float4;
void main() {
    vec2 pixel = UserParam0_Float4.xy + kyv_inPosition.xy * UserParam0_Float4.zw;
    kyv_outPosition = vec4(pixel * 2.0 * ScreenSize.xy + vec2(-1.0, 1.0), 0.0, 1.0);
}

//@pixel
param float4 UserParam1_Float4;
param float4 UserParam2_Float4;
void main() {
    float fade = clamp(UserParam2_Float4.x * 2.5, 0.0, 1.0);
    kyv_Color0 = vec4(UserParam1_Float4.rgb, UserParam1_Float4.a * fade);
}
