#version 120
// A unit part with one effect layer: the layer texture, tiled by custom_0.xy and
// cut by its mask, is added to the base; custom_0.z (flash) brightens it.
uniform sampler2D baseMap;
uniform sampler2D layer1Map;
uniform sampler2D layer1Mask;
uniform vec4 custom_0;
uniform vec4 tint;

void main()
{
    vec2 uv = gl_TexCoord[0].xy;
    vec4 base = texture2D(baseMap, uv) * gl_Color;
    float mask = texture2D(layer1Mask, uv).r;
    vec3 layer = texture2D(layer1Map, uv * custom_0.xy).rgb * mask * custom_0.w * (1.0 + 0.25 * custom_0.z);
    gl_FragColor = vec4((base.rgb + layer) * tint.rgb, base.a * tint.a);
}
