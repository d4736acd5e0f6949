/*{"IMPORTED": [ {"NAME": "a", "PATH": "b.jpg"} ]}*/
/* unterminated DATE