#version 120
// Terrain tiles: the blend map and blend textures by the place on the whole
// terrain, each detail layer by its own coordinates; the third coordinate of a
// layer is the cell's transition index for it (0: the cell lacks the layer).
uniform mat4 worldViewProj;

varying vec2 terrainUv;
varying vec3 light;
#if LAYERS > 0
varying vec3 layerUv0;
#endif
#if LAYERS > 1
varying vec3 layerUv1;
#endif
#if LAYERS > 2
varying vec3 layerUv2;
#endif
#if LAYERS > 3
varying vec3 layerUv3;
#endif

void main()
{
    gl_Position = worldViewProj * gl_Vertex;
    gl_FrontColor = gl_Color;
    terrainUv = gl_MultiTexCoord0.xy;
    light = gl_MultiTexCoord1.rgb;
#if LAYERS > 0
    layerUv0 = gl_MultiTexCoord2.xyz;
#endif
#if LAYERS > 1
    layerUv1 = gl_MultiTexCoord3.xyz;
#endif
#if LAYERS > 2
    layerUv2 = gl_MultiTexCoord4.xyz;
#endif
#if LAYERS > 3
    layerUv3 = gl_MultiTexCoord5.xyz;
#endif
}
