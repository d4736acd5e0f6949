/*{ "INPUTS": [ { "NAME": "cells", "TYPE": "float", "DEFAULT": 4.0 } ],
    "PASSES": [ { "TARGET": "a", "WIDTH": "floor($WIDTH/3.0)", "HEIGHT": "max($HEIGHT / $cells, 1.0)" },
                { "TARGET": "b", "PERSISTENT": true, "FLOAT": true, "WIDTH": "pow(2, 10) - $missing", "HEIGHT": "((($HEIGHT)))*clamp(0.5,0,1)" },
                { "TARGET": "c", "WIDTH": "1e308*1e308", "HEIGHT": "-$HEIGHT" }, {} ] }*/
void main() { gl_FragColor = IMG_THIS_PIXEL (a) + IMG_THIS_PIXEL (b) + IMG_THIS_PIXEL (c); }
