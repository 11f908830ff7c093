# brackwell_embed(<target> <symbol> <file>)
# Compiles <file> into <target> as the function
#   std::string_view brackwell::embedded::<symbol>()
# returning the file's exact bytes. The generated source is rebuilt when the file changes.
# May be called from any folder: a custom command's output only gets its rule attached in
# the folder that states it, so a small target of that folder runs it before <target>.
function(brackwell_embed target symbol file)
  get_filename_component(abs "${file}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DIN=${abs} -DOUT=${out} -DSYMBOL=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
    DEPENDS "${abs}" ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
    COMMENT "Embedding ${file}"
    VERBATIM)
  add_custom_target(${target}_embed_${symbol} DEPENDS "${out}")
  add_dependencies(${target} ${target}_embed_${symbol})
  target_sources(${target} PRIVATE "${out}")
endfunction()
