# The VS Code extension in the installation and the Debian package:
# DATADIR/talvane-utilities/editors/tvl-debug-VERSION.vsix, packaged when installing (cmake
# --install, cpack) by editors/vscode/build-vsix.sh with the tools that tools/install-deps.sh
# put into a build folder: this one's when it has them, else build/ (the default BUILD_DIR).
file(READ ${CMAKE_SOURCE_DIR}/editors/vscode/package.json TVL_VSCODE_MANIFEST)
string(JSON TVL_VSIX_VERSION GET "${TVL_VSCODE_MANIFEST}" version)
set(TVL_VSIX ${CMAKE_BINARY_DIR}/editors/tvl-debug-${TVL_VSIX_VERSION}.vsix)
install(CODE "
  set(tools \"${CMAKE_BINARY_DIR}\")
  if(NOT EXISTS \"\${tools}/vsce/node_modules/.bin/vsce\")
    set(tools \"${CMAKE_SOURCE_DIR}/build\")
  endif()
  execute_process(COMMAND bash \"${CMAKE_SOURCE_DIR}/editors/vscode/build-vsix.sh\" \"\${tools}\" \"${TVL_VSIX}\"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR \"the VS Code extension could not be packaged (editors/vscode/build-vsix.sh)\")
  endif()")
install(FILES ${TVL_VSIX} DESTINATION ${CMAKE_INSTALL_DATADIR}/talvane-utilities/editors)
