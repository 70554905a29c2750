# td_bridge_script(<output> <transport file>)
#
# The page bridge's script for one web engine: the engine's transport followed by the shared part
# (app/shell/bridge.js), joined into one strict-mode function at build time.
function(td_bridge_script output transport)
  set(shared ${CMAKE_SOURCE_DIR}/app/shell/bridge.js)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DTRANSPORT=${transport} -DSHARED=${shared}
            -P ${CMAKE_SOURCE_DIR}/cmake/bridge_script_join.cmake
    DEPENDS ${transport} ${shared} ${CMAKE_SOURCE_DIR}/cmake/bridge_script_join.cmake
    VERBATIM)
endfunction()
