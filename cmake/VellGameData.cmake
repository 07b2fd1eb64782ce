# vell_game_data(TARGET SOURCE_DIR OUTPUT_DIR): a game's data folder for the game application:
# every file of SOURCE_DIR copied into OUTPUT_DIR, except the scripts of scripts/, which are
# compiled into LuaBin/<name>.lb by `luajit -bg`. The bytecode keeps its line information and
# names each chunk by its path in SOURCE_DIR ("scripts/Door.lua"), so script errors say file and line.
find_program(LUAJIT_COMMAND luajit REQUIRED)
function(vell_game_data target source_dir output_dir)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${source_dir} ${source_dir}/*)
  list(FILTER files EXCLUDE REGEX "^CMakeLists.txt$")
  set(outputs)
  foreach(file ${files})
    if(file MATCHES "^scripts/(.*)\\.lua$")
      set(output ${output_dir}/LuaBin/${CMAKE_MATCH_1}.lb)
      add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}/LuaBin
        COMMAND ${LUAJIT_COMMAND} -bg ${file} ${output}
        WORKING_DIRECTORY ${source_dir}
        DEPENDS ${source_dir}/${file} VERBATIM)
    else()
      set(output ${output_dir}/${file})
      add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source_dir}/${file} ${output}
        DEPENDS ${source_dir}/${file} VERBATIM)
    endif()
    list(APPEND outputs ${output})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
