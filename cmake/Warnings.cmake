function(halcyra_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wimplicit-fallthrough
    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Woverloaded-virtual>)
  if(HALCYRA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
