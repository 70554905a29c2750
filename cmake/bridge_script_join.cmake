# Writes OUTPUT: TRANSPORT then SHARED inside one strict-mode function, so neither leaks a name.
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
file(READ ${TRANSPORT} transport)
file(READ ${SHARED} shared)
file(WRITE ${OUTPUT} "(() => {\n'use strict';\n${transport}\n${shared}})();\n")
