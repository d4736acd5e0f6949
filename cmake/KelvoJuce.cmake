# JUCE is compiled once, into kelvo_juce, which re-exports its include folders and
# JUCE_* definitions to every library that links it.

# Five modules are compiled from copies in the build folder with cmake/patches applied. Each copy
# is remade when one of its patches or the framework changes; inside the build folder it keeps the
# compiler cache's paths relative to the work tree.
# kelvo_patch_juce_module(<module> <folder> <patch>...): copies <module> into <folder>, applies the
# patches in order and compiles the module's sources from there.
function(kelvo_patch_juce_module module folder)
  set(_patches ${ARGN})
  set(_stamp "${JUCE_MODULES_DIR} ${JUCE_VERSION}")
  foreach(_patch IN LISTS _patches)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_patch}")
    file(SHA256 "${_patch}" _hash)
    string(APPEND _stamp " ${_hash}")
  endforeach()
  set(_stamp_file "${folder}/applied.txt")
  set(_applied "")
  if(EXISTS "${_stamp_file}")
    file(READ "${_stamp_file}" _applied)
  endif()
  if(NOT _applied STREQUAL _stamp)
    find_program(KELVO_PATCH_PROGRAM patch REQUIRED)
    file(REMOVE_RECURSE "${folder}")
    file(COPY "${JUCE_MODULES_DIR}/${module}" DESTINATION "${folder}")
    foreach(_patch IN LISTS _patches)
      execute_process(COMMAND "${KELVO_PATCH_PROGRAM}" -p1 --batch --forward --quiet -d "${folder}" -i "${_patch}"
                      RESULT_VARIABLE _result)
      if(NOT _result EQUAL 0)
        file(REMOVE_RECURSE "${folder}")
        message(FATAL_ERROR "${_patch} does not apply to ${JUCE_MODULES_DIR}/${module}")
      endif()
    endforeach()
    file(WRITE "${_stamp_file}" "${_stamp}")
  endif()
  get_target_property(_sources ${module} INTERFACE_SOURCES)
  list(TRANSFORM _sources REPLACE "^${JUCE_MODULES_DIR}/${module}/" "${folder}/${module}/")
  set_target_properties(${module} PROPERTIES INTERFACE_SOURCES "${_sources}")
endfunction()

set(KELVO_JUCE_PATCHES "${PROJECT_SOURCE_DIR}/cmake/patches")
# juce_core: the framework's UTF-8 reading is made strict, the directory iterator reads an
# entry's details by its bytes, the approximate millisecond counter reads the clock, and idle
# thread-pool workers sleep until they are needed (see the patches). Its folder comes first in
# every include path, so every file, the framework's included, sees the same string code.
set(KELVO_JUCE_PATCHED_DIR "${PROJECT_BINARY_DIR}/juce-patched")
kelvo_patch_juce_module(juce_core "${KELVO_JUCE_PATCHED_DIR}"
                        "${KELVO_JUCE_PATCHES}/juce_core-strict-utf8.patch"
                        "${KELVO_JUCE_PATCHES}/juce_core-raw-name-stat.patch"
                        "${KELVO_JUCE_PATCHES}/juce_core-current-approximate-counter.patch"
                        "${KELVO_JUCE_PATCHES}/juce_core-idle-pool-workers.patch")
# juce_events: a timer counts its period from when it is started, and the timer thread sleeps
# until its first countdown ends (see the patches). Only a source file changes, so its folder is
# on no include path.
set(KELVO_JUCE_EVENTS_DIR "${PROJECT_BINARY_DIR}/juce-patched-events")
kelvo_patch_juce_module(juce_events "${KELVO_JUCE_EVENTS_DIR}"
                        "${KELVO_JUCE_PATCHES}/juce_events-timer-start.patch"
                        "${KELVO_JUCE_PATCHES}/juce_events-timer-sleeps.patch")
# juce_data_structures: properties files are read through the reader the program installs, and
# the all-users folder may be named by it (see the patch). Only a source file changes.
set(KELVO_JUCE_DATA_STRUCTURES_DIR "${PROJECT_BINARY_DIR}/juce-patched-data-structures")
kelvo_patch_juce_module(juce_data_structures "${KELVO_JUCE_DATA_STRUCTURES_DIR}"
                        "${KELVO_JUCE_PATCHES}/juce_data_structures-properties-reader.patch")
# juce_gui_basics: file browsers never take an entry they list but cannot find, windows come to
# front without a window manager, on X11 a window moved behind another one goes behind it, a
# window's frames wake only the message thread, 60 a second where the screen names no rate, the
# pointer timers rest while the pointer does, windows made before a window manager started close
# alone when it closes them, every window names itself in UTF-8 and in Latin-1, a window's frame
# clock rests while nothing waits to be painted and no one rides its frames, a window knows whether
# it is minimised without asking the server each time, an opaque window's repaint is not
# cleared before it is painted, and a text editor lays out a long word in linear time and keeps
# its length (see the patches). Only source files change, so its folder is on no
# include path either.
set(KELVO_JUCE_GUI_BASICS_DIR "${PROJECT_BINARY_DIR}/juce-patched-gui-basics")
kelvo_patch_juce_module(juce_gui_basics "${KELVO_JUCE_GUI_BASICS_DIR}"
                        "${KELVO_JUCE_PATCHES}/juce_gui_basics-unopenable-pick.patch"
                        "${KELVO_JUCE_PATCHES}/juce_gui_basics-front-windows.patch"
                        "${KELVO_JUCE_PATCHES}/juce_gui_basics-x11-restack.patch"
                        "${KELVO_JUCE_PATCHES}/juce_gui_basics-frame-clock.patch"
                        "${KELVO_JUCE_PATCHES}/juce_gui_basics-resting-pointer.patch"
                        "${KELVO_JUCE_PATCHES}/juce_gui_basics-x11-late-window-manager.patch"
                        "${KELVO_JUCE_PATCHES}/juce_gui_basics-resting-frame-clock.patch"
                        "${KELVO_JUCE_PATCHES}/juce_gui_basics-known-minimised-state.patch"
                        "${KELVO_JUCE_PATCHES}/juce_gui_basics-opaque-paint-no-clear.patch"
                        "${KELVO_JUCE_PATCHES}/juce_gui_basics-long-word-layout.patch")

# juce_opengl: a view frees the description of its visual once its window is made (see the
# patch). Only a source file changes, so its folder is on no include path.
set(KELVO_JUCE_OPENGL_DIR "${PROJECT_BINARY_DIR}/juce-patched-opengl")
kelvo_patch_juce_module(juce_opengl "${KELVO_JUCE_OPENGL_DIR}"
                        "${KELVO_JUCE_PATCHES}/juce_opengl-free-visual.patch")

add_library(kelvo_juce STATIC)
target_include_directories(kelvo_juce BEFORE PRIVATE "${KELVO_JUCE_PATCHED_DIR}")

# The framework's recommended configuration flags without their "-g": that full debug
# information came after the build type's own flags and so overrode the line tables of Debug
# builds in every file that links the framework. Their optimisation levels stay.
add_library(kelvo_juce_config_flags INTERFACE)
target_compile_options(kelvo_juce_config_flags INTERFACE $<$<CONFIG:Debug>:-O0> $<$<CONFIG:Release>:-O3>)

target_link_libraries(kelvo_juce
  PRIVATE
    juce::juce_analytics
    juce::juce_audio_basics
    juce::juce_audio_devices
    juce::juce_audio_formats
    juce::juce_audio_processors
    juce::juce_audio_utils
    juce::juce_core
    juce::juce_cryptography
    juce::juce_data_structures
    juce::juce_dsp
    juce::juce_events
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra
    juce::juce_opengl
    juce::juce_osc
  PUBLIC
    kelvo_juce_config_flags)

target_compile_definitions(kelvo_juce
  PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_ALSA=1
    JUCE_JACK=1
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_MODAL_LOOPS_PERMITTED=1
  INTERFACE
    $<TARGET_PROPERTY:kelvo_juce,COMPILE_DEFINITIONS>)

target_include_directories(kelvo_juce
  INTERFACE $<TARGET_PROPERTY:kelvo_juce,INCLUDE_DIRECTORIES>)

# Debian's JUCE uses the system codecs and image libraries.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KELVO_JUCE_SYS REQUIRED IMPORTED_TARGET
  alsa jack freetype2 fontconfig libcurl x11 xext xinerama xrandr
  flac vorbisfile vorbisenc vorbis ogg libpng libjpeg zlib gl)

target_link_libraries(kelvo_juce PUBLIC PkgConfig::KELVO_JUCE_SYS Threads::Threads ${CMAKE_DL_LIBS} rt)
find_package(Threads REQUIRED)

set_target_properties(kelvo_juce PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  VISIBILITY_INLINES_HIDDEN ON
  C_VISIBILITY_PRESET hidden
  CXX_VISIBILITY_PRESET hidden)

# The framework's recommended flags compile debug builds without optimisation. The framework
# itself is optimised a little, as the sanitized test programs spend much of their time in its
# strings, graphics and audio code; set on the module files, whose options come after those flags.
file(GLOB _kelvo_juce_module_files "${JUCE_MODULES_DIR}/juce_*/juce_*.cpp"
                                   "${KELVO_JUCE_PATCHED_DIR}/juce_core/juce_*.cpp"
                                   "${KELVO_JUCE_EVENTS_DIR}/juce_events/juce_*.cpp"
                                   "${KELVO_JUCE_DATA_STRUCTURES_DIR}/juce_data_structures/juce_*.cpp"
                                   "${KELVO_JUCE_GUI_BASICS_DIR}/juce_gui_basics/juce_*.cpp"
                                   "${KELVO_JUCE_OPENGL_DIR}/juce_opengl/juce_*.cpp")
set_source_files_properties(${_kelvo_juce_module_files} TARGET_DIRECTORY kelvo_juce
                            PROPERTIES COMPILE_OPTIONS "$<$<CONFIG:Debug>:-O1>")

# Visual sources are user code: a failed shader compile is reported to the user, not asserted.
set_source_files_properties("${KELVO_JUCE_OPENGL_DIR}/juce_opengl/juce_opengl.cpp" TARGET_DIRECTORY kelvo_juce
                            PROPERTIES COMPILE_DEFINITIONS JUCE_DONT_ASSERT_ON_GLSL_COMPILE_ERROR=1)

# JUCE's FLAC reader shifts negative samples left; that is defined on every compiler we use,
# so the check stays on for our code and off for the framework's.
if(KELVO_SANITIZE)
  target_compile_options(kelvo_juce PRIVATE -fno-sanitize=shift-base)
endif()
