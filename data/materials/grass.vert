#version 120
// Grass blades: the top of each blade (v near 0) sways, each kind at its own pace.
uniform mat4 worldViewProj;
uniform float time;
uniform float noise_x;
uniform float noise_z;
uniform float timeVal;

varying vec2 uv;

void main()
{
    vec4 position = gl_Vertex;
    float top = 1.0 - gl_MultiTexCoord0.y;
    float sway = sin(time * 6.2831 * timeVal + position.x + position.z) * top;
    position.x += sway * (0.1 + noise_x);
    position.z += sway * (0.1 + noise_z);
    gl_Position = worldViewProj * position;
    uv = gl_MultiTexCoord0.xy;
}
