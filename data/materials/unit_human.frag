#version 120
// A unit part: its base texture lit by the fixed-function pipeline, tinted and
// faded by the unit's colour.
uniform sampler2D baseMap;
uniform vec4 tint;

void main()
{
    vec4 base = texture2D(baseMap, gl_TexCoord[0].xy) * gl_Color;
    gl_FragColor = vec4(base.rgb * tint.rgb, base.a * tint.a);
}
