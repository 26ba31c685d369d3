# Run by cpack before it packs (CPACK_PRE_BUILD_SCRIPTS, only when signing): signs the two
# programs in the staged tree, so the zip and the installer carry signed programs.
foreach(program kelvaup kelvaup-cli)
  set(file "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/bin/${program}.exe")
  execute_process(COMMAND sh "${CMAKE_CURRENT_LIST_DIR}/sign.sh" "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "signing ${file} failed")
  endif()
endforeach()
