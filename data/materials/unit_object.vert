#version 120
// Static objects: a fixed light from above, and the alpha the terrain fades them with.
uniform mat4 worldViewProj;
uniform vec4 objectAlpha;

varying vec2 uv;
varying float shade;
varying float alpha;

void main()
{
    gl_Position = worldViewProj * gl_Vertex;
    uv = gl_MultiTexCoord0.xy;
    shade = 0.55 + 0.45 * max(dot(normalize(gl_Normal), normalize(vec3(0.4, 1.0, 0.3))), 0.0);
    alpha = objectAlpha.w;
}
