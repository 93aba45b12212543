# Third-party libraries, all from Debian's packages.
find_package(OGRE 1.12 REQUIRED CONFIG)
find_package(PkgConfig REQUIRED)
pkg_check_modules(CEGUI REQUIRED IMPORTED_TARGET CEGUI-0)
pkg_check_modules(CEGUI_OGRE REQUIRED IMPORTED_TARGET CEGUI-0-OGRE)
pkg_check_modules(CEGUI_NULL REQUIRED IMPORTED_TARGET CEGUI-0-NULL)
# CEGUI draws its glyphs with FreeType; the interface's glyph atlas calls it too.
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(OIS REQUIRED IMPORTED_TARGET OIS)
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
find_package(Threads REQUIRED)

if(YUNLEI_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(YUNLEI_BENCH)
  find_package(benchmark QUIET)
endif()

# Where OGRE's plugins live on this system; plugins.cfg points there.
if(NOT OGRE_PLUGIN_DIR)
  set(OGRE_PLUGIN_DIR /usr/lib/x86_64-linux-gnu/OGRE)
endif()
# OGRE's shadow volume programs, which terrain shadows need (resources.cfg).
if(NOT EXISTS ${OGRE_MEDIA_DIR}/ShadowVolume/ShadowVolumeExtude.program)
  message(FATAL_ERROR "OGRE's media (ShadowVolume) was not found in ${OGRE_MEDIA_DIR}")
endif()
# CEGUI's shipped data (WindowsLook scheme, looknfeel, imagesets, fonts).
find_path(CEGUI_DATA_DIR schemes/WindowsLook.scheme
  PATHS /usr/share/cegui-0.8.7 /usr/share/cegui-0 /usr/share/cegui NO_DEFAULT_PATH)
if(NOT CEGUI_DATA_DIR)
  message(FATAL_ERROR "CEGUI's data (libcegui-mk2-data) was not found")
endif()
