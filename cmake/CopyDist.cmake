# Copies the data files of one source folder into the program folder.
# Run as: cmake -DSRC=<folder> -DDST=<program folder> -P CopyDist.cmake
# Settings files (*.ini) are copied only when the program folder has none:
# they hold the operator's choices (language, logging), which a rebuild must
# not undo. Everything else is the maker's data and follows the sources.
file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*)
foreach(f ${files})
  set(dst ${DST}/${f})
  if(f MATCHES "\\.ini$" AND EXISTS ${dst})
    continue()
  endif()
  get_filename_component(dir ${dst} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(COPY_FILE ${SRC}/${f} ${dst} ONLY_IF_DIFFERENT)
endforeach()
