//@pixel
param float4 Tint;
//@vertex
param float4 InstanceData[250];
//@pixel
param half4 X;
param float4 LightsPos[0];
param float4 LightsPos[99999];
param float4 SpecPower
