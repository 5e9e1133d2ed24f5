// The luminance pick of the post effects (posteffects\luminance): the mean
// luminance (Rec. 709 weights) of the scene texture in DiffuseSampler, taken
// from a 16 x 16 grid of bilinear taps over the whole texture, written into
// a 1 x 1 target as the engine reads the pick back:
//     L = 2 x (R / 255 + G / 255^2 + B / 255^3 + A / 255^4)
// with R, G, B, A the target's bytes. L is kept within [0, 2); each channel
// holds the next base-255 digit of L / 2, so that rounding a channel to its
// byte drops nothing the lower channels do not carry.

//@vertex
void main() {
    kyv_outPosition = vec4(kyv_inPosition.xy * 2.0 - 1.0, 0.0, 1.0);
}

//@pixel
param sampler2D DiffuseSampler;
const int kGrid = 16;
void main() {
    const vec3 weights = vec3(0.2126, 0.7152, 0.0722);
    float sum = 0.0;
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x) {
            vec2 uv = (vec2(x, y) + 0.5) / float(kGrid);
            sum += dot(textureLod(DiffuseSampler, uv, 0.0).rgb, weights);
        }
    float value = clamp(sum / float(kGrid * kGrid) * 0.5, 0.0, 0.99999);
    vec4 digits = fract(value * vec4(1.0, 255.0, 65025.0, 16581375.0));
    digits -= digits.yzww * vec4(1.0 / 255.0, 1.0 / 255.0, 1.0 / 255.0, 0.0);
    kyv_Color0 = digits;
}
