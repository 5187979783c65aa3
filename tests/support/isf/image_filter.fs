/*{
    "DESCRIPTION": "Verschiebt die Farbkanäle des Eingangsbildes gegeneinander",
    "CATEGORIES": ["Filter"],
    "INPUTS": [
        { "NAME": "inputImage", "TYPE": "image" },
        { "NAME": "amount", "TYPE": "float", "DEFAULT": 0.25, "MIN": -1.0, "MAX": 1.0 }
    ]
}*/
void main()
{
    vec4 here = IMG_THIS_PIXEL (inputImage);
    vec2 shift = vec2 (amount * 8.0, 0.0);
    vec4 left = IMG_PIXEL (inputImage, gl_FragCoord.xy - shift);
    vec4 right = IMG_NORM_PIXEL (inputImage, isf_FragNormCoord + shift / IMG_SIZE (inputImage));
    gl_FragColor = vec4 (left.r, here.g, right.b, IMG_THIS_NORM_PIXEL (inputImage).a);
}
