# The Debian package, `cpack -G DEB` in a build folder: everything
# cmake --install puts under /usr, its dependencies found by dpkg-shlibdeps
# from the libraries the binaries link, and JACK, which `live` loads, as a
# recommendation.
include_guard(GLOBAL)
if(WIN32 OR NOT TARGET sfxhost)
  return()
endif()

set(CPACK_PACKAGE_NAME noisegate)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "noisegate developers <noisegate@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "look-ahead noise gate: plug-in module, LV2 plug-in and the sfxhost host")
set(CPACK_PACKAGE_DESCRIPTION
    "A look-ahead noise gate for one or two channels, as a plug-in module of its\n"
    "own binary interface and as an LV2 plug-in, with sfxhost, the command-line\n"
    "host that runs audio files through any module of that interface, checks\n"
    "modules, and runs them live as a JACK client.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# sfxhost loads libjack only for `live`, so dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libjack-jackd2-0 | libjack-0.125")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
