# Writes the shipped dictionary's text into a C++ source, so that the
# library holds a copy of conf/punct.dict: the last place the doors look
# for their dictionary (BuiltInDictionaryText in dictionary.h).
#   cmake -DINPUT=conf/punct.dict -DOUTPUT=built_in_dictionary.cpp -P dictionary.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
# Every byte as an escape, sixteen to a line: no byte of the file can end
# or change the literal.
set(literal "")
foreach(at RANGE 0 ${digits} 32)
  if(at LESS digits)
    string(SUBSTRING "${hex}" ${at} 32 chunk)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" chunk "${chunk}")
    string(APPEND literal "\n    \"${chunk}\"")
  endif()
endforeach()
if(literal STREQUAL "")
  set(literal " \"\"")
endif()
file(WRITE "${OUTPUT}.new"
  "// Generated from conf/punct.dict by src/registry/dictionary.cmake at build time.\n"
  "#include \"registry/dictionary.h\"\n"
  "\n"
  "namespace decoder_detokenizer {\n"
  "\n"
  "std::string_view BuiltInDictionaryText() {\n"
  "  static constexpr char kText[] =${literal};\n"
  "  return std::string_view(kText, ${size});\n"
  "}\n"
  "\n"
  "}  // namespace decoder_detokenizer\n")
# Only a changed text makes the library build again.
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
