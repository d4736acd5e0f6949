/*{
  "DESCRIPTION": "Zellen, deren Kanten mit Onsets aufleuchten",
  "CREDIT": "Kelvo",
  "CATEGORIES": [ "Pattern" ],
  "INPUTS": [
    { "NAME": "scale", "LABEL": "Skalierung", "TYPE": "float", "DEFAULT": 5.0, "MIN": 1.0, "MAX": 20.0 },
    { "NAME": "edgeColour", "LABEL": "Kanten", "TYPE": "color", "DEFAULT": [ 1.0, 0.8, 0.3, 1.0 ] },
    { "NAME": "fillColour", "LABEL": "Fläche", "TYPE": "color", "DEFAULT": [ 0.05, 0.1, 0.2, 1.0 ] }
  ]
}*/
vec2 point(vec2 cell) {
    vec2 r = fract(sin(vec2(dot(cell, vec2(127.1, 311.7)), dot(cell, vec2(269.5, 183.3)))) * 43758.5453);
    return 0.5 + 0.4 * sin(DJ_TIME * 0.6 + 6.2831 * r);
}

void main() {
    vec2 uv = isf_FragNormCoord * vec2(RENDERSIZE.x / RENDERSIZE.y, 1.0) * scale;
    vec2 base = floor(uv);
    float nearest = 8.0;
    float second = 8.0;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            vec2 cell = base + vec2(float(x), float(y));
            float d = length(cell + point(cell) - uv);
            if (d < nearest) {
                second = nearest;
                nearest = d;
            } else if (d < second) {
                second = d;
            }
        }
    }
    float edge = smoothstep(0.08 + DJ_ONSET * 0.1, 0.0, second - nearest);
    vec3 colour = mix(fillColour.rgb * (0.5 + DJ_BASS), edgeColour.rgb, edge * (0.5 + DJ_BEAT_PULSE * 0.5));
    gl_FragColor = vec4(colour, 1.0);
}
