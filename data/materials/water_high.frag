#version 120
// High-quality water: the refracted ground shows through where the water is
// shallow and sinks into the deep colour where the alpha map is dense, rippled
// by the wave texture. The "Reflection" texture on unit 1 is never rendered (no
// frame renders it), so it is not sampled: its memory holds nothing drawn.
uniform sampler2D waveMap;
uniform sampler2D refractMap;
uniform sampler2D alphaMap;
uniform float time;

varying vec4 projected;
varying vec2 waveUv;
varying vec2 alphaUv;

void main()
{
    vec2 ripple = texture2D(waveMap, waveUv + vec2(time * 0.02, time * 0.013)).rg * 2.0 - 1.0;
    // Render textures are stored top row first.
    vec2 screen = vec2(0.5 + 0.5 * projected.x / projected.w, 0.5 - 0.5 * projected.y / projected.w);
    screen += ripple * 0.015;
    vec3 refracted = texture2D(refractMap, screen).rgb;
    float depth = texture2D(alphaMap, alphaUv).a * (255.0 / 150.0);
    vec3 deep = vec3(0.08, 0.26, 0.34);
    vec3 colour = mix(refracted * vec3(0.8, 0.95, 1.0), deep, clamp(depth, 0.0, 1.0));
    gl_FragColor = vec4(colour, 1.0);
}
