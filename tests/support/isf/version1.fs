/*{
    "DESCRIPTION": "Rückkopplung im Stil der ersten ISF-Version",
    "CREDIT": "Kavro Pro Tests",
    "CATEGORIES": ["Feedback"],
    "INPUTS": [
        { "NAME": "inputImage", "TYPE": "image" },
        { "NAME": "mixAmount", "TYPE": "float", "DEFAULT": 0.5 }
    ],
    "PERSISTENT_BUFFERS": ["feedback"],
    "PASSES": [
        { "TARGET": "feedback" },
        { }
    ]
}*/
void main()
{
    vec4 fresh = IMG_NORM_PIXEL (inputImage, vv_FragNormCoord);
    vec4 old = IMG_NORM_PIXEL (feedback, vv_FragNormCoord);
    gl_FragColor = mix (fresh, old, mixAmount);
}
