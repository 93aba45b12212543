#version 120
uniform sampler2D diffuseMap;
uniform vec4 surfaceColour;

varying vec2 uv;
varying float shade;
varying float alpha;

void main()
{
    vec4 texel = texture2D(diffuseMap, uv);
    gl_FragColor = vec4(texel.rgb * shade, texel.a * alpha);
}
