# Draws the built-in pictures at build time and embeds them into tavrenholt_services.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(assets_out ${CMAKE_CURRENT_BINARY_DIR}/generated/assets)
set(assets_cpp ${CMAKE_CURRENT_BINARY_DIR}/generated/core/asset_data.cpp)
add_custom_command(
  OUTPUT ${assets_cpp}
  COMMAND Python3::Interpreter -B ${CMAKE_CURRENT_LIST_DIR}/draw_assets.py ${assets_out} ${assets_cpp}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/draw_assets.py
  COMMENT "Drawing the built-in pictures"
  VERBATIM)
target_sources(tavrenholt_services PRIVATE ${assets_cpp})
