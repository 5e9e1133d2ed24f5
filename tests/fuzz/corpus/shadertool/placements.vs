param float4x3 BonesTransform[20];
param float4 LightsPos[6];
param bool UserParam0_Float;
param int UserParam1_Float;
param float Transparency; // comment
param float4x4 ShadowMatrix;
param sampler2D DepthSampler;
param samplerCube EnvSampler;
void main() {}
