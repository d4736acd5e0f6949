/*{
  "DESCRIPTION": "Punktraster, dessen Punkte auf Onsets aufleuchten und langsam nachklingen (Multi-Pass)",
  "CREDIT": "Kelvo",
  "CATEGORIES": [ "Feedback" ],
  "INPUTS": [
    { "NAME": "cells", "LABEL": "Raster", "TYPE": "float", "DEFAULT": 14.0, "MIN": 4.0, "MAX": 40.0 },
    { "NAME": "persistence", "LABEL": "Nachklang", "TYPE": "float", "DEFAULT": 0.9, "MIN": 0.5, "MAX": 0.99 },
    { "NAME": "drift", "LABEL": "Drift", "TYPE": "point2D", "DEFAULT": [ 0.0, 0.002 ], "MIN": [ -0.01, -0.01 ], "MAX": [ 0.01, 0.01 ] }
  ],
  "PASSES": [
    { "TARGET": "echoBuffer", "PERSISTENT": true },
    { }
  ]
}*/
float hash(vec2 cell) {
    return fract(sin(dot(cell, vec2(41.3, 289.1))) * 43758.5453);
}

void main() {
    vec2 uv = isf_FragNormCoord;
    if (PASSINDEX == 0) {
        vec4 previous = texture2D(echoBuffer, uv - drift) * persistence;
        vec2 grid = uv * vec2(cells * RENDERSIZE.x / RENDERSIZE.y, cells);
        vec2 cell = floor(grid);
        float chance = hash(cell + floor(DJ_TIME * 4.0));
        float fire = step(1.0 - DJ_ONSET * 0.5 - DJ_BEAT_PULSE * 0.15, chance);
        float dotShape = smoothstep(0.35, 0.2, length(fract(grid) - 0.5));
        vec3 colour = vec3(0.3 + 0.7 * hash(cell), 0.5, 1.0 - 0.5 * hash(cell.yx)) * dotShape * fire;
        gl_FragColor = max(previous, vec4(colour, 1.0));
    } else {
        gl_FragColor = vec4(texture2D(echoBuffer, uv).rgb, 1.0);
    }
}
