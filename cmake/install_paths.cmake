# Run by cmake --install (and by cpack): writes the man pages and the user unit with the
# paths of this installation and installs them. The man pages' sources name the locations
# the package uses (under /usr); another prefix replaces them. In roff a '-' is written '\-'.
function(tvl_full out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
tvl_full(bindir "${TVL_BINDIR}")
tvl_full(mandir "${TVL_MANDIR}")
tvl_full(docdir "${TVL_DOCDIR}")
tvl_full(unitdir "${TVL_UNITDIR}")
tvl_full(completiondir "${TVL_COMPLETIONDIR}")

file(GLOB pages "${TVL_SOURCE_DIR}/docs/*.[1-8]")
foreach(src ${pages})
  get_filename_component(page "${src}" NAME)
  string(REGEX REPLACE ".*\\." "" section "${page}")
  file(READ "${src}" text)
  foreach(pair "/usr/share/doc/talvane-utilities|${docdir}"
               "/usr/lib/systemd/user|${unitdir}"
               "/usr/share/bash-completion/completions|${completiondir}")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    string(REPLACE "-" "\\-" from "${from}")
    string(REPLACE "-" "\\-" to "${to}")
    string(REPLACE "${from}" "${to}" text "${text}")
  endforeach()
  file(WRITE "${TVL_STAGE_DIR}/man/${page}" "${text}")
  file(INSTALL DESTINATION "${mandir}/man${section}" TYPE FILE FILES "${TVL_STAGE_DIR}/man/${page}")
endforeach()

set(TVL_FULL_BINDIR "${bindir}")
configure_file("${TVL_SOURCE_DIR}/packaging/talvane.service.in"
               "${TVL_STAGE_DIR}/talvane.service" @ONLY)
file(INSTALL DESTINATION "${unitdir}" TYPE FILE FILES "${TVL_STAGE_DIR}/talvane.service")
