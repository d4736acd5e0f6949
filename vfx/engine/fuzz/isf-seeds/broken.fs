/* { "INPUTS": [ [ { "NAME": 1e999 } ] } */
void main(){}