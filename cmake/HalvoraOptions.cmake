# Compiler settings shared by every target of the project.
# Floating point stays exact: no contraction into FMA, no fast-math. No -march=native:
# kernels that want wider vectors dispatch at run time.
set(HALVORA_WARNINGS -Wall -Wextra -Wno-unused-parameter)
set(HALVORA_FP_FLAGS -ffp-contract=off -fno-fast-math)

if(HALVORA_FUZZ)
  # libFuzzer's coverage in every library (only the fuzz targets link its main), with the
  # sanitizers asked for, else AddressSanitizer and UndefinedBehaviorSanitizer. Findings do not
  # stop a fuzzer here; a sanitized test in the same tree stops at the first through
  # UBSAN_OPTIONS=halt_on_error=1 (scripts/test).
  set(_halvora_sanitizers address,undefined)
  if(HALVORA_SANITIZE)
    set(_halvora_sanitizers ${HALVORA_SANITIZE})
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,${_halvora_sanitizers} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${_halvora_sanitizers})
elseif(HALVORA_SANITIZE)
  # Every finding stops the test, so a sanitized run cannot pass with a report in its log.
  add_compile_options(-fsanitize=${HALVORA_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${HALVORA_SANITIZE})
endif()
