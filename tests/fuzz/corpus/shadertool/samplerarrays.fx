//@pixel
param sampler2D ProjLightsSamplers;
param sampler2D DiffuseSampler[2];
param sampler2D ProjLightsSamplers[17];
