# Compiler settings shared by every target of the project.
# Floating point stays exact: no contraction into FMA, no fast-math. No -march=native:
# kernels that want wider vectors dispatch at run time.
set(HALVORA_WARNINGS -Wall -Wextra -Wno-unused-parameter)
set(HALVORA_FP_FLAGS -ffp-contract=off -fno-fast-math)

if(HALVORA_SANITIZE)
  # Every finding stops the test, so a sanitized run cannot pass with a report in its log.
  add_compile_options(-fsanitize=${HALVORA_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${HALVORA_SANITIZE})
endif()
if(HALVORA_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
