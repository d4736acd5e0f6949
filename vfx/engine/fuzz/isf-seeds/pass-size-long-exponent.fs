/*{ "INPUTS": [ { "NAME": "cells", "TYPE": "float", "DEFAULT": 8.0 } ],
    "PASSES": [ { "TARGET": "a", "WIDTH": "floor($WIDTH/3.0)", "HEIGHT": "max($HEIGHT / $cells, 1.0)" },
                { "TARGET": "$b", "PERSISTENT": true, "FLOAT": true, "WIDTH": "pow(2, 10)  $missN10__cxxabiv117__class_type_infoEamp(0.5,0,1)" },
                { "TARGET": "c", "WIDTH": "1e3082222222222222222222222222222222222222222222222222222222222222222222222222222222222222222222222*1e308", "HEIGHT": "-$HEIGAHT" }, {} ] }*/
void main() { gl_FragColor = IMG_THIS_PIXEL (a) + IMG_THIS_PIXEL (b) + IMG_THIS_PIXEL (c); }
