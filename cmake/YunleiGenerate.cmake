# yunlei_generate(TARGET <name> TOOL <executable> FOLDER <folder in the run folder>
#                 FILES <file names...> [ARGS <more arguments...>] [DEPENDS <inputs...>]
#                 COMMENT <text>)
# Runs `<tool> <run folder>/<folder> [args...]` at build time, which writes the
# named files into that folder; the target is part of ALL.
function(yunlei_generate)
  cmake_parse_arguments(G "" "TARGET;TOOL;FOLDER;COMMENT" "FILES;ARGS;DEPENDS" ${ARGN})
  set(folder ${YUNLEI_RUN_DIR}/${G_FOLDER})
  list(TRANSFORM G_FILES PREPEND ${folder}/ OUTPUT_VARIABLE outputs)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${G_TOOL} ${folder} ${G_ARGS}
    DEPENDS ${G_TOOL} ${G_DEPENDS}
    COMMENT "${G_COMMENT}")
  add_custom_target(${G_TARGET} ALL DEPENDS ${outputs})
endfunction()
