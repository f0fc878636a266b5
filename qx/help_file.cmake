# Turns the help file (LF line ends in the source tree) into a C++ array with CR LF line ends,
# the form QX reads on the system drive.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPLACE "0x0d," "" bytes "${bytes}")
string(REPLACE "0x0a," "0x0d,0x0a," bytes "${bytes}")
file(WRITE ${OUTPUT}
     "// Generated from qx/QX.HLP.\n#include \"qx/help_file.h\"\n\nnamespace qx {\nnamespace {\n"
     "const unsigned char bytes[] = {${bytes}};\n}  // namespace\n\n"
     "std::span<const uint8_t> help_file_bytes() {\n  return bytes;\n}\n\n}  // namespace qx\n")
