# Application object, module/form/frame bases, main window, start-up data modules, program.
target_sources(halvora_ui PRIVATE
  LxForms.h LxForms.cpp
  LxModule.h LxModule.cpp
  LxMainForm.h LxMainForm.cpp
  Progress.h Progress.cpp
  CommonData.h CommonData.cpp
  Model.h Model.cpp
)

halvora_program(Halvora Halvora.cpp)
target_link_libraries(Halvora PRIVATE halvora_ui)
