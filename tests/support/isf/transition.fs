/*{
    "DESCRIPTION": "Weiche Blende mit wandernder Kante",
    "CATEGORIES": ["Transition"],
    "INPUTS": [
        { "NAME": "startImage", "TYPE": "image" },
        { "NAME": "endImage", "TYPE": "image" },
        { "NAME": "progress", "TYPE": "float", "DEFAULT": 0.0 },
        { "NAME": "softness", "TYPE": "float", "DEFAULT": 0.1, "MIN": 0.0, "MAX": 0.5 }
    ]
}*/
void main()
{
    float edge = smoothstep (progress - softness, progress + softness, isf_FragNormCoord.x);
    gl_FragColor = mix (IMG_THIS_PIXEL (endImage), IMG_THIS_PIXEL (startImage), edge);
}
