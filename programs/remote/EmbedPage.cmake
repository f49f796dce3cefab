# cmake -DINPUT=page.html -DOUTPUT=Page.cpp -P EmbedPage.cmake: the page as the bytes of a C++ array, so that
# no character of the page can end a string literal early.
file(READ ${INPUT} bytes HEX)
string(LENGTH "${bytes}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from page.html at build time; edit that file.\n"
    "#include \"programs/remote/Page.h\"\n\nnamespace orvikremote {\nnamespace {\n"
    "const unsigned char kPage[] = {\n${bytes}\n};\n}  // namespace\n\n"
    "std::string_view pageHtml() { return {reinterpret_cast<const char*>(kPage), ${size}}; }\n\n"
    "}  // namespace orvikremote\n")
