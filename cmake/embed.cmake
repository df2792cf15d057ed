# Turns a binary file into a C++ source defining `NAME` (bytes) and `NAME`Size (int).
# Usage: cmake -DINPUT=file -DOUTPUT=file.cpp -DNAME=kSymbol -DNAMESPACE=ns -P embed.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.\nnamespace ${NAMESPACE} {\nextern const unsigned char ${NAME}[];\nextern const int ${NAME}Size;\nconst unsigned char ${NAME}[] = {${bytes}};\nconst int ${NAME}Size = ${size};\n}\n")
