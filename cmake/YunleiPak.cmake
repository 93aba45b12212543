# yunlei_pack_folder(TARGET <name> DIR <folder> OUT <pak file> [DEPENDS <files or targets>...])
# Packs a folder into a pak file with yunlei-pak at build time. The target is part
# of ALL; the pak is rebuilt when a file in the folder (as of configure time, or
# added later: the list is re-read at build time) or one of DEPENDS changes.
# Folders filled by other build steps should name those steps in DEPENDS.
function(yunlei_pack_folder)
  cmake_parse_arguments(P "" "TARGET;DIR;OUT" "DEPENDS" ${ARGN})
  if(NOT P_TARGET OR NOT P_DIR OR NOT P_OUT)
    message(FATAL_ERROR "yunlei_pack_folder needs TARGET, DIR and OUT")
  endif()
  get_filename_component(dir "${P_DIR}" ABSOLUTE)
  get_filename_component(out "${P_OUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  string(FIND "${out}" "${dir}/" inside)
  if(inside EQUAL 0)
    message(FATAL_ERROR "yunlei_pack_folder: ${out} lies inside the packed folder ${dir}")
  endif()
  # Data, not sources: the glob only tells the build when to pack again.
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS "${dir}/*")
  add_custom_command(OUTPUT "${out}"
    COMMAND yunlei-pak pack "${dir}" "${out}"
    DEPENDS yunlei-pak ${inputs} ${P_DEPENDS}
    COMMENT "Packing ${dir} into ${out}"
    VERBATIM)
  add_custom_target(${P_TARGET} ALL DEPENDS "${out}")
endfunction()
