# Copies every file of SOURCE into DESTINATION that is not there yet. Files that
# exist are left alone: templates in a program folder may have been edited.
file(GLOB files "${SOURCE}/*")
file(MAKE_DIRECTORY "${DESTINATION}")
foreach(file IN LISTS files)
    get_filename_component(name "${file}" NAME)
    if(NOT EXISTS "${DESTINATION}/${name}")
        file(COPY "${file}" DESTINATION "${DESTINATION}")
    endif()
endforeach()
