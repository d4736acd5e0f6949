# JUCE is compiled once, into kelvo_juce, which re-exports its include folders and
# JUCE_* definitions to every library that links it.
add_library(kelvo_juce STATIC)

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
    juce::juce_recommended_config_flags)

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
file(GLOB _kelvo_juce_module_files "${JUCE_MODULES_DIR}/juce_*/juce_*.cpp")
set_source_files_properties(${_kelvo_juce_module_files} TARGET_DIRECTORY kelvo_juce
                            PROPERTIES COMPILE_OPTIONS "$<$<CONFIG:Debug>:-O1>")

# Visual sources are user code: a failed shader compile is reported to the user, not asserted.
set_source_files_properties("${JUCE_MODULES_DIR}/juce_opengl/juce_opengl.cpp" TARGET_DIRECTORY kelvo_juce
                            PROPERTIES COMPILE_DEFINITIONS JUCE_DONT_ASSERT_ON_GLSL_COMPILE_ERROR=1)

# JUCE's FLAC reader shifts negative samples left; that is defined on every compiler we use,
# so the check stays on for our code and off for the framework's.
if(KELVO_SANITIZE)
  target_compile_options(kelvo_juce PRIVATE -fno-sanitize=shift-base)
endif()
