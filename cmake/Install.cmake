# What cmake --install puts under its prefix (Linux), as a Debian tool is laid
# out:
#
#   bin/sfxhost
#   lib/noisegate/noisegate.so                          the module
#   lib/lv2/noisegate.lv2/                              the LV2 bundle (lv2/)
#   share/noisegate/examples/voice-with-noise.flac      what `process` gates with no INPUT
#   share/man/man1/sfxhost.1.gz                         made from sfxhost's help
#   share/bash-completion/completions/sfxhost           made from the same
#   share/doc/noisegate/copyright, changelog.gz
include_guard(GLOBAL)
if(WIN32 OR NOT TARGET sfxhost)
  return()
endif()

install(TARGETS sfxhost RUNTIME DESTINATION bin)
install(TARGETS noisegate LIBRARY DESTINATION lib/noisegate)
install(FILES ${PROJECT_SOURCE_DIR}/examples/voice-with-noise.flac DESTINATION share/noisegate/examples)
install(FILES ${SFX_HELP_PAGES_DIR}/sfxhost.1.gz DESTINATION share/man/man1)
install(FILES ${SFX_HELP_PAGES_DIR}/sfxhost DESTINATION share/bash-completion/completions)
set(changelog ${PROJECT_BINARY_DIR}/share/changelog.gz)
add_custom_command(OUTPUT ${changelog}
                   COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/package/changelog >${changelog}
                   DEPENDS ${PROJECT_SOURCE_DIR}/package/changelog)
add_custom_target(noisegate_changelog ALL DEPENDS ${changelog})
install(FILES ${PROJECT_SOURCE_DIR}/package/copyright ${changelog} DESTINATION share/doc/noisegate)
