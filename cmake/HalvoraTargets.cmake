# halvora_layer(target): the project's flags and include root on one of its own targets.
function(halvora_layer target)
  target_compile_options(${target} PRIVATE ${HALVORA_WARNINGS} ${HALVORA_FP_FLAGS})
  target_compile_options(${target} PUBLIC -ffp-contract=off)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# halvora_program(target sources...): an executable of the project in bin/ (installed by
# cmake/HalvoraInstall.cmake).
function(halvora_program target)
  add_executable(${target} ${ARGN})
  target_compile_options(${target} PRIVATE ${HALVORA_WARNINGS} ${HALVORA_FP_FLAGS})
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON)
endfunction()
