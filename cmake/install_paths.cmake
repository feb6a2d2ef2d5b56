# Run by cmake --install (and by cpack): writes the man pages and the user unit with the
# paths of this installation and installs them, with the copyright file and the changelog.
# The man pages' sources name the locations the package uses (under /usr); another prefix
# replaces them. In roff a '-' is written '\-'. Man pages and the changelog are installed
# compressed as Debian wants them: gzip -9n (best, and no name or time stamp inside, so
# that two builds give the same bytes).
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

function(tvl_gzip file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${file}: ${status}")
  endif()
endfunction()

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
  tvl_gzip("${TVL_STAGE_DIR}/man/${page}")
  file(INSTALL DESTINATION "${mandir}/man${section}" TYPE FILE FILES "${TVL_STAGE_DIR}/man/${page}.gz")
endforeach()

set(TVL_FULL_BINDIR "${bindir}")
configure_file("${TVL_SOURCE_DIR}/packaging/talvane.service.in"
               "${TVL_STAGE_DIR}/talvane.service" @ONLY)
file(INSTALL DESTINATION "${unitdir}" TYPE FILE FILES "${TVL_STAGE_DIR}/talvane.service")

# The copyright file in Debian's machine-readable format, its licence text that of LICENSE
# (each line indented, an empty line written " ."); the changelog with the maintainer.
file(READ "${TVL_SOURCE_DIR}/LICENSE" license)
string(REGEX REPLACE "\n+$" "" license "${license}")
string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " license "${license}")
file(WRITE "${TVL_STAGE_DIR}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: talvane-utilities
Upstream-Contact: ${TVL_MAINTAINER}

Files: *
Copyright: 2026 the Talvane utilities authors
License: Expat
 ${license}
")
configure_file("${TVL_SOURCE_DIR}/packaging/changelog.in" "${TVL_STAGE_DIR}/changelog" @ONLY)
tvl_gzip("${TVL_STAGE_DIR}/changelog")
file(INSTALL DESTINATION "${docdir}" TYPE FILE
     FILES "${TVL_STAGE_DIR}/copyright" "${TVL_STAGE_DIR}/changelog.gz")
