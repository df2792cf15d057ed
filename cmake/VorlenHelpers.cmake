# vorlen_embed(<target> <input file> <symbol> <namespace>): compiles the file's bytes into target.
function(vorlen_embed target input symbol ns)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${symbol}.cpp")
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${out} -DNAME=${symbol} -DNAMESPACE=${ns}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS "${input}" ${PROJECT_SOURCE_DIR}/cmake/embed.cmake VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()

# Warnings every target of the project builds with.
function(vorlen_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
  if(VORLEN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# vorlen_plugin_module(<target>): a plug-in library that finds the libraries lying beside it in
# the plugins folder, wherever that folder is and whatever the working folder.
function(vorlen_plugin_module target)
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
endfunction()
