#version 120
// The water plane: its place on screen for the render textures, the wave
// coordinates and the alpha map's coordinates (the plane's own 0..1).
uniform mat4 worldViewProj;
uniform vec4 waveRepeat;

varying vec4 projected;
varying vec2 waveUv;
varying vec2 alphaUv;

void main()
{
    gl_Position = worldViewProj * gl_Vertex;
    projected = gl_Position;
    alphaUv = gl_MultiTexCoord0.xy;
    waveUv = gl_MultiTexCoord0.xy * waveRepeat.x;
}
