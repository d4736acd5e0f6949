/*{
  "DESCRIPTION": "Die Master-FFT als Kreis: links die linke, rechts die rechte Seite",
  "CREDIT": "Kelvo",
  "CATEGORIES": [ "Frequency" ],
  "INPUTS": [
    { "NAME": "baseRadius", "LABEL": "Radius", "TYPE": "float", "DEFAULT": 0.22, "MIN": 0.05, "MAX": 0.45 },
    { "NAME": "height", "LABEL": "Ausschlag", "TYPE": "float", "DEFAULT": 0.25, "MIN": 0.0, "MAX": 0.5 },
    { "NAME": "inner", "LABEL": "Innen", "TYPE": "color", "DEFAULT": [ 0.2, 0.9, 0.7, 1.0 ] },
    { "NAME": "outer", "LABEL": "Außen", "TYPE": "color", "DEFAULT": [ 0.6, 0.2, 1.0, 1.0 ] }
  ]
}*/
void main() {
    vec2 p = isf_FragNormCoord - 0.5;
    p.x *= RENDERSIZE.x / RENDERSIZE.y;
    float angle = atan(p.x, p.y);
    // Row 0 holds the left channel, row 1 the right one; both run from the top downwards.
    float row = angle < 0.0 ? 0.25 : 0.75;
    float bin = abs(angle) / 3.14159265;
    float magnitude = sqrt(texture2D(DJ_MASTER_FFT, vec2(bin, row)).r);
    float r = length(p);
    float edge = baseRadius + magnitude * height;
    float lit = step(baseRadius, r) * (1.0 - smoothstep(edge - 0.004, edge + 0.004, r));
    float ring = smoothstep(0.006, 0.0, abs(r - baseRadius)) * (0.4 + DJ_BEAT_PULSE * 0.6);
    vec3 colour = mix(inner.rgb, outer.rgb, clamp((r - baseRadius) / max(height, 0.001), 0.0, 1.0));
    gl_FragColor = vec4(colour * max(lit, ring), 1.0);
}
