# AddressSanitizer and UndefinedBehaviorSanitizer for the whole build.
if(KORVELIN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer, which cannot share a build with AddressSanitizer.
if(KORVELIN_TSAN)
  if(KORVELIN_SANITIZE)
    message(FATAL_ERROR "KORVELIN_TSAN and KORVELIN_SANITIZE exclude each other")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
