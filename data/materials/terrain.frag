#version 120
// The blend textures weighed by the blend map (channel 0..2 raise slots 1..3,
// slot 0 takes the rest), each detail layer the cell holds laid over them by its
// alpha, then the colour map and the light map.
uniform sampler2D blendMap;
uniform sampler2D base0;
uniform sampler2D base1;
uniform sampler2D base2;
uniform sampler2D base3;
#if LAYERS > 0
uniform sampler2D layer0;
varying vec3 layerUv0;
#endif
#if LAYERS > 1
uniform sampler2D layer1;
varying vec3 layerUv1;
#endif
#if LAYERS > 2
uniform sampler2D layer2;
varying vec3 layerUv2;
#endif
#if LAYERS > 3
uniform sampler2D layer3;
varying vec3 layerUv3;
#endif
// Repeats of the blend textures across the whole terrain.
uniform float scale;

varying vec2 terrainUv;
varying vec3 light;

// A tile's cells share one material for all the layers of the tile, but each
// cell draws only the layers it holds: a transition index of 0 means the cell
// lacks the layer. Where it holds it, an atlas tile's alpha shapes it and a
// repeating texture covers the cell.
vec3 over(vec3 below, sampler2D layer, vec3 uv)
{
    if (uv.z < 0.5)
        return below;
    vec4 texel = texture2D(layer, uv.xy);
    return mix(below, texel.rgb, texel.a);
}

void main()
{
    vec4 weights = texture2D(blendMap, terrainUv);
    vec2 uv = terrainUv * scale;
    float rest = clamp(1.0 - weights.r - weights.g - weights.b, 0.0, 1.0);
    vec3 colour = texture2D(base0, uv).rgb * rest + texture2D(base1, uv).rgb * weights.r +
                  texture2D(base2, uv).rgb * weights.g + texture2D(base3, uv).rgb * weights.b;
#if LAYERS > 0
    colour = over(colour, layer0, layerUv0);
#endif
#if LAYERS > 1
    colour = over(colour, layer1, layerUv1);
#endif
#if LAYERS > 2
    colour = over(colour, layer2, layerUv2);
#endif
#if LAYERS > 3
    colour = over(colour, layer3, layerUv3);
#endif
    gl_FragColor = vec4(colour * gl_Color.rgb * light, 1.0);
}
