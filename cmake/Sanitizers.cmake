if(HALCYRA_SANITIZE)
  add_compile_options(-fsanitize=${HALCYRA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${HALCYRA_SANITIZE})
endif()
