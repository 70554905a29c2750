# td_embed_files(<target> <set name> [GZIP] FILES <file>...)
#
# Compiles files into <target> as byte arrays. The generated header "embedded/<set name>.h"
# declares `std::span<const EmbeddedFile> <set name>()`, one entry per file in the order given.
# Editing an embedded file rebuilds the set. With GZIP each file is stored gzip-compressed.
function(td_embed_files target set_name)
  cmake_parse_arguments(EMBED "GZIP" "" "FILES" ${ARGN})
  set(out_dir ${CMAKE_BINARY_DIR}/generated/embedded)
  set(header ${out_dir}/${set_name}.h)
  set(source ${out_dir}/${set_name}.cpp)
  set(inputs "")
  foreach(file IN LISTS EMBED_FILES)
    get_filename_component(name ${file} NAME)
    if(EMBED_GZIP)
      set(packed ${out_dir}/${set_name}/${name}.gz)
      add_custom_command(OUTPUT ${packed}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}/${set_name}
        COMMAND gzip -9 -n -c ${file} > ${packed}
        DEPENDS ${file} VERBATIM)
      list(APPEND inputs ${packed})
    else()
      list(APPEND inputs ${file})
    endif()
  endforeach()
  add_custom_command(OUTPUT ${header} ${source}
    COMMAND ${CMAKE_COMMAND} -DSET_NAME=${set_name} -DHEADER=${header} -DSOURCE=${source}
            "-DINPUTS=${inputs}" -P ${CMAKE_SOURCE_DIR}/cmake/embed_files_script.cmake
    DEPENDS ${inputs} ${CMAKE_SOURCE_DIR}/cmake/embed_files_script.cmake
    VERBATIM)
  target_sources(${target} PRIVATE ${source} ${header})
  target_include_directories(${target} PUBLIC ${CMAKE_BINARY_DIR}/generated)
endfunction()
