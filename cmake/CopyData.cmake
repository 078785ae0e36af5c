# cmake -D SOURCE=<data folder> -D TARGET=<install root> -P CopyData.cmake
# Copies the data folder, leaving out the source folders of the design and category archives.
file(COPY "${SOURCE}/" DESTINATION "${TARGET}" PATTERN "designs" EXCLUDE PATTERN "categories" EXCLUDE)
foreach(archiveDir designs categories)
    file(GLOB beside LIST_DIRECTORIES false "${SOURCE}/${archiveDir}/*")
    if(beside)
        file(COPY ${beside} DESTINATION "${TARGET}/${archiveDir}")
    endif()
endforeach()
