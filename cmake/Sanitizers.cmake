# Sanitizer builds apply to every target, JUCE included, so that reports are complete.
if(KELVO_SANITIZE AND KELVO_TSAN)
  message(FATAL_ERROR "KELVO_SANITIZE and KELVO_TSAN cannot be combined")
endif()

if(KELVO_SANITIZE)
  set(_kelvo_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${_kelvo_san})
  add_link_options(-fsanitize=address,undefined)
endif()

if(KELVO_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
