#version 120
uniform sampler2D grassMap;

varying vec2 uv;

void main()
{
    gl_FragColor = texture2D(grassMap, uv);
}
