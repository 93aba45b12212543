# One interface target carries the warning and sanitizer flags; every target of
# the project links it.
add_library(yunlei_warnings INTERFACE)
target_compile_options(yunlei_warnings INTERFACE
  -Wall -Wextra -Wshadow -Woverloaded-virtual -Wsuggest-override)
if(YUNLEI_WERROR)
  target_compile_options(yunlei_warnings INTERFACE -Werror)
endif()

if(YUNLEI_SANITIZE)
  # Ogre::Singleton stores static_cast<T*>(this) in its base constructor, before T
  # exists; every manager is built on it, so UBSan's vptr check is left out.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
