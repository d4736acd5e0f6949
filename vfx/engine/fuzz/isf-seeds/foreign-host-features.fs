/*{
"IMPORTED": {"tex": {"PATH": "a.png"}},
"INPUTS": [{"NAME": "inputImage", "TYPE": "image"}]
}*/
void main() {
  vec4 d = DATE; // DATE
  /* vv_FragNormCoord */ vec2 p = vv_FragNormCoord;
  vec4 r = _inputImage_imgRect;
  gl_FragColor = vec4(p, d.w, r.x);
}
