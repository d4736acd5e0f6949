/*{
  "DESCRIPTION": "Kaleidoskop, das sich mit der Beat-Phase dreht",
  "CREDIT": "Kelvo",
  "CATEGORIES": [ "Pattern" ],
  "INPUTS": [
    { "NAME": "segments", "LABEL": "Segmente", "TYPE": "float", "DEFAULT": 6.0, "MIN": 2.0, "MAX": 16.0 },
    { "NAME": "zoom", "LABEL": "Zoom", "TYPE": "float", "DEFAULT": 3.0, "MIN": 0.5, "MAX": 10.0 },
    { "NAME": "mirror", "LABEL": "Spiegeln", "TYPE": "bool", "DEFAULT": true }
  ]
}*/
void main() {
    vec2 p = isf_FragNormCoord - 0.5;
    p.x *= RENDERSIZE.x / RENDERSIZE.y;
    float slice = 6.2831853 / max(segments, 1.0);
    float angle = atan(p.y, p.x) + DJ_BEAT_PHASE * slice;
    angle = mod(angle, slice);
    if (mirror)
        angle = abs(angle - slice * 0.5);
    vec2 q = vec2(cos(angle), sin(angle)) * length(p) * zoom;
    float pattern = sin(q.x * 6.0 + DJ_TIME) * sin(q.y * 6.0 - DJ_TIME * 0.7);
    float energy = 0.4 + DJ_MID * 0.8 + DJ_BEAT_PULSE * 0.4;
    vec3 colour = 0.5 + 0.5 * cos(vec3(0.0, 2.1, 4.2) + pattern * 3.0 + DJ_TREBLE * 2.0);
    gl_FragColor = vec4(colour * energy * smoothstep(0.75, 0.2, length(p)), 1.0);
}
