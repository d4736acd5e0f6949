/*{
  "DESCRIPTION": "Tunnel aus Ringen, die mit dem Bass auf den Betrachter zufliegen",
  "CREDIT": "Kelvo",
  "CATEGORIES": [ "Tunnel" ],
  "INPUTS": [
    { "NAME": "ringCount", "LABEL": "Ringe", "TYPE": "long", "DEFAULT": 12, "MIN": 2, "MAX": 40 },
    { "NAME": "speed", "LABEL": "Tempo", "TYPE": "float", "DEFAULT": 0.6, "MIN": 0.0, "MAX": 3.0 },
    { "NAME": "tint", "LABEL": "Farbe", "TYPE": "color", "DEFAULT": [ 0.95, 0.35, 0.2, 1.0 ] },
    { "NAME": "center", "LABEL": "Mitte", "TYPE": "point2D", "DEFAULT": [ 0.5, 0.5 ], "MIN": [ 0.0, 0.0 ], "MAX": [ 1.0, 1.0 ] }
  ]
}*/
void main() {
    vec2 p = isf_FragNormCoord - center;
    p.x *= RENDERSIZE.x / RENDERSIZE.y;
    float radius = max(length(p), 0.001);
    float depth = 0.25 / radius + DJ_TIME * speed * (1.0 + DJ_BASS);
    float rings = float(ringCount) * 0.25;
    float band = abs(fract(depth * rings) - 0.5) * 2.0;
    float glow = smoothstep(0.35 + DJ_BEAT_PULSE * 0.3, 0.0, band);
    float fade = smoothstep(0.0, 0.35, radius);
    vec3 colour = tint.rgb * glow * fade * (0.6 + DJ_MASTER_RMS);
    gl_FragColor = vec4(colour, 1.0);
}
