# Where the program and its resources stand: the same relative places in the build tree and in an
# install tree, so that the program finds its resources relative to itself in both.
#
#   <tree>/bin/quobe                                           the program
#   <tree>/lib/quobe/                                          its resource folder
#   <tree>/lib/quobe/quobe-telemetry/quobe-telemetry.so        the plug-in it copies into the games
#
# The resource folder holds a compiled library for one architecture, hence lib/ and not share/.
set(QUOBE_INSTALL_BINDIR "bin")
set(QUOBE_INSTALL_RESOURCEDIR "lib/quobe")
set(QUOBE_BUILD_BINDIR "${PROJECT_BINARY_DIR}/${QUOBE_INSTALL_BINDIR}")
set(QUOBE_BUILD_RESOURCEDIR "${PROJECT_BINARY_DIR}/${QUOBE_INSTALL_RESOURCEDIR}")
# "../lib/quobe": the resource folder seen from the program's folder.
file(RELATIVE_PATH QUOBE_RESOURCES_FROM_PROGRAM "/tree/${QUOBE_INSTALL_BINDIR}"
     "/tree/${QUOBE_INSTALL_RESOURCEDIR}")

# quobe_program(<target>): the player's program. It is built into the build tree's bin/ and
# installed into <prefix>/bin/, beside the resource folder in either tree.
function(quobe_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${QUOBE_BUILD_BINDIR}")
  install(TARGETS ${target} RUNTIME DESTINATION "${QUOBE_INSTALL_BINDIR}" COMPONENT quobe)
endfunction()
