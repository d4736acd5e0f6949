/*{
  "DESCRIPTION": "Sternenflug, schneller mit dem Pegel",
  "CREDIT": "Kelvo",
  "CATEGORIES": [ "Space" ],
  "INPUTS": [
    { "NAME": "density", "LABEL": "Dichte", "TYPE": "float", "DEFAULT": 0.9, "MIN": 0.5, "MAX": 0.99 },
    { "NAME": "starColour", "LABEL": "Sternfarbe", "TYPE": "color", "DEFAULT": [ 0.85, 0.9, 1.0, 1.0 ] }
  ]
}*/
float random(vec2 v) {
    return fract(sin(dot(v, vec2(12.9898, 78.233))) * 43758.5453);
}

void main() {
    vec2 p = isf_FragNormCoord - 0.5;
    p.x *= RENDERSIZE.x / RENDERSIZE.y;
    float travel = DJ_TIME * (0.2 + DJ_MASTER_RMS * 1.5);
    vec3 colour = vec3(0.0);
    for (int layer = 0; layer < 4; ++layer) {
        float depth = fract(float(layer) * 0.25 - travel);
        float scale = mix(20.0, 0.5, depth);
        vec2 grid = p * scale + float(layer) * 7.1;
        vec2 cell = floor(grid);
        float star = step(density, random(cell));
        float size = 0.06 * (1.0 - depth) + DJ_BEAT_PULSE * 0.02;
        float shine = smoothstep(size, 0.0, length(fract(grid) - 0.5)) * star;
        colour += starColour.rgb * shine * smoothstep(1.0, 0.6, depth);
    }
    gl_FragColor = vec4(colour, 1.0);
}
