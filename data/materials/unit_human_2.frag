#version 120
// A unit part with two effect layers (see unit_human_1.frag), added in turn.
uniform sampler2D baseMap;
uniform sampler2D layer1Map;
uniform sampler2D layer1Mask;
uniform sampler2D layer2Map;
uniform sampler2D layer2Mask;
uniform vec4 custom_0;
uniform vec4 custom_1;
uniform vec4 tint;

void main()
{
    vec2 uv = gl_TexCoord[0].xy;
    vec4 base = texture2D(baseMap, uv) * gl_Color;
    vec3 layer1 = texture2D(layer1Map, uv * custom_0.xy).rgb * texture2D(layer1Mask, uv).r * custom_0.w;
    vec3 layer2 = texture2D(layer2Map, uv * custom_1.xy).rgb * texture2D(layer2Mask, uv).r * custom_1.w;
    gl_FragColor = vec4((base.rgb + layer1 + layer2) * tint.rgb, base.a * tint.a);
}
