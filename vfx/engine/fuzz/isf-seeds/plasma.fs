/* Plasma, free to use
{ "DESCRIPTION": "Plasma", "CATEGORIES": ["Beat"],
  "INPUTS": [ { "NAME": "speed", "TYPE": "float", "DEFAULT": 0.5, "MIN": 0, "MAX": 2 },
              { "NAME": "tint", "TYPE": "color", "DEFAULT": [1, 0.5, 0, 1] },
              { "NAME": "mode", "TYPE": "long", "DEFAULT": 1, "LABELS": ["A", "B"] },
              { "NAME": "wave", "TYPE": "audio" } ],
  "PASSES": [ { "TARGET": "trail", "PERSISTENT": true }, {} ] }
*/
float noise2(vec2 p) { return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453); }
void mainImage(out vec4 fragColor, in vec2 fragCoord) { fragColor = tint * noise2(fragCoord) * speed; }
void main() { mainImage(gl_FragColor, gl_FragCoord.xy); }
