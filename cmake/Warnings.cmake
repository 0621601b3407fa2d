function(halcyra_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Woverloaded-virtual -Wimplicit-fallthrough)
  if(HALCYRA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
