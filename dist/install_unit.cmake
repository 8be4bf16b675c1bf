# Runs inside `cmake --install`: writes quillfend.service with the paths of the prefix that is
# being installed to and installs it beside the example settings (DESTDIR is honoured by
# file(INSTALL)).
foreach(dir bindir datadir)
  if(IS_ABSOLUTE "${quillfend_${dir}}")
    set(${dir} "${quillfend_${dir}}")
  else()
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${quillfend_${dir}}")
  endif()
endforeach()
set(QUILLFEND_BINARY "${bindir}/quillfend")
set(QUILLFEND_EXAMPLE_CONFIG "${datadir}/quillfend/config.toml")
set(QUILLFEND_UNIT_PATH "${datadir}/quillfend/quillfend.service")
configure_file("${quillfend_unit_template}" "${quillfend_unit_output}" @ONLY)
file(INSTALL DESTINATION "${datadir}/quillfend" TYPE FILE FILES "${quillfend_unit_output}")
