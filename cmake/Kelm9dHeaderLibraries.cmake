# The header-only libraries: CLI11 (the command line) and nlohmann-json (every
# JSON the program writes and the tests read), from Debian's libcli11-dev and
# nlohmann-json3-dev. A native build takes their CMake packages. A cross build
# has nothing installed for the target, and the host's /usr/include must not
# reach the cross compiler, so it sees a folder of its own that holds links to
# just these two header trees.
if(CMAKE_CROSSCOMPILING)
  set(kelm9d_host_headers ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${kelm9d_host_headers})
  foreach(entry IN ITEMS "CLI11::CLI11|CLI/CLI.hpp|CLI|libcli11-dev"
                         "nlohmann_json::nlohmann_json|nlohmann/json.hpp|nlohmann|nlohmann-json3-dev")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 target)
    list(GET entry 1 header)
    list(GET entry 2 folder)
    list(GET entry 3 package)
    find_path(kelm9d_${folder}_root ${header} PATHS /usr/include NO_DEFAULT_PATH
              NO_CMAKE_FIND_ROOT_PATH)
    if(NOT kelm9d_${folder}_root)
      message(FATAL_ERROR "${header} not found in /usr/include: install the Debian package ${package}")
    endif()
    file(CREATE_LINK ${kelm9d_${folder}_root}/${folder} ${kelm9d_host_headers}/${folder} SYMBOLIC)
    add_library(${target} INTERFACE IMPORTED)
    set_target_properties(${target} PROPERTIES
      INTERFACE_INCLUDE_DIRECTORIES ${kelm9d_host_headers}
      INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${kelm9d_host_headers})
  endforeach()
else()
  find_package(CLI11 2.1 CONFIG REQUIRED)
  find_package(nlohmann_json 3.10 CONFIG REQUIRED)
endif()
