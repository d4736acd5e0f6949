// Plain GLSL without a header: layered sine lines that the master level makes taller.
void main() {
    vec2 uv = isf_FragNormCoord;
    vec3 colour = vec3(0.0);
    for (int i = 0; i < 5; ++i) {
        float f = float(i);
        float wave = 0.5 + (0.08 + DJ_MASTER_RMS * 0.25) * sin(uv.x * (4.0 + f * 2.0) + TIME * (0.7 + f * 0.3) + f);
        float line = smoothstep(0.012, 0.0, abs(uv.y - wave));
        colour += line * (0.5 + 0.5 * cos(vec3(0.0, 2.0, 4.0) + f * 1.3));
    }
    gl_FragColor = vec4(colour, 1.0);
}
