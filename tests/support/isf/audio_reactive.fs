/*{
    "DESCRIPTION": "Spektrum und Wellenform des Masters als Balken und Linie",
    "CATEGORIES": ["Audio"],
    "INPUTS": [
        { "NAME": "wave", "TYPE": "audio" },
        { "NAME": "spectrum", "TYPE": "audioFFT" },
        { "NAME": "gain", "TYPE": "float", "DEFAULT": 1.0, "MIN": 0.0, "MAX": 2.0 }
    ]
}*/
void main()
{
    vec2 uv = isf_FragNormCoord;
    float level = IMG_NORM_PIXEL (spectrum, vec2 (uv.x, 0.25)).r * gain;
    float wav = IMG_NORM_PIXEL (wave, vec2 (uv.x, 0.25)).r;
    float bar = step (uv.y, level);
    float trace = smoothstep (0.01, 0.0, abs (uv.y - wav));
    float master = texture2D (DJ_MASTER_FFT, uv).r + texture2D (DJ_MASTER_AUDIO, uv).r;
    gl_FragColor = vec4 (bar * (0.3 + DJ_BASS), trace, DJ_BEAT_PULSE * 0.5 + master * 0.0, 1.0);
}
