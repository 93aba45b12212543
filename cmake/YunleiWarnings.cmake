# One interface target carries the warning and sanitizer flags; every target of
# the project links it.
add_library(yunlei_warnings INTERFACE)
target_compile_options(yunlei_warnings INTERFACE
  -Wall -Wextra -Wshadow -Woverloaded-virtual -Wsuggest-override)
if(YUNLEI_WERROR)
  target_compile_options(yunlei_warnings INTERFACE -Werror)
endif()

if(YUNLEI_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
    # Ogre::Singleton casts `this` to the derived type in its own constructor,
    # before the derived vtable exists: a pattern of OGRE's we cannot change.
    -fno-sanitize=vptr)
  add_link_options(-fsanitize=address,undefined)
endif()
