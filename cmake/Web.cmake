# The web build (emscripten). Failures are C++ exceptions here as everywhere: catching them needs
# emscripten's exception support, off by default. WebAssembly SIMD lets the kernel's loops
# vectorise as they do natively (web/bench/budgets.js sets the two builds side by side).
option(HALCYRA_WASM_SIMD "Build the web module with WebAssembly SIMD (-msimd128)" ON)
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
if(HALCYRA_WASM_SIMD)
  add_compile_options(-msimd128)
endif()
