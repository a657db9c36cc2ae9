# cmake -DINPUT=FILE -DOUTPUT=FILE -P minify-manifest.cmake
# Writes an application manifest without its comments and without the
# blanks between elements: the loader reads the same document, and every
# copy of launcher.exe carries it. Texts inside elements and attribute values
# are left as they are (the manifest has no mixed content).
file(READ "${INPUT}" _text)
# XML comments cannot contain "--".
string(REGEX REPLACE "<!--([^-]|-[^-])*-->" "" _text "${_text}")
string(REGEX REPLACE ">[ \t\r\n]+<" "><" _text "${_text}")
string(STRIP "${_text}" _text)
file(WRITE "${OUTPUT}.tmp" "${_text}")
# Only a changed manifest makes the resource again.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
