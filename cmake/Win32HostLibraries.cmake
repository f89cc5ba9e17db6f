# The libraries of the 32-bit Windows sfxhost: static i686 builds of
# libsndfile (with its codecs, libFLAC also for its tags), TagLib and Cairo, cross-built from Debian's source
# packages by tools/build-win32-libs into a cache outside the build tree (a
# first run builds them, later runs only find them). They are offered under
# the names the native build's pkg-config targets have.
execute_process(
  COMMAND ${PROJECT_SOURCE_DIR}/tools/build-win32-libs
  OUTPUT_VARIABLE SFX_WIN32_LIBS_PREFIX
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE built)
if(NOT built EQUAL 0 OR NOT IS_DIRECTORY "${SFX_WIN32_LIBS_PREFIX}")
  message(FATAL_ERROR "tools/build-win32-libs could not provide the Windows libraries (see above)")
endif()
message(STATUS "Windows libraries: ${SFX_WIN32_LIBS_PREFIX}")

find_package(PkgConfig REQUIRED)
set(ENV{PKG_CONFIG_LIBDIR} "${SFX_WIN32_LIBS_PREFIX}/lib/pkgconfig:/usr/i686-w64-mingw32/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

function(sfx_static_pkg_target name module)
  pkg_check_modules(${name} REQUIRED ${module})
  add_library(PkgConfig::${name} INTERFACE IMPORTED)
  # The static flags: the library's own dependencies follow it on the link line.
  set_target_properties(PkgConfig::${name} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${${name}_STATIC_INCLUDE_DIRS}"
    INTERFACE_COMPILE_OPTIONS "${${name}_STATIC_CFLAGS_OTHER}"
    INTERFACE_LINK_LIBRARIES "${${name}_STATIC_LDFLAGS}")
endfunction()

sfx_static_pkg_target(SNDFILE sndfile)
sfx_static_pkg_target(CAIRO cairo)
sfx_static_pkg_target(TAGLIB taglib)
# So are TagLib's, unless told it is the static library.
set_property(TARGET PkgConfig::TAGLIB APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS TAGLIB_STATIC)
sfx_static_pkg_target(FLAC flac)
set_property(TARGET PkgConfig::FLAC APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS FLAC__NO_DLL)
# Cairo's headers mark its functions as DLL imports unless told otherwise.
set_property(TARGET PkgConfig::CAIRO APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS CAIRO_WIN32_STATIC_BUILD)

# CLI11 and nlohmann-json are header-only: Debian's copies serve, seen through
# a folder of their own (all of /usr/include would hide the mingw headers).
set(header_only ${CMAKE_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${header_only})
foreach(folder CLI nlohmann)
  if(NOT IS_DIRECTORY /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: tools/install-deps installs it")
  endif()
  file(CREATE_LINK /usr/include/${folder} ${header_only}/${folder} SYMBOLIC)
endforeach()
set(CLI11_INCLUDE_DIR ${header_only})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${header_only})
# Cairo's build fortifies its string functions, whose checks live in libssp.
set_property(TARGET PkgConfig::CAIRO APPEND PROPERTY INTERFACE_LINK_LIBRARIES ssp)
